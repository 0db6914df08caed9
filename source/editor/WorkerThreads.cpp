#include "editor/WorkerThreads.h"

#include "analysis/ComputationStep.h"
#include "analysis/TrackDecoding.h"
#include "editor/WorkflowStatus.h"

LoadTrackThread::LoadTrackThread() : juce::Thread ("LoadTrackThread")
{
    formatManager.registerBasicFormats();
}

// A running import is waited for, never killed: it is writing the engine's track.
LoadTrackThread::~LoadTrackThread() { waitForThreadToExit (-1); }

void LoadTrackThread::run()
{
    ToneModelEngine* target = engine.load();
    const juce::File file (trackPath);
    if (target == nullptr || trackPath.isEmpty() || ! file.existsAsFile())
        return;

    const TrackLoadResult result = loadTrackFile (*target, formatManager, file);
    if (result.imported)
        WorkflowStatus::instance().postQuestion ("Track Loaded!",
                                                 "Provide a rough estimate of the track's level of distortion for Timbrix. "
                                                 "This is just a suggestion to help the model, but it won't restrict its range.",
                                                 WorkflowStatus::questionIcon, { "Clean", "Crunch", "Lead" });
    else
        WorkflowStatus::instance().post (TRACK_IMPORT_ERROR_TITLE, TRACK_IMPORT_ERROR_TEXT, WorkflowStatus::warningIcon);
}

TimbrixThread::TimbrixThread() : juce::Thread ("TimbrixThread") {}

// Closing the window during a computation waits for it to end.
TimbrixThread::~TimbrixThread() { waitForThreadToExit (-1); }

void TimbrixThread::run()
{
    ToneModelEngine* target = engine.load();
    if (target == nullptr)
        return;

    const ComputationStepResult result = runComputationStep (*target);
    if (result.outcome == ComputationStepOutcome::failed)
        WorkflowStatus::instance().post (result.errorTitle, result.errorText, WorkflowStatus::warningIcon);
}
