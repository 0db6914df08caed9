#include "ProcessorTestSupport.h"
#include "support/Models.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
// What the host has switched: the model, the model switch off, or the host's own bypass.
enum class Mode
{
    modelOn,
    modelOff,
    hostBypass
};

const char* modeName (Mode m)
{
    return m == Mode::modelOn ? "model on" : m == Mode::modelOff ? "model off" : "bypassed";
}

// One callback as the host makes it in that mode.
void processAs (ZentropAudioProcessor& p, Mode mode, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.parameters.parameter (HostParameters::modelOn).setValue (mode == Mode::modelOff ? 0.0f : 1.0f);
    if (mode == Mode::hostBypass)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
}

// How far an input's energy moves through the processor, in device samples: the difference of the
// energy centroids of output and input. The input is a 2 kHz tone burst with a Gaussian envelope
// (1 ms), well inside the model's pass band, so its centroid is not tied to the sample grid the way
// an impulse's peak is after rate conversion.
double burstDelay (ZentropAudioProcessor& p, Mode mode, double rate, int block, double centre)
{
    const int n = (int) (centre + 0.05 * rate);
    const double sigma = 0.001 * rate;
    std::vector<float> input ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i - centre;
        input[(size_t) i] =
            (float) (0.25 * std::exp (-0.5 * t * t / (sigma * sigma)) * std::sin (2.0 * M_PI * 2000.0 * t / rate));
    }

    std::vector<float> output;
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min (block, n - start);
        juce::AudioBuffer<float> buffer (2, len);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, len);
        processAs (p, mode, buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
    }

    const auto centroid = [] (const std::vector<float>& x)
    {
        double moment = 0.0, energy = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            moment += (double) i * x[i] * x[i];
            energy += (double) x[i] * x[i];
        }
        return moment / energy;
    };
    return centroid (output) - centroid (input);
}

// A model whose filters pass everything: what is left of the model's path is its delay (and the
// waveshaper, which at this level bends the burst without moving it).
void installAllPassModel (ZentropAudioProcessor& p)
{
    testsupport::changeInstalledModel (p.engine,
                                       [] (ToneModelEngine::InstalledModel& m)
                                       {
        m.preHighPass = BiquadSection();
        m.preLowPass = BiquadSection();
        m.modelReady = true; // the model's path plays only once there is a model
    });
    p.engine.usePostHighPass (BiquadSection());
}
} // namespace

// The latency hosts compensate is the model's path, and the dry path (model off, or the host's
// bypass) comes out at the same delay, whatever the block size or where the signal falls in a
// block: 80 samples at the engine's own rate, the nearest device sample elsewhere.
TEST (ReportedLatency, MatchesTheMeasuredDelayInEveryMode)
{
    struct Case
    {
        double rate;
        int block;
        double centre;
        int expected;
    };
    const Case cases[] = {
        { 44100.0, 64, 3205.0, 80 },    { 44100.0, 1, 1000.0, 80 },    { 44100.0, 4096, 5000.3, 80 },
        { 48000.0, 480, 2407.0, 87 },   { 48000.0, 1, 1203.5, 87 },    { 48000.0, 333, 4001.0, 87 },
        { 96000.0, 4096, 9000.0, 172 }, { 96000.0, 128, 3333.7, 172 }, { 96000.0, 7, 2000.0, 172 },
    };
    for (const auto& c : cases)
    {
        for (const Mode mode : { Mode::modelOn, Mode::modelOff, Mode::hostBypass })
        {
            SCOPED_TRACE (testing::Message()
                          << c.rate << " Hz, blocks of " << c.block << ", burst at " << c.centre << ", " << modeName (mode));
            auto p = preparedProcessor (c.rate, c.block);
            installAllPassModel (*p);
            EXPECT_EQ (p->getLatencySamples(), c.expected);
            const double delay = burstDelay (*p, mode, c.rate, c.block, c.centre);
            EXPECT_LT (std::abs (delay - c.expected), 0.5) << "measured " << delay;
        }
    }
}

// A device restart at another rate reports that rate's figure; a rate the processor leaves
// unprocessed reports none.
TEST (ReportedLatency, FollowsTheDeviceRate)
{
    auto p = preparedProcessor (96000.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 172);
    prepare (*p, 44100.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 80);
    prepare (*p, 4000.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 0);
}

namespace
{
// Where an impulse at `at` peaks in the output, in device samples after it.
long impulsePeakDelay (ZentropAudioProcessor& p, Mode mode, double rate, int block, int at)
{
    const int n = at + (int) (0.01 * rate);
    std::vector<float> output;
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min (block, n - start);
        juce::AudioBuffer<float> buffer (2, len);
        buffer.clear();
        if (at >= start && at < start + len)
            buffer.setSample (0, at - start, 0.5f);
        processAs (p, mode, buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
    }
    const auto peak =
        std::max_element (output.begin(), output.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    return (long) (peak - output.begin()) - at;
}
} // namespace

// An impulse peaks at the same sample in every mode, at the reported latency (or the sample next
// to it, where the resampling puts it). At the engine's own rate nothing is resampled, so the dry
// path is the input moved by exactly that many samples.
TEST (ReportedLatency, ImpulsePeaksAtTheReportedLatencyInEveryMode)
{
    struct Case
    {
        double rate;
        int block;
        int at;
    };
    const Case cases[] = { { 44100.0, 64, 1000 }, { 44100.0, 1, 517 },    { 44100.0, 4096, 5003 }, { 48000.0, 480, 2000 },
                           { 48000.0, 7, 1203 },  { 96000.0, 128, 3000 }, { 96000.0, 4096, 9001 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block << ", impulse at " << c.at);
        auto p = preparedProcessor (c.rate, c.block);
        installAllPassModel (*p);
        const long modelled = impulsePeakDelay (*p, Mode::modelOn, c.rate, c.block, c.at);
        // Resampled twice, an impulse peaks at the sample nearest to where it falls between them.
        EXPECT_LE (std::abs (modelled - p->getLatencySamples()), juce::exactlyEqual (c.rate, 44100.0) ? 0 : 1) << modelled;
        for (const Mode mode : { Mode::modelOff, Mode::hostBypass })
        {
            auto q = preparedProcessor (c.rate, c.block);
            EXPECT_EQ (impulsePeakDelay (*q, mode, c.rate, c.block, c.at), modelled) << modeName (mode);
        }
    }

    for (const Mode mode : { Mode::modelOff, Mode::hostBypass })
    {
        SCOPED_TRACE (modeName (mode));
        auto p = preparedProcessor (44100.0, 100);
        const auto input = noise (100 * 50, 5, 0.5f);
        for (size_t start = 0; start < input.size(); start += 100)
        {
            juce::AudioBuffer<float> buffer (2, 100);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, 100);
            processAs (*p, mode, buffer);
            for (int i = 0; i < 100; ++i)
            {
                const long n = (long) start + i - 80;
                ASSERT_EQ (buffer.getSample (0, i), n < 0 ? 0.0f : input[(size_t) n]) << start + (size_t) i;
                ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
            }
        }
    }
}

namespace
{
// What a switch changes to: a mode, or the track preview started or stopped.
enum class Switch
{
    toModelOn,
    toModelOff,
    toBypass,
    previewStart,
    previewStop
};

// A sine in, with the setting changed once in the middle; the largest sample-to-sample step of
// the output around the change and in the steady stretches on either side of it.
struct Steps
{
    double atSwitch = 0.0, steady = 0.0;
};

Steps stepsAcrossSwitch (double rate, int block, Mode from, Switch change, bool allPassModel)
{
    auto p = preparedProcessor (rate, block);
    if (allPassModel)
        installAllPassModel (*p);

    // A 330 Hz track at the engine's rate, the same level as the input.
    constexpr int32_t trackLength = ENGINE_RATE;
    float* track = p->engine.beginTrackImport();
    for (int32_t i = 0; i < trackLength; ++i)
        track[i] = (float) (0.5 * std::sin (2.0 * M_PI * 330.0 * i / ENGINE_RATE));
    p->engine.endTrackImport (trackLength);
    p->engine.setLoopPlayback (true);
    p->engine.setTrackGain (1.0f);
    if (change == Switch::previewStop)
        p->engine.startTrackPlayback();

    const int n = (int) (0.4 * rate);
    const int switchAt = (n / 2 / block) * block;
    Mode mode = from;
    std::vector<float> output;
    for (int start = 0; start < n; start += block)
    {
        if (start == switchAt)
        {
            if (change == Switch::toModelOn)
                mode = Mode::modelOn;
            else if (change == Switch::toModelOff)
                mode = Mode::modelOff;
            else if (change == Switch::toBypass)
                mode = Mode::hostBypass;
            else if (change == Switch::previewStart)
                p->engine.startTrackPlayback();
            else
                p->engine.stopTrackPlayback();
        }
        const int len = std::min (block, n - start);
        juce::AudioBuffer<float> buffer (2, len);
        for (int i = 0; i < len; ++i)
            buffer.setSample (0, i, (float) (0.5 * std::sin (2.0 * M_PI * 220.0 * (start + i) / rate)));
        buffer.copyFrom (1, 0, buffer, 0, 0, len);
        processAs (*p, mode, buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
    }

    const auto largestStep = [&] (int first, int last)
    {
        double largest = 0.0;
        for (int i = std::max (first, 1); i < last; ++i)
            largest = std::max (largest, (double) std::abs (output[(size_t) i] - output[(size_t) i - 1]));
        return largest;
    };
    // The change reaches the output after the latency, and then glides over 5 ms.
    const int glideEnd = switchAt + p->getLatencySamples() + (int) (2 * PATH_FADE_SAMPLES * rate / ENGINE_RATE);
    const int settled = (int) (0.05 * rate);
    return { largestStep (switchAt, glideEnd), std::max (largestStep (settled, switchAt), largestStep (glideEnd, n)) };
}
} // namespace

// Every switch between the paths glides: on a sine, no step at the switch is larger than the
// largest step of the output's own sines before and after it. The default model differs from
// the input in level and phase at 220 Hz; the pass-through model hardly does.
TEST (OutputPathSwitch, GlidesWithoutAStepLargerThanTheSine)
{
    struct Case
    {
        double rate;
        int block;
        Mode from;
        Switch change;
        bool allPassModel;
    };
    const Case cases[] = {
        { 44100.0, 64, Mode::modelOn, Switch::toModelOff, false },   { 44100.0, 64, Mode::modelOff, Switch::toModelOn, false },
        { 48000.0, 480, Mode::modelOn, Switch::toBypass, false },    { 48000.0, 333, Mode::hostBypass, Switch::toModelOn, false },
        { 96000.0, 128, Mode::modelOn, Switch::toModelOff, true },   { 96000.0, 4096, Mode::hostBypass, Switch::toModelOn, true },
        { 44100.0, 1, Mode::modelOff, Switch::toBypass, false },     { 48000.0, 256, Mode::modelOn, Switch::previewStart, false },
        { 44100.0, 512, Mode::modelOn, Switch::previewStop, false }, { 96000.0, 64, Mode::modelOff, Switch::previewStart, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block << ", from " << modeName (c.from)
                                         << ", switch " << (int) c.change << (c.allPassModel ? ", pass-through model" : ""));
        const Steps steps = stepsAcrossSwitch (c.rate, c.block, c.from, c.change, c.allPassModel);
        EXPECT_GT (steps.steady, 0.0);
        EXPECT_LE (steps.atSwitch, steps.steady);
    }
}

} // namespace timbrix
