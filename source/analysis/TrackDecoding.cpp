/*
 * Turns an audio file into the engine's track. decodeTrackFile drives a TrackDecoder through open
 * (reader, header sizes, format checks), planOutput (output count and how many samples to keep),
 * allocate and decode, and stops at the first step that does not return ok. Each decoded or
 * resampled sample of channel 0 passes through an OutputCollector. The collector keeps the first
 * `stored` samples, tracks the finite peak and counts near-full-scale runs, all in the
 * DecodedTrack that every step shares. loadTrackFile then hands the result to importTrackWithPeak
 * only when the decode succeeded and no cancel was raised.
 */
#include "analysis/TrackDecoding.h"

#include "analysis/TrackAnalysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace timbrix
{
namespace
{
// This is also the input buffer's size. resampleChannel keeps unconsumed samples at its front, so
// a piece read there is at most 65536 minus what is still waiting.
constexpr int INPUT_PIECE = 65536;  // source samples decoded per read
constexpr int OUTPUT_PIECE = 65536; // output samples produced per interpolator call at the end

// Uncompressed is decided by the reader's format name alone. readableLength relies on it for its
// byte arithmetic and checkTrackReader for its bit-width check.
bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}
} // namespace

int64_t readableLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    // Other formats get a coarse bound: a 1,000-byte file yields at most 64,000 frames, whatever
    // its header claims.
    if (! isUncompressed (reader))
        return std::min<int64_t> (reader.lengthInSamples, file.getSize() * MAX_FRAMES_PER_COMPRESSED_BYTE);

    // A reader reporting fewer than 8 bits per sample gives 0 bytes per frame, and the header's
    // length is then taken as it is.
    const int64_t bytesPerFrame = (int64_t) reader.numChannels * (int64_t) (reader.bitsPerSample / 8);
    if (bytesPerFrame <= 0)
        return reader.lengthInSamples;

    // Example: a 16-bit stereo WAV of 444 bytes has 400 data bytes at 4 bytes per frame, so at
    // most 100 frames are read even if the header says more.
    const int64_t minimumHeader = reader.getFormatName() == "WAV file" ? 44 : 54;
    const int64_t dataBytes = std::max<int64_t> (0, file.getSize() - minimumHeader);
    return std::min<int64_t> (reader.lengthInSamples, dataBytes / bytesPerFrame);
}

namespace
{
class OutputCollector
{
public:
    OutputCollector (DecodedTrack& t) : track (t) {}

    // Every value updates the peak and the full-scale count, but only positions below track.stored
    // are written. The decode loops never ask for more than `wanted`, so `produced` ends at most
    // at `stored`.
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
        // A run counts once, when its fourth consecutive sample at 0.99 or above arrives. Longer
        // runs add nothing more, and any lower or non-finite sample starts a new run.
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

// The shared ok result returned by every step that succeeds; decodeTrackFile tests only its
// status.
const TrackDecodeResult decodedOk { TrackDecodeStatus::ok, {} };

// One file's decode in its steps: the reader and the sizes its header gives, the buffers, then
// channel 0 either copied as it is or resampled.
class TrackDecoder
{
public:
    TrackDecoder (DecodedTrack& t, std::atomic<float>* progressToFollow, const std::atomic<bool>* cancelToWatch)
        : track (t),
          collector (t),
          progress (progressToFollow),
          cancel (cancelToWatch)
    {
    }

    TrackDecodeResult open (juce::AudioFormatManager& formats, const juce::File& file)
    {
        // A directory and a missing path differ only in the reason text; both return notAFile.
        if (! file.existsAsFile())
            return failure (TrackDecodeStatus::notAFile, file.exists() ? "not a regular file" : "no such file");

        reader.reset (formats.createReaderFor (file));
        if (reader == nullptr)
            return failure (TrackDecodeStatus::noReader, "not a readable audio file");

        track.source.format = reader->getFormatName().toStdString();
        track.sourceRate = reader->sampleRate;
        track.sourceChannels = (int) reader->numChannels;
        // The length is the header's, cut to what the file's bytes can hold, so a truncated file
        // is not read on into silence.
        track.sourceLength = readableLength (*reader, file);
        // The format limits are checked here, before planOutput or any read uses the reader.
        return checkTrackReader (*reader);
    }

    TrackDecodeResult planOutput (uint32_t storeLimit)
    {
        if (track.sourceLength <= 0)
            return failure (TrackDecodeStatus::invalidRateOrLength, "the file has no samples");
        if (track.sourceLength > INT_MAX)
            return failure (TrackDecodeStatus::invalidRateOrLength, "the file is too long");

        length = (int) track.sourceLength;
        passThrough = juce::exactlyEqual (reader->sampleRate, 44100.0);
        ratio = (float) (reader->sampleRate / 44100.0);
        outputs = length;
        if (! passThrough)
        {
            // The output count is formed in float, as the resampling rule fixes it. Example:
            // 480,000 samples at 48 kHz give r of about 1.0884 and m near 441,000.
            const float m = std::floor ((float) length / ratio);
            if (! (m < (float) INT_MAX))
                return failure (TrackDecodeStatus::invalidRateOrLength, "the file is too long at 44,100 Hz");
            outputs = (int64_t) (int) m;
        }

        track.count = (uint32_t) std::max<int64_t> (outputs, 0);
        // Only the first storeLimit outputs are kept. `count` still reports the whole file, so a
        // caller can tell a short track from a long one that was cut.
        track.stored = std::min (track.count, storeLimit);
        // The source samples the kept outputs need, for the progress.
        readTarget = passThrough ? (int64_t) track.stored
                                 : std::min<int64_t> (length, (int64_t) std::ceil ((double) track.stored * ratio) + 4);
        return decodedOk;
    }

    TrackDecodeResult allocate()
    {
        // At least one float is allocated, so a zero storeLimit still yields a buffer and the null
        // test below means only a failed allocation.
        track.samples.reset (new (std::nothrow) float[std::max<uint32_t> (track.stored, 1)]);
        input.reset (new (std::nothrow) float[INPUT_PIECE]);
        output.reset (new (std::nothrow) float[OUTPUT_PIECE]);
        if (track.samples == nullptr || input == nullptr || output == nullptr)
        {
            // The scratch buffers go with the decoder. The track's buffer is dropped here, so a
            // failed allocation hands back no samples.
            track.samples.reset();
            return failure (TrackDecodeStatus::outOfMemory, "not enough memory to decode the file");
        }
        return decodedOk;
    }

    TrackDecodeResult decode() { return passThrough ? copyChannel() : resampleChannel(); }

private:
    bool cancelled() const { return cancel != nullptr && cancel->load (std::memory_order_relaxed); }

    bool readNext (float* destination, int n)
    {
        float* channels[1] = { destination };
        // readPosition advances even on a failed read; the callers stop at once in that case.
        const bool ok = reader->read (channels, 1, readPosition, n);
        readPosition += n;
        // Progress is the share of readTarget read so far, capped at 1. The max with 1 avoids a
        // division by zero when nothing is to be kept.
        if (progress != nullptr)
            progress->store ((float) std::min (1.0, (double) readPosition / (double) std::max<int64_t> (readTarget, 1)),
                             std::memory_order_relaxed);
        return ok;
    }

    TrackDecodeResult copyChannel()
    {
        // At 44.1 kHz samples pass one to one, so reading stops at the kept count.
        const int64_t wanted = std::min<int64_t> (length, track.stored);
        while (readPosition < wanted)
        {
            if (cancelled())
                return failure (TrackDecodeStatus::cancelled, "the decode was cancelled");
            const int n = (int) std::min<int64_t> (INPUT_PIECE, wanted - readPosition);
            if (! readNext (input.get(), n))
                return failure (TrackDecodeStatus::readFailed, "the audio data could not be decoded");
            collector.add (input.get(), n);
        }
        return decodedOk;
    }

    // Decodes piece by piece and produces, from each piece, the outputs that cannot look past it;
    // the outputs after the last decoded sample come from resampleTail.
    TrackDecodeResult resampleChannel()
    {
        interpolator.reset();
        int available = 0; // decoded samples not yet consumed, at the start of `input`

        // Only the kept outputs are made: past them nothing is read.
        const int64_t wanted = std::min<int64_t> (outputs, track.stored);
        while ((int64_t) collector.produced < wanted && readPosition < length)
        {
            if (cancelled())
                return failure (TrackDecodeStatus::cancelled, "the decode was cancelled");
            // Tops up the input buffer behind the samples still waiting.
            const int n = (int) std::min<int64_t> (INPUT_PIECE - available, length - readPosition);
            if (! readNext (input.get() + available, n))
                return failure (TrackDecodeStatus::readFailed, "the audio data could not be decoded");
            available += n;

            // The last piece is not interpolated here, because its outputs may look past the end
            // of the channel. resampleTail handles them with the form of process that takes an
            // input count.
            if (readPosition >= length)
                break;

            // Outputs that cannot consume more than the decoded samples: producing k outputs pushes
            // at most 1 + k*r samples, and the margin covers the drift of the position sum.
            const int safe = (int) std::floor ((double) (available - 2) / (double) ratio) - 2;
            // Example: a full buffer of 65,536 at r of about 1.0884 gives safe = floor(65,534 /
            // 1.0884) - 2, about 60,209. That is then capped at 65,536 outputs and at what is
            // still wanted.
            const int k = (int) std::min<int64_t> (std::min (safe, OUTPUT_PIECE), wanted - collector.produced);
            if (k <= 0)
            {
                // No output fits even in a full buffer, and no later read can change that, so the
                // decode ends here instead of looping forever.
                if (available == INPUT_PIECE)
                    return failure (TrackDecodeStatus::invalidRateOrLength, "the sample rate is out of range");
                // Otherwise more samples are read before the next try.
                continue;
            }

            const int used = interpolator.process ((double) ratio, input.get(), output.get(), k);
            collector.add (output.get(), k);
            // Only the samples the interpolator did not consume move to the front, ready for the
            // next piece.
            std::memmove (input.get(), input.get() + used, sizeof (float) * (size_t) (available - used));
            available -= used;
        }

        resampleTail (available, wanted);
        return decodedOk;
    }

    // The last decoded samples, then silence, as one call over the whole channel with its length
    // as the available input would give.
    void resampleTail (int available, int64_t wanted)
    {
        // The number of samples of `input` that the tail calls have consumed so far.
        int offset = 0;
        std::vector<float> silence;
        while ((int64_t) collector.produced < wanted)
        {
            const int k = (int) std::min<int64_t> (OUTPUT_PIECE, wanted - collector.produced);
            if (available - offset > 0)
            {
                // The form with an input count and wrap 0 stops reading at `available` instead of
                // running past the decoded samples.
                offset += interpolator.process ((double) ratio, input.get() + offset, output.get(), k, available - offset, 0);
            }
            else
            {
                // Once the decoded samples are used up, zeros enough for k outputs at ratio r
                // (ceil(k*r) plus 8) carry the same interpolator on into silence.
                silence.assign ((size_t) std::ceil ((double) k * (double) ratio) + 8, 0.0f);
                interpolator.process ((double) ratio, silence.data(), output.get(), k);
            }
            collector.add (output.get(), k);
        }
    }

    DecodedTrack& track;
    OutputCollector collector;
    std::atomic<float>* progress;
    const std::atomic<bool>* cancel;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<float[]> input, output;
    juce::LagrangeInterpolator interpolator;
    int length = 0;
    bool passThrough = true;
    float ratio = 1.0f;
    int64_t outputs = 0;
    int64_t readPosition = 0;
    int64_t readTarget = 0;
};
} // namespace

TrackDecodeResult checkTrackReader (const juce::AudioFormatReader& reader)
{
    // The unsigned compare also refuses 0 channels; 64 is the most accepted.
    if (reader.numChannels < 1 || reader.numChannels > (unsigned int) MAX_TRACK_CHANNELS)
        return failure (TrackDecodeStatus::unsupportedFormat, "the file has " + std::to_string (reader.numChannels)
                                                                  + " channels (at most " + std::to_string (MAX_TRACK_CHANNELS)
                                                                  + " are read)");

    const unsigned int bits = reader.bitsPerSample;
    // The width check applies only to WAV and AIFF; other readers' bitsPerSample is not examined.
    if (isUncompressed (reader) && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return failure (TrackDecodeStatus::unsupportedFormat, "samples of " + std::to_string (bits) + " bits cannot be read");

    // The negated range means a NaN rate is refused as well.
    if (! (reader.sampleRate >= MIN_TRACK_RATE && reader.sampleRate <= MAX_TRACK_RATE))
        return failure (TrackDecodeStatus::invalidRateOrLength, "the sample rate "
                                                                    + juce::String (reader.sampleRate).toStdString()
                                                                    + " Hz is outside 8,000 to 768,000 Hz");
    return decodedOk;
}

std::string trackNameFromPath (const std::string& path, char separator)
{
    // Example: "/music/song.wav" gives "song". "/music/.hidden" stays ".hidden" because its dot is
    // the first character of the name. "a.b/c" gives "c" because the dot lies before the name.
    const size_t slash = path.rfind (separator);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind ('.');
    if (dot != std::string::npos && dot > start)
        return path.substr (start, dot - start);
    return path.substr (start);
}

TrackDecodeResult decodeTrackFile (juce::AudioFormatManager& formats, const juce::File& file, DecodedTrack& out,
                                   uint32_t storeLimit, std::atomic<float>* progress, const std::atomic<bool>* cancel)
{
    // `out` is reset first, so a decode that fails at any step leaves only the name in it, with no
    // samples from an earlier use.
    out = DecodedTrack {};
    out.name = trackNameFromPath (file.getFullPathName().toStdString());

    TrackDecoder decoder (out, progress, cancel);
    TrackDecodeResult result = decoder.open (formats, file);
    if (result.status == TrackDecodeStatus::ok)
        result = decoder.planOutput (storeLimit);
    if (result.status == TrackDecodeStatus::ok)
        result = decoder.allocate();
    if (result.status == TrackDecodeStatus::ok)
        result = decoder.decode();
    return result;
}

TrackLoadResult loadTrackFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file,
                               std::atomic<float>* progress, int32_t capacity, const std::atomic<bool>* cancel)
{
    TrackLoadResult result;
    DecodedTrack track;
    // A negative capacity keeps nothing. A storeLimit of 0 still lets the header's count and the
    // source traits be reported.
    const TrackDecodeResult decoded = decodeTrackFile (formats, file, track, (uint32_t) std::max (capacity, 0), progress, cancel);
    result.status = decoded.status;
    result.source = track.source;
    // A cancel that arrives after the last piece is still honoured here, before the engine is
    // touched.
    if (decoded.status == TrackDecodeStatus::ok && cancel != nullptr && cancel->load())
    {
        result.status = TrackDecodeStatus::cancelled;
        result.reason = "the import was cancelled";
        return result;
    }
    if (decoded.status != TrackDecodeStatus::ok)
    {
        result.reason = decoded.reason;
        return result;
    }

    // The peak passed in was taken over the kept samples while decoding, so the engine does not
    // scan them again.
    result.imported = importTrackWithPeak (engine, track.samples.get(), track.count, track.peak, track.name.c_str(), capacity);
    if (! result.imported)
        result.reason =
            track.count < MIN_TRACK_SAMPLES ? "the track is shorter than 16,384 samples at 44,100 Hz" : "the track is silent";
    return result;
}

} // namespace timbrix
