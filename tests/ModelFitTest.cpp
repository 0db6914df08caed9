// The instance's fine-match option and the figures shown for the installed model. Named
// "Threaded" so the thread sanitizer run covers the measuring thread.
#include "AnalysisTestSupport.h"

#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"
#include "workflow/ModelFit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace testsupport;

namespace
{
std::unique_ptr<ToneModelEngine> engineWithCapture()
{
    auto e = makeEngine();
    importSignal (*e, distortedSignal (3 * 44100, 2));
    setCapture (*e, playingSignal (50000, 1));
    return e;
}

bool waitUntilMeasured (const ModelFit& fit)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (fit.isMeasuring())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST (ModelFit, FigureText)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (matchFigureText ({ 0.44f, 11.76f }), "Match error 0.4 dB (dry 11.8 dB)");
    EXPECT_EQ (matchFigureText ({ 1.26f, nan }), "Match error 1.3 dB");
    EXPECT_EQ (matchFigureText ({ nan, 9.0f }), "");
    EXPECT_EQ (matchFigureText ({}), "");
}

// The engine's option reaches the computation.
TEST (ModelFitThreaded, FineMatchTravelsWithTheComputationOfItsInstance)
{
    for (const bool fine : { false, true })
    {
        SCOPED_TRACE (fine);
        ModelFit fit;
        auto viaFit = engineWithCapture();
        viaFit->fineMatch = fine ? 1 : 0;
        const ComputeReport report = fit.computeStep (*viaFit);
        ASSERT_EQ (report.outcome, ComputationStepOutcome::complete);

        auto direct = engineWithCapture();
        ComputeOptions options;
        options.fineMatch = fine;
        ASSERT_EQ (computeStep (*direct, options).outcome, ComputationStepOutcome::complete);
        for (int i = 0; i < GRID_DRIVES * GRID_FREQUENCIES; ++i)
            ASSERT_EQ (std::memcmp (viaFit->candidates[(size_t) i].taps, direct->candidates[(size_t) i].taps,
                                    sizeof (direct->candidates[(size_t) i].taps)),
                       0)
                << i;

        const MatchFigures figures = fit.figures();
        EXPECT_EQ (figures.matchDb, report.matchDistanceDb);
        EXPECT_EQ (figures.dryDb, report.dryDistanceDb);
        EXPECT_EQ (figures.matchDb, matchDistanceDb (*viaFit));
        EXPECT_GT (figures.dryDb, figures.matchDb);
    }
}

TEST (ModelFitThreaded, ReleasedSelectionIsMeasuredAgainAndACaptureClearsTheFigures)
{
    ModelFit fit;
    auto engine = engineWithCapture();
    ToneModelEngine& e = *engine;
    ASSERT_EQ (fit.computeStep (e).outcome, ComputationStepOutcome::complete);
    const MatchFigures preset = fit.figures();

    setDriveNormalised (e, 0.8f);
    setFrequencyNormalised (e, 0.9f);
    fit.selectionChanged (e);
    fit.selectionChanged (e); // merged with the one before, or measured once more: same figure
    ASSERT_TRUE (waitUntilMeasured (fit));
    EXPECT_EQ (fit.figures().matchDb, matchDistanceDb (e));
    EXPECT_NE (fit.figures().matchDb, preset.matchDb);
    EXPECT_EQ (fit.figures().dryDb, preset.dryDb) << "the dry figure belongs to the computation";

    // A new capture: no figures until its computation, whatever a release asks meanwhile.
    ASSERT_EQ (fit.computeStep (e).outcome, ComputationStepOutcome::captureStarted);
    EXPECT_TRUE (std::isnan (fit.figures().matchDb));
    EXPECT_TRUE (std::isnan (fit.figures().dryDb));
    fit.selectionChanged (e);
    ASSERT_TRUE (waitUntilMeasured (fit));
    EXPECT_TRUE (std::isnan (fit.figures().matchDb));
}

// A release while the computation runs is measured after it, on the new model.
TEST (ModelFitThreaded, MeasurementWaitsForARunningComputation)
{
    ModelFit fit;
    auto engine = engineWithCapture();
    ToneModelEngine& e = *engine;

    std::thread worker ([&] { fit.computeStep (e); });
    while (e.computing.load() == 0 && e.modelReady.load() == 0)
        std::this_thread::yield();
    fit.selectionChanged (e);
    worker.join();

    ASSERT_TRUE (waitUntilMeasured (fit));
    ASSERT_TRUE (e.isModelReady());
    EXPECT_EQ (fit.figures().matchDb, matchDistanceDb (e));
}
