/*
 * Runs one model computation and folds its outcome into a step result: noTrack counts as failed,
 * and only a complete computation goes on to install the distortion class's preset and measure
 * both match distances.
 */
#include "analysis/ComputationStep.h"

#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"

namespace timbrix
{
ComputationStepResult runComputationStep (ToneModelEngine& engine, const ComputeOptions& options)
{
    ComputationStepResult result;
    // Read before computing, so a failure records whether a capture was running when the step
    // began.
    const bool wasCapturing = engine.isCaptureActive();

    switch (runModelComputation (engine, options))
    {
        case ComputationOutcome::captureStarted:
            result.outcome = ComputationOutcome::captureStarted;
            return result;
        case ComputationOutcome::cancelled:
            result.outcome = ComputationOutcome::cancelled;
            return result;
        case ComputationOutcome::failed:
        case ComputationOutcome::noTrack:
            result.outcome = ComputationOutcome::failed;
            result.failedAfterCapture = wasCapturing;
            return result;
        case ComputationOutcome::complete:
            break;
    }

    // Installed before measuring, so matchDistanceDb rates this preset.
    applyDistortionPreset (engine, engine.getDistortionClass());
    result.outcome = ComputationOutcome::complete;
    result.matchDistanceDb = matchDistanceDb (engine);
    result.dryDistanceDb = dryDistanceDb (engine);
    return result;
}

} // namespace timbrix
