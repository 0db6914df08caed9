#pragma once

#include "engine/ToneModelEngine.h"
#include "modelfile/ToneState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The instance's side of saved states: writes the engine's tone, and installs a decoded one only
// whole. A state that arrives while a capture, a computation or an earlier state's track reload
// runs waits and is installed as soon as they are over (the newest one wins). The track is loaded
// again in the background with the ordinary import, if its file still exists.
class SavedTone : private juce::Timer
{
public:
    explicit SavedTone (ToneModelEngine& engine);
    ~SavedTone() override; // waits for a running track reload, which cannot be interrupted

    std::vector<uint8_t> save (int compressionLevel = 1) const;

    // Any thread but the audio thread. A blob that does not decode changes nothing.
    ToneStateStatus load (const void* data, size_t size);

    // Installs a waiting state if nothing is in the way; true if one was installed.
    bool installPending();

    bool hasPendingState() const;

    // Set by the owner: whether the ordinary import is running. A state waits for it as it waits
    // for a computation, so the two never write the track at once. Any thread.
    std::function<bool()> importRunning;
    bool isReloadingTrack() const { return reload.isThreadRunning(); }

    // Waits (off the audio thread) for a running reload; for tools and tests.
    bool waitForTrackReload (int timeoutMs) { return reload.waitForThreadToExit (timeoutMs); }

private:
    class TrackReload : public juce::Thread
    {
    public:
        explicit TrackReload (ToneModelEngine& engine);
        ~TrackReload() override;
        void run() override;

        juce::String path;
        int32_t length = 0, regionStart = 0, regionEnd = 1;

    private:
        ToneModelEngine& engine;
        juce::AudioFormatManager formats;
    };

    bool mayInstallNow() const;
    void install (const ToneState& state);
    void timerCallback() override;

    ToneModelEngine& engine;
    mutable std::mutex pendingMutex; // also serialises installs
    std::unique_ptr<ToneState> pending;
    TrackReload reload;
};
