#pragma once

#include "engine/ToneModelEngine.h"
#include "instance/MessageThreadTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace timbrix
{
// The controls a host can automate, as plain framework parameters over the engine, which stays the
// one place the values live. The parameters are an inlet and a mirror:
//  - a value the host sets (from any thread) takes effect on the audio thread at the callback it
//    arrives with: the volumes, the input trim, the model switch and the loudness match through the engine's atomics, drive and detail
//    through requestSelection (the audio thread interpolates the taps itself, from the candidate
//    table, with no allocation, lock or wait). The message thread's tick then brings the engine's
//    control side (sliders, match figure, saved states) up to the same values without publishing;
//  - a value the engine takes from elsewhere (the preset after a computation, a restored state, the
//    workflow) is pushed to the parameter so that the host shows it;
//  - the editor's widgets go through setFromEditor, which does both at once as one gesture.
// Each side remembers the last value it acted on, so that neither echoes the other's change back;
// the gain and position mappings do not round-trip exactly, so a push needs a real difference.
class HostParameters
{
public:
    enum Control
    {
        outputVolume,
        modelOn,
        drive,
        detail,
        trackVolume,
        fineMatch,
        matchLoudness,
        inputTrim,
        controlCount
    };

    // Adds the parameters to `processor`, in the order of Control, with the engine's values.
    HostParameters (juce::AudioProcessor& processor, ToneModelEngine& engine);
    // Any thread: a tick in flight on the message thread is waited for.
    ~HostParameters();

    juce::RangedAudioParameter& parameter (Control c) const { return *controls[(size_t) c].parameter; }

    // Audio thread, at the start of each callback: atomics and the engine's audio side only, no
    // allocation, no lock.
    void applyOnAudioThread() noexcept;

    // Message thread (any thread but the audio thread): host changes reach the engine's control
    // side; engine changes reach the parameters. Runs on a 20 ms tick; tests call it directly.
    void synchronise();

    // Any thread but the audio thread, before a state is written: the host's latest values into the
    // engine's control side, so that the state holds what the host shows.
    void takeHostValues();

    // Any thread but the audio thread, after a state was installed: the host sees its values now,
    // not at the next tick, and a host value set before the state no longer counts as newer.
    void showEngineValues();

    // Message thread: a widget moved. The engine takes the value at once and the host sees a gesture.
    void setFromEditor (Control c, float value);

    // The engine's value of a control as a parameter value (0..1).
    float engineValue (Control c) const;

private:
    struct Slot
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float lastParameter = 0.0f; // under syncMutex
        float lastEngine = 0.0f;    // under syncMutex
        float audioLast = 0.0f;     // audio thread
    };

    void applyToEngine (Control c, float value);
    // The caller holds syncMutex. Returns which controls the host had changed.
    std::array<bool, controlCount> takeLocked (bool applyCheap);
    void pushLocked (const std::array<bool, controlCount>& skip);

    ToneModelEngine& engine;
    std::array<Slot, controlCount> controls;
    // While callbacks run, the audio thread alone applies the volumes and the switch; the message
    // thread does it only for an instance whose audio is stopped.
    std::atomic<uint32_t> audioCallbacks { 0 };
    uint32_t audioCallbacksSeen = 0; // under syncMutex
    // The tick, a state save or restore on a host's thread, and the editor; never the audio thread.
    std::mutex syncMutex;
    // Last: it stops first, while everything synchronise touches is still there.
    std::unique_ptr<MessageThreadTicker> ticker;
};

} // namespace timbrix
