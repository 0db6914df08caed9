#include "workflow/FileRender.h"

#include "analysis/TrackDecoding.h"
#include "processor/ZentropAudioProcessor.h"

#include <algorithm>

namespace
{
RenderReport failure (RenderStatus status, const std::string& reason)
{
    RenderReport report;
    report.status = status;
    report.error = { "Render error", "The file could not be rendered: " + reason + ".", reason };
    return report;
}

std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter (const juce::File& output, double rate)
{
    output.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (output);
    if (! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer != nullptr)
        stream.release(); // owned by the writer
    return writer;
}
} // namespace

RenderReport FileRender::open (juce::AudioFormatManager& formats, const juce::File& input)
{
    inputFile = input;
    reader.reset();
    if (input.existsAsFile())
        reader.reset (formats.createReaderFor (input));
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->numChannels < 1 || reader->lengthInSamples < 0)
    {
        reader.reset();
        return failure (RenderStatus::unreadableInput, ! input.exists()         ? "no such file"
                                                       : ! input.existsAsFile() ? "not a regular file"
                                                                                : "not a readable audio file");
    }
    return {};
}

RenderReport FileRender::run (ZentropAudioProcessor& processor, const juce::File& output, int blockSize)
{
    if (reader == nullptr)
        return failure (RenderStatus::unreadableInput, "no input is open");

    const double rate = reader->sampleRate;
    const int64_t length = readableLength (*reader, inputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer = createFloatWavWriter (output, rate);
    if (writer == nullptr)
        return failure (RenderStatus::unwritableOutput, "cannot write " + output.getFullPathName().toStdString());

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int64_t position = 0; position < length; position += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, length - position);
        buffer.setSize (2, n, false, false, true);
        float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        if (! reader->read (channels, 2, position, n))
            return failure (RenderStatus::undecodableInput, "the input could not be decoded");
        processor.processBlock (buffer, midi);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return failure (RenderStatus::unwritableOutput, "cannot write " + output.getFullPathName().toStdString());
    }
    return {};
}
