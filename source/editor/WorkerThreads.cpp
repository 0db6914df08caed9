/*
 * Two worker threads, each reading an engine pointer set by its owner, doing one job on it and
 * reporting back only through the shared WorkflowStatus. LoadTrackThread imports trackPath and
 * posts either a three-button question or the import error. TimbrixThread runs one computation
 * step, through the fit when one is set, and posts only a failure. Both destructors wait with no
 * time limit.
 */
#include "editor/WorkerThreads.h"

#include "editor/WorkflowStatus.h"
#include "workflow/Compute.h"
#include "workflow/ModelSettings.h"
#include "workflow/TrackImport.h"

LoadTrackThread::LoadTrackThread (WorkflowStatus& statusToPostTo) : juce::Thread ("LoadTrackThread"), status (statusToPostTo)
{
    // Lets importTrackFile open the common audio formats.
    formatManager.registerBasicFormats();
}

// A running import is waited for, never killed: it is writing the engine's track.
LoadTrackThread::~LoadTrackThread()
{
    waitForThreadToExit (-1);
}

void LoadTrackThread::run()
{
    ToneModelEngine* target = engine.load();
    const juce::File file (trackPath);
    // A null engine, an empty path or a path that is not an existing file ends the run without
    // posting anything.
    if (target == nullptr || trackPath.isEmpty() || ! file.existsAsFile())
        return;

    const TrackImportReport report = importTrackFile (*target, formatManager, file);
    if (report.imported)
        status.postQuestion (TRACK_LOADED_TITLE, juce::String::fromUTF8 (trackLoadedText (report.warnings).c_str()),
                             WorkflowStatus::questionIcon, juce::StringArray (DISTORTION_CLASS_NAMES, 3));
    else
        status.post (report.error.title, report.error.text, WorkflowStatus::warningIcon);
}

TimbrixThread::TimbrixThread (WorkflowStatus& statusToPostTo) : juce::Thread ("TimbrixThread"), status (statusToPostTo) {}

// The computation writes the engine: it is waited for, never killed.
TimbrixThread::~TimbrixThread()
{
    waitForThreadToExit (-1);
}

void TimbrixThread::run()
{
    ToneModelEngine* target = engine.load();
    if (target == nullptr)
        return;

    ModelFit* modelFit = fit.load();
    // With a fit set, its own computeStep runs; otherwise the free computeStep does, and only a
    // failed outcome reaches the user.
    const ComputeReport report = modelFit != nullptr ? modelFit->computeStep (*target) : computeStep (*target);
    if (report.outcome == ComputationStepOutcome::failed)
        status.post (report.error.title, report.error.text, WorkflowStatus::warningIcon);
}
