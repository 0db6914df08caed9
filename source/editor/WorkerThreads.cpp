#include "editor/WorkerThreads.h"

#include "analysis/ModelComputation.h"
#include "analysis/ModelSelection.h"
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
        WorkflowStatus::instance().postQuestion (workflowtext::trackLoadedTitle, workflowtext::trackLoadedText,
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

    const bool wasCapturing = target->captureActive.load() != 0;
    if (! computeModel (*target))
    {
        WorkflowStatus::instance().post (workflowtext::computationErrorTitle,
                                         wasCapturing ? workflowtext::computationFailedText : workflowtext::computationNotStartedText,
                                         WorkflowStatus::warningIcon);
        return;
    }

    if (target->captureActive.load() != 0 || target->modelReady.load() == 0)
        return; // only started a capture, or cancelled

    applyDistortionPreset (*target, target->distortionClass.load());
}
