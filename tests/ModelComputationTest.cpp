/*
 * Tests the model computation. It covers the candidate grid of GRID_DRIVES by GRID_FREQUENCIES
 * entries, whose threaded form must match a sequential reference, and the computeModel and
 * runComputationStep entry points with their capture, failure, cancel and concurrency rules. It
 * also tests the correction stage of a single candidate's design. TrackedEngine supplies an engine
 * with an imported distorted track. expectSameTable compares tables bit for bit, gridJob builds
 * grid inputs by hand, and the ModelFields and StepOutput snapshots let one run's engine state be
 * compared with another's.
 */
#include "AnalysisTestSupport.h"
#include "support/ReferenceGrid.h"

#include "analysis/CandidateDesign.h"
#include "analysis/ComputationStep.h"
#include "analysis/GridComputation.h"
#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace timbrix
{
using namespace testsupport;

namespace
{
// Three seconds at 44100 Hz. This is the default track length, and also the smallest track the
// failure cases build, so a short region is always cut from a longer track.
constexpr int TRACK_SAMPLES = 3 * 44100;

// The engine member is created by its initializer before the constructor body runs, so the track
// can be imported into it there; each instance owns its own engine.
struct TrackedEngine
{
    std::unique_ptr<ToneModelEngine> engine = makeEngine();

    explicit TrackedEngine (int trackSamples = TRACK_SAMPLES)
    {
        const auto track = distortedSignal (trackSamples);
        importSignal (*engine, track);
    }

    // Installs the capture and then runs a full computation, returning whether it succeeded.
    bool computeWith (const std::vector<float>& capture)
    {
        setCapture (*engine, capture);
        return computeModel (*engine);
    }
};

// Only the first expected.size() candidates are checked, so actual must hold at least that many.
// Drive and high-pass use exact float equality and taps use memcmp, so even a last-bit or
// sign-of-zero difference fails. An ASSERT stops only this helper, not the calling test.
void expectSameTable (const ModelCandidate* actual, const std::vector<ModelCandidate>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_EQ (actual[i].drive, expected[i].drive) << i;
        ASSERT_EQ (actual[i].highPassHz, expected[i].highPassHz) << i;
        ASSERT_EQ (std::memcmp (actual[i].taps, expected[i].taps, sizeof (expected[i].taps)), 0) << "taps of candidate " << i;
    }
}
} // namespace

namespace
{
// Largest tap difference relative to the candidate's largest tap, over the table.
double largestRelativeTapDifference (const ModelCandidate* actual, const std::vector<ModelCandidate>& expected)
{
    // Each candidate is scaled by its own largest tap, so a small absolute error in a quiet
    // candidate still counts as large. A candidate whose taps are all zero divides by zero;
    // std::max keeps the earlier worst when the quotient is NaN.
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        float scale = 0.0f, difference = 0.0f;
        for (int t = 0; t < 1024; ++t)
        {
            scale = std::max (scale, std::abs (expected[i].taps[t]));
            difference = std::max (difference, std::abs (actual[i].taps[t] - expected[i].taps[t]));
        }
        worst = std::max (worst, (double) difference / (double) scale);
    }
    return worst;
}
} // namespace

namespace
{
// The playing gain 0.25 / 0.9 is what the engine installs for a playing peak of 0.9, since the
// gain is 0.25 divided by the peak. The job keeps pointers into capture and table, so both vectors
// must outlive it, and table must already hold the full grid. progress may be nullptr.
GridJob gridJob (const std::vector<float>& capture, const ToneModelEngine& e, const BiquadSection& post,
                 std::vector<ModelCandidate>& table, std::atomic<float>* progress, int threads)
{
    GridJob job;
    job.capture = capture.data();
    job.capturedSamples = (int32_t) capture.size();
    job.playingGain = 0.25f / 0.9f;
    job.trackPower = e.trackSpectrum();
    job.postHighPass = post;
    job.progress = progress;
    job.table = table.data();
    job.threads = threads;
    return job;
}

// Nonzero z1 and z2, so a grid that ignored the given starting state would come out different.
BiquadSection runningPostHighPass (const ToneModelEngine& e)
{
    BiquadSection post = e.postHighPassState();
    post.z1 = 0.3f;
    post.z2 = -0.2f;
    return post;
}
} // namespace

// The parallel grid (lanes, threads) computes every candidate exactly as the plain sequential
// computation does from the same post high-pass starting state.
TEST (GridThreaded, EqualsTheSequentialGridFromTheSameStartingStates)
{
    TrackedEngine setup;
    ToneModelEngine& e = *setup.engine;
    // The track region must be analysed first so that trackSpectrum holds the spectrum the grid
    // corrects towards.
    e.beginComputation();
    ASSERT_EQ (analyseTrackRegion (e), AnalysisOutcome::done);

    auto lively = playingSignal (50000, 7);
    // Silence inside and at the end: the filter states decay into tiny values there.
    auto gappy = playingSignal (50000, 8);
    // Zeros samples 5000 to 19999 and from 41000 to the end.
    std::fill (gappy.begin() + 5000, gappy.begin() + 20000, 0.0f);
    std::fill (gappy.begin() + 41000, gappy.end(), 0.0f);
    const BiquadSection post = runningPostHighPass (e);

    for (const auto* capture : { &lively, &gappy })
    {
        std::vector<ModelCandidate> first ((size_t) (GRID_DRIVES * GRID_FREQUENCIES));
        // A single-thread run, which serves as the baseline for the three-thread run below.
        const GridResult one = computeCandidateGrid (gridJob (*capture, e, post, first, nullptr, 1));
        ASSERT_EQ (one.outcome, GridOutcome::complete);
        // There are two state values per candidate: 512 candidates give 1024 values, and the first
        // pair is the post high-pass state passed in.
        ASSERT_EQ (one.startStates.size(), 1024u);
        EXPECT_EQ (one.startStates[0], post.z1);
        EXPECT_EQ (one.startStates[1], post.z2);

        // Passing the single-thread start states makes the reference begin each candidate from
        // those states, so the tables can match exactly.
        const reference::Grid expected = reference::computeGrid (capture->data(), (int32_t) capture->size(), 0.25f / 0.9f,
                                                                 e.trackSpectrum(), post, &one.startStates);
        expectSameTable (first.data(), expected.table);
        // Four-byte memcmp compares the final float states bit for bit.
        EXPECT_EQ (std::memcmp (&one.postZ1, &expected.postZ1, 4), 0);
        EXPECT_EQ (std::memcmp (&one.postZ2, &expected.postZ2, 4), 0);

        std::vector<ModelCandidate> second ((size_t) (GRID_DRIVES * GRID_FREQUENCIES));
        // Starts at 0.02. The threaded grid must end on exactly the float that 512 sequential
        // additions of PROGRESS_PER_CANDIDATE give, so its increments must sum in the same order.
        std::atomic<float> progress { 0.02f };
        const GridResult three = computeCandidateGrid (gridJob (*capture, e, post, second, &progress, 3));
        ASSERT_EQ (three.outcome, GridOutcome::complete);
        EXPECT_EQ (three.startStates, one.startStates);
        expectSameTable (second.data(), expected.table);

        float sequentialProgress = 0.02f;
        for (int i = 0; i < 512; ++i)
            sequentialProgress += PROGRESS_PER_CANDIDATE;
        EXPECT_EQ (progress.load(), sequentialProgress);
    }
}

// Where the sequential grid lets the post high-pass run on from candidate to candidate, the
// parallel grid takes each starting state from a warm-up run. The 40 Hz high-pass, with its poles
// close to z = 1, turns float rounding into state noise of about 1e-4, which the lowest analysis
// bins (and through them the equaliser) feel. The parallel grid must stay within that noise: no
// further from the sequential grid than the sequential grid is from itself with the post
// high-pass run in double precision.
TEST (Grid, StaysWithinTheRoundingNoiseOfTheSequentialGrid)
{
    TrackedEngine setup;
    ToneModelEngine& e = *setup.engine;
    e.beginComputation();
    ASSERT_EQ (analyseTrackRegion (e), AnalysisOutcome::done);

    const auto capture = playingSignal (100000, 7);
    const BiquadSection post = runningPostHighPass (e);
    const auto c = (int32_t) capture.size();
    // With no start states, the chained reference lets the state run on from candidate to
    // candidate. The final true argument makes the precise reference run the post high-pass in
    // double.
    const reference::Grid chained = reference::computeGrid (capture.data(), c, 0.25f / 0.9f, e.trackSpectrum(), post);
    const reference::Grid precise =
        reference::computeGrid (capture.data(), c, 0.25f / 0.9f, e.trackSpectrum(), post, nullptr, true);

    std::vector<ModelCandidate> table ((size_t) (GRID_DRIVES * GRID_FREQUENCIES));
    const GridResult result = computeCandidateGrid (gridJob (capture, e, post, table, nullptr, 0));
    ASSERT_EQ (result.outcome, GridOutcome::complete);

    // floatNoise is the baseline: the sequential grid measured against itself in double precision.
    // The parallel grid may differ by at most twice that.
    const double floatNoise = largestRelativeTapDifference (chained.table.data(), precise.table);
    const double parallelDifference = largestRelativeTapDifference (table.data(), chained.table);
    // A zero baseline would turn the bound into a demand for exact equality, so the test first
    // proves the noise exists.
    EXPECT_GT (floatNoise, 0.0);
    EXPECT_LE (parallelDifference, 2.0 * floatNoise);

    const float stateNoise = std::max (std::abs (chained.postZ1 - precise.postZ1), std::abs (chained.postZ2 - precise.postZ2));
    EXPECT_LT (stateNoise, 1.0e-3f);
    EXPECT_LE (std::abs (result.postZ1 - chained.postZ1), 1.0e-3f);
    EXPECT_LE (std::abs (result.postZ2 - chained.postZ2), 1.0e-3f);
}

TEST (ComputeModel, FirstCallStartsTheCaptureAndTheGridCoversItsAxes)
{
    TrackedEngine setup;
    ToneModelEngine& e = *setup.engine;
    // A count left by an earlier capture.
    const std::vector<float> earlier (777, 0.1f);
    // Leaves 777 captured samples in a stopped capture, so the test can see the first computeModel
    // call reset the count to zero.
    e.loadCapture (earlier.data(), 777);
    e.stopCapture();
    // No capture is running, so this call only starts one and still reports success without
    // computing.
    ASSERT_TRUE (computeModel (e));
    EXPECT_TRUE (e.isCaptureActive());
    EXPECT_EQ (e.capturedSampleCount(), 0);
    EXPECT_FALSE (e.isComputing());

    // 24576 samples is enough; the failure cases show that 24575 is not.
    const auto playing = playingSignal (24576);
    ASSERT_TRUE (setup.computeWith (playing));
    EXPECT_FALSE (e.isCaptureActive());
    EXPECT_FALSE (e.isComputing());
    EXPECT_TRUE (e.isModelReady());
    EXPECT_NEAR (e.getProgress(), 1.042f, 0.001f);
    EXPECT_TRUE (e.isModelEnabled());

    // The checked drives and frequencies fit geometric steps. For example, drive index 2 is 0.5 ×
    // 140000^(2/31) ≈ 1.07, and high-pass index 4 is 60 × 20^(4/15) ≈ 133.4 Hz.
    EXPECT_FLOAT_EQ (e.candidate (0, 0).drive, 0.5f);
    EXPECT_FLOAT_EQ (e.candidate (0, 0).highPassHz, 60.0f);
    EXPECT_NEAR (e.candidate (2, 0).drive, 1.07f, 0.01f);
    EXPECT_NEAR (e.candidate (14, 0).drive, 105.4f, 0.1f);
    EXPECT_NEAR (e.candidate (0, 4).highPassHz, 133.4f, 0.1f);
    EXPECT_FLOAT_EQ (e.candidate (31, 15).drive, 70000.0f);
    EXPECT_FLOAT_EQ (e.candidate (31, 15).highPassHz, 1200.0f);
    // The lowest drive maps to a 19845 Hz low-pass corner and the highest to 5000 Hz.
    EXPECT_EQ (lowPassCornerForDrive (e.candidate (0, 0).drive), 19845.0f);
    EXPECT_EQ (lowPassCornerForDrive (e.candidate (31, 15).drive), 5000.0f);
    for (int n = 1; n < GRID_DRIVES; ++n)
        EXPECT_GT (e.candidate (n, 0).drive, e.candidate (n - 1, 0).drive);
    for (int p = 1; p < GRID_FREQUENCIES; ++p)
        EXPECT_GT (e.candidate (0, p).highPassHz, e.candidate (0, p - 1).highPassHz);
    for (int i = 0; i < 512; ++i)
        for (float t : e.candidateTable()[i].taps)
            ASSERT_TRUE (std::isfinite (t));
}

namespace
{
// The fields a computation may replace, as a model left them.
struct ModelFields
{
    std::vector<ModelCandidate> table;
    std::vector<float> trackPower;
    float playingGain, trackRmsInverse, postZ1, postZ2;
    // The flags are stored as 0 or 1 so that mismatches print as numbers.
    int32_t modelReady, modelEnabled;

    // Copies every table entry and spectrum bin, so later changes in the engine cannot alter the
    // snapshot.
    explicit ModelFields (const ToneModelEngine& e)
        : table (e.candidateTable(), e.candidateTable() + GRID_DRIVES * GRID_FREQUENCIES),
          trackPower (e.trackSpectrum(), e.trackSpectrum() + SPECTRUM_BINS),
          playingGain (e.installedPlayingGain()),
          trackRmsInverse (e.installedTrackRmsInverse()),
          postZ1 (e.postHighPassState().z1),
          postZ2 (e.postHighPassState().z2),
          modelReady ((e.isModelReady() ? 1 : 0)),
          modelEnabled (e.isModelEnabled() ? 1 : 0)
    {
    }

    void expectUnchangedIn (const ToneModelEngine& e) const
    {
        expectSameTable (e.candidateTable(), table);
        EXPECT_TRUE (std::equal (trackPower.begin(), trackPower.end(), e.trackSpectrum()));
        EXPECT_EQ (e.installedPlayingGain(), playingGain);
        EXPECT_EQ (e.installedTrackRmsInverse(), trackRmsInverse);
        EXPECT_EQ (e.postHighPassState().z1, postZ1);
        EXPECT_EQ (e.postHighPassState().z2, postZ2);
        EXPECT_EQ ((e.isModelReady() ? 1 : 0), modelReady);
        EXPECT_EQ ((e.isModelEnabled() ? 1 : 0), modelEnabled);
    }
};
} // namespace

// A failed computation, with or without a model computed before it, leaves every field of the
// model as it was: the previous model keeps sounding, adjusting and exporting.
TEST (ComputeModel, FailuresLeaveThePreviousModelAlone)
{
    struct Case
    {
        const char* name;
        int trackSamples;
        int captureSamples;
        bool silentCapture;
        float progress;
    };
    // The capture is one sample under the 24576 that succeeds, the capture is silent, or the
    // region is cut to 16384 or 20000 samples. Only the 16384 region fails before progress leaves
    // 0.
    const Case cases[] = {
        { "capture one sample short", TRACK_SAMPLES, 24575, false, 0.01f },
        { "silent capture", TRACK_SAMPLES, 50000, true, 0.01f },
        { "track region of 16384", 16384, 50000, false, 0.0f },
        { "track region of 20000", 20000, 50000, false, 0.01f },
    };

    for (const bool previousModel : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (previousModel ? ", after a model" : ", first computation"));
            // The track is always at least TRACK_SAMPLES long, so setRegion can shorten the region
            // within the existing track.
            TrackedEngine setup (std::max (c.trackSamples, TRACK_SAMPLES));
            ToneModelEngine& e = *setup.engine;
            if (previousModel)
            {
                ASSERT_TRUE (setup.computeWith (playingSignal (30000)));
                ASSERT_TRUE (e.isModelReady());
                applyDistortionPreset (e, 1);
            }
            // A successful computation turns the model on, so disabling it first shows that a
            // failure leaves the flag off.
            e.setModelEnabled (0);
            setup.engine->setRegion (setup.engine->regionStartSample(), c.trackSamples);
            auto playing = playingSignal (c.captureSamples);
            if (c.silentCapture)
                std::fill (playing.begin(), playing.end(), 0.0f);
            const ModelFields before (e);

            EXPECT_FALSE (setup.computeWith (playing));
            EXPECT_FALSE (e.isCaptureActive());
            EXPECT_FALSE (e.isComputing());
            EXPECT_EQ (e.getProgress(), c.progress);
            before.expectUnchangedIn (e);

            // Repeats the same failure through the step interface, where failedAfterCapture
            // reports that a capture had been given.
            setCapture (e, playing);
            const ComputationStepResult again = runComputationStep (e);
            EXPECT_EQ (again.outcome, ComputationOutcome::failed);
            EXPECT_TRUE (again.failedAfterCapture);
        }
    }
}

TEST (ComputeModel, WithoutATrackNothingStartsAndARunningCaptureStops)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    // With no track imported, computeModel fails without starting a capture.
    EXPECT_FALSE (computeModel (e));
    EXPECT_FALSE (e.isCaptureActive());

    // A capture is running and a model is ready, so this step must stop the capture and still keep
    // the ready flag.
    e.startCapture();
    makeModelReady (e);
    const ComputationStepResult step = runComputationStep (e);
    EXPECT_EQ (step.outcome, ComputationOutcome::failed);
    EXPECT_TRUE (step.failedAfterCapture);
    EXPECT_FALSE (e.isCaptureActive());
    EXPECT_FALSE (e.isComputing());
    EXPECT_TRUE (e.isModelReady()); // unchanged

    // With no capture running, the step fails without failedAfterCapture.
    const ComputationStepResult idle = runComputationStep (e);
    EXPECT_EQ (idle.outcome, ComputationOutcome::failed);
    EXPECT_FALSE (idle.failedAfterCapture);
}

TEST (ComputeModel, PlayingPeakStartsFromTheFirstStoredSample)
{
    auto playing = playingSignal (30000);
    // rest is the peak over samples 8192 to 21807, leaving out 8192 samples at each end plus the
    // first stored sample. The expected gain shows that the first sample is compared with its
    // sign: 3 beats rest, while -3 never does.
    float rest = 0.0f;
    for (int i = 8192; i <= 30000 - 8193; ++i)
        rest = std::max (rest, std::abs (playing[(size_t) i]));

    // A first sample above everything counts; a negative one enters with its sign and loses.
    for (const float first : { 3.0f, -3.0f })
    {
        TrackedEngine setup;
        playing[0] = first;
        setup.computeWith (playing);
        EXPECT_EQ (setup.engine->installedPlayingGain(), 0.25f / (first > 0.0f ? first : rest)) << first;
    }
}

TEST (ComputationStep, PresetOfTheClassIsAppliedAfterAComputation)
{
    TrackedEngine setup;
    ToneModelEngine& e = *setup.engine;
    // The first step only starts the capture, and the second computes once samples are present.
    ASSERT_EQ (runComputationStep (e).outcome, ComputationOutcome::captureStarted);
    setCapture (e, playingSignal (30000));
    e.setDistortionClass (1);
    ASSERT_EQ (runComputationStep (e).outcome, ComputationOutcome::complete);
    // Distortion class 1 places both the installed drive and the high-pass at position 0.4.
    EXPECT_NEAR (positionOfDrive (e.installedDrive()), 0.4f, 1.0e-5f);
    EXPECT_NEAR (positionOfHighPass (e.installedHighPassHz()), 0.4f, 1.0e-5f);
}

TEST (ComputeModelThreaded, CancelDuringTheGridKeepsThePreviousModel)
{
    for (const bool previousModel : { false, true })
    {
        SCOPED_TRACE (previousModel ? "after a model" : "first computation");
        TrackedEngine setup;
        ToneModelEngine& e = *setup.engine;
        if (previousModel)
        {
            ASSERT_TRUE (setup.computeWith (playingSignal (30000, 3)));
        }
        const ModelFields before (e);
        setCapture (e, playingSignal (400000));
        // Without this reset, progress left by the previous model would let the canceller fire
        // before this grid begins.
        e.progressMeter().store (0.0f); // the canceller waits for this computation's grid, not the last one's

        std::atomic<bool> done { false };
        std::thread canceller (
            [&]
            {
            // Waits until progress passes 0.025, which is above the 0.02 the grid starts from, or
            // until the computation has already returned.
            while (! done.load() && e.getProgress() < 0.025f)
                std::this_thread::yield();
            e.requestCancel();
        });
        const ComputationOutcome ending = runModelComputation (e);
        done.store (true);
        canceller.join();

        EXPECT_EQ (ending, ComputationOutcome::cancelled);
        EXPECT_FALSE (e.isCaptureActive());
        EXPECT_FALSE (e.isComputing());
        // A cancel during the grid leaves progress strictly between its start and completion.
        EXPECT_GT (e.getProgress(), 0.02f);
        EXPECT_LT (e.getProgress(), 1.0f);
        before.expectUnchangedIn (e);
    }
}

// The audio thread keeps running blocks while a capture is taken and the model is computed.
TEST (ComputeModelThreaded, AudioThreadCapturesThenFallsSilentWhileComputing)
{
    TrackedEngine setup;
    ToneModelEngine& e = *setup.engine;
    const auto playing = playingSignal (60000);
    ASSERT_TRUE (computeModel (e));

    std::atomic<bool> stop { false };
    std::atomic<int> loudWhileComputing { 0 };
    std::thread audio (
        [&]
        {
        // Blocks of 16 samples; position wraps around the playing signal.
        float out[16];
        size_t position = 0;
        while (! stop.load())
        {
            float in[16];
            for (float& x : in)
                x = playing[position++ % playing.size()];
            const bool computingBefore = e.isComputing();
            processEngineBlock (e, in, out);
            const bool computingAfter = e.isComputing();
            // Only blocks that begin and end while computing are counted, so blocks that straddle
            // the start or end of the computation are ignored.
            if (computingBefore && computingAfter)
                for (float y : out)
                    if (std::fpclassify (y) != FP_ZERO)
                        ++loudWhileComputing;
        }
    });

    // The step runs only after 50000 samples are captured, enough for a successful computation.
    while (e.capturedSampleCount() < 50000)
        std::this_thread::yield();
    const ComputationStepResult step = runComputationStep (e);
    stop.store (true);
    audio.join();

    EXPECT_EQ (step.outcome, ComputationOutcome::complete);
    EXPECT_EQ (loudWhileComputing.load(), 0);
    // The capture holds the fed signal in order, from some block boundary on.
    const float* captured = e.capturedSamples();
    size_t start = 0;
    // The capture starts at some block boundary, so candidate offsets step by 16 until the first
    // captured sample matches exactly.
    while (start < playing.size() && ! juce::exactlyEqual (playing[start], captured[0]))
        start += 16;
    ASSERT_LT (start, playing.size());
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ (captured[i], playing[(start + (size_t) i) % playing.size()]) << i;
}

namespace
{
// What a computation step leaves in its engine.
struct StepOutput
{
    ComputationStepResult step;
    std::vector<ModelCandidate> table;
    std::vector<float> trackSpectrum;
    float drive = 0.0f, playingGain = 0.0f, trackRmsInverse = 0.0f;

    // Outcomes, the table, the spectrum and the installed values must all match exactly. The
    // distances are compared as raw bits.
    void expectSameAs (const StepOutput& alone) const
    {
        ASSERT_EQ (step.outcome, ComputationOutcome::complete);
        ASSERT_EQ (alone.step.outcome, ComputationOutcome::complete);
        expectSameTable (table.data(), alone.table);
        EXPECT_EQ (trackSpectrum, alone.trackSpectrum);
        EXPECT_EQ (drive, alone.drive);
        EXPECT_EQ (playingGain, alone.playingGain);
        EXPECT_EQ (trackRmsInverse, alone.trackRmsInverse);
        EXPECT_EQ (std::memcmp (&step.matchDistanceDb, &alone.step.matchDistanceDb, 4), 0);
        EXPECT_EQ (std::memcmp (&step.dryDistanceDb, &alone.step.dryDistanceDb, 4), 0);
    }
};

// A single thread and class 1 make each step's output depend only on its track and capture.
StepOutput computeStepOn (TrackedEngine& setup, const std::vector<float>& capture)
{
    ToneModelEngine& e = *setup.engine;
    setCapture (e, capture);
    e.setDistortionClass (1);
    ComputeOptions options;
    options.threads = 1;
    StepOutput out;
    out.step = runComputationStep (e, options);
    out.table.assign (e.candidateTable(), e.candidateTable() + GRID_DRIVES * GRID_FREQUENCIES);
    out.trackSpectrum.assign (e.trackSpectrum(), e.trackSpectrum() + SPECTRUM_BINS);
    out.drive = e.installedDrive();
    out.playingGain = e.installedPlayingGain();
    out.trackRmsInverse = e.installedTrackRmsInverse();
    return out;
}
} // namespace

// Two instances in one process compute at the same time: neither disturbs the other, each gets
// exactly what it gets alone. Both start together, so their track and playing analyses overlap.
TEST (ComputeModelThreaded, TwoEnginesAtOnceGetWhatTheyGetAlone)
{
    // Different track lengths and captures make the two engines' results differ, as the final
    // check requires.
    const int trackLengths[2] = { 8 * 44100, 9 * 44100 };
    const std::vector<float> captures[2] = { playingSignal (30000, 11), playingSignal (34000, 12) };

    StepOutput alone[2];
    for (int i = 0; i < 2; ++i)
    {
        TrackedEngine setup (trackLengths[i]);
        alone[i] = computeStepOn (setup, captures[i]);
    }

    TrackedEngine setups[2] = { TrackedEngine (trackLengths[0]), TrackedEngine (trackLengths[1]) };
    StepOutput together[2];
    // Each thread counts itself in and spins until both have arrived, so both computations start
    // at about the same moment.
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back (
            [&, i]
            {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            together[i] = computeStepOn (setups[i], captures[i]);
        });
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        together[i].expectSameAs (alone[i]);
    }
    // Guards against both runs matching only because nothing was computed.
    EXPECT_NE (alone[0].drive, 0.0f);
    EXPECT_NE (alone[0].trackSpectrum, alone[1].trackSpectrum) << "two different computations";
}

TEST (CandidateDesign, CorrectionAbove15kHzOnlyFalls)
{
    // The candidate is flat at 1. The track is flat up to bin 2699 and then rises by 0.01 per bin,
    // dropping by 0.5 at every seventh bin. For example, at bin 2786, a multiple of 7, the value
    // is 1 + 0.86 - 0.5 = 1.36, whose square root is about 1.166.
    std::vector<float> candidate (4096, 1.0f), track (4096);
    for (int k = 0; k < 4096; ++k)
        track[(size_t) k] = k < 2700 ? 1.0f : 1.0f + 0.01f * (float) (k - 2700) + (k % 7 == 0 ? -0.5f : 0.0f);
    const FractionalOctaveSmoother smoother (1.0f, 1.0f / 24.0f);
    auto scratch = std::make_unique<CandidateScratch>();
    float taps[1024];
    ASSERT_TRUE (designCandidateTaps (candidate.data(), track.data(), smoother, *scratch, taps));

    // From bin 2786 on, the correction must equal the running minimum of sqrt(track), starting
    // from the value at bin 2785. So it can only fall, and the dips hold it down.
    float smallest = scratch->correction[2785];
    EXPECT_GT (smallest, 1.0f);
    for (int k = 2786; k < 4096; ++k)
    {
        smallest = std::min (smallest, std::sqrt (track[(size_t) k]));
        ASSERT_EQ (scratch->correction[k], smallest) << k;
    }
    // The taps are the response written in reverse order.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (taps[1023 - i], scratch->response[i]);
}

// The fine match changes one thing only: the track spectrum the correction is formed against is
// smoothed as the candidate spectra are. Off, the table is exactly the one from the raw spectrum.
TEST (ComputeModel, FineMatchOnlySmoothsTheTrackSpectrumItCorrectsTowards)
{
    const auto playing = playingSignal (40000, 9);
    std::vector<ModelCandidate> tables[2];
    std::vector<float> trackSpectra[2];

    for (const bool fine : { false, true })
    {
        SCOPED_TRACE (fine);
        TrackedEngine setup;
        ToneModelEngine& e = *setup.engine;
        setCapture (e, playing);
        // Taken before computing, because a computation replaces the post high-pass state and the
        // grid here must start from the earlier one.
        const BiquadSection postBefore = e.postHighPassState();
        ComputeOptions options;
        options.fineMatch = fine;
        ASSERT_TRUE (computeModel (e, options));
        ASSERT_TRUE (e.isModelReady());

        std::vector<float> target (e.trackSpectrum(), e.trackSpectrum() + SPECTRUM_BINS);
        // The fine target uses the same smoothing as the candidate spectra.
        if (fine)
            smoothFractionalOctave (e.trackSpectrum(), target.data(), 1.0f, 1.0f / 24.0f);

        std::vector<ModelCandidate> expected ((size_t) (GRID_DRIVES * GRID_FREQUENCIES));
        GridJob job = gridJob (playing, e, postBefore, expected, nullptr, 2);
        // Uses the gain the engine actually installed rather than the fixed gain for a 0.9 peak.
        job.playingGain = e.installedPlayingGain();
        job.trackPower = target.data();
        ASSERT_EQ (computeCandidateGrid (job).outcome, GridOutcome::complete);
        expectSameTable (e.candidateTable(), expected);

        tables[fine] = std::vector<ModelCandidate> (e.candidateTable(), e.candidateTable() + expected.size());
        trackSpectra[fine] = std::vector<float> (e.trackSpectrum(), e.trackSpectrum() + SPECTRUM_BINS);
    }

    // Both runs keep the same measured spectrum; only the target used for the correction differs.
    EXPECT_EQ (trackSpectra[0], trackSpectra[1]); // the engine keeps the measured spectrum
    EXPECT_NE (std::memcmp (tables[0][100].taps, tables[1][100].taps, sizeof (tables[0][100].taps)), 0);
}

} // namespace timbrix
