#pragma once

#include "analysis/ComputationStep.h"
#include "analysis/GridComputation.h"
#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <limits>

namespace timbrix
{
// "Compute": one step of the computation worker (the first starts a capture, the next ends it,
// computes the grid and applies the class preset), timed. A capture whose level shows no playing
// (analysis/PlayingLevel.h) is ended without a computation and reported as the computation error,
// so the previous model stays.

struct ComputeReport
{
    ComputationOutcome outcome = ComputationOutcome::failed;
    double seconds = 0.0;
    WorkflowMessage error; // the computation error the worker posts

    // After a complete computation: the installed preset's match error and the dry playing's, in
    // dB (NaN otherwise).
    float matchDistanceDb = std::numeric_limits<float>::quiet_NaN();
    float dryDistanceDb = std::numeric_limits<float>::quiet_NaN();
};

ComputeReport computeStep (ToneModelEngine& engine, const ComputeOptions& options = {});

// The computation's progress as a fraction 0..1.
float computationFraction (const ToneModelEngine& engine);

} // namespace timbrix
