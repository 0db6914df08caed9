#pragma once

#include "engine/ToneModelEngine.h"
#include "instance/SerialWorker.h"
#include "modelfile/ToneState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace timbrix
{
// The instance's side of saved states. A save at any moment returns what the instance has or is
// about to have:
//  - a state that waits to be installed (it arrived during a capture or a computation) is what a
//    save returns, the newest one;
//  - while a state's track is loaded again, and after its file was not there (a drive not yet
//    mounted) or could not be read, the state's path and region are saved, until the user chooses
//    another track or another state is installed;
//  - during a computation the installed model and its grid are saved (the computation fills a
//    table of its own until it is complete);
//  - a state from a newer version of the format is refused but kept: saves return its bytes as
//    they came until the user changes the tone (any saved setting differs from what the instance
//    had when it came, or the user imports a track, starts a computation step or loads a state),
//    so that an older copy of the plug-in does not overwrite a newer project's tone.
// A decoded state is installed only whole, as a job of the instance's worker (on the caller's
// thread when the worker is idle), so it never meets an import, a reload or a computation.
class SavedTone
{
public:
    SavedTone (ToneModelEngine& engine, SerialWorker& worker, juce::AudioFormatManager& formats);

    // Any thread but the audio thread.
    std::vector<uint8_t> save (int compressionLevel = 1) const;

    // Any thread but the audio thread. A blob that does not decode changes nothing; one of a newer
    // version is kept for saving (and a state waiting to be installed is dropped: the newer one is
    // the host's last word).
    ToneStateStatus load (const void* data, size_t size);

    // Installs the waiting state unless a capture or a computation runs; true if one was installed.
    // Called by the worker's jobs (and tests, with the worker idle).
    bool installPending();

    bool hasPendingState() const;
    bool isReloadingTrack() const { return worker.hasJob (SerialWorker::JobKind::trackReload); }
    bool hasNewerState() const;

    // The saved track that is not loaded, kept for the next save: its file was missing when the
    // state was installed (or could not be read). Empty while a reload runs and once a track loads.
    // Never waits for a save, so the editor may ask at every repaint.
    struct TrackNotLoaded
    {
        juce::String path;
        bool missing = true; // else the file was there but could not be read
    };
    std::optional<TrackNotLoaded> trackNotLoaded() const;

    // The worker's jobs tell about the user's changes: a computation step is about to run (the
    // installed model's readiness is noted, as the computation hides it until the step ends), or a
    // chosen track is about to be imported. Both drop a kept newer state; the track drops a kept one.
    void computationStepStarts();
    void computationStepEnded() { modelBeforeComputation.store (false); }
    void trackChosen();

    // Waits (off the audio thread) until the worker is idle; for tools and tests.
    bool waitForTrackReload (int timeoutMs) { return worker.waitUntilIdle (timeoutMs); }

private:
    struct KeptTrack
    {
        std::string path; // the state's bytes, saved as they came
        int32_t length = 0, regionStart = 0, regionEnd = 1;
        enum class Phase
        {
            reloading,
            missing,
            unreadable
        } phase = Phase::reloading;
    };

    struct NewerState
    {
        std::vector<uint8_t> bytes; // as they came
        std::vector<uint8_t> tone;  // what the instance had then, stored uncompressed
    };

    // With `lock` held: what a save returns but a waiting state and a newer one.
    ToneState currentLocked() const;
    // With `lock` held.
    void keepTrack (std::optional<KeptTrack> track);
    void install (const ToneState& state);
    void reload (const KeptTrack& track, const std::atomic<bool>& cancelled);

    ToneModelEngine& engine;
    SerialWorker& worker;
    juce::AudioFormatManager& formats;
    std::atomic<bool> modelBeforeComputation { false };

    // Guards what follows. Taken before modelWriteMutex and the track's, never after them.
    mutable std::mutex lock;
    std::unique_ptr<ToneState> pending;
    std::optional<KeptTrack> keptTrack;
    mutable std::optional<NewerState> newer; // a save that finds the tone changed drops it

    // A copy of what trackNotLoaded answers, under a lock of its own that no save holds.
    mutable std::mutex notLoadedLock;
    std::optional<TrackNotLoaded> notLoaded;
};

} // namespace timbrix
