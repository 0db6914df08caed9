// The instance's fine-match option and the figures shown for the installed model. The instance
// cases are named "Threaded" so the thread sanitizer run covers its worker.
#include "AnalysisTestSupport.h"

#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"
#include "instance/TimbrixInstance.h"
#include "workflow/ModelFit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace timbrix
{
using namespace testsupport;

namespace
{
// A 3-second distorted track and a 50000-sample capture give computeStep something to fit. Each
// loop pass builds two of these so both paths start from the same state.
std::unique_ptr<ToneModelEngine> engineWithCapture()
{
    auto e = makeEngine();
    importSignal (*e, distortedSignal (3 * 44100, 2));
    setCapture (*e, playingSignal (50000, 1));
    return e;
}

// An instance whose engine holds a track and a capture, as after a recording.
std::unique_ptr<TimbrixInstance> instanceWithCapture()
{
    auto instance = std::make_unique<TimbrixInstance>();
    importSignal (instance->engine, distortedSignal (3 * 44100, 2));
    setCapture (instance->engine, playingSignal (50000, 1));
    return instance;
}
} // namespace

TEST (ModelFit, FigureText)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values are rounded to one decimal, and the dry figure is appended only when it is a number.
    EXPECT_EQ (matchFigureText ({ 0.44f, 11.76f }), "Match error 0.4 dB (dry 11.8 dB)");
    EXPECT_EQ (matchFigureText ({ 1.26f, nan }), "Match error 1.3 dB");
    // A missing match figure gives empty text even if the dry figure is known. A default
    // MatchFigures gives empty text too.
    EXPECT_EQ (matchFigureText ({ nan, 9.0f }), "");
    EXPECT_EQ (matchFigureText ({}), "");
}

// The engine's option reaches the computation.
TEST (ModelFit, FineMatchTravelsWithTheComputationOfItsInstance)
{
    for (const bool fine : { false, true })
    {
        SCOPED_TRACE (fine);
        ModelFit fit;
        auto viaFit = engineWithCapture();
        viaFit->setFineMatch (fine);
        // ModelFit::computeStep must take fineMatch from the engine's own setting.
        const ComputeReport report = fit.computeStep (*viaFit);
        ASSERT_EQ (report.outcome, ComputationOutcome::complete);

        auto direct = engineWithCapture();
        ComputeOptions options;
        options.fineMatch = fine;
        ASSERT_EQ (computeStep (*direct, options).outcome, ComputationOutcome::complete);
        // Byte comparison of every candidate: the two paths must build identical tables, not
        // merely close ones.
        for (int i = 0; i < GRID_DRIVES * GRID_FREQUENCIES; ++i)
            ASSERT_EQ (std::memcmp (viaFit->candidateTable()[i].taps, direct->candidateTable()[i].taps,
                                    sizeof (direct->candidateTable()[i].taps)),
                       0)
                << i;

        const MatchFigures figures = fit.figures();
        EXPECT_EQ (figures.matchDb, report.matchDistanceDb);
        EXPECT_EQ (figures.dryDb, report.dryDistanceDb);
        EXPECT_EQ (figures.matchDb, matchDistanceDb (*viaFit));
        // The fitted model must sit closer to the track than the dry signal does.
        EXPECT_GT (figures.dryDb, figures.matchDb);
    }
}

TEST (ModelFitThreaded, ReleasedSelectionIsMeasuredAgainAndACaptureClearsTheFigures)
{
    auto instance = instanceWithCapture();
    ToneModelEngine& e = instance->engine;
    instance->startComputationStep();
    ASSERT_TRUE (instance->waitUntilIdle (60000));
    ASSERT_TRUE (e.isModelReady());
    const MatchFigures preset = instance->figures();
    EXPECT_EQ (preset.matchDb, matchDistanceDb (e));
    const float presetMakeUp = e.getLoudnessMakeUp();
    // After a computation, the make-up gain must already equal a fresh measurement of the
    // installed model.
    EXPECT_EQ (presetMakeUp, loudnessMakeUpGain (e)) << "the computation's job measures the loudness too";

    setDriveNormalised (e, 0.8f);
    setFrequencyNormalised (e, 0.9f);
    instance->selectionChanged();
    // Whether the second request is merged or run again, the final figure has to match the last
    // selection.
    instance->selectionChanged(); // merged with the one before, or measured once more: same figure
    ASSERT_TRUE (instance->waitUntilIdle (60000));
    EXPECT_FALSE (instance->isMeasuring());
    EXPECT_EQ (instance->figures().matchDb, matchDistanceDb (e));
    EXPECT_NE (instance->figures().matchDb, preset.matchDb);
    // A selection change recomputes only the match figure and the make-up gain.
    EXPECT_EQ (instance->figures().dryDb, preset.dryDb) << "the dry figure belongs to the computation";
    EXPECT_EQ (e.getLoudnessMakeUp(), loudnessMakeUpGain (e));
    EXPECT_NE (e.getLoudnessMakeUp(), presetMakeUp);

    // A new capture: no figures until its computation, whatever a release asks meanwhile.
    instance->startComputationStep();
    ASSERT_TRUE (instance->waitUntilIdle (60000));
    ASSERT_TRUE (e.isCaptureActive());
    EXPECT_TRUE (std::isnan (instance->figures().matchDb));
    EXPECT_TRUE (std::isnan (instance->figures().dryDb));
    const float makeUpBeforeCapture = e.getLoudnessMakeUp();
    instance->selectionChanged();
    ASSERT_TRUE (instance->waitUntilIdle (60000));
    EXPECT_TRUE (std::isnan (instance->figures().matchDb));
    // While the capture is active, a selection change must neither publish figures nor change the
    // make-up gain.
    EXPECT_EQ (e.getLoudnessMakeUp(), makeUpBeforeCapture) << "the model playing meanwhile keeps its make-up";
}

// A release while the computation runs is measured after it, on the new model.
TEST (ModelFitThreaded, MeasurementWaitsForARunningComputation)
{
    auto instance = instanceWithCapture();
    ToneModelEngine& e = instance->engine;
    instance->startComputationStep();
    // Spin until the computation is running or already done, so the release below arrives during
    // or after it.
    while (! e.isComputing() && ! e.isModelReady())
        std::this_thread::yield();
    instance->selectionChanged();

    ASSERT_TRUE (instance->waitUntilIdle (60000));
    ASSERT_TRUE (e.isModelReady());
    EXPECT_EQ (instance->figures().matchDb, matchDistanceDb (e));
}

} // namespace timbrix
