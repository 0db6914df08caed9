#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"
#include "ToneStateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    ASSERT_EQ (params.size(), 6);
    const char* names[] = { "Output Volume", "Model", "Drive", "Detail", "Track Volume", "Fine Match" };
    for (int i = 0; i < 6; ++i)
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
                           { HostParameters::detail, 1.0f, "1200 Hz" },       { HostParameters::fineMatch, 1.0f, "On" } };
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
}

// The host sets values as its wrappers do, on the audio thread, before the callback: the volumes and
// the switch take effect in that callback; drive and detail wait for the message thread.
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
    runCallbacks (*p, 1);
    EXPECT_FLOAT_EQ (e.outputGainNormalised(), 0.75f);
    EXPECT_FLOAT_EQ (e.trackGainNormalised(), 0.25f);
    EXPECT_FALSE (e.isModelEnabled());
    EXPECT_EQ (e.installedDrive(), driveBefore) << "no re-selection on the audio thread";

    p->parameters.synchronise();
    EXPECT_EQ (e.installedDrive(), driveAtPosition (0.9f));
    EXPECT_EQ (e.fineMatch.load(), 1);
}

// What changes the engine elsewhere shows in the parameters, and nothing echoes back into the engine.
TEST (HostParameters, EngineChangesReachTheParametersWithoutEcho)
{
    auto p = preparedProcessor (44100.0, 64);
    auto& e = p->engine;
    installComputedLikeModel (e, 6, 2); // the Lead preset, as after a computation
    e.outputGain = 1.3f;
    e.fineMatch = 1; // as a restored state sets it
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
    EXPECT_EQ (e.outputGain.load(), 1.3f);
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
