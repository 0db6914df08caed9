#pragma once

#include "engine/ToneModelEngine.h"
#include "instance/SavedTone.h"
#include "instance/SerialWorker.h"
#include "instance/WorkflowStatus.h"
#include "workflow/ModelFit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace timbrix
{
// One instance of the tone matcher, with or without a host around it: the engine, the one worker
// that runs the instance's jobs (the track import, a saved state's install and its track reload,
// a computation step, the match-figure measurement), the messages those jobs leave for the user,
// and the saved tone. A host opens and closes editors at any time: work started in one window goes
// on without it, and the next window shows what was posted meanwhile.
//
// Threads: the members may be called from any thread but the audio thread (the engine keeps its
// own rules for the audio thread). The destructor, from any thread, cancels the running job, drops
// the queued ones and returns within a few ms; a cancelled computation leaves the tone it found.
class TimbrixInstance
{
public:
    // How a new instance plays the model against the dry playing before any state says otherwise:
    // the plug-in at the dry playing's loudness, the tool and tests at the model's own level.
    enum class StartingLoudness
    {
        modelLevel,
        matched
    };

    explicit TimbrixInstance (StartingLoudness loudness = StartingLoudness::modelLevel);
    ~TimbrixInstance();

    ToneModelEngine engine;
    WorkflowStatus status;
    // Its install and reload run as the worker's jobs.
    SavedTone savedTone { engine, worker, formats };

    // Imports a chosen file on the worker; posts the class question or the import error. A file
    // chosen while another import waits takes its place.
    void importFile (const juce::String& path);

    // The computation's next step on the worker: start a capture, or end it and compute. A second
    // request while one waits is the same step.
    void startComputationStep();

    // The installed model changed (a slider was released): its match figure is measured again on
    // the worker. Requests while one waits are merged.
    void selectionChanged();

    MatchFigures figures() const { return modelFit.figures(); }
    bool isMeasuring() const { return worker.hasJob (SerialWorker::JobKind::matchFigure); }

    // The host's state calls.
    std::vector<uint8_t> saveState (int compressionLevel = 1) const { return savedTone.save (compressionLevel); }
    // A state that decodes replaces the tone: its match figures are cleared at once and measured
    // again once its track is back, when a capture is there.
    ToneStateStatus restoreState (const void* data, size_t size);

    // Whether a track import (chosen, or a state's reload) waits or runs: the track's name and
    // samples are being rewritten.
    bool isLoadingTrack() const;
    // A chosen file's import waits or runs; a computation step waits or runs.
    bool isImporting() const { return worker.hasJob (SerialWorker::JobKind::trackImport); }
    bool isComputationStepPending() const { return worker.hasJob (SerialWorker::JobKind::computationStep); }

    // For tools and tests: waits until no job runs or waits.
    bool waitUntilIdle (int timeoutMs) { return worker.waitUntilIdle (timeoutMs); }
    bool isIdle() const { return worker.isIdle(); }

    // The engine for callbacks that may outlive the instance (an open message box): empty once the
    // instance is going. Message thread.
    std::weak_ptr<ToneModelEngine> engineWhileAlive() const { return engineHandle; }

    // The worker itself, for tests that hold it busy as a long job does.
    SerialWorker& serialWorker() { return worker; }

private:
    int untilCaptureMayBeFull();
    void computationStepJob (const std::atomic<bool>& cancelled);
    void toneReplaced();
    void postMatchFigure();

    std::shared_ptr<ToneModelEngine> engineHandle { &engine, [] (ToneModelEngine*) {} };
    juce::AudioFormatManager formats; // the worker's
    ModelFit modelFit;
    // Last: it goes first, so no job outlives what it uses.
    SerialWorker worker { [this] { return untilCaptureMayBeFull(); } };

    JUCE_DECLARE_NON_COPYABLE (TimbrixInstance)
};

// The import job's body: imports `file` and posts the class question or the import error to
// `status`; a cancelled import posts nothing. True when the track was replaced.
bool importAndReport (ToneModelEngine& engine, juce::AudioFormatManager& formats, WorkflowStatus& status, const juce::File& file,
                      const std::atomic<bool>* cancel = nullptr);

} // namespace timbrix
