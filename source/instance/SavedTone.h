#pragma once

#include "engine/ToneModelEngine.h"
#include "instance/SerialWorker.h"
#include "modelfile/ToneState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <mutex>
#include <vector>

// The instance's side of saved states: writes the engine's tone, and installs a decoded one only
// whole, as a job of the instance's worker (on the caller's thread when the worker is idle), so it
// never meets an import, a reload or a computation. A state that arrives during a capture waits
// and is installed when the computation step that ends the capture is over (the newest one wins).
// The track is loaded again by a job of its own, if its file still exists.
class SavedTone
{
public:
    SavedTone (ToneModelEngine& engine, SerialWorker& worker, juce::AudioFormatManager& formats);

    // Any thread but the audio thread.
    std::vector<uint8_t> save (int compressionLevel = 1) const;

    // Any thread but the audio thread. A blob that does not decode changes nothing.
    ToneStateStatus load (const void* data, size_t size);

    // Installs the waiting state unless a capture or a computation runs; true if one was installed.
    // Called by the worker's jobs (and tests, with the worker idle).
    bool installPending();

    bool hasPendingState() const;
    bool isReloadingTrack() const { return worker.hasJob (SerialWorker::JobKind::trackReload); }

    // Waits (off the audio thread) until the worker is idle; for tools and tests.
    bool waitForTrackReload (int timeoutMs) { return worker.waitUntilIdle (timeoutMs); }

private:
    struct TrackToReload
    {
        juce::String path;
        int32_t length = 0, regionStart = 0, regionEnd = 1;
    };

    void install (const ToneState& state);
    void reload (const TrackToReload& track, const std::atomic<bool>& cancelled);

    ToneModelEngine& engine;
    SerialWorker& worker;
    juce::AudioFormatManager& formats;
    mutable std::mutex pendingMutex;
    std::unique_ptr<ToneState> pending;
};
