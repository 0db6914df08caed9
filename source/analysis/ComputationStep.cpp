#include "analysis/ComputationStep.h"

#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"

ComputationStepResult runComputationStep (ToneModelEngine& engine, const ComputeOptions& options)
{
    ComputationStepResult result;
    const bool wasCapturing = engine.captureActive.load() != 0;

    switch (runModelComputation (engine, options))
    {
        case ComputationEnding::captureStarted:
            result.outcome = ComputationStepOutcome::captureStarted;
            return result;
        case ComputationEnding::cancelled:
            result.outcome = ComputationStepOutcome::cancelled;
            return result;
        case ComputationEnding::failed:
        case ComputationEnding::noTrack:
            result.outcome = ComputationStepOutcome::failed;
            result.errorTitle = MODEL_ERROR_TITLE;
            result.errorText = wasCapturing ? MODEL_ERROR_AFTER_CAPTURE : MODEL_ERROR_NO_CAPTURE;
            return result;
        case ComputationEnding::complete:
            break;
    }

    applyDistortionPreset (engine, engine.distortionClass.load());
    result.outcome = ComputationStepOutcome::complete;
    result.matchDistanceDb = matchDistanceDb (engine);
    result.dryDistanceDb = dryDistanceDb (engine);
    return result;
}
