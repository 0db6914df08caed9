#pragma once

#include "editor/WorkerThreads.h"
#include "editor/WorkflowStatus.h"
#include "engine/ToneModelEngine.h"
#include "workflow/ModelFit.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// An instance's workers and what they leave for the user: the track import, the computation
// steps, the match figure, the message boxes they post and an import waiting for its turn. They
// belong to the processor, so an editor may close at any time without waiting for, stopping or
// losing any of it; the next editor shows what was posted meanwhile.
//
// Everything here but the threads' own runs happens on the message thread. The editor's timer
// calls endCaptureIfFull and startQueuedImport at every tick; while a capture may run or an
// import waits, a timer of this object does the same, so both happen with no editor open too.
class WorkflowWorkers : private juce::Timer
{
public:
    explicit WorkflowWorkers (ToneModelEngine& engine);
    // The instance is going: a running computation is cancelled (its result would go with it), an
    // import, which cannot be stopped, is waited for.
    ~WorkflowWorkers() override;

    // Starts the import of a chosen file, or queues it while another import or a computation runs.
    // A running import is first given up to 2 s to end.
    void importFile (const juce::String& path);

    // The computation worker's next step: start a capture, or end it and compute.
    void startComputationStep();

    // A capture past its capacity ends (not while an import rewrites the track).
    void endCaptureIfFull();

    // The queued import starts once neither an import nor a computation runs.
    void startQueuedImport();

    // Includes the owner's other loader of the track (see otherTrackLoaderRunning).
    bool isImporting() const;

    // Set by the owner: whether another loader of the track (a saved state's reload) is running. An
    // import waits for it as it waits for a computation. Called on the message thread.
    std::function<bool()> otherTrackLoaderRunning;

    // The engine for callbacks that may outlive the instance (an open message box): empty once the
    // instance has gone. Message thread.
    std::weak_ptr<ToneModelEngine> engineWhileAlive() const { return engineHandle; }

    WorkflowStatus status;
    ModelFit modelFit; // outlives the computation worker, which uses it
    LoadTrackThread loadTrackThread { status };
    TimbrixThread timbrixThread { status };

    // An import chosen while the previous import or a computation still runs waits here.
    juce::String pendingTrackPath;

private:
    void timerCallback() override;
    bool importMayStart() const;
    void startImport (juce::String path);
    void watch();

    ToneModelEngine& engine;
    std::shared_ptr<ToneModelEngine> engineHandle { &engine, [] (ToneModelEngine*) {} };

    JUCE_DECLARE_NON_COPYABLE (WorkflowWorkers)
};
