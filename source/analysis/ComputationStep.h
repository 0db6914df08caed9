#pragma once

#include "analysis/ModelComputation.h"
#include "engine/ToneModelEngine.h"

#include <limits>

namespace timbrix
{
// One run of the computation worker: computeModel, then the preset of the user's distortion class
// after a complete computation. The workflow words a failure for the user (modelErrorText).

// A step never ends with noTrack: without a track it fails.
struct ComputationStepResult
{
    ComputationOutcome outcome = ComputationOutcome::failed;
    // A failed step: whether it ended a capture (whose playing could not be computed) or found
    // none to end.
    bool failedAfterCapture = false;

    // After a complete computation: the match error of the installed preset and of the dry
    // playing (matchDistanceDb, dryDistanceDb); NaN otherwise.
    float matchDistanceDb = std::numeric_limits<float>::quiet_NaN();
    float dryDistanceDb = std::numeric_limits<float>::quiet_NaN();
};

ComputationStepResult runComputationStep (ToneModelEngine& engine, const ComputeOptions& options = {});

} // namespace timbrix
