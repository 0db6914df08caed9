/*
 * Single-threaded tests of ToneModelEngine through the test-support helpers. They cover the fresh
 * engine's defaults, seeking and progress, region fractions and the normalised gain scales. They
 * also cover capture counting and level following, silence while computing, looped and gliding
 * preview, the dry path's delay, output gain, the tap switch at a block boundary and non-finite
 * input. Most tests process 16-sample blocks and compare the output exactly with values built from
 * the input, the track data or a second engine run in step.
 */
#include "EngineTestSupport.h"
#include "support/Models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace timbrix
{
using namespace testsupport;

TEST (ToneModelEngine, FreshEngineHasTheInitialState)
{
    auto e = std::make_unique<ToneModelEngine>();

    EXPECT_FALSE (e->hasTrack());
    EXPECT_STREQ (e->getTrackName(), "");
    EXPECT_EQ (e->regionStartSample(), 0);
    EXPECT_EQ (e->regionEndSample(), 1);
    EXPECT_TRUE (e->isCancelRequested());
    EXPECT_TRUE (e->isModelEnabled());
    EXPECT_FALSE (e->isCaptureActive());
    EXPECT_FALSE (e->isComputing());
    EXPECT_FALSE (e->isModelReady());
    EXPECT_EQ (e->getDistortionClass(), 0);
    EXPECT_EQ (e->getTrackGain(), 1.0f);
    EXPECT_EQ (e->getOutputGain(), 1.0f);
    EXPECT_EQ (e->installedDrive(), 1.0f);
    EXPECT_EQ (e->installedPlayingGain(), 1.0f);
    EXPECT_EQ (e->installedTrackRmsInverse(), 1.0f);

    // The three sections checked are the installed model's two pre-filters and the engine's post
    // high-pass.
    const auto installed = installedModel (*e);
    struct Section
    {
        const BiquadSection& s;
        BiquadType type;
        float hz;
    };
    for (const auto& c : { Section { installed->preHighPass, BiquadType::highPass, 400.0f },
                           Section { installed->preLowPass, BiquadType::lowPass, 20000.0f },
                           Section { e->postHighPassState(), BiquadType::highPass, 40.0f } })
    {
        EXPECT_EQ (c.s.type, c.type);
        EXPECT_EQ (c.s.frequency, c.hz);
        EXPECT_EQ (c.s.q, 0.707f);
        EXPECT_EQ (c.s.gainDb, 0.0f);
        EXPECT_NE (c.s.b1, 0.0f) << "designed";
    }

    for (int n = 0; n < GRID_DRIVES; ++n)
        for (int p = 0; p < GRID_FREQUENCIES; ++p)
        {
            ASSERT_EQ (e->candidate (n, p).drive, 0.0f);
            ASSERT_EQ (e->candidate (n, p).highPassHz, 20.0f);
        }

    // The default taps run through a separate filter copy 16 samples at a time; from the second
    // sample on, the output equals the input one sample late, so the initial impulse response is a
    // one-sample delay.
    ImpulseResponseFilter copy;
    loadTaps (copy, installed->taps);
    const auto in = noise (64, 2);
    std::vector<float> out (64);
    for (size_t b = 0; b < 64; b += 16)
        processImpulseResponse16 (copy, in.data() + b, out.data() + b);
    for (size_t n = 1; n < 64; ++n)
        ASSERT_EQ (out[n], in[n - 1]);
}

TEST (ToneModelEngine, SilenceInGivesSilenceOut)
{
    auto e = std::make_unique<ToneModelEngine>();
    const std::vector<float> silence (16 * 2000, 0.0f);
    // With the default model, 32,000 samples of zeros must give exact zeros, so nothing in the
    // chain adds an offset or noise.
    const auto out = runEngine (*e, silence);
    for (float y : out)
        ASSERT_EQ (y, 0.0f);
}

TEST (ToneModelEngine, SeekAndProgress)
{
    struct Case
    {
        const char* what;
        int32_t length;
        bool playing;
        float fraction;
        int32_t position;
        bool stillPlaying;
    };
    // Each case loads a track or not, moves to sample 1234 and may start playback before seeking.
    // A fraction of 0.5 on 100,000 samples gives 50,000. A fraction below 0 clamps to 0 and keeps
    // playing. A fraction of 1 or more goes to 0 and stops. With no track, the position ends at 0.
    const Case cases[] = {
        { "middle", 100000, true, 0.5f, 50000, true },
        { "negative fraction", 100000, true, -0.25f, 0, true },
        { "end stops playback", 100000, true, 1.0f, 0, false },
        { "past the end", 100000, true, 3.0f, 0, false },
        { "no track", 0, false, 0.5f, 0, false },
    };
    for (const auto& c : cases)
    {
        auto e = std::make_unique<ToneModelEngine>();
        if (c.length > 0)
            loadRampTrack (*e, c.length);
        e->seekTrackSample (1234);
        if (c.playing)
            e->startTrackPlayback();
        e->seekTrack (c.fraction);
        EXPECT_EQ (e->trackPlaySample(), c.position) << c.what;
        EXPECT_EQ (e->isTrackPlaying(), c.stillPlaying) << c.what;
    }

    auto e = std::make_unique<ToneModelEngine>();
    EXPECT_EQ (e->trackProgress(), 0.0f);
    loadRampTrack (*e, 1000);
    e->seekTrackSample (250);
    // Progress is the position over the track length: 250 / 1000 = 0.25. A position of 5,000 past
    // the 1,000-sample track reads as 1.0, while trackPlaySample still reports 5,000.
    EXPECT_EQ (e->trackProgress(), 0.25f);
    e->seekTrackSample (5000);
    EXPECT_EQ (e->trackProgress(), 1.0f);

    auto none = std::make_unique<ToneModelEngine>();
    // With no track loaded, startTrackPlayback does not start playing.
    none->startTrackPlayback();
    EXPECT_FALSE (none->isTrackPlaying());
    e->startTrackPlayback();
    EXPECT_TRUE (e->isTrackPlaying());
    e->stopTrackPlayback();
    EXPECT_FALSE (e->isTrackPlaying());
    EXPECT_EQ (e->trackPlaySample(), 5000) << "position unchanged by start and stop";
}

TEST (ToneModelEngine, RegionFractions)
{
    auto e = std::make_unique<ToneModelEngine>();
    // Without a track both setters leave start 0 and end 1 in place, and the fractions read back
    // as 0 and 1.
    e->setRegionStartFraction (0.5f);
    e->setRegionEndFraction (0.25f);
    EXPECT_EQ (e->regionStartSample(), 0) << "no track: nothing changes";
    EXPECT_EQ (e->regionEndSample(), 1);
    EXPECT_EQ (e->regionStartFraction(), 0.0f);
    EXPECT_EQ (e->regionEndFraction(), 1.0f);

    loadRampTrack (*e, 1000);
    struct Case
    {
        float start, end;
        int32_t startIndex, endIndex;
        float startFraction, endFraction;
    };
    // Indices are the fraction times the length, rounded down and clamped to the track: 0.3333 ×
    // 1000 gives 333 and 0.6667 × 1000 gives 666, which read back as 0.333 and 0.666. Likewise -1
    // and 2 clamp to 0 and 1000.
    const Case cases[] = {
        { 0.25f, 0.75f, 250, 750, 0.25f, 0.75f },
        { -1.0f, 2.0f, 0, 1000, 0.0f, 1.0f },
        { 0.0f, 1.0f, 0, 1000, 0.0f, 1.0f },
        { 0.3333f, 0.6667f, 333, 666, 0.333f, 0.666f },
    };
    for (const auto& c : cases)
    {
        e->setRegionStartFraction (c.start);
        e->setRegionEndFraction (c.end);
        EXPECT_EQ (e->regionStartSample(), c.startIndex);
        EXPECT_EQ (e->regionEndSample(), c.endIndex);
        EXPECT_FLOAT_EQ (e->regionStartFraction(), c.startFraction);
        EXPECT_FLOAT_EQ (e->regionEndFraction(), c.endFraction);
    }

    // Stored values beyond the track read back as the defaults.
    e->setRegion (5000, 5000);
    EXPECT_EQ (e->regionStartFraction(), 0.0f);
    EXPECT_EQ (e->regionEndFraction(), 1.0f);
}

TEST (ToneModelEngine, GainMappings)
{
    auto e = std::make_unique<ToneModelEngine>();
    struct Case
    {
        float position, gain;
    };
    // The four positions sit at -12, 0, +6 and +12 dB; for example 0.75 gives 10^(6/20) ≈
    // 1.9952623. Both volumes use the same scale, and the normalised getters must give back the
    // position.
    const Case cases[] = { { 0.5f, 1.0f }, { 0.0f, 0.25118864f }, { 1.0f, 3.9810717f }, { 0.75f, 1.9952623f } };
    for (const auto& c : cases)
    {
        e->setTrackGainNormalised (c.position);
        e->setOutputGainNormalised (c.position);
        EXPECT_FLOAT_EQ (e->getTrackGain(), c.gain);
        EXPECT_FLOAT_EQ (e->getOutputGain(), c.gain);
        EXPECT_NEAR (e->trackGainNormalised(), c.position, 1e-6f);
        EXPECT_NEAR (e->outputGainNormalised(), c.position, 1e-6f);
    }
    e->setTrackGainNormalised (0.5f);
    EXPECT_EQ (e->getTrackGain(), 1.0f) << "exactly unity at the middle";

    // A gain of 0 or below reads back as position 0, the bottom of the scale.
    for (float g : { 0.0f, -1.0f })
    {
        e->setTrackGain (g);
        e->setOutputGain (g);
        EXPECT_EQ (e->trackGainNormalised(), 0.0f);
        EXPECT_EQ (e->outputGainNormalised(), 0.0f);
    }
}

TEST (ToneModelEngine, CaptureStoresUntilCapacityAndCountsOn)
{
    auto e = std::make_unique<ToneModelEngine>();
    e->startCapture();
    const std::vector<float> half (16, 0.5f);
    std::vector<float> out (16);

    // With capture on, the block's 16 samples are stored from slot 0 and counted.
    processEngineBlock (*e, half.data(), out.data());
    EXPECT_EQ (e->capturedSampleCount(), 16);
    EXPECT_EQ (e->capturedSamples()[0], 0.5f);
    EXPECT_EQ (e->capturedSamples()[15], 0.5f);
    float level = 0.0f;
    level = 0.5f * 0.0049999952f + level * 0.995f; // rises while |x| > level
    EXPECT_EQ (e->captureProgress(), 16.0f / 5292000.0f);
    // Sixteen samples of 0.5 push the level above the single-step value computed above.
    EXPECT_GT (e->getCaptureLevel(), level);

    // Eight free slots left (a recording put in its place): the block fills them and the count runs
    // past the capacity.
    const std::vector<float> recorded ((size_t) CAPTURE_CAPACITY);
    // loadCapture sets the stored count to CAPTURE_CAPACITY - 8, so only eight slots remain.
    e->loadCapture (recorded.data(), CAPTURE_CAPACITY - 8);
    std::vector<float> ramp (16);
    for (int i = 0; i < 16; ++i)
        ramp[(size_t) i] = 0.01f * (float) (i + 1);
    // The ramp runs from 0.01 to 0.16. Its first eight values, 0.01 to 0.08, land in the last
    // eight slots; the other eight only raise the count to CAPTURE_CAPACITY + 8.
    processEngineBlock (*e, ramp.data(), out.data());
    EXPECT_EQ (e->capturedSampleCount(), CAPTURE_CAPACITY + 8);
    EXPECT_EQ (e->capturedSamples()[CAPTURE_CAPACITY - 8], 0.01f);
    EXPECT_EQ (e->capturedSamples()[CAPTURE_CAPACITY - 1], 0.08f);
    const float levelAtCapacity = e->getCaptureLevel();

    const std::vector<float> loud (16, 1.0f);
    processEngineBlock (*e, loud.data(), out.data());
    EXPECT_EQ (e->capturedSampleCount(), CAPTURE_CAPACITY + 24);
    // Past the capacity the level no longer moves, even for full-scale input, while the count goes
    // on by 16.
    EXPECT_EQ (e->getCaptureLevel(), levelAtCapacity);
    EXPECT_GT (e->captureProgress(), 1.0f);

    // Loading exactly CAPTURE_CAPACITY leaves no free slot, and one block then counts on by 16.
    e->loadCapture (recorded.data(), CAPTURE_CAPACITY);
    processEngineBlock (*e, loud.data(), out.data());
    EXPECT_EQ (e->capturedSampleCount(), CAPTURE_CAPACITY + 16);
}

// A capture nobody ends (no editor open to stop it) counts on only to a second past the capacity:
// still past it for whoever ends the capture, and never near overflowing.
TEST (ToneModelEngine, CaptureCountStopsASecondPastTheCapacity)
{
    EXPECT_EQ (CAPTURE_COUNT_LIMIT, CAPTURE_CAPACITY + 44100);
    auto e = std::make_unique<ToneModelEngine>();
    const std::vector<float> in (16, 0.25f);
    std::vector<float> out (16);

    const std::vector<float> recorded ((size_t) CAPTURE_CAPACITY);
    // Starting 8 below the limit, one 16-sample block would end at the limit + 8; the count stops
    // at the limit instead, and 1,000 more blocks leave it there.
    e->loadCapture (recorded.data(), CAPTURE_COUNT_LIMIT - 8);
    processEngineBlock (*e, in.data(), out.data());
    EXPECT_EQ (e->capturedSampleCount(), CAPTURE_COUNT_LIMIT);
    for (int i = 0; i < 1000; ++i)
        processEngineBlock (*e, in.data(), out.data());
    EXPECT_EQ (e->capturedSampleCount(), CAPTURE_COUNT_LIMIT);
    EXPECT_GT (e->captureProgress(), 1.0f);
}

TEST (ToneModelEngine, CaptureLevelFollowsTheEnvelope)
{
    auto e = std::make_unique<ToneModelEngine>();
    e->startCapture();
    std::vector<float> in (16, 0.0f);
    in[0] = 0.5f;
    std::vector<float> out (16);
    processEngineBlock (*e, in.data(), out.data());

    // One sample of 0.5 raises the level from zero by 0.5 × 0.0049999952. The fifteen zeros after
    // it each multiply the level by 0.9995, a slower fall than the 0.995 factor used while rising.
    float level = 0.5f * 0.0049999952f;
    for (int i = 1; i < 16; ++i)
        level = level * 0.9995f;
    EXPECT_EQ (e->getCaptureLevel(), level);
}

TEST (ToneModelEngine, SilentWhileComputingAndNothingMoves)
{
    auto e = std::make_unique<ToneModelEngine>();
    loadRampTrack (*e, 100000);
    e->startTrackPlayback();
    e->seekTrackSample (500);
    // The computation begins after playback has started, and the model is then switched off;
    // still, neither the track nor the dry input may come through.
    e->beginComputation();
    e->setModelEnabled (0);

    const auto in = noise (16 * 10, 4);
    const auto out = runEngine (*e, in);
    for (float y : out)
        ASSERT_EQ (y, 0.0f);
    // Nothing advances while computing: the play position stays at 500, and the impulse-response
    // write index and post high-pass state stay at their start.
    EXPECT_EQ (e->trackPlaySample(), 500);
    EXPECT_EQ (e->audioSide().irFilter.writeIndex, 0) << "filters untouched";
    EXPECT_EQ (e->postHighPassState().z1, 0.0f);
}

TEST (ToneModelEngine, LoopedPlaybackRepeatsTheRegion)
{
    auto e = std::make_unique<ToneModelEngine>();
    const int32_t length = 200000;
    loadRampTrack (*e, length);
    // The region is 44,100 samples from 1000; the 96,000 output samples cover it twice plus 7,800
    // samples of a third trip.
    e->setRegion (1000, 1000 + 44100);
    e->seekTrackSample (1000);
    e->setLoopPlayback (true);
    // Track gain at 0.5 is exactly unity and the input is silence, so each output sample must
    // equal the track sample at 1000 + n mod 44100.
    e->setTrackGainNormalised (0.5f);
    e->startTrackPlayback();

    const std::vector<float> in (16 * 6000, 0.0f); // 96,000 samples: more than two trips
    const auto out = runEngine (*e, in);
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ (out[n], e->trackData()[(size_t) (1000 + (int32_t) (n % 44100))]) << n;
    EXPECT_TRUE (e->isTrackPlaying());
}

// A preview that reaches the region's end stops there (the position one past the region's start,
// as the stopping sample advances it) and glides out over the track past the region, into the
// dry path; a preview that starts glides in from where it starts.
TEST (ToneModelEngine, PreviewGlidesInAndOut)
{
    auto e = std::make_unique<ToneModelEngine>();
    loadRampTrack (*e, 100000);
    e->setRegion (2000, 3000);
    // Starting at 2995 leaves five samples, 2995 to 2999, before the region's end at 3000.
    e->seekTrackSample (2995);
    // With the model off and silent input, the output is only the track's contribution.
    e->setModelEnabled (0);
    e->startTrackPlayback();

    const std::vector<float> silence (16 * 20, 0.0f);
    auto out = runEngine (*e, silence);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (out[i], e->trackData()[2995 + i]) << "a preview playing from the first block";
    EXPECT_FALSE (e->isTrackPlaying());
    EXPECT_EQ (e->trackPlaySample(), 2001);
    float gain = 1.0f;
    // From the sixth sample, the track's share (output over the track sample at the same place)
    // must never rise, and it must be exactly zero from PATH_FADE_SAMPLES after the stop.
    for (size_t i = 5; i < out.size(); ++i)
    {
        // The dry path carries silence: what is left is the track's share.
        const float share = out[i] / e->trackData()[2995 + i];
        ASSERT_LE (share, gain) << i;
        ASSERT_GE (share, 0.0f) << i;
        gain = share;
        if (i >= 5 + (size_t) PATH_FADE_SAMPLES)
        {
            ASSERT_EQ (out[i], 0.0f) << i;
        }
    }
    EXPECT_GT (out[6], 0.99f * e->trackData()[3001]) << "no cut at the region's end";

    // Restarting plays from 2001, where the stop left the position; the share now never falls, and
    // from PATH_FADE_SAMPLES on the output is the track sample itself.
    e->startTrackPlayback();
    out = runEngine (*e, silence);
    gain = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float track = e->trackData()[2001 + i];
        if (i >= (size_t) PATH_FADE_SAMPLES)
        {
            ASSERT_EQ (out[i], track) << i;
            continue;
        }
        ASSERT_GE (out[i] / track, gain) << i;
        gain = out[i] / track;
    }
    EXPECT_LT (out[0], 0.01f * e->trackData()[2001]) << "no cut in at the start";
}

TEST (ToneModelEngine, TrackGainScalesPlayback)
{
    auto e = std::make_unique<ToneModelEngine>();
    loadRampTrack (*e, 50000);
    e->seekTrackSample (100);
    // Normalised 1.0 is the top of the scale, +12 dB, and each output sample must be the track
    // sample times that gain exactly.
    e->setTrackGainNormalised (1.0f);
    e->startTrackPlayback();
    const std::vector<float> in (16, 0.0f);
    std::vector<float> out (16);
    processEngineBlock (*e, in.data(), out.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (out[(size_t) i], e->trackData()[(size_t) (100 + i)] * e->getTrackGain());
}

// The dry path is the input, unscaled, delayed by as much as the model path: the oversampler's
// latency and the impulse response's unit lag.
TEST (ToneModelEngine, DryPathIsTheInputAtTheModelPathsDelay)
{
    auto e = std::make_unique<ToneModelEngine>();
    EXPECT_EQ (e->oversamplerLatency() + 1.0f, (float) DRY_PATH_DELAY);
    e->setModelEnabled (0);
    // Output gain is set away from unity to show that it does not scale the dry path: output is
    // the input shifted by DRY_PATH_DELAY, with zeros before it.
    e->setOutputGainNormalised (0.9f);
    const auto in = noise (16 * 500, 12, 0.8f);
    const auto out = runEngine (*e, in);
    const auto delay = (size_t) DRY_PATH_DELAY;
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ (out[n], n < delay ? 0.0f : in[n - delay]) << n;
}

TEST (ToneModelEngine, OutputGainScalesTheModelledSignal)
{
    auto a = std::make_unique<ToneModelEngine>();
    auto b = std::make_unique<ToneModelEngine>();
    installTypicalModel (*a);
    installTypicalModel (*b);
    // b's output gain is at +12 dB; every sample of b must be exactly a's sample times that gain,
    // and a's energy must exceed 1 so the comparison is not between silences.
    b->setOutputGainNormalised (1.0f);
    const auto in = noise (16 * 300, 13, 0.3f);
    const auto ya = runEngine (*a, in);
    const auto yb = runEngine (*b, in);
    double energy = 0.0;
    for (size_t n = 0; n < in.size(); ++n)
    {
        ASSERT_EQ (yb[n], ya[n] * b->getOutputGain());
        energy += (double) ya[n] * ya[n];
    }
    EXPECT_GT (energy, 1.0) << "the model path carries the signal";
}

// New taps take effect for the whole of the next block and not before: the history does not
// depend on the taps, so after the switch the output equals that of an engine that had the new
// taps all along.
TEST (ToneModelEngine, PublishedTapsSwitchAtTheNextBlockBoundary)
{
    auto before = std::make_unique<ToneModelEngine>();
    auto after = std::make_unique<ToneModelEngine>();
    auto switching = std::make_unique<ToneModelEngine>();

    const auto first = noise (1024, 76, 0.05f);
    installTaps (*before, first.data());
    installTaps (*switching, first.data());
    auto taps = noise (1024, 77, 0.05f);
    installTaps (*after, taps.data());

    const auto in = noise (16 * 100, 14, 0.5f);
    std::vector<float> yBefore (in.size()), yAfter (in.size()), ySwitch (in.size());
    for (size_t b = 0; b < in.size(); b += 16)
    {
        // The new taps reach the switching engine just before block 50, so from sample 800 on it
        // must match the engine that had them from the start, and before that the one that kept
        // the old taps.
        if (b == 16 * 50)
            installTaps (*switching, taps.data());
        processEngineBlock (*before, in.data() + b, yBefore.data() + b);
        processEngineBlock (*after, in.data() + b, yAfter.data() + b);
        processEngineBlock (*switching, in.data() + b, ySwitch.data() + b);
    }
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ (ySwitch[n], n < 16 * 50 ? yBefore[n] : yAfter[n]) << n;
    EXPECT_NE (yBefore, yAfter);
}

// A NaN or infinity from the device must not poison the filter states for good.
TEST (ToneModelEngine, NonFiniteInputIsTreatedAsSilence)
{
    auto clean = std::make_unique<ToneModelEngine>();
    auto hit = std::make_unique<ToneModelEngine>();
    // Both engines capture so that the test can also check what the capture buffer stored.
    hit->startCapture();
    clean->startCapture();

    auto in = noise (16 * 200, 21, 0.5f);
    auto poisoned = in;
    poisoned[100] = std::numeric_limits<float>::quiet_NaN();
    poisoned[101] = std::numeric_limits<float>::infinity();
    poisoned[102] = -std::numeric_limits<float>::infinity();
    // The clean input has zeros where the poisoned one has NaN, +inf and -inf, so equal outputs
    // mean those values were turned into silence on input.
    in[100] = in[101] = in[102] = 0.0f;

    const auto yClean = runEngine (*clean, in);
    const auto yHit = runEngine (*hit, poisoned);
    EXPECT_EQ (yHit, yClean);
    EXPECT_EQ (hit->capturedSamples()[100], 0.0f);
    EXPECT_TRUE (std::isfinite (hit->getCaptureLevel()));
}

// A preview pressed in a race with an import (which cleared the track and stopped the preview)
// never reads the buffer the import rewrites, and does not start the new track by itself.
TEST (ToneModelEngine, APreviewWithoutATrackReadsNoTrackSamples)
{
    auto e = std::make_unique<ToneModelEngine>();
    loadRampTrack (*e, 100000);
    e->seekTrackSample (500);
    e->setModelEnabled (0);
    e->startTrackPlayback();
    e->clearTrack(); // as a state install leaves it until its track is back, the press already in

    const auto in = noise (16 * 4, 7);
    // Over four blocks the output must be the dry input alone, and the position must stay at 500.
    const auto out = runEngine (*e, in);
    const auto delay = (size_t) DRY_PATH_DELAY;
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ (out[n], n < delay ? 0.0f : in[n - delay]) << "the dry input, no track samples: " << n;
    EXPECT_EQ (e->trackPlaySample(), 500);

    // Stopping and then starting again after the track was cleared leaves playback stopped.
    e->stopTrackPlayback();
    e->startTrackPlayback();
    EXPECT_FALSE (e->isTrackPlaying());
}

} // namespace timbrix
