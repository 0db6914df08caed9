#pragma once

#include "engine/ToneModelEngine.h"
#include "instance/MessageThreadTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The controls a host can automate, as plain framework parameters over the engine, which stays the
// one place the values live. The parameters are an inlet and a mirror:
//  - a value the host sets (from any thread) is handed over through the parameter's own atomic
//    value: the audio thread applies the volumes and the model switch at its next callback, and the
//    message thread re-selects the model for drive and detail (interpolating 1024 taps under the
//    model lock), never the audio thread;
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
        controlCount
    };

    // Adds the parameters to `processor`, in the order of Control, with the engine's values.
    HostParameters (juce::AudioProcessor& processor, ToneModelEngine& engine);
    // Any thread: a tick in flight on the message thread is waited for.
    ~HostParameters();

    juce::RangedAudioParameter& parameter (Control c) const { return *controls[(size_t) c].parameter; }

    // Audio thread, at the start of each callback: atomics only, no allocation, no lock.
    void applyOnAudioThread();

    // Message thread: host changes of drive and detail re-select the model; engine changes reach
    // the parameters. Runs on a 20 ms timer; tests call it directly.
    void synchronise();

    // Message thread: a widget moved. The engine takes the value at once and the host sees a gesture.
    void setFromEditor (Control c, float value);

    // The engine's value of a control as a parameter value (0..1).
    float engineValue (Control c) const;

private:
    struct Slot
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float lastParameter = 0.0f; // message thread
        float lastEngine = 0.0f;    // message thread
        float audioLast = 0.0f;     // audio thread
    };

    void applyToEngine (Control c, float value);

    ToneModelEngine& engine;
    std::array<Slot, controlCount> controls;
    // While callbacks run, the audio thread alone applies the volumes and the switch; the message
    // thread does it only for an instance whose audio is stopped.
    std::atomic<uint32_t> audioCallbacks { 0 };
    uint32_t audioCallbacksSeen = 0; // message thread
    // Last: it stops first, while everything synchronise touches is still there.
    std::unique_ptr<MessageThreadTicker> ticker;
};
