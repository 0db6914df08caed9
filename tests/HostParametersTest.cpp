#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"
#include "ToneStateTestSupport.h"
#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"
#include "engine/VolumeScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
juce::RangedAudioParameter& param (ZentropAudioProcessor& p, HostParameters::Control c)
{
    return p.parameters.parameter (c);
}

void runCallbacks (ZentropAudioProcessor& p, int count, int block = 64)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block; ++s)
                buffer.setSample (ch, s, 0.2f * std::sin (0.05f * (float) s));
        p.processBlock (buffer, midi);
    }
}
} // namespace

TEST (HostParameters, NamesRangesAndTexts)
{
    auto p = preparedProcessor (44100.0, 64);
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 8);
    const char* names[] = {
        "Output Volume", "Model", "Drive", "Detail", "Track Volume", "Fine Match", "Match Loudness", "Input"
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (params[i]->getName (64), juce::String (names[i]));

    struct Text
    {
        HostParameters::Control control;
        float value;
        const char* text;
    };
    const Text texts[] = { { HostParameters::outputVolume, 0.5f, "0.0 dB" },  { HostParameters::outputVolume, 1.0f, "+12.0 dB" },
                           { HostParameters::trackVolume, 0.0f, "-12.0 dB" }, { HostParameters::modelOn, 1.0f, "On" },
                           { HostParameters::modelOn, 0.0f, "Off" },          { HostParameters::drive, 0.0f, "-6.0 dB" },
                           { HostParameters::drive, 1.0f, "+96.9 dB" },       { HostParameters::detail, 0.0f, "60 Hz" },
                           { HostParameters::detail, 1.0f, "1200 Hz" },       { HostParameters::fineMatch, 1.0f, "On" },
                           { HostParameters::inputTrim, 0.0f, "-24.0 dB" },   { HostParameters::inputTrim, 1.0f, "+60.0 dB" },
                           { HostParameters::inputTrim, 0.5f, "+18.0 dB" } };
    for (const Text& t : texts)
    {
        auto& parameter = param (*p, t.control);
        EXPECT_EQ (parameter.getText (t.value, 32), juce::String (t.text)) << parameter.getName (32);
        EXPECT_NEAR (parameter.getValueForText (t.text), t.value, 2.0e-3) << t.text;
    }

    // A fresh instance's parameters show the engine as it starts.
    EXPECT_EQ (param (*p, HostParameters::outputVolume).getValue(), 0.5f);
    EXPECT_EQ (param (*p, HostParameters::modelOn).getValue(), 1.0f);
    EXPECT_EQ (param (*p, HostParameters::detail).getValue(), positionOfHighPass (INITIAL_HIGH_PASS_HZ));
    EXPECT_EQ (param (*p, HostParameters::fineMatch).getValue(), 0.0f);
    EXPECT_EQ (param (*p, HostParameters::matchLoudness).getValue(), 1.0f) << "a new instance compares at equal loudness";
    EXPECT_TRUE (p->engine.isMatchLoudness());
    EXPECT_NEAR (param (*p, HostParameters::inputTrim).getValue(), inputTrimPositionOfDecibels (0.0f), 1.0e-6f) << "0 dB";
}

// The host sets values as its wrappers do, on the audio thread, before the callback: every one takes
// effect in that callback; the engine's control side (what sliders and saved states read) follows
// drive and detail at the message thread's next tick.
TEST (HostParameters, HostChangesReachTheEngine)
{
    auto p = preparedProcessor (44100.0, 64);
    auto& e = p->engine;
    installComputedLikeModel (e, 4);
    p->parameters.synchronise();
    const float driveBefore = e.installedDrive();

    param (*p, HostParameters::outputVolume).setValueNotifyingHost (0.75f);
    param (*p, HostParameters::trackVolume).setValueNotifyingHost (0.25f);
    param (*p, HostParameters::modelOn).setValueNotifyingHost (0.0f);
    param (*p, HostParameters::drive).setValueNotifyingHost (0.9f);
    param (*p, HostParameters::fineMatch).setValueNotifyingHost (1.0f);
    param (*p, HostParameters::inputTrim).setValueNotifyingHost (0.5f);
    param (*p, HostParameters::matchLoudness).setValueNotifyingHost (0.0f);
    runCallbacks (*p, 1);
    EXPECT_FLOAT_EQ (e.outputGainNormalised(), 0.75f);
    EXPECT_NEAR (20.0f * std::log10 (e.getInputTrim()), 18.0f, 1.0e-4f) << "in the callback, as the volumes";
    EXPECT_FALSE (e.isMatchLoudness()) << "applied in the callback it arrives with";
    EXPECT_FLOAT_EQ (e.trackGainNormalised(), 0.25f);
    EXPECT_FALSE (e.isModelEnabled());
    EXPECT_EQ (e.installedDrive(), driveBefore) << "the control side waits for the tick";

    p->parameters.synchronise();
    EXPECT_EQ (e.installedDrive(), driveAtPosition (0.9f));
    EXPECT_TRUE (e.isFineMatch());
}

// Each control moves its own engine value and no other: a change of one applied as another (a case
// that runs into the next) would move a second value with it.
TEST (HostParameters, EachControlMovesOnlyItsOwnValue)
{
    struct Case
    {
        HostParameters::Control control;
        float value;
    };
    const Case cases[] = { { HostParameters::outputVolume, 0.8f },  { HostParameters::modelOn, 0.0f },
                           { HostParameters::drive, 0.9f },         { HostParameters::detail, 0.1f },
                           { HostParameters::trackVolume, 0.2f },   { HostParameters::fineMatch, 1.0f },
                           { HostParameters::matchLoudness, 0.0f }, { HostParameters::inputTrim, 0.7f } };
    const auto engineValues = [] (const ToneModelEngine& e)
    {
        return std::vector<float> { e.outputGainNormalised(),
                                    e.isModelEnabled() ? 1.0f : 0.0f,
                                    e.installedDrive(),
                                    e.installedHighPassHz(),
                                    e.trackGainNormalised(),
                                    (float) (e.isFineMatch() ? 1 : 0),
                                    (float) (e.isMatchLoudness() ? 1 : 0),
                                    e.inputTrimNormalised() };
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (param (*preparedProcessor (44100.0, 64), c.control).getName (64).toStdString());
        auto p = preparedProcessor (44100.0, 64);
        installComputedLikeModel (p->engine, 4);
        p->parameters.synchronise();
        const std::vector<float> before = engineValues (p->engine);

        param (*p, c.control).setValueNotifyingHost (c.value);
        runCallbacks (*p, 1);
        p->parameters.synchronise();
        const std::vector<float> after = engineValues (p->engine);
        int moved = 0;
        for (size_t i = 0; i < before.size(); ++i)
        {
            const bool own = (int) i == (int) c.control;
            EXPECT_EQ (after[i] != before[i], own) << "engine value " << i;
            moved += after[i] != before[i] ? 1 : 0;
        }
        EXPECT_EQ (moved, 1);
    }
}

// A host's Drive or Detail plays from the callback it arrives with: the output equals, sample for
// sample, that of an instance whose model was selected to the same point before that callback, and
// a later change of the other coordinate keeps the first one. Cases: drive alone, detail alone,
// both, one after the other, and a value the host was shown (no change at all).
TEST (HostParameters, DriveAndDetailPlayFromTheCallbackTheyArriveWith)
{
    struct Change
    {
        int block;
        HostParameters::Control control;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        { "drive", { { 5, HostParameters::drive, 0.8f } } },
        { "detail", { { 5, HostParameters::detail, 0.05f } } },
        { "both at once", { { 5, HostParameters::drive, 0.3f }, { 5, HostParameters::detail, 0.7f } } },
        { "one after the other", { { 3, HostParameters::drive, 0.9f }, { 9, HostParameters::detail, 0.2f } } },
    };
    constexpr int block = 64, blocks = 16;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto hosted = preparedProcessor (44100.0, block);
        auto selected = preparedProcessor (44100.0, block);
        for (auto* p : { hosted.get(), selected.get() })
        {
            installComputedLikeModel (p->engine, 11);
            p->parameters.synchronise();
        }

        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;
        bool differsAfterChange = false;
        for (int k = 0; k < blocks; ++k)
        {
            for (const Change& change : c.changes)
            {
                if (change.block != k)
                    continue;
                param (*hosted, change.control).setValue (change.value);
                auto& e = selected->engine;
                if (change.control == HostParameters::drive)
                    selectModel (e, driveAtPosition (change.value), e.installedHighPassHz());
                else
                    selectModel (e, e.installedDrive(), highPassAtPosition (change.value));
            }
            for (auto* buffer : { &a, &b })
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < block; ++s)
                        buffer->setSample (ch, s, 0.3f * std::sin (0.07f * (float) (k * block + s)));
            hosted->processBlock (a, midi);
            selected->processBlock (b, midi);
            for (int s = 0; s < block; ++s)
                ASSERT_EQ (a.getSample (0, s), b.getSample (0, s)) << "block " << k << ", sample " << s;
        }
        // The comparison means something only if the change is heard.
        auto still = preparedProcessor (44100.0, block);
        installComputedLikeModel (still->engine, 11);
        juce::AudioBuffer<float> s (2, block);
        for (int k = 0; k < blocks; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    s.setSample (ch, i, 0.3f * std::sin (0.07f * (float) (k * block + i)));
            still->processBlock (s, midi);
        }
        for (int i = 0; i < block; ++i)
            differsAfterChange = differsAfterChange || ! juce::exactlyEqual (s.getSample (0, i), a.getSample (0, i));
        EXPECT_TRUE (differsAfterChange);

        // The control side follows at the tick.
        hosted->parameters.synchronise();
        EXPECT_EQ (hosted->engine.installedDrive(), selected->engine.installedDrive());
        EXPECT_EQ (hosted->engine.installedHighPassHz(), selected->engine.installedHighPassHz());
    }
}

// A state saved right after a host set a value holds that value, whatever the tick did, and a
// restored state's values reach the parameters at once, over what the host set before it.
TEST (HostParameters, StatesHoldAndShowTheHostsValues)
{
    auto a = preparedProcessor (44100.0, 64);
    installComputedLikeModel (a->engine, 12);
    a->parameters.synchronise();
    param (*a, HostParameters::outputVolume).setValueNotifyingHost (0.4f);
    param (*a, HostParameters::drive).setValueNotifyingHost (0.65f);
    juce::MemoryBlock state;
    a->getStateInformation (state);

    auto b = preparedProcessor (44100.0, 64);
    param (*b, HostParameters::outputVolume).setValueNotifyingHost (0.9f);
    runCallbacks (*b, 1);
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (param (*b, HostParameters::outputVolume).getValue(), 0.4f);
    EXPECT_NEAR (param (*b, HostParameters::drive).getValue(), 0.65f, 1.0e-5f);
    EXPECT_FLOAT_EQ (b->engine.outputGainNormalised(), 0.4f);
    EXPECT_EQ (b->engine.installedDrive(), driveAtPosition (0.65f));
    runCallbacks (*b, 2);
    b->parameters.synchronise();
    EXPECT_FLOAT_EQ (b->engine.outputGainNormalised(), 0.4f) << "the host's older value does not come back";
    EXPECT_EQ (b->engine.installedDrive(), driveAtPosition (0.65f));
}

// What changes the engine elsewhere shows in the parameters, and nothing echoes back into the engine.
TEST (HostParameters, EngineChangesReachTheParametersWithoutEcho)
{
    auto p = preparedProcessor (44100.0, 64);
    auto& e = p->engine;
    installComputedLikeModel (e, 6, 2); // the Lead preset, as after a computation
    e.setOutputGain (1.3f);
    e.setFineMatch (true); // as a restored state sets it
    const float drive = e.installedDrive();
    const float highPass = e.installedHighPassHz();

    p->parameters.synchronise();
    EXPECT_EQ (param (*p, HostParameters::drive).getValue(), positionOfDrive (drive));
    EXPECT_EQ (param (*p, HostParameters::detail).getValue(), positionOfHighPass (highPass));
    EXPECT_EQ (param (*p, HostParameters::outputVolume).getValue(), e.outputGainNormalised());
    EXPECT_EQ (param (*p, HostParameters::fineMatch).getValue(), 1.0f);

    for (int i = 0; i < 3; ++i)
    {
        runCallbacks (*p, 2);
        p->parameters.synchronise();
    }
    EXPECT_EQ (e.installedDrive(), drive);
    EXPECT_EQ (e.installedHighPassHz(), highPass);
    EXPECT_EQ (e.getOutputGain(), 1.3f);
}

// Before a model exists the host may move drive freely; the engine ignores it and does not fight back.
TEST (HostParameters, DriveBeforeAModelIsKeptAsTheHostSetIt)
{
    auto p = preparedProcessor (44100.0, 64);
    param (*p, HostParameters::drive).setValueNotifyingHost (0.3f);
    p->parameters.synchronise();
    p->parameters.synchronise();
    EXPECT_EQ (param (*p, HostParameters::drive).getValue(), 0.3f);
    EXPECT_EQ (p->engine.installedDrive(), 1.0f);
}

TEST (HostParameters, EditorChangesMoveEngineAndParameterTogether)
{
    auto p = preparedProcessor (44100.0, 64);
    auto& e = p->engine;
    installComputedLikeModel (e, 8);
    p->parameters.setFromEditor (HostParameters::detail, 0.8f);
    EXPECT_EQ (e.installedHighPassHz(), highPassAtPosition (0.8f));
    EXPECT_EQ (param (*p, HostParameters::detail).getValue(), 0.8f);
    p->parameters.setFromEditor (HostParameters::modelOn, 0.0f);
    EXPECT_FALSE (e.isModelEnabled());
    EXPECT_EQ (param (*p, HostParameters::modelOn).getValue(), 0.0f);
}

// Automation of every parameter between callbacks, as a host delivers it: the callbacks allocate
// nothing and take no lock, the host's calls included for allocations.
TEST (RealtimeAllocation, ParameterChangesDuringProcessBlock)
{
    if (! allocationcounter::available())
        GTEST_SKIP() << "sanitizer builds use their own allocator";

    auto p = preparedProcessor (48000.0, 480);
    installComputedLikeModel (p->engine, 9);
    p->engine.setLoudnessMakeUp (2.0f); // the switching option glides the model path's gain
    p->parameters.synchronise();
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    long allocations = 0, locks = 0;
    for (int i = 0; i < 200; ++i)
    {
        for (int s = 0; s < 480; ++s)
            buffer.setSample (0, s, 0.1f * std::sin (0.02f * (float) (s + i)));
        const float x = (float) (i % 17) / 16.0f;
        allocationcounter::arm();
        for (int c = 0; c < HostParameters::controlCount; ++c)
            p->parameters.parameter ((HostParameters::Control) c)
                .setValueNotifyingHost (c == HostParameters::modelOn ? (float) (i % 2) : x);
        allocations += allocationcounter::disarm();

        allocationcounter::arm();
        p->processBlock (buffer, midi);
        allocations += allocationcounter::disarm();
        locks += allocationcounter::locks();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);

    // The counter does see a lock where there is one.
    allocationcounter::arm();
    p->engine.installedDrive();
    allocationcounter::disarm();
    EXPECT_GE (allocationcounter::locks(), 1);
}

// Automation while audio runs: the audio thread sets values as a host's wrapper does and runs the
// callbacks; the message thread re-selects. Under ThreadSanitizer this shows the hand-over is clean;
// at the end the engine holds the last values set.
TEST (ThreadedHostParameters, AutomationWhileAudioRuns)
{
    auto p = preparedProcessor (44100.0, 64);
    installComputedLikeModel (p->engine, 10);
    p->parameters.synchronise();
    std::atomic<bool> done { false };

    std::thread audio (
        [&]
        {
        for (int i = 0; i < 3000; ++i)
        {
            const float x = (float) (i % 101) / 100.0f;
            param (*p, HostParameters::drive).setValueNotifyingHost (x);
            param (*p, HostParameters::detail).setValueNotifyingHost (1.0f - x);
            param (*p, HostParameters::outputVolume).setValueNotifyingHost (x);
            param (*p, HostParameters::modelOn).setValueNotifyingHost ((float) (i % 2));
            runCallbacks (*p, 1);
        }
        param (*p, HostParameters::drive).setValueNotifyingHost (0.42f);
        param (*p, HostParameters::detail).setValueNotifyingHost (0.24f);
        param (*p, HostParameters::outputVolume).setValueNotifyingHost (0.6f);
        param (*p, HostParameters::modelOn).setValueNotifyingHost (1.0f);
        runCallbacks (*p, 1);
        done = true;
    });

    while (! done.load())
    {
        p->parameters.synchronise();
        std::this_thread::yield();
    }
    audio.join();
    p->parameters.synchronise();

    auto& e = p->engine;
    EXPECT_EQ (e.installedDrive(), driveAtPosition (0.42f));
    EXPECT_EQ (e.installedHighPassHz(), highPassAtPosition (0.24f));
    EXPECT_FLOAT_EQ (e.outputGainNormalised(), 0.6f);
    EXPECT_TRUE (e.isModelEnabled());
}

} // namespace timbrix
