#include "editor/WorkflowWorkers.h"

#include "workflow/Capture.h"

namespace
{
constexpr int watchIntervalMs = 20;
} // namespace

WorkflowWorkers::WorkflowWorkers (ToneModelEngine& e) : engine (e) {}

WorkflowWorkers::~WorkflowWorkers()
{
    engineHandle.reset();
    stopTimer();
    while (timbrixThread.isThreadRunning())
    {
        // Asked again each time: a step that has not yet started computing clears the request.
        if (engine.isComputing())
            engine.requestCancel();
        timbrixThread.waitForThreadToExit (watchIntervalMs);
    }
    loadTrackThread.waitForThreadToExit (-1);
}

bool WorkflowWorkers::importMayStart() const
{
    // One import at a time, and never while the model computation reads the track.
    return ! loadTrackThread.isThreadRunning() && ! timbrixThread.isThreadRunning() && engine.computing.load() == 0
           && ! (otherTrackLoaderRunning && otherTrackLoaderRunning());
}

bool WorkflowWorkers::isImporting() const
{
    return loadTrackThread.isThreadRunning() || pendingTrackPath.isNotEmpty()
           || (otherTrackLoaderRunning && otherTrackLoaderRunning());
}

void WorkflowWorkers::importFile (const juce::String& path)
{
    // The loader never checks for a stop request, so this only gives a nearly finished import the
    // chance to end; a longer one is not killed (it is writing the track) and the new import waits.
    if (loadTrackThread.isThreadRunning())
        loadTrackThread.waitForThreadToExit (2000);

    if (importMayStart())
    {
        startImport (path);
    }
    else
    {
        pendingTrackPath = path;
        watch();
    }
}

void WorkflowWorkers::startImport (juce::String path)
{
    pendingTrackPath.clear();
    loadTrackThread.trackPath = std::move (path);
    loadTrackThread.engine = &engine;
    loadTrackThread.startThread();
}

void WorkflowWorkers::startQueuedImport()
{
    if (pendingTrackPath.isNotEmpty() && importMayStart())
        startImport (pendingTrackPath);
}

void WorkflowWorkers::startComputationStep()
{
    timbrixThread.engine = &engine;
    timbrixThread.fit = &modelFit;
    timbrixThread.startThread();
    watch(); // the step may have started a capture
}

void WorkflowWorkers::endCaptureIfFull()
{
    // While an import runs the computation would read a track being rewritten: the capture (which
    // stores no more than 120 s anyway) ends as soon as the import is done.
    if (captureIsFull (engine) && ! loadTrackThread.isThreadRunning())
        startComputationStep();
}

void WorkflowWorkers::watch()
{
    if (! isTimerRunning())
        startTimer (watchIntervalMs);
}

void WorkflowWorkers::timerCallback()
{
    endCaptureIfFull();
    startQueuedImport();

    // Nothing left to watch: no capture runs or can be started by a running step, no import waits.
    if (! engine.isCaptureActive() && ! timbrixThread.isThreadRunning() && pendingTrackPath.isEmpty())
        stopTimer();
}
