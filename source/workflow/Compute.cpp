#include "workflow/Compute.h"

#include <algorithm>
#include <chrono>

ComputeReport computeStep (ToneModelEngine& engine, const ComputeOptions& options)
{
    const auto start = std::chrono::steady_clock::now();
    const ComputationStepResult step = runComputationStep (engine, options);

    ComputeReport report;
    report.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    report.outcome = step.outcome;
    report.matchDistanceDb = step.matchDistanceDb;
    report.dryDistanceDb = step.dryDistanceDb;
    if (step.outcome == ComputationStepOutcome::failed)
        report.error = { step.errorTitle, step.errorText, step.errorText };
    return report;
}

float computationFraction (const ToneModelEngine& engine)
{
    return std::clamp (engine.getProgress() / PROGRESS_WHEN_COMPLETE, 0.0f, 1.0f);
}
