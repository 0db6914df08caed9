/*
 * Registers the host-automatable controls as framework parameters over the engine and keeps the
 * two sides in step. On the audio thread, applyOnAudioThread reads every parameter, applies the
 * cheap controls through the engine and sends drive and detail moves to requestSelection. The
 * message-thread tick runs synchronise, which first takes host changes into the engine's control
 * side (takeLocked) and then pushes engine-side changes out to the parameters (pushLocked),
 * skipping those just taken. Each Slot remembers the last value each side acted on; all but
 * audioLast are guarded by syncMutex, which the editor, state save and state restore paths also
 * take.
 */
#include "processor/HostParameters.h"

#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"
#include "engine/VolumeScale.h"

#include <cmath>
#include <limits>

namespace timbrix
{
namespace
{
// Far above the rounding of the mappings, far below a step anyone could hear or set.
constexpr float pushThreshold = 1.0e-5f;

// The five controls applyOnAudioThread applies itself; while callbacks run, takeLocked leaves them
// to the audio thread unless told to apply them.
bool isCheap (HostParameters::Control c)
{
    return c == HostParameters::outputVolume || c == HostParameters::modelOn || c == HostParameters::trackVolume
           || c == HostParameters::matchLoudness || c == HostParameters::inputTrim;
}

juce::String decibels (float db)
{
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

// Keeps only digits, signs, the point and exponent letters before parsing, so "-6.0 dB" reads as
// -6 and "120 Hz" as 120.
float leadingNumber (const juce::String& text)
{
    return text.retainCharacters ("+-.0123456789eE").getFloatValue();
}

juce::AudioParameterFloatAttributes volumeText()
{
    // Typed decibels are clamped to positions 0..1, so text beyond the range lands at its nearer
    // end.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float x, int) { return decibels (volumeDecibelsAt (x)); })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return juce::jlimit (0.0f, 1.0f, volumePositionOfDecibels (leadingNumber (text))); })
        .withLabel ("dB");
}

juce::AudioParameterFloatAttributes inputTrimText()
{
    // The same scheme as volumeText, through the input trim's own decibel mapping.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float x, int) { return decibels (inputTrimDecibelsAt (x)); })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return juce::jlimit (0.0f, 1.0f, inputTrimPositionOfDecibels (leadingNumber (text))); })
        .withLabel ("dB");
}

// The gain into the waveshaper, in dB.
juce::AudioParameterFloatAttributes driveText()
{
    // Shows the drive factor as 20·log10(drive), so a drive of 2 reads "+6.0 dB"; typing "6" gives
    // 10^(6/20) ≈ 2.0 before positionOfDrive.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float x, int) { return decibels (20.0f * std::log10 (driveAtPosition (x))); })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return positionOfDrive (std::pow (10.0f, leadingNumber (text) / 20.0f)); })
        .withLabel ("dB");
}

// The high-pass corner in front of the waveshaper.
juce::AudioParameterFloatAttributes detailText()
{
    // The corner is rounded to whole hertz for display; typed hertz go straight to
    // positionOfHighPass.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float x, int)
                                      { return juce::String (juce::roundToInt (highPassAtPosition (x))) + " Hz"; })
        .withValueFromStringFunction ([] (const juce::String& text) { return positionOfHighPass (leadingNumber (text)); })
        .withLabel ("Hz");
}
} // namespace

// Each parameter starts at the engine's current value, so a fresh instance shows what the engine
// already holds.
HostParameters::HostParameters (juce::AudioProcessor& processor, ToneModelEngine& e) : engine (e)
{
    const juce::NormalisableRange<float> unit (0.0f, 1.0f);
    auto add = [&] (Control c, std::unique_ptr<juce::RangedAudioParameter> p)
    {
        // The raw pointer is kept in the slot of that Control before release hands ownership to
        // the processor.
        controls[(size_t) c].parameter = p.get();
        processor.addParameter (p.release());
    };
    add (outputVolume, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "outputVolume", 1 }, "Output Volume",
                                                                    unit, engineValue (outputVolume), volumeText()));
    add (modelOn,
         std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "model", 1 }, "Model", engine.isModelEnabled()));
    add (drive, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drive", 1 }, "Drive", unit, engineValue (drive),
                                                             driveText()));
    add (detail, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "detail", 1 }, "Detail", unit,
                                                              engineValue (detail), detailText()));
    add (trackVolume, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "trackVolume", 1 }, "Track Volume", unit,
                                                                   engineValue (trackVolume), volumeText()));
    // Takes effect with the next computation; last, so the earlier parameters keep their indices.
    add (fineMatch, std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "fineMatch", 1 }, "Fine Match",
                                                                engineValue (fineMatch) >= 0.5f));
    // The model path at the dry playing's loudness; after Fine Match for the same reason.
    add (matchLoudness, std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "matchLoudness", 1 }, "Match Loudness",
                                                                    engineValue (matchLoudness) >= 0.5f));
    // The level into a loaded model file, which holds no playing gain. 0 dB by default: the playing
    // gain a computation gives a capture whose loudest peak is at -12 dBFS, an instrument input's
    // usual headroom.
    add (inputTrim, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "inputTrim", 1 }, "Input", unit,
                                                                 engineValue (inputTrim), inputTrimText()));

    // Both remembered parameter values and the engine value start equal to what is current, so the
    // first tick finds nothing changed and pushes nothing.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        Slot& s = controls[i];
        s.lastParameter = s.audioLast = s.parameter->getValue();
        s.lastEngine = engineValue ((Control) i);
    }

    // Created last, once every slot is filled, because the first tick may call synchronise at
    // once.
    ticker = std::make_unique<MessageThreadTicker> (20, [this] { synchronise(); });
}

HostParameters::~HostParameters()
{
    // Stops the tick explicitly, before any member is destroyed.
    ticker.reset();
}

// Maps each engine value into parameter space 0..1: switches become exactly 0 or 1, while drive
// and detail come from the installed model rather than from a requested position.
float HostParameters::engineValue (Control c) const
{
    switch (c)
    {
        case outputVolume:
            return engine.outputGainNormalised();
        case modelOn:
            return engine.isModelEnabled() ? 1.0f : 0.0f;
        case drive:
            return positionOfDrive (engine.installedDrive());
        case detail:
            return positionOfHighPass (engine.installedHighPassHz());
        case trackVolume:
            return engine.trackGainNormalised();
        case fineMatch:
            return engine.isFineMatch() ? 1.0f : 0.0f;
        case matchLoudness:
            return engine.isMatchLoudness() ? 1.0f : 0.0f;
        case inputTrim:
            return engine.inputTrimNormalised();
        case controlCount:
            break;
    }
    return 0.0f;
}

// Switches treat 0.5 and above as on, matching the 0 or 1 engineValue returns.
void HostParameters::applyToEngine (Control c, float value)
{
    switch (c)
    {
        case outputVolume:
            engine.setOutputGainNormalised (value);
            break;
        case modelOn:
            engine.setModelEnabled (value >= 0.5f ? 1 : 0);
            break;
        case drive:
            setDriveNormalised (engine, value);
            break;
        case detail:
            setFrequencyNormalised (engine, value);
            break;
        case trackVolume:
            engine.setTrackGainNormalised (value);
            break;
        case fineMatch:
            engine.setFineMatch (value >= 0.5f);
            break;
        case matchLoudness:
            engine.setMatchLoudness (value >= 0.5f);
            break;
        case inputTrim:
            engine.setInputTrimNormalised (value);
            break;
        case controlCount:
            break;
    }
}

void HostParameters::applyOnAudioThread() noexcept
{
    // The count lets synchronise tell whether audio runs: if it is unchanged between two ticks, no
    // callback came in between.
    audioCallbacks.fetch_add (1, std::memory_order_relaxed);
    // Fine Match is not here: it takes effect only with the next computation, so the message
    // thread applies it.
    for (Control c : { outputVolume, modelOn, trackVolume, matchLoudness, inputTrim })
    {
        Slot& s = controls[(size_t) c];
        const float value = s.parameter->getValue();
        // An unchanged parameter costs one read; the engine is only written when its value
        // differs, for instance not after the message thread already applied the same value.
        if (juce::exactlyEqual (value, s.audioLast))
            continue;
        s.audioLast = value;
        if (! juce::exactlyEqual (engineValue (c), value))
            applyToEngine (c, value);
    }

    // An axis that did not move in this callback stays NaN, so both axes go to requestSelection in
    // one call with only the moved ones set.
    float positions[2] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    bool any = false;
    for (Control c : { drive, detail })
    {
        Slot& s = controls[(size_t) c];
        const float value = s.parameter->getValue();
        if (juce::exactlyEqual (value, s.audioLast))
            continue;
        s.audioLast = value;
        positions[c == drive ? 0 : 1] = value;
        any = true;
    }
    if (any)
        requestSelection (engine, positions[0], positions[1]);
}

// Only controls whose parameter changed since lastParameter are taken. Drive and detail are
// gathered into one mirrorSelection call, and the rest are applied unless cheap while audio runs.
// Refreshing lastEngine afterwards keeps pushLocked from treating the engine change this caused as
// a new one to send back.
std::array<bool, HostParameters::controlCount> HostParameters::takeLocked (bool applyCheap)
{
    std::array<bool, controlCount> taken {};
    float positions[2] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto c = (Control) i;
        Slot& s = controls[i];
        const float value = s.parameter->getValue();
        if (juce::exactlyEqual (value, s.lastParameter))
            continue;
        s.lastParameter = value;
        taken[i] = true;
        // A cheap control left to the audio thread still advances lastParameter and counts as
        // taken, so it is not pushed back either.
        if (c == drive || c == detail)
            positions[c == drive ? 0 : 1] = value;
        else if ((applyCheap || ! isCheap (c)) && ! juce::exactlyEqual (engineValue (c), value))
            applyToEngine (c, value);
    }
    // mirrorSelection receives NaN for an axis the host did not move, as applyOnAudioThread does
    // with requestSelection.
    if (taken[(size_t) drive] || taken[(size_t) detail])
        mirrorSelection (engine, positions[0], positions[1]);
    for (size_t i = 0; i < controls.size(); ++i)
        if (taken[i])
            controls[i].lastEngine = engineValue ((Control) i);
    return taken;
}

void HostParameters::pushLocked (const std::array<bool, controlCount>& skip)
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (skip[i])
            continue;
        Slot& s = controls[i];
        const float current = engineValue ((Control) i);
        if (juce::exactlyEqual (current, s.lastEngine))
            continue;
        s.lastEngine = current;
        if (std::abs (current - s.parameter->getValue()) > pushThreshold)
            s.parameter->setValueNotifyingHost (current);
        // Recording what the parameter now holds keeps takeLocked from taking this push as a host
        // change.
        s.lastParameter = s.parameter->getValue();
    }
}

void HostParameters::synchronise()
{
    const std::lock_guard<std::mutex> lock (syncMutex);
    // While callbacks run, the audio thread alone applies the volumes and the switch: a value read
    // here could land after a newer one it applied.
    const uint32_t callbacks = audioCallbacks.load (std::memory_order_relaxed);
    // The equality test still works when the counter wraps. On the first tick audioCallbacksSeen
    // is 0, so callbacks that already ran count as audio running.
    const bool audioStopped = callbacks == audioCallbacksSeen;
    audioCallbacksSeen = callbacks;
    // Taking before pushing lets host changes win, and the returned flags stop them being pushed
    // straight back.
    pushLocked (takeLocked (audioStopped));
}

void HostParameters::takeHostValues()
{
    const std::lock_guard<std::mutex> lock (syncMutex);
    // applyCheap is true so that even the controls the audio thread normally applies reach the
    // engine before the state is read.
    takeLocked (true);
}

// Unlike pushLocked, this pushes every control regardless of lastEngine and skips none.
void HostParameters::showEngineValues()
{
    const std::lock_guard<std::mutex> lock (syncMutex);
    // Whatever the host set before the state counts as seen: the state's values win.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        Slot& s = controls[i];
        s.lastEngine = engineValue ((Control) i);
        // The audio thread later sees the changed parameter against audioLast, but engineValue
        // already matches, so for the cheap controls it writes nothing.
        if (std::abs (s.lastEngine - s.parameter->getValue()) > pushThreshold)
            s.parameter->setValueNotifyingHost (s.lastEngine);
        s.lastParameter = s.parameter->getValue();
    }
}

void HostParameters::setFromEditor (Control c, float value)
{
    const std::lock_guard<std::mutex> lock (syncMutex);
    // A host change the tick has not mirrored yet would otherwise be undone by this selection.
    takeLocked (false);
    Slot& s = controls[(size_t) c];
    applyToEngine (c, value);
    // Set before the notification so the next push does not echo this value.
    s.lastEngine = engineValue (c);
    s.parameter->beginChangeGesture();
    s.parameter->setValueNotifyingHost (value);
    s.parameter->endChangeGesture();
    // Read back after the notification so the tick does not take the editor's value as a host
    // change.
    s.lastParameter = s.parameter->getValue();
}

} // namespace timbrix
