#include "analysis/TrackDecoding.h"

#include "analysis/TrackAnalysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr int INPUT_PIECE = 65536;   // source samples decoded per read
constexpr int OUTPUT_PIECE = 65536;  // output samples produced per interpolator call at the end
} // namespace

int64_t readableLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const juce::String& format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return reader.lengthInSamples;

    const int64_t bytesPerFrame = (int64_t) reader.numChannels * (int64_t) (reader.bitsPerSample / 8);
    if (bytesPerFrame <= 0)
        return reader.lengthInSamples;

    const int64_t minimumHeader = format == "WAV file" ? 44 : 54;
    const int64_t dataBytes = std::max<int64_t> (0, file.getSize() - minimumHeader);
    return std::min<int64_t> (reader.lengthInSamples, dataBytes / bytesPerFrame);
}

namespace
{
class OutputCollector
{
public:
    OutputCollector (DecodedTrack& t) : track (t) {}

    void add (const float* values, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = values[i];
            const float a = std::abs (x);
            if (a > track.peak && std::isfinite (a))
                track.peak = a;
            countFullScale (a);
            if (produced < track.stored)
                track.samples[produced] = x;
            ++produced;
        }
    }

    uint32_t produced = 0;

private:
    void countFullScale (float a)
    {
        if (a >= FULL_SCALE_LEVEL && std::isfinite (a))
        {
            if (++fullScaleLength == FULL_SCALE_RUN)
                ++track.source.fullScaleRuns;
        }
        else
        {
            fullScaleLength = 0;
        }
    }

    DecodedTrack& track;
    uint32_t fullScaleLength = 0;
};

TrackDecodeResult failure (TrackDecodeStatus status, std::string reason)
{
    return { status, std::move (reason) };
}
} // namespace

std::string trackNameFromPath (const std::string& path, char separator)
{
    const size_t slash = path.rfind (separator);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind ('.');
    if (dot != std::string::npos && dot > start)
        return path.substr (start, dot - start);
    return path.substr (start);
}

TrackDecodeResult decodeTrackFile (juce::AudioFormatManager& formats, const juce::File& file, DecodedTrack& out,
                                   uint32_t storeLimit, std::atomic<float>* progress)
{
    out = DecodedTrack {};
    out.name = trackNameFromPath (file.getFullPathName().toStdString());

    if (! file.existsAsFile())
        return failure (TrackDecodeStatus::notAFile, file.exists() ? "not a regular file" : "no such file");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return failure (TrackDecodeStatus::noReader, "not a readable audio file");

    out.source.format = reader->getFormatName().toStdString();
    out.sourceRate = reader->sampleRate;
    out.sourceChannels = (int) reader->numChannels;
    const int64_t claimed = readableLength (*reader, file);
    out.sourceLength = claimed;

    if (! (reader->sampleRate > 0.0) || claimed <= 0 || reader->numChannels < 1)
        return failure (TrackDecodeStatus::invalidRateOrLength, "the file has no samples or no valid sample rate");
    if (claimed > INT_MAX)
        return failure (TrackDecodeStatus::invalidRateOrLength, "the file is too long");

    const auto length = (int) claimed;
    const bool passThrough = reader->sampleRate == 44100.0;
    const auto ratio = (float) (reader->sampleRate / 44100.0);

    int64_t outputs = length;
    if (! passThrough)
    {
        const float m = std::floor ((float) length / ratio);
        if (! (m < (float) INT_MAX))
            return failure (TrackDecodeStatus::invalidRateOrLength, "the file is too long at 44,100 Hz");
        outputs = (int64_t) (int) m;
    }

    out.count = (uint32_t) std::max<int64_t> (outputs, 0);
    out.stored = std::min (out.count, storeLimit);
    out.samples.reset (new (std::nothrow) float[std::max<uint32_t> (out.stored, 1)]);
    std::unique_ptr<float[]> input (new (std::nothrow) float[INPUT_PIECE]);
    std::unique_ptr<float[]> output (new (std::nothrow) float[OUTPUT_PIECE]);
    if (out.samples == nullptr || input == nullptr || output == nullptr)
    {
        out.samples.reset();
        return failure (TrackDecodeStatus::outOfMemory, "not enough memory to decode the file");
    }

    OutputCollector collector (out);
    int64_t readPosition = 0;

    auto readMore = [&] (float* destination, int n)
    {
        float* channels[1] = { destination };
        const bool ok = reader->read (channels, 1, readPosition, n);
        readPosition += n;
        if (progress != nullptr)
            progress->store ((float) ((double) readPosition / (double) length), std::memory_order_relaxed);
        return ok;
    };

    if (passThrough)
    {
        while (readPosition < length)
        {
            const int n = (int) std::min<int64_t> (INPUT_PIECE, length - readPosition);
            if (! readMore (input.get(), n))
                return failure (TrackDecodeStatus::readFailed, "the audio data could not be decoded");
            collector.add (input.get(), n);
        }
        return { TrackDecodeStatus::ok, {} };
    }

    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    int available = 0; // decoded samples not yet consumed, at the start of `input`

    while ((int64_t) collector.produced < outputs && readPosition < length)
    {
        const int n = (int) std::min<int64_t> (INPUT_PIECE - available, length - readPosition);
        if (! readMore (input.get() + available, n))
            return failure (TrackDecodeStatus::readFailed, "the audio data could not be decoded");
        available += n;

        if (readPosition >= length)
            break; // the rest is produced below, with silence after the last sample

        // Outputs that cannot consume more than the decoded samples: producing k outputs pushes
        // at most 1 + k*r samples, and the margin covers the drift of the position sum.
        const int safe = (int) std::floor ((double) (available - 2) / (double) ratio) - 2;
        const int k = (int) std::min<int64_t> (std::min (safe, OUTPUT_PIECE), outputs - collector.produced);
        if (k <= 0)
        {
            if (available == INPUT_PIECE)
                return failure (TrackDecodeStatus::invalidRateOrLength, "the sample rate is out of range");
            continue;
        }

        const int used = interpolator.process ((double) ratio, input.get(), output.get(), k);
        collector.add (output.get(), k);
        std::memmove (input.get(), input.get() + used, sizeof (float) * (size_t) (available - used));
        available -= used;
    }

    // The last decoded samples, then silence, as one call over the whole channel with its length
    // as the available input would give.
    int offset = 0;
    std::vector<float> silence;
    while ((int64_t) collector.produced < outputs)
    {
        const int k = (int) std::min<int64_t> (OUTPUT_PIECE, outputs - collector.produced);
        if (available - offset > 0)
        {
            offset += interpolator.process ((double) ratio, input.get() + offset, output.get(), k, available - offset, 0);
        }
        else
        {
            silence.assign ((size_t) std::ceil ((double) k * (double) ratio) + 8, 0.0f);
            interpolator.process ((double) ratio, silence.data(), output.get(), k);
        }
        collector.add (output.get(), k);
    }

    return { TrackDecodeStatus::ok, {} };
}

TrackLoadResult loadTrackFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file,
                               std::atomic<float>* progress)
{
    TrackLoadResult result;
    DecodedTrack track;
    const TrackDecodeResult decoded = decodeTrackFile (formats, file, track, (uint32_t) TRACK_CAPACITY, progress);
    result.status = decoded.status;
    result.source = track.source;
    if (decoded.status != TrackDecodeStatus::ok)
    {
        result.reason = decoded.reason;
        return result;
    }

    result.imported = importTrackWithPeak (engine, track.samples.get(), track.count, track.peak, track.name.c_str());
    if (! result.imported)
        result.reason = track.count < MIN_TRACK_SAMPLES ? "the track is shorter than 16,384 samples at 44,100 Hz"
                                                        : "the track is silent";
    return result;
}
