#include "analysis/ComputationStep.h"

#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"

ComputationStepResult runComputationStep (ToneModelEngine& engine, const ComputeOptions& options)
{
    ComputationStepResult result;
    const bool wasCapturing = engine.captureActive.load() != 0;

    if (! computeModel (engine, options))
    {
        result.outcome = ComputationStepOutcome::failed;
        result.errorTitle = MODEL_ERROR_TITLE;
        result.errorText = wasCapturing ? MODEL_ERROR_AFTER_CAPTURE : MODEL_ERROR_NO_CAPTURE;
        return result;
    }

    if (engine.captureActive.load() != 0)
    {
        result.outcome = ComputationStepOutcome::captureStarted;
        return result;
    }

    if (engine.modelReady.load() == 0)
    {
        result.outcome = ComputationStepOutcome::cancelled;
        return result;
    }

    applyDistortionPreset (engine, engine.distortionClass.load());
    result.outcome = ComputationStepOutcome::complete;
    result.matchDistanceDb = matchDistanceDb (engine);
    result.dryDistanceDb = dryDistanceDb (engine);
    return result;
}
