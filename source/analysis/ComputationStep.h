#pragma once

#include "analysis/ModelComputation.h"
#include "engine/ToneModelEngine.h"

#include <limits>

// One run of the computation worker: computeModel, then the preset of the user's distortion class
// after a complete computation. The worker thread posts `errorTitle`/`errorText` when the step
// failed; the command-line tool prints them.

// A step never ends with noTrack: without a track it fails with the message that says so.
struct ComputationStepResult
{
    ComputationOutcome outcome = ComputationOutcome::failed;
    const char* errorTitle = "";
    const char* errorText = "";

    // After a complete computation: the match error of the installed preset and of the dry
    // playing (matchDistanceDb, dryDistanceDb); NaN otherwise.
    float matchDistanceDb = std::numeric_limits<float>::quiet_NaN();
    float dryDistanceDb = std::numeric_limits<float>::quiet_NaN();
};

constexpr const char* MODEL_ERROR_TITLE = "Model computation error";
constexpr const char* MODEL_ERROR_AFTER_CAPTURE =
    "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.";
constexpr const char* MODEL_ERROR_NO_CAPTURE = "Unknown error in starting the playing-analysis phase.";

ComputationStepResult runComputationStep (ToneModelEngine& engine, const ComputeOptions& options = {});
