/*
 * Runs one timed step of the computation, but first checks whether a capture that is about to end
 * holds any playing. If it holds none, the capture is ended and the step is reported as a
 * computation error without computing. Otherwise runComputationStep does the work, and its outcome
 * and distances are copied into the report. The time in the report covers either path.
 */
#include "workflow/Compute.h"

#include "analysis/PlayingLevel.h"
#include "workflow/UserMessages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace timbrix
{
namespace
{
// A capture about to end whose level shows no playing is ended here, before the computation
// starts: the previous model, its grid and its settings stay as they are.
bool refuseSilentCapture (ToneModelEngine& engine, ComputeReport& report)
{
    // Only a step that would end a capture is checked. With no capture running, or with no track,
    // the ordinary step goes ahead.
    if (! engine.isCaptureActive() || ! engine.hasTrack())
        return false;
    const double level = capturedPlayingLevelDbfs (engine);
    if (holdsPlaying (level))
        return false;

    engine.stopCapture();
    report.outcome = ComputationOutcome::failed;
    const bool tooShort = engine.capturedSampleCount() < 2 * ANALYSIS_EDGE + PLAYING_LEVEL_WINDOW;
    std::string reason;
    // The reasons are tried in this order: a NaN level means bad samples, then a capture that is
    // too short, then an infinite level for digital silence. Otherwise the rounded level is
    // quoted, so a level of -63.4 reads "at -63 dBFS".
    if (std::isnan (level))
        reason = "the recording holds samples that are not numbers";
    else if (tooShort)
        reason = "the recording is too short to hold playing";
    else if (std::isinf (level))
        reason = "the recording holds no playing: it is digital silence";
    else
        reason = "the recording holds no playing: its loudest stretch is at " + std::to_string ((int) std::lround (level))
                 + " dBFS, below " + std::to_string ((int) LEAST_PLAYING_LEVEL_DBFS) + " dBFS";
    report.error = { MODEL_ERROR_TITLE, MODEL_ERROR_AFTER_CAPTURE, reason };
    return true;
}
} // namespace

ComputeReport computeStep (ToneModelEngine& engine, const ComputeOptions& options)
{
    const auto start = std::chrono::steady_clock::now();
    ComputeReport report;
    if (! refuseSilentCapture (engine, report))
    {
        const ComputationStepResult step = runComputationStep (engine, options);
        report.outcome = step.outcome;
        report.matchDistanceDb = step.matchDistanceDb;
        report.dryDistanceDb = step.dryDistanceDb;
        if (step.outcome == ComputationOutcome::failed)
            report.error = { MODEL_ERROR_TITLE, modelErrorText (step.failedAfterCapture),
                             modelErrorText (step.failedAfterCapture) };
    }
    report.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return report;
}

float computationFraction (const ToneModelEngine& engine)
{
    // Progress is divided by its complete value and clamped, so half of PROGRESS_WHEN_COMPLETE
    // gives 0.5 and anything past it gives 1.
    return std::clamp (engine.getProgress() / PROGRESS_WHEN_COMPLETE, 0.0f, 1.0f);
}

} // namespace timbrix
