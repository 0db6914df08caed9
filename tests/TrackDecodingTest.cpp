#include "AnalysisTestSupport.h"

#include "analysis/TrackDecoding.h"

#include <gtest/gtest.h>

#include <random>

using namespace testsupport;

namespace
{
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    static const bool registered = [] { manager.registerBasicFormats(); return true; }();
    (void) registered;
    return manager;
}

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
    const auto r = (float) (rate / 44100.0);
    const int m = (int) std::floor ((float) channel.size() / r);
    std::vector<float> out ((size_t) m);
    juce::LagrangeInterpolator interpolator;
    interpolator.process ((double) r, channel.data(), out.data(), m, (int) channel.size(), 0);
    return out;
}

void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

std::vector<uint8_t> wavHeader (uint32_t dataBytes, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> h;
    auto u32 = [&h] (uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back ((uint8_t) (v >> (8 * i))); };
    auto u16 = [&h] (uint16_t v) { h.push_back ((uint8_t) v); h.push_back ((uint8_t) (v >> 8)); };
    auto tag = [&h] (const char* t) { for (int i = 0; i < 4; ++i) h.push_back ((uint8_t) t[i]); };
    // Streaming writers put the largest value in the RIFF size when they cannot know it.
    tag ("RIFF"); u32 (dataBytes > 0xFFFFFF00u ? 0xFFFFFFFFu : 36 + dataBytes); tag ("WAVE");
    tag ("fmt "); u32 (16); u16 (1); u16 (channels); u32 (rate);
    u32 (rate * channels * bits / 8); u16 ((uint16_t) (channels * bits / 8)); u16 (bits);
    tag ("data"); u32 (dataBytes);
    return h;
}
} // namespace

TEST (TrackName, FollowsTheLastSeparatorAndTheLastDot)
{
    const struct { const char* path; char separator; const char* name; } cases[] = {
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
    const auto left = ramp (70001), right = ramp (70001, -0.9f);
    const juce::File file = temp / "same rate.take.wav";
    ASSERT_TRUE (writeWav (file, 44100.0, { left, right }));

    DecodedTrack track;
    ASSERT_EQ (decodeTrackFile (formats(), file, track).status, TrackDecodeStatus::ok);
    EXPECT_EQ (track.count, 70001u);
    EXPECT_EQ (track.name, "same rate.take");
    EXPECT_EQ (track.sourceChannels, 2);
    EXPECT_EQ (std::memcmp (track.samples.get(), left.data(), left.size() * sizeof (float)), 0);
}

TEST (TrackDecoding, ResamplesInPiecesExactlyAsOneCall)
{
    TempFolder temp;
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
    EXPECT_EQ (track.count, 918749u);
}

TEST (TrackDecoding, OnlyTheLeftChannelCounts)
{
    TempFolder temp;
    const juce::File file = temp / "silent left.wav";
    ASSERT_TRUE (writeWav (file, 48000.0, { std::vector<float> (50000, 0.0f), ramp (50000) }));
    auto engine = makeEngine();
    const TrackLoadResult result = loadTrackFile (*engine, formats(), file);
    EXPECT_FALSE (result.imported);
    EXPECT_EQ (result.status, TrackDecodeStatus::ok);
    EXPECT_EQ (engine->trackLength.load(), 0);

    ASSERT_TRUE (writeWav (file, 48000.0, { ramp (50000), std::vector<float> (50000, 0.0f) }));
    const TrackLoadResult loaded = loadTrackFile (*engine, formats(), file);
    EXPECT_TRUE (loaded.imported);
    EXPECT_EQ (engine->trackLength.load(), (int32_t) std::floor (50000.0f / (float) (48000.0 / 44100.0)));
    EXPECT_STREQ (engine->trackName, "silent left");
}

TEST (TrackDecoding, KeepsOnlyWhatTheLimitAllowsButMeasuresEverything)
{
    TempFolder temp;
    auto x = ramp (30000);
    x[25000] = 0.99f;
    const juce::File file = temp / "limit.wav";
    ASSERT_TRUE (writeWav (file, 44100.0, { x }));
    DecodedTrack track;
    ASSERT_EQ (decodeTrackFile (formats(), file, track, 20000).status, TrackDecodeStatus::ok);
    EXPECT_EQ (track.count, 30000u);
    EXPECT_EQ (track.stored, 20000u);
    EXPECT_EQ (track.peak, 0.99f);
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
        h.resize (30);
        writeBytes (truncatedHeader, h);
    }
    const juce::File noise = temp / "noise.wav";
    writeBytes (noise, randomBytes (100000));
    const juce::File noiseMp3 = temp / "noise.mp3";
    writeBytes (noiseMp3, randomBytes (100000));
    const juce::File zeroLength = temp / "zero.wav";
    writeBytes (zeroLength, wavHeader (0, 2, 44100, 16));
    const juce::File hugeClaim = temp / "huge.wav";
    {
        auto h = wavHeader (0xFFFFFFF0u, 1, 44100, 16);
        const auto data = randomBytes (2000);
        h.insert (h.end(), data.begin(), data.end());
        writeBytes (hugeClaim, h);
    }
    const juce::File badRate = temp / "rate0.wav";
    {
        auto h = wavHeader (40000, 1, 0, 16);
        h.resize (h.size() + 40000, 7);
        writeBytes (badRate, h);
    }

    const struct { const char* name; juce::File file; } cases[] = {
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
        EXPECT_EQ (engine->trackLength.load(), 0);
    }
}

TEST (TrackDecoding, AClaimBeyondTheFileIsLimitedToWhatItHolds)
{
    TempFolder temp;
    const juce::File file = temp / "cut.wav";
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
    EXPECT_EQ (engine->trackLength.load(), 30000);
    EXPECT_NE (engine->trackSamples[29999], 0.0f);
}
