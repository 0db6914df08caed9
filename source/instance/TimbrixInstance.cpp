#include "instance/TimbrixInstance.h"

#include "workflow/Capture.h"
#include "workflow/ModelSettings.h"
#include "workflow/TrackImport.h"
#include "workflow/UserMessages.h"

#include <algorithm>

namespace timbrix
{
namespace
{
// The longest the worker sleeps while a capture runs before it looks again: the audio thread fills
// the capture at the device's pace, which may be faster than real time (a render, a test) or stop.
constexpr int longestCaptureWatchMs = 1000;
} // namespace

TimbrixInstance::TimbrixInstance (StartingLoudness loudness)
{
    engine.setMatchLoudness (loudness == StartingLoudness::matched);
    formats.registerBasicFormats();
}

TimbrixInstance::~TimbrixInstance()
{
    engineHandle.reset();
}

bool importAndReport (ToneModelEngine& engine, juce::AudioFormatManager& formats, WorkflowStatus& status, const juce::File& file,
                      const std::atomic<bool>* cancel)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    const TrackImportReport report = importTrackFile (engine, formats, file, nullptr, cancel);
    if (report.status == TrackDecodeStatus::cancelled)
        return false;
    if (report.imported)
        status.postQuestion (TRACK_LOADED_TITLE, juce::String::fromUTF8 (trackLoadedText (report.warnings).c_str()),
                             WorkflowStatus::questionIcon, juce::StringArray (DISTORTION_CLASS_NAMES, 3));
    else
        status.post (report.error.title, report.error.text, WorkflowStatus::warningIcon);
    return report.imported;
}

void TimbrixInstance::importFile (const juce::String& path)
{
    worker.post ({ SerialWorker::JobKind::trackImport,
                   [this, path] (const std::atomic<bool>& cancelled)
                   {
        if (cancelled.load())
            return;
        savedTone.trackChosen();
        if (importAndReport (engine, formats, status, juce::File (path), &cancelled))
        {
            modelFit.trackReplaced();
            modelFit.measure (engine, &cancelled);
        }
                  },
                   {} },
                 SerialWorker::Queued::replace);
}

ToneStateStatus TimbrixInstance::restoreState (const void* data, size_t size)
{
    const ToneStateStatus loaded = savedTone.load (data, size);
    if (loaded == ToneStateStatus::ok)
        toneReplaced();
    return loaded;
}

void TimbrixInstance::toneReplaced()
{
    modelFit.trackReplaced();
    postMatchFigure();
}

void TimbrixInstance::startComputationStep()
{
    worker.post ({ SerialWorker::JobKind::computationStep,
                   [this] (const std::atomic<bool>& cancelled) { computationStepJob (cancelled); },
                   [this] { engine.requestCancel(); } },
                 SerialWorker::Queued::merge);
}

void TimbrixInstance::computationStepJob (const std::atomic<bool>& cancelled)
{
    if (cancelled.load())
        return;
    savedTone.computationStepStarts();
    const ComputeReport report = modelFit.computeStep (engine);
    savedTone.computationStepEnded();
    if (report.outcome == ComputationOutcome::failed)
        status.post (report.error.title, report.error.text, WorkflowStatus::warningIcon);
    // A state that arrived during the capture waited for this step.
    if (savedTone.installPending())
        toneReplaced();
}

void TimbrixInstance::selectionChanged()
{
    postMatchFigure();
}

void TimbrixInstance::postMatchFigure()
{
    worker.post ({ SerialWorker::JobKind::matchFigure,
                   [this] (const std::atomic<bool>& cancelled)
                   {
        // A state's install brings its track back in a job of its own: measure behind it.
        if (worker.hasJob (SerialWorker::JobKind::stateInstall) || worker.hasJob (SerialWorker::JobKind::trackReload))
            postMatchFigure();
        else
            modelFit.measure (engine, &cancelled);
                  },
                   {} },
                 SerialWorker::Queued::merge);
}

bool TimbrixInstance::isLoadingTrack() const
{
    return worker.hasJob (SerialWorker::JobKind::trackImport) || worker.hasJob (SerialWorker::JobKind::trackReload);
}

// The worker's idle check: a capture past its capacity ends by itself (its computation step is
// queued like a click's); until then the worker sleeps about as long as the capture has left.
int TimbrixInstance::untilCaptureMayBeFull()
{
    if (! engine.isCaptureActive())
        return -1;
    if (captureIsFull (engine))
    {
        startComputationStep();
        return -1;
    }
    const double left = (double) CAPTURE_CAPACITY + 1.0 - (double) engine.capturedSampleCount();
    return std::clamp ((int) (left * 1000.0 / ENGINE_RATE) + 1, 1, longestCaptureWatchMs);
}

} // namespace timbrix
