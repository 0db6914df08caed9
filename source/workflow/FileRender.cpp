/*
 * Renders an audio file through the engine as a device at the file's rate would play it, and
 * writes the result as a stereo 32-bit float WAV. open checks the input in stages: the path
 * exists, the registered formats can read it, the bridge converts its rate, and the track decoder
 * accepts its header. It then keeps the reader. run reads that reader block by block through a
 * fresh DeviceRateBridge and writes through a CheckedFile. Every refusal becomes a RenderReport
 * carrying the user text and the bare reason.
 */
#include "workflow/FileRender.h"

#include "analysis/TrackDecoding.h"
#include "engine/DeviceRateBridge.h"
#include "engine/ToneModelEngine.h"
#include "workflow/CheckedFile.h"
#include "workflow/UserMessages.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace timbrix
{
namespace
{
RenderReport failure (RenderStatus status, const std::string& reason)
{
    RenderReport report;
    report.status = status;
    report.error = { RENDER_ERROR_TITLE, renderErrorText (reason), reason };
    return report;
}

// Formats a rate with up to ten significant digits and no trailing zeros, so 44100 gives "44100"
// and 88200.5 gives "88200.5".
std::string hertz (double rate)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.10g", rate);
    return text;
}

std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter (CheckedFile& output, double rate)
{
    juce::WavAudioFormat wav;
    auto stream = output.stream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    // The stream is released only once a writer exists, which then owns it. When creation fails,
    // the stream is still deleted here.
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
    // A negative length counts as unreadable. The three reasons tell a missing path, a folder and
    // a non-audio file apart.
    if (reader == nullptr || reader->lengthInSamples < 0)
    {
        reader.reset();
        return failure (RenderStatus::unreadableInput, ! input.exists()         ? "no such file"
                                                       : ! input.existsAsFile() ? "not a regular file"
                                                                                : "not a readable audio file");
    }
    const double rate = reader->sampleRate;
    if (! DeviceRateBridge::convertsAt (rate))
    {
        reader.reset();
        return failure (RenderStatus::unsupportedRate, "its sample rate of " + hertz (rate) + " Hz is outside the supported "
                                                           + hertz (DeviceRateBridge::minDeviceRate) + " to "
                                                           + hertz (DeviceRateBridge::maxDeviceRate) + " Hz");
    }
    // The header is checked before anything is read: the framework's readers cannot read some frames.
    const TrackDecodeResult readable = checkTrackReader (*reader);
    if (readable.status != TrackDecodeStatus::ok)
    {
        reader.reset();
        return failure (RenderStatus::unreadableInput, readable.reason);
    }
    return {};
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error) && ! error;
}

RenderReport FileRender::run (ToneModelEngine& engine, const juce::File& output, int blockSize)
{
    if (reader == nullptr)
        return failure (RenderStatus::unreadableInput, "no input is open");

    if (isSameFile (output, inputFile))
        return failure (RenderStatus::outputIsAnInput, "the output is the input file");

    const double rate = reader->sampleRate;
    const int64_t length = readableLength (*reader, inputFile);
    // The CheckedFile is declared before the writer, so on every early return the writer is
    // destroyed first. The temporary file is removed unless commit succeeded.
    CheckedFile file (output);
    std::unique_ptr<juce::AudioFormatWriter> writer = createFloatWavWriter (file, rate);
    // A failure already recorded by the CheckedFile, such as the temporary file not opening, is
    // reported in its own words. Otherwise the writer could not be made.
    if (writer == nullptr || ! file.failure().empty())
    {
        const std::string why =
            file.failure().empty() ? "cannot write " + output.getFullPathName().toStdString() : file.failure();
        return failure (RenderStatus::unwritableOutput, why);
    }

    auto bridge = std::make_unique<DeviceRateBridge> (engine);
    bridge->prepare (rate);
    restartOutputPaths (engine);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int64_t position = 0; position < length; position += blockSize)
    {
        // The last block is shorter: with 1000 samples and blocks of 256, the fourth block holds
        // 232. The buffer is resized without reallocating.
        const int n = (int) std::min<int64_t> (blockSize, length - position);
        buffer.setSize (2, n, false, false, true);
        float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        if (! reader->read (channels, 2, position, n))
            return failure (RenderStatus::undecodableInput, "the input could not be decoded");
        bridge->process (channels, 2, 2, n);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return failure (RenderStatus::unwritableOutput, file.failure());
    }

    // The writer must be destroyed before commit, because its destructor finishes the WAV header
    // in the temporary file that commit then syncs and moves.
    writer.reset(); // writes the final header
    if (! file.commit())
        return failure (RenderStatus::unwritableOutput, file.failure());
    return {};
}

} // namespace timbrix
