/*
 * Tests importing a sample buffer into the engine and analysing its selected region. The import
 * cases check the shortest accepted length, silence, scaling of the loudest sample to 0.25,
 * zeroing of the rest of the buffer, the length cap, non-finite samples and name truncation. They
 * also check that a refused import leaves the previous track, region, playback and name as they
 * were. The analysis cases check which region lengths succeed, that the margins are ignored for
 * silence and RMS, the spectrum peak, cancellation, and how the progress meter moves through its
 * first hundredth.
 */
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace timbrix
{
using namespace testsupport;

namespace
{
// A sine at 0.05 radians per sample with the given peak. Sample 0 is exactly zero, which the
// checks on the first buffer sample rely on.
std::vector<float> tone (size_t count, float amplitude = 0.5f)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = amplitude * (float) std::sin (0.05 * (double) i);
    return x;
}
} // namespace

// A refused track changes nothing: playback, position, region and name stay as they were.
TEST (ImportTrack, LengthLimitsAndSilence)
{
    // `imported` is the expected result; when it is false, every later check expects the previous
    // track's values.
    struct Case
    {
        const char* name;
        size_t count;
        bool silent;
        bool imported;
    };
    // 16,383 and 16,384 bracket the shortest accepted length; the silent and empty cases expect a
    // refusal.
    const Case cases[] = {
        { "16,383 samples", 16383, false, false },
        { "16,384 samples", 16384, false, true },
        { "silent", 50000, true, false },
        { "empty", 0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh engine per case, so one case's import cannot carry into the next.
        auto engine = makeEngine();
        ToneModelEngine& e = *engine;
        // A track in use, its region narrowed, its preview playing from sample 77.
        const auto previous = tone (30000);
        ASSERT_TRUE (importTrack (e, previous.data(), (uint32_t) previous.size(), "previous"));
        e.setRegion (0, 20000);
        e.startTrackPlayback();
        e.seekTrackSample (77);
        // Last sample of the 30,000-sample previous track, kept to show that a refusal writes
        // nothing into the buffer.
        const float lastSample = e.trackData()[29999];
        auto x = tone (c.count);
        if (c.silent)
            std::fill (x.begin(), x.end(), 0.0f);
        EXPECT_EQ (importTrack (e, x.data(), (uint32_t) c.count, "riff"), c.imported);
        // An accepted import stops playback and resets the position to 0; a refused one leaves it
        // playing at 77.
        EXPECT_EQ (e.isTrackPlaying(), ! c.imported);
        EXPECT_EQ (e.trackPlaySample(), c.imported ? 0 : 77);
        EXPECT_EQ (e.trackSampleCount(), c.imported ? (int32_t) c.count : 30000);
        EXPECT_EQ (e.regionEndSample(), c.imported ? (int32_t) c.count : 20000);
        EXPECT_STREQ (e.getTrackName(), c.imported ? "riff" : "previous");
        // Both tones start at sin(0) = 0 and are nonzero at 100, so these two checks hold
        // whichever track is in the buffer.
        EXPECT_EQ (e.trackData()[0], 0.0f);
        EXPECT_NE (e.trackData()[100], 0.0f);
        if (! c.imported)
        {
            EXPECT_EQ (e.trackData()[29999], lastSample) << "the track in use, untouched";
        }
    }
}

TEST (ImportTrack, NormalisesToAQuarterAndClearsTheRestOfTheBuffer)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    // The first, longer track fills the buffer up to sample 100,000, so the second import must
    // zero what it leaves behind.
    ASSERT_TRUE (importSignal (e, tone (100000, 0.9f)));
    auto x = tone (20000, 2.0f);
    // The peak becomes 4, so the scale is 0.25 / 4 = 0.0625: sample 123 maps to -0.25, and every
    // other sample maps to 0.0625 times itself.
    x[123] = -4.0f;
    ASSERT_TRUE (importSignal (e, x));
    EXPECT_EQ (e.trackData()[123], -0.25f);
    EXPECT_EQ (e.trackData()[500], 0.0625f * x[500]);
    EXPECT_EQ (e.regionStartSample(), 0);
    EXPECT_EQ (e.regionEndSample(), 20000);
    // Samples 20,000 to 99,999 held the first track; every one of them must now read zero.
    for (size_t i = 20000; i < 100000; ++i)
        ASSERT_EQ (e.trackData()[i], 0.0f) << i;
}

TEST (ImportTrack, LongerThanTheBufferKeepsTheFirst900SecondsAndTheWholePeak)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    std::vector<float> x ((size_t) TRACK_CAPACITY + 1000, 0.1f);
    x.back() = -2.0f; // the loudest sample lies beyond the buffer
    ASSERT_TRUE (importTrack (e, x.data(), (uint32_t) x.size(), "long"));
    EXPECT_EQ (e.trackSampleCount(), TRACK_CAPACITY);
    EXPECT_EQ (e.regionEndSample(), TRACK_CAPACITY);
    // The -2.0 peak lies past the cut yet still sets the scale: 0.25 / 2 = 0.125, so each kept 0.1
    // becomes 0.0125.
    EXPECT_EQ (e.trackData()[0], 0.125f * 0.1f);
    EXPECT_EQ (e.trackData()[TRACK_CAPACITY - 1], 0.125f * 0.1f);
}

TEST (ImportTrack, NonFiniteSamplesAreSilence)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    auto x = tone (20000, 0.5f);
    x[10] = std::nanf ("");
    x[11] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE (importSignal (e, x));
    EXPECT_EQ (e.trackData()[10], 0.0f);
    EXPECT_EQ (e.trackData()[11], 0.0f);
    // The tone's 0.5 peak still maps to 0.25, so neither the NaN nor the infinity set the scale.
    float peak = 0.0f;
    for (size_t i = 0; i < 20000; ++i)
        peak = std::max (peak, std::abs (e.trackData()[i]));
    EXPECT_FLOAT_EQ (peak, 0.25f);
}

TEST (ImportTrack, NameIsCutAt47BytesOnACharacterBoundary)
{
    auto engine = makeEngine();
    const auto x = tone (20000);
    const std::string ascii (60, 'a');
    ASSERT_TRUE (importTrack (*engine, x.data(), 20000, ascii.c_str()));
    // A 60-byte ASCII name keeps only its first 47 bytes.
    EXPECT_EQ (std::string (engine->getTrackName()), std::string (47, 'a'));

    // 46 ASCII bytes and then a two-byte character: the character would end at byte 48.
    const std::string accented = std::string (46, 'b') + "\xC3\xA9" + "c";
    ASSERT_TRUE (importTrack (*engine, x.data(), 20000, accented.c_str()));
    EXPECT_EQ (std::string (engine->getTrackName()), std::string (46, 'b'));
    // Beyond the terminator at index 46, index 47 is zero as well, so no byte of the cut character
    // remains.
    EXPECT_EQ (engine->getTrackName()[47], 0);
}

TEST (AnalyseTrackRegion, OutcomesByRegion)
{
    struct Case
    {
        const char* name;
        int regionStart, regionEnd;
        AnalysisOutcome outcome;
        float progress;
    };
    // The expected progress shows that the 16,384 case fails before the meter is written, leaving
    // the 0.5 stored below, while every other case ends on 0.01. The 24,575 and 24,576 cases
    // bracket the shortest region that analyses.
    const Case cases[] = {
        { "exactly 16,384", 1000, 17384, AnalysisOutcome::failed, 0.5f },
        { "20,000", 0, 20000, AnalysisOutcome::failed, 0.01f },
        { "24,575", 0, 24575, AnalysisOutcome::failed, 0.01f },
        { "24,576", 5000, 29576, AnalysisOutcome::done, 0.01f },
        { "silent between the margins", 100000, 150000, AnalysisOutcome::failed, 0.01f },
    };
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    auto x = tone (200000);
    // The silence stops 8,192 samples short of each end of the region 100,000 to 150,000, so that
    // region reads as silent only if its margins are left out.
    std::fill (x.begin() + 100000 + 8192, x.begin() + 150000 - 8192, 0.0f);
    ASSERT_TRUE (importSignal (e, x));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.setRegion (c.regionStart, c.regionEnd);
        e.beginComputation();
        // Preset to 0.5 so that a case which never writes the meter can be told apart from one
        // that sets 0.01.
        e.progressMeter().store (0.5f);
        EXPECT_EQ (analyseTrackRegion (e), c.outcome);
        EXPECT_EQ (e.getProgress(), c.progress);
    }
}

TEST (AnalyseTrackRegion, RmsAndSpectrumOfTheInnerRegion)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    // Full scale at the margins, a square wave of 0.125 in between: the margins do not count.
    std::vector<float> x (60000, 0.125f);
    // A period of 100 samples, which is 441 Hz at 44,100 Hz, with amplitude 0.125.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i / 50) % 2 == 0 ? 0.125f : -0.125f;
    // Peaks of 0.25 sit inside the margins at both ends. As the loudest samples they fix the scale
    // at 0.25 / 0.25 = 1, leaving the square at 0.125, whose RMS is 0.125 and whose inverse is 8.
    x[100] = 0.25f;
    x[59990] = -0.25f;
    ASSERT_TRUE (importSignal (e, x));
    e.beginComputation();
    ASSERT_EQ (analyseTrackRegion (e), AnalysisOutcome::done);
    EXPECT_FLOAT_EQ (e.installedTrackRmsInverse(), 8.0f);
    // 441 Hz square wave: its fundamental is near bin 82.
    const float* p = e.trackSpectrum();
    EXPECT_EQ (std::max_element (p, p + 4096) - p, 82);

    // A pending cancel makes the next analysis stop with `cancelled`.
    e.requestCancel();
    EXPECT_EQ (analyseTrackRegion (e), AnalysisOutcome::cancelled);
}

// The bar's first hundredth follows the region's frames, so a long region never looks frozen; the
// value it ends on is the one it always had, and a cancel leaves the value found at the start.
TEST (AnalyseTrackRegion, ProgressMovesThroughTheFirstHundredth)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    // 120 seconds of tone gives the region enough frames for the meter to pass through many
    // values.
    ASSERT_TRUE (importSignal (e, tone (120 * 44100)));

    std::atomic<bool> done { false };
    std::vector<float> seen;
    // Records each change of the meter while the analysis runs on this thread; `seen` is touched
    // only by the watcher until the join.
    std::thread watcher (
        [&]
        {
        while (! done.load())
        {
            const float p = e.getProgress();
            if (seen.empty() || p != seen.back())
                seen.push_back (p);
        }
    });
    e.beginComputation();
    const AnalysisOutcome outcome = analyseTrackRegion (e);
    done.store (true);
    watcher.join();

    EXPECT_EQ (outcome, AnalysisOutcome::done);
    EXPECT_EQ (e.getProgress(), 0.01f);
    // The values seen must never decrease, and more than ten of them must lie strictly between 0
    // and 0.01.
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    const auto between = std::count_if (seen.begin(), seen.end(), [] (float p) { return p > 0.0f && p < 0.01f; });
    EXPECT_GT (between, 10) << "values seen: " << seen.size();

    // With the meter reset to 0, a cancelled analysis must leave it at 0.
    e.progressMeter().store (0.0f);
    e.requestCancel();
    EXPECT_EQ (analyseTrackRegion (e), AnalysisOutcome::cancelled);
    EXPECT_EQ (e.getProgress(), 0.0f);
}

} // namespace timbrix
