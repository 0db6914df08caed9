/*
 * Tests decoding audio files from disk into a track and loading them into the engine. Files are
 * written either through the framework's writers or byte by byte by the WAV and AIFF helpers here,
 * which lets a header claim any channel count, width, rate or length. Decoded samples are compared
 * with a single-call resample of channel 0 to 44,100 Hz. Each refusal is checked for a one-line
 * reason and a status, and for leaving the engine equal to a snapshot taken before the load. The
 * worker-side import is checked for the message it posts, or for posting nothing when cancelled.
 */
#include "AnalysisTestSupport.h"
#include "support/Models.h"

#include "analysis/TrackDecoding.h"
#include "instance/TimbrixInstance.h"
#include "instance/WorkflowStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace timbrix
{
using namespace testsupport;

namespace
{
// One manager serves the whole suite; the initialised static runs the registration once, the first
// time any test asks for the formats.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    static const bool registered = []
    {
        manager.registerBasicFormats();
        return true;
    }();
    (void) registered;
    return manager;
}

// A smooth signal, a sine times a cosine, whose magnitude never exceeds `scale`; it is zero at
// sample 0.
std::vector<float> ramp (int count, float scale = 0.5f)
{
    std::vector<float> x ((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = scale * (float) std::sin (0.003 * i) * (float) std::cos (0.0007 * i);
    return x;
}

// The plain single pass: channel 0 read whole, one interpolator call producing all outputs.
std::vector<float> resampleInOneCall (const std::vector<float>& channel, double rate)
{
    // The ratio is a float, and so is the division that gives the count. At 48,000 Hz the ratio is
    // about 1.0884, so 1,000 input samples give floor(1000 / 1.0884) = 918 outputs.
    const auto r = (float) (rate / 44100.0);
    const int m = (int) std::floor ((float) channel.size() / r);
    std::vector<float> out ((size_t) m);
    juce::LagrangeInterpolator interpolator;
    // A fresh interpolator and a single call form the reference that the decoder's output must
    // match bit for bit.
    interpolator.process ((double) r, channel.data(), out.data(), m, (int) channel.size(), 0);
    return out;
}

void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

// Builds the 44-byte little-endian header of a PCM WAV file: the RIFF chunk, a 16-byte format
// chunk with format code 1, and the data chunk's tag and size. The caller appends the data.
std::vector<uint8_t> wavHeader (uint32_t dataBytes, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> h;
    auto u32 = [&h] (uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            h.push_back ((uint8_t) (v >> (8 * i)));
    };
    auto u16 = [&h] (uint16_t v)
    {
        h.push_back ((uint8_t) v);
        h.push_back ((uint8_t) (v >> 8));
    };
    auto tag = [&h] (const char* t)
    {
        for (int i = 0; i < 4; ++i)
            h.push_back ((uint8_t) t[i]);
    };
    // Streaming writers put the largest value in the RIFF size when they cannot know it.
    tag ("RIFF");
    // 36 counts the bytes after this size field and before the data: 4 for the form type, 24 for
    // the format chunk and 8 for the data chunk header. Claims above 0xFFFFFF00 get the largest
    // value instead of a sum that would wrap past 32 bits.
    u32 (dataBytes > 0xFFFFFF00u ? 0xFFFFFFFFu : 36 + dataBytes);
    tag ("WAVE");
    tag ("fmt ");
    u32 (16);
    u16 (1);
    u16 (channels);
    u32 (rate);
    // Byte rate and block align follow from the declared fields, so a rate of 0 also gives a byte
    // rate of 0.
    u32 (rate * channels * bits / 8);
    u16 ((uint16_t) (channels * bits / 8));
    u16 (bits);
    tag ("data");
    u32 (dataBytes);
    return h;
}

// A whole AIFF file around `data` (big-endian, the rate as an 80-bit extended float); with
// `soundFirst` the sound chunk comes before the format chunk.
std::vector<uint8_t> aiffBytes (const std::vector<uint8_t>& data, uint16_t channels, uint32_t rate, uint16_t bits,
                                uint32_t frames, bool soundFirst)
{
    std::vector<uint8_t> h, comm, ssnd;
    auto u32 = [] (std::vector<uint8_t>& b, uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            b.push_back ((uint8_t) (v >> (8 * i)));
    };
    auto u16 = [] (std::vector<uint8_t>& b, uint16_t v)
    {
        b.push_back ((uint8_t) (v >> 8));
        b.push_back ((uint8_t) v);
    };
    auto tag = [] (std::vector<uint8_t>& b, const char* t)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back ((uint8_t) t[i]);
    };

    // The exponent is the index of the rate's highest set bit: 44,100 lies between 32,768 and
    // 65,536, which gives 15.
    int exponent = 0;
    while (exponent < 31 && (rate >> (exponent + 1)) != 0)
        ++exponent;
    // The shift puts that highest bit at bit 63, the explicit integer bit of the 80-bit format.
    // The stored exponent adds the bias 16,383, so 44,100 is stored with 16,398.
    const uint64_t mantissa = (uint64_t) rate << (63 - exponent);
    tag (comm, "COMM");
    // 18 bytes: channels (2), frames (4), sample size (2) and the 10-byte rate.
    u32 (comm, 18);
    u16 (comm, channels);
    u32 (comm, frames);
    u16 (comm, bits);
    u16 (comm, (uint16_t) (16383 + exponent));
    u32 (comm, (uint32_t) (mantissa >> 32));
    u32 (comm, (uint32_t) mantissa);
    tag (ssnd, "SSND");
    // The sound chunk's size also counts its offset and block-size fields, both written as zero,
    // which come before the data.
    u32 (ssnd, 8 + (uint32_t) data.size());
    u32 (ssnd, 0);
    u32 (ssnd, 0);
    ssnd.insert (ssnd.end(), data.begin(), data.end());

    tag (h, "FORM");
    // Computed before the optional swap; the total is the same in either chunk order.
    u32 (h, (uint32_t) (4 + comm.size() + ssnd.size()));
    tag (h, "AIFF");
    if (soundFirst)
        std::swap (comm, ssnd);
    h.insert (h.end(), comm.begin(), comm.end());
    h.insert (h.end(), ssnd.begin(), ssnd.end());
    return h;
}

enum class Container
{
    wav,
    aiff,
    aiffSoundFirst
};

// A PCM file with a loud sine in channel 0 and silence in the others, written byte by byte so
// that any channel count, width and rate can be declared.
juce::File pcmFile (const juce::File& file, Container container, uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames)
{
    // Integer division: 12-bit mono gives 1 byte per frame and 4-bit mono gives 0, so the latter's
    // data is empty and the loop below never runs.
    const uint32_t frameBytes = (uint32_t) channels * bits / 8;
    std::vector<uint8_t> data ((size_t) frameBytes * frames, 0);
    // Each sample keeps the top `sampleBytes` bytes of a 32-bit value, and always at least one
    // byte.
    const auto sampleBytes = (uint32_t) std::max (1, bits / 8);
    for (uint32_t i = 0; i < frames && frameBytes >= sampleBytes; ++i)
    {
        // Half of the signed 32-bit range, so the top bytes carry the sine at every width.
        const auto v = (int32_t) (0.5 * std::sin (0.03 * i) * 2147483647.0);
        for (uint32_t b = 0; b < sampleBytes; ++b)
        {
            // WAV is little-endian (and 8-bit unsigned), AIFF big-endian.
            const uint32_t shift = 32 - 8 * (container == Container::wav ? sampleBytes - b : b + 1);
            uint8_t byte = (uint8_t) ((uint32_t) v >> shift);
            if (container == Container::wav && bits == 8)
                byte = (uint8_t) (byte + 128);
            // Only the first sample slot of each frame is written, so every other channel stays
            // zero.
            data[(size_t) i * frameBytes + b] = byte;
        }
    }

    std::vector<uint8_t> bytes;
    if (container == Container::wav)
    {
        bytes = wavHeader ((uint32_t) data.size(), channels, rate, bits);
        bytes.insert (bytes.end(), data.begin(), data.end());
    }
    else
    {
        bytes = aiffBytes (data, channels, rate, bits, frames, container == Container::aiffSoundFirst);
    }
    writeBytes (file, bytes);
    return file;
}

// A track with a name, a moved region and a model in use: what a refused file must leave alone.
struct LoadedState
{
    // `modelReady` is held as 0 or 1 so that the snapshot compares with plain equality.
    int32_t length, regionStart, regionEnd, modelReady;
    std::string name;
    std::vector<float> samples;
    float drive, tap, candidateTap;

    // Captures the values that loadTrackAndModel imports or sets: the length, the region, the
    // name, the first 60,000 buffer samples, and three model values.
    static LoadedState of (ToneModelEngine& e)
    {
        const auto installed = std::make_unique<ToneModelEngine::InstalledModel>();
        e.readInstalledModel (*installed);
        return { e.trackSampleCount(),       e.regionStartSample(), e.regionEndSample(),
                 (e.isModelReady() ? 1 : 0), e.getTrackName(),      std::vector<float> (e.trackData(), e.trackData() + 60000),
                 installed->drive,           installed->taps[100],  e.candidate (3, 4).taps[5] };
    }

    bool operator== (const LoadedState& o) const
    {
        return length == o.length && regionStart == o.regionStart && regionEnd == o.regionEnd && modelReady == o.modelReady
               && name == o.name && samples == o.samples && drive == o.drive && tap == o.tap && candidateTap == o.candidateTap;
    }
};

// The test ramp of `samples` frames, mono, encoded in one of the framework's formats.
juce::MemoryBlock encodeTone (juce::AudioFormat& format, double rate, int samples, int bits)
{
    juce::MemoryBlock block;
    {
        // The inner scope destroys the writer before the block is returned, so whatever it writes
        // on closing ends up in `block`. If the writer cannot be created, the stream is deleted
        // here and an empty block is returned.
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, 1, bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        const auto x = ramp (samples);
        const float* channels[] = { x.data() };
        writer->writeFromFloatArrays (channels, 1, samples);
    }
    return block;
}

bool writeEncoded (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // An empty block, which comes from a failed writer, counts as a failure instead of producing
    // an empty file.
    return ! bytes.isEmpty() && file.replaceWithData (bytes.getData(), bytes.getSize());
}

void loadTrackAndModel (ToneModelEngine& e, const juce::File& folder)
{
    const juce::File good = folder.getChildFile ("good take.wav");
    // 60,000 samples at 48 kHz, which are resampled on load.
    ASSERT_TRUE (writeWav (good, 48000.0, { ramp (60000) }));
    ASSERT_TRUE (loadTrackFile (e, formats(), good).imported);
    e.setRegionStartFraction (0.25f);
    e.setRegionEndFraction (0.75f);
    // Sets the candidate tap and the installed model values that LoadedState compares, so a
    // refused load that touched the model would show up.
    e.candidate (3, 4).taps[5] = 0.5f;
    testsupport::changeInstalledModel (e,
                                       [] (ToneModelEngine::InstalledModel& m)
                                       {
        m.drive = 7.0f;
        m.taps[100] = 0.25f;
        m.modelReady = true;
    });
}
} // namespace

TEST (TrackName, FollowsTheLastSeparatorAndTheLastDot)
{
    // The name is taken after the last separator and up to the last dot after it. A dot in a
    // folder name is ignored, a trailing dot is dropped, and a name that is only a dot and an
    // extension stays whole.
    const struct
    {
        const char* path;
        char separator;
        const char* name;
    } cases[] = {
        { "/music/riff.take2.wav", '/', "riff.take2" },
        { "/music/.wav", '/', ".wav" },
        { "riff.wav", '/', "riff" },
        { "/music.d/riff", '/', "riff" },
        { "/music/riff.", '/', "riff" },
        { "C:\\music\\riff.take2.wav", '\\', "riff.take2" },
        { "plain", '/', "plain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trackNameFromPath (c.path, c.separator), c.name) << c.path;
}

TEST (TrackDecoding, At44100HzChannelZeroPassesUnchanged)
{
    TempFolder temp;
    // The right channel has a different scale and sign, so any mixing of the channels would not
    // match the left channel alone.
    const auto left = ramp (70001), right = ramp (70001, -0.9f);
    const juce::File file = temp / "same rate.take.wav";
    ASSERT_TRUE (writeWav (file, 44100.0, { left, right }));

    DecodedTrack track;
    ASSERT_EQ (decodeTrackFile (formats(), file, track).status, TrackDecodeStatus::ok);
    EXPECT_EQ (track.count, 70001u);
    // Only the last dot counts, so the inner ".take" remains.
    EXPECT_EQ (track.name, "same rate.take");
    EXPECT_EQ (track.sourceChannels, 2);
    // Bitwise equality: at 44,100 Hz the left channel comes through unchanged.
    EXPECT_EQ (std::memcmp (track.samples.get(), left.data(), left.size() * sizeof (float)), 0);
}

TEST (TrackDecoding, ResamplesInPiecesExactlyAsOneCall)
{
    TempFolder temp;
    // Rates on both sides of 44,100, including one just above it. The lengths give a short file
    // and a long one whose decode must join its pieces without a seam.
    for (const double rate : { 48000.0, 44101.0, 22050.0, 96000.0, 8000.0, 192000.0 })
        for (const int length : { 1000, 200003 })
        {
            SCOPED_TRACE (rate);
            SCOPED_TRACE (length);
            const auto channel = ramp (length);
            const juce::File file = temp / "rate.wav";
            ASSERT_TRUE (writeWav (file, rate, { channel }));

            DecodedTrack track;
            ASSERT_EQ (decodeTrackFile (formats(), file, track).status, TrackDecodeStatus::ok);
            const auto expected = resampleInOneCall (channel, rate);
            ASSERT_EQ (track.count, expected.size());
            // Bit-for-bit equality with the single call, not mere closeness.
            EXPECT_EQ (std::memcmp (track.samples.get(), expected.data(), expected.size() * sizeof (float)), 0);
        }
}

TEST (TrackDecoding, FortyEightKilohertzMillionSamplesBecome918749)
{
    TempFolder temp;
    const juce::File file = temp / "48k.wav";
    ASSERT_TRUE (writeWav (file, 48000.0, { ramp (1000000) }, 16));
    DecodedTrack track;
    ASSERT_EQ (decodeTrackFile (formats(), file, track).status, TrackDecodeStatus::ok);
    // In exact arithmetic, 1,000,000 × 44,100 / 48,000 is 918,750. The float ratio and float
    // division used for the count floor to one less, and the expected value pins that result.
    EXPECT_EQ (track.count, 918749u);
}

TEST (TrackDecoding, OnlyTheLeftChannelCounts)
{
    TempFolder temp;
    const juce::File file = temp / "silent left.wav";
    // A silent left channel and a loud right one.
    ASSERT_TRUE (writeWav (file, 48000.0, { std::vector<float> (50000, 0.0f), ramp (50000) }));
    auto engine = makeEngine();
    const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
    EXPECT_FALSE (result.imported);
    // The decode itself succeeds; the refusal comes from the import, which finds channel 0 silent.
    EXPECT_EQ (result.status, TrackDecodeStatus::ok);
    EXPECT_EQ (engine->trackSampleCount(), 0);

    ASSERT_TRUE (writeWav (file, 48000.0, { ramp (50000), std::vector<float> (50000, 0.0f) }));
    const TrackLoadResult loaded = loadTrackFile (*engine, formats(), file);
    EXPECT_TRUE (loaded.imported);
    // The same float formula as the one-call resample: 50,000 divided by about 1.0884, floored.
    EXPECT_EQ (engine->trackSampleCount(), (int32_t) std::floor (50000.0f / (float) (48000.0 / 44100.0)));
    EXPECT_STREQ (engine->getTrackName(), "silent left");
}

// Reading stops once the kept samples are there: what lies past them (here a louder peak) is never
// read, and the kept samples are those of a whole decode.
TEST (TrackDecoding, KeepsOnlyWhatTheLimitAllowsAndReadsNoFurther)
{
    TempFolder temp;
    auto x = ramp (300000);
    // A burst at 0.99, well above the ramp's 0.5 peak, placed past the 200,000-sample limit. At 48
    // kHz it maps to about output 229,688, which is still beyond the limit.
    std::fill (x.begin() + 250000, x.begin() + 250100, 0.99f);
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const juce::File file = temp / (rate > 44100.0 ? "limit 48k.wav" : "limit 44k.wav");
        ASSERT_TRUE (writeWav (file, rate, { x }));
        DecodedTrack whole, kept;
        ASSERT_EQ (decodeTrackFile (formats(), file, whole).status, TrackDecodeStatus::ok);
        ASSERT_EQ (decodeTrackFile (formats(), file, kept, 200000).status, TrackDecodeStatus::ok);
        // `count` reports the full decoded length while `stored` is capped; the lower peak shows
        // that the burst was never read.
        EXPECT_EQ (kept.count, whole.count);
        EXPECT_EQ (kept.stored, 200000u);
        EXPECT_GT (whole.peak, 0.9f);
        EXPECT_LT (kept.peak, 0.6f);
        EXPECT_EQ (std::memcmp (kept.samples.get(), whole.samples.get(), sizeof (float) * kept.stored), 0);
    }
}

// A decode asked to stop ends with `cancelled` and leaves the engine's track as it was.
TEST (TrackDecoding, CancelledImportLeavesTheTrackAlone)
{
    TempFolder temp;
    const juce::File file = temp / "long.wav";
    ASSERT_TRUE (writeWav (file, 48000.0, { ramp (400000) }));
    auto engine = makeEngine();
    ASSERT_TRUE (loadTrackFile (*engine, formats(), file).imported);
    const int32_t length = engine->trackSampleCount();

    // Set before the call, so the decode is already asked to stop when it starts.
    const std::atomic<bool> cancel { true };
    const TrackLoadResult result = loadTrackFile (*engine, formats(), temp / "long.wav", nullptr, TRACK_CAPACITY, &cancel);
    EXPECT_FALSE (result.imported);
    EXPECT_EQ (result.status, TrackDecodeStatus::cancelled);
    // The first load's length is still in place.
    EXPECT_EQ (engine->trackSampleCount(), length);

    WorkflowStatus status;
    // The same flag is passed through the worker entry point.
    importAndReport (*engine, formats(), status, file, &cancel);
    WorkflowStatus::Message message;
    EXPECT_FALSE (status.take (message)) << "a cancelled import posts nothing";
}

TEST (TrackDecoding, Mp3IsAmongTheFormats)
{
    EXPECT_NE (formats().findFormatForFileExtension (".mp3"), nullptr);
    EXPECT_NE (formats().findFormatForFileExtension (".wav"), nullptr);
}

// Damaged and hostile inputs: every one is refused with a reason (or imported as what it holds),
// and nothing reads outside its buffers (the suite also runs under AddressSanitizer).
TEST (TrackDecoding, BadFilesAreRefusedWithAReason)
{
    TempFolder temp;
    std::mt19937 rng (1234);
    // Seeded, so the random files are the same on every run.
    auto randomBytes = [&rng] (size_t n)
    {
        std::vector<uint8_t> b (n);
        for (auto& v : b)
            v = (uint8_t) rng();
        return b;
    };

    const juce::File empty = temp / "empty.wav";
    writeBytes (empty, {});
    const juce::File truncatedHeader = temp / "truncated.wav";
    {
        auto h = wavHeader (2000, 1, 44100, 16);
        // 30 bytes cut the header inside the 16-byte body of the format chunk, which starts at
        // byte 20.
        h.resize (30);
        writeBytes (truncatedHeader, h);
    }
    const juce::File noise = temp / "noise.wav";
    writeBytes (noise, randomBytes (100000));
    const juce::File noiseMp3 = temp / "noise.mp3";
    writeBytes (noiseMp3, randomBytes (100000));
    const juce::File zeroLength = temp / "zero.wav";
    // A valid header with no data bytes after it.
    writeBytes (zeroLength, wavHeader (0, 2, 44100, 16));
    const juce::File hugeClaim = temp / "huge.wav";
    {
        // The claim exceeds 0xFFFFFF00, so the RIFF size is written as the largest value; only
        // 2,000 random bytes follow.
        auto h = wavHeader (0xFFFFFFF0u, 1, 44100, 16);
        const auto data = randomBytes (2000);
        h.insert (h.end(), data.begin(), data.end());
        writeBytes (hugeClaim, h);
    }
    const juce::File badRate = temp / "rate0.wav";
    {
        // A rate of 0, which also makes the byte rate 0, over 40,000 data bytes all set to 7.
        auto h = wavHeader (40000, 1, 0, 16);
        h.resize (h.size() + 40000, 7);
        writeBytes (badRate, h);
    }

    const struct
    {
        const char* name;
        juce::File file;
    } cases[] = {
        { "empty", empty },
        { "truncated header", truncatedHeader },
        { "random bytes", noise },
        { "random bytes named mp3", noiseMp3 },
        { "zero-length", zeroLength },
        { "huge claimed length", hugeClaim },
        { "sample rate 0", badRate },
        { "directory", temp.folder },
        { "missing", temp / "missing.wav" },
    };

    auto engine = makeEngine();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TrackLoadResult result = loadTrackFile (*engine, formats(), c.file);
        EXPECT_FALSE (result.imported);
        EXPECT_FALSE (result.reason.empty());
        EXPECT_EQ (result.reason.find ('\n'), std::string::npos);
        // Nothing in this loop is expected to import, so the engine's track stays empty across all
        // cases.
        EXPECT_EQ (engine->trackSampleCount(), 0);
    }
}

TEST (TrackDecoding, AClaimBeyondTheFileIsLimitedToWhatItHolds)
{
    TempFolder temp;
    const juce::File file = temp / "cut.wav";
    // The same huge claim as above, but followed by 30,000 real 16-bit samples written
    // little-endian.
    auto h = wavHeader (0xFFFFFFF0u, 1, 44100, 16);
    for (int i = 0; i < 30000; ++i)
    {
        const auto v = (int16_t) (10000.0 * std::sin (0.01 * i));
        h.push_back ((uint8_t) v);
        h.push_back ((uint8_t) ((uint16_t) v >> 8));
    }
    writeBytes (file, h);

    auto engine = makeEngine();
    const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
    EXPECT_TRUE (result.imported) << result.reason;
    // The length is what the file holds: the bytes after the 44-byte header divided by two, which
    // is 30,000.
    EXPECT_EQ (engine->trackSampleCount(), 30000);
    EXPECT_NE (engine->trackData()[29999], 0.0f);
}

// The framework's WAV and AIFF readers loop forever on a frame wider than their internal buffer
// (5,760 bytes) and divide by zero on one narrower than a byte: such files are refused from their
// header, before a sample is read.
TEST (TrackDecoding, FramesTheReaderCannotHandleAreRefusedBeforeReading)
{
    // Frame widths: 64 channels of 8 bits make 64 bytes and 65 make 65, which brackets the
    // accepted count. 2,000 channels of 24 bits make 6,000 bytes. 12-bit and 4-bit samples do not
    // fill whole bytes. 64 channels of 16-bit AIFF make 128 bytes.
    const struct
    {
        const char* what;
        Container container;
        uint16_t channels, bits;
        uint32_t frames;
        bool imported;
    } cases[] = {
        { "WAV, 64 channels of 8-bit", Container::wav, 64, 8, 20000, true },
        { "WAV, 65 channels of 8-bit", Container::wav, 65, 8, 20000, false },
        { "WAV, 2,000 channels of 24-bit", Container::wav, 2000, 24, 20, false },
        { "WAV, 12-bit samples", Container::wav, 1, 12, 20000, false },
        { "AIFF, 64 channels of 16-bit", Container::aiff, 64, 16, 20000, true },
        { "AIFF, 2,000 channels of 24-bit", Container::aiff, 2000, 24, 20, false },
        { "AIFF, 4-bit samples, sound chunk first", Container::aiffSoundFirst, 1, 4, 20000, false },
    };
    TempFolder temp;
    auto engine = makeEngine();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Written at 44,100 Hz, so an accepted file keeps its frame count exactly.
        const juce::File file = pcmFile (temp / (c.container == Container::wav ? "frame.wav" : "frame.aiff"), c.container,
                                         c.channels, c.bits, 44100, c.frames);
        const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
        EXPECT_EQ (result.imported, c.imported) << result.reason;
        EXPECT_EQ (result.status, c.imported ? TrackDecodeStatus::ok : TrackDecodeStatus::unsupportedFormat);
        if (c.imported)
        {
            EXPECT_EQ (engine->trackSampleCount(), (int32_t) c.frames);
        }
    }
}

TEST (TrackDecoding, RatesOutsideEightTo768KilohertzAreRefused)
{
    const struct
    {
        Container container;
        uint32_t rate;
        bool imported;
    } cases[] = {
        { Container::wav, 1, false },        { Container::wav, 2, false },     { Container::wav, 7999, false },
        { Container::wav, 8000, true },      { Container::wav, 768000, true }, { Container::wav, 768001, false },
        { Container::wav, 4000000, false },  { Container::aiff, 2, false },    { Container::aiff, 8000, true },
        { Container::aiff, 1000000, false },
    };
    TempFolder temp;
    auto engine = makeEngine();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // 0.4 s at the declared rate: long enough to import at 44.1 kHz.
        const auto frames = std::max<uint32_t> (2, (uint32_t) (0.4 * c.rate));
        const juce::File file =
            pcmFile (temp / (c.container == Container::wav ? "rate.wav" : "rate.aiff"), c.container, 1, 16, c.rate, frames);
        const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
        EXPECT_EQ (result.imported, c.imported) << result.reason;
        // These refusals carry the rate-or-length status, not the unsupported-format one.
        EXPECT_EQ (result.status, c.imported ? TrackDecodeStatus::ok : TrackDecodeStatus::invalidRateOrLength);
    }
}

// Every way an import can fail leaves the track, its name, its region and the model as they
// were, both in the import itself and in the worker, which posts the known import error.
TEST (TrackDecoding, ARefusedFileKeepsThePreviousTrackRegionAndModel)
{
    TempFolder temp;
    const auto sine16 = [] (int n)
    {
        std::vector<uint8_t> d;
        for (int i = 0; i < n; ++i)
        {
            const auto v = (int16_t) (10000.0 * std::sin (0.01 * i));
            d.push_back ((uint8_t) v);
            d.push_back ((uint8_t) ((uint16_t) v >> 8));
        }
        return d;
    };
    const auto withHeader = [] (std::vector<uint8_t> header, const std::vector<uint8_t>& data)
    {
        header.insert (header.end(), data.begin(), data.end());
        return header;
    };

    // The header claims far more than the 1,000 samples that follow.
    writeBytes (temp / "claims far more.wav", withHeader (wavHeader (0xFFFFFFF0u, 1, 44100, 16), sine16 (1000)));
    // Claims 200,000 data bytes but holds 8,000 samples, which is 16,000 bytes.
    writeBytes (temp / "cut in its data.wav", withHeader (wavHeader (200000, 1, 44100, 16), sine16 (8000)));
    writeBytes (temp / "not audio.wav", { 'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o' });
    ASSERT_TRUE (writeWav (temp / "silent.wav", 44100.0, { std::vector<float> (30000, 0.0f) }));
    // One sample short of the 16,384 that an import accepts.
    ASSERT_TRUE (writeWav (temp / "too short.wav", 44100.0, { ramp (16383) }));
    // Frames of 6,000 bytes, as in the frame-width test.
    pcmFile (temp / "too wide.wav", Container::wav, 2000, 24, 44100, 20);
    // 30,000 frames at 1 Hz, below the accepted rates.
    pcmFile (temp / "one hertz.wav", Container::wav, 1, 16, 1, 30000);

    const char* const names[] = { "claims far more.wav", "cut in its data.wav", "not audio.wav", "silent.wav",
                                  "too short.wav",       "too wide.wav",        "one hertz.wav" };

    auto engine = makeEngine();
    loadTrackAndModel (*engine, temp.folder);
    // The snapshot is taken after a good load with a moved region and a model in place.
    const LoadedState before = LoadedState::of (*engine);
    ASSERT_EQ (before.name, "good take");
    // Confirms that the region really moved, so a reset to a default region would be caught.
    ASSERT_GT (before.regionStart, 0);

    WorkflowStatus status;
    WorkflowStatus::Message message;
    for (const char* name : names)
    {
        SCOPED_TRACE (name);
        const TrackLoadResult result = loadTrackFile (*engine, formats(), temp / name);
        EXPECT_FALSE (result.imported);
        EXPECT_TRUE (LoadedState::of (*engine) == before);

        // The worker path must post one warning with the fixed import-error title and text.
        importAndReport (*engine, formats(), status, temp / name);
        ASSERT_TRUE (status.take (message));
        EXPECT_EQ (message.title, "Track import error");
        EXPECT_EQ (message.text,
                   "Error in importing the selected track. Format must be wav or mp3 and lenght must be at least 5 seconds.");
        EXPECT_EQ (message.icon, WorkflowStatus::warningIcon);
        // After posting, the engine must still match the snapshot.
        EXPECT_TRUE (LoadedState::of (*engine) == before);
    }
}

TEST (TrackDecoding, EveryFormatTheFrameworkWritesImports)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        juce::AudioFormat& format;
        const char* name;
        int bits;
    } cases[] = {
        { wav, "take.wav", 16 },
        { aiff, "take.aiff", 24 },
        { flac, "take.flac", 16 },
        { ogg, "take.ogg", 16 },
    };
    TempFolder temp;
    auto engine = makeEngine();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::File file = temp / c.name;
        // Each format's writer encodes 30,000 frames at 48 kHz; AIFF is written at 24 bits and the
        // others at 16.
        ASSERT_TRUE (writeEncoded (file, encodeTone (c.format, 48000.0, 30000, c.bits)));
        const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
        EXPECT_TRUE (result.imported) << result.reason;
        // Every container must decode to the same resampled length.
        EXPECT_EQ (engine->trackSampleCount(), (int32_t) std::floor (30000.0f / (float) (48000.0 / 44100.0)));
    }
}

// Inputs found by fuzzing the whole load (most also ran undefined behaviour in the framework's
// decoders, which the sanitizer run of this suite checks).

TEST (TrackDecoding, AFloatFileWithSamplesNearTheLargestFloatNormalisesToAQuarter)
{
    TempFolder temp;
    // Samples up to 1e38, with one at about 2.9e38, close to the largest float; they are written
    // as 32-bit data.
    auto x = ramp (30000, 1.0e38f);
    x[12345] = 2.90582533e+38f;
    const juce::File file = temp / "huge.wav";
    ASSERT_TRUE (writeWav (file, 44100.0, { x }, 32));
    auto engine = makeEngine();
    ASSERT_TRUE (loadTrackFile (*engine, formats(), file).imported);
    // The largest sample must land exactly on 0.25, and no sample may exceed it.
    EXPECT_EQ (engine->trackData()[12345], 0.25f);
    float peak = 0.0f;
    for (int i = 0; i < 30000; ++i)
        peak = std::max (peak, std::abs (engine->trackData()[(size_t) i]));
    EXPECT_EQ (peak, 0.25f);
}

// The framework's FLAC reader makes up silence for every sample a damaged header claims beyond the
// real data: two billion of them took minutes to read. The claim is cut to what the bytes can hold.
TEST (TrackDecoding, ACompressedFileClaimingFarMoreThanItHoldsIsCut)
{
    juce::FlacAudioFormat flac;
    auto bytes = encodeTone (flac, 44100.0, 30000, 16);
    // Long enough to hold the stream info block that is patched below.
    ASSERT_GT (bytes.getSize(), 30u);
    auto* b = static_cast<uint8_t*> (bytes.getData());
    ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);
    // The 36-bit total in the stream info block: the low four bits of byte 21, then bytes 22 to 25.
    const uint64_t claimed = 2000000000;
    // 2,000,000,000 is below 2^32, so its top four bits are zero; the low 32 bits go big-endian
    // into bytes 22 to 25.
    b[21] = (uint8_t) ((b[21] & 0xF0) | ((claimed >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (uint8_t) (claimed >> (24 - 8 * i));

    TempFolder temp;
    const juce::File file = temp / "claims two billion.flac";
    ASSERT_TRUE (writeEncoded (file, bytes));
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    // The reader reports the patched claim unchanged; readableLength caps it at the file size
    // times MAX_FRAMES_PER_COMPRESSED_BYTE.
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) claimed);
    EXPECT_EQ (readableLength (*reader, file), file.getSize() * MAX_FRAMES_PER_COMPRESSED_BYTE);

    auto engine = makeEngine();
    const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
    EXPECT_TRUE (result.imported) << result.reason;
    // The imported length equals that cap, not the claim.
    EXPECT_EQ ((int64_t) engine->trackSampleCount(), file.getSize() * MAX_FRAMES_PER_COMPRESSED_BYTE);
}

TEST (TrackDecoding, AnMp3FrameWithIntensityStereoPastTheLastBandLoadsSafely)
{
    // A fuzzer-found input kept in the test data folder.
    const juce::File file = juce::File (TIMBRIX_TEST_DATA).getChildFile ("fuzz/mp3-intensity-stereo-past-576.bin");
    ASSERT_TRUE (file.existsAsFile());
    TempFolder temp;
    const juce::File mp3 = temp / "damaged.mp3";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The fuzzer's first byte picked the reader; the rest is the file.
    ASSERT_TRUE (mp3.replaceWithData (static_cast<const char*> (bytes.getData()) + 1, bytes.getSize() - 1));

    auto engine = makeEngine();
    loadTrackAndModel (*engine, temp.folder);
    const LoadedState before = LoadedState::of (*engine);
    const TrackLoadResult result = loadTrackFile (*engine, formats(), mp3);
    EXPECT_FALSE (result.imported);
    EXPECT_FALSE (result.reason.empty());
    // The damaged file is refused with a reason, and the earlier track, region and model are left
    // as the snapshot recorded them.
    EXPECT_TRUE (LoadedState::of (*engine) == before);
}

} // namespace timbrix
