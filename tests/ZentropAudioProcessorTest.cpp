#include "EngineTestSupport.h"
#include "ProcessorTestSupport.h"
#include "support/Models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
struct RateAndBlock
{
    double rate;
    int block;
};

juce::AudioBuffer<float> sineBlock (int channels, int n, double rate, double& phase, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = amplitude * (float) std::sin (phase);
        phase += 2.0 * M_PI * 220.0 / rate;
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, ch == 0 ? v : 0.0f);
    }
    return buffer;
}

// A sine's frequency from its rising zero crossings (interpolated between samples), with the period
// fitted by least squares over the whole stretch.
double measuredFrequency (const float* x, size_t n, double rate)
{
    std::vector<double> crossings;
    for (size_t i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]));
    if (crossings.size() < 2)
        return 0.0;
    const double count = (double) crossings.size();
    const double meanK = (count - 1.0) / 2.0;
    double meanT = 0.0;
    for (const double t : crossings)
        meanT += t / count;
    double covariance = 0.0, variance = 0.0;
    for (size_t k = 0; k < crossings.size(); ++k)
    {
        covariance += ((double) k - meanK) * (crossings[k] - meanT);
        variance += ((double) k - meanK) * ((double) k - meanK);
    }
    return rate / (covariance / variance);
}

double rms (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) n);
}

// Runs a mono stream through the processor on input channel 0 (channel 1 silent), in device blocks
// of the given sizes taken in turn, and returns output channel 0.
std::vector<float> runStream (ZentropAudioProcessor& p, const std::vector<float>& input, const std::vector<int>& blocks)
{
    std::vector<float> output;
    output.reserve (input.size());
    juce::MidiBuffer midi;
    size_t turn = 0;
    for (size_t position = 0; position < input.size();)
    {
        const int n = (int) std::min ((size_t) blocks[turn++ % blocks.size()], input.size() - position);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + position, n);
        p.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        position += (size_t) n;
    }
    return output;
}

// The device settings guitarists use, and some odd ones.
const RateAndBlock pitchConfigs[] = {
    { 48000.0, 16 }, { 48000.0, 64 }, { 48000.0, 128 }, { 96000.0, 32 }, { 192000.0, 16 }, { 22050.0, 7 }, { 44100.0, 333 },
};
} // namespace

TEST (ZentropAudioProcessor, IdentityAndState)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    EXPECT_EQ (p->getName(), "Corvane Timbrix");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "Default");
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    // A fresh instance's state holds no grid; another plug-in's blob changes nothing.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
    EXPECT_LT (state.getSize(), 4096u);
    const char junk[] = "anything at all";
    p->setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (p->engine.installedDrive(), 1.0f);
    EXPECT_EQ (p->engine.getOutputGain(), 1.0f);
    juce::MemoryBlock again;
    p->getStateInformation (again);
    EXPECT_TRUE (again == state);
}

TEST (ZentropAudioProcessor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
    };
    auto p = std::make_unique<ZentropAudioProcessor>();
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// A 1 kHz tone played in keeps its pitch in the engine (the capture holds 1 kHz at 44.1 kHz) and
// comes out at 1 kHz and at its level with the model off.
TEST (ZentropAudioProcessor, ToneKeepsItsPitchThroughTheEngine)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->engine.setModelEnabled (0);
    for (const auto& c : pitchConfigs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        prepare (*p, c.rate, c.block);
        p->engine.startCapture();

        const auto in = sine ((size_t) (2.0 * c.rate), 1000.0, c.rate, 0.5f);
        const auto out = runStream (*p, in, { c.block });

        const size_t settle = (size_t) (0.1 * c.rate);
        EXPECT_NEAR (measuredFrequency (out.data() + settle, out.size() - settle, c.rate), 1000.0, 0.1);
        EXPECT_NEAR (rms (out.data() + settle, out.size() - settle), 0.5 / std::sqrt (2.0), 0.005);

        const auto captured = (size_t) p->engine.capturedSampleCount();
        EXPECT_NEAR (measuredFrequency (p->engine.capturedSamples() + 4410, captured - 4410, 44100.0), 1000.0, 0.1);
    }
}

// The track preview of a 1 kHz track sounds at 1 kHz whatever the device runs at.
TEST (ZentropAudioProcessor, TrackPreviewPlaysAtTheTracksPitch)
{
    const auto track = sine (220500, 1000.0, 44100.0, 0.5f); // 5 s, a whole number of periods
    auto p = std::make_unique<ZentropAudioProcessor>();
    auto& e = p->engine;
    std::copy (track.begin(), track.end(), e.beginTrackImport());
    e.endTrackImport ((int32_t) track.size());
    e.setLoopPlayback (true);
    e.startTrackPlayback();
    for (const auto& c : pitchConfigs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        prepare (*p, c.rate, c.block);

        const auto out = runStream (*p, std::vector<float> ((size_t) (2.0 * c.rate), 0.0f), { c.block });
        const size_t settle = (size_t) (0.1 * c.rate);
        EXPECT_NEAR (measuredFrequency (out.data() + settle, out.size() - settle, c.rate), 1000.0, 0.1);
    }
}

// At 44.1 kHz nothing is resampled: the first engine block gets the 16 queued zeros, and the dry
// path returns the input delayed by the two rings (16 + 16), the two interpolators' histories
// (2 + 2) and the engine's 44 (the model path's), sample for sample.
TEST (ZentropAudioProcessor, ExactDryDelayAt44100)
{
    constexpr int delay = 80;
    auto p = preparedProcessor (44100.0, 64);
    p->engine.setModelEnabled (0);
    p->engine.startCapture();

    const auto input = noise (64 * 100, 31, 0.7f);
    std::vector<float> output;
    juce::MidiBuffer midi;
    for (size_t b = 0; b < input.size(); b += 64)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + b, 64);
        p->processBlock (buffer, midi);
        EXPECT_EQ (p->bridge.engineSamplesWaiting(), 0u);
        output.insert (output.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 64);
    }

    EXPECT_EQ (p->engine.engineBlocksProcessed(), 400u) << "four engine blocks per callback";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (p->engine.capturedSamples()[(size_t) i], 0.0f) << "queued zero " << i;
    EXPECT_EQ (p->engine.capturedSamples()[18], input[0]) << "then the input behind the interpolator's history";

    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_EQ (output[n], n < (size_t) delay ? 0.0f : input[n - delay]) << n;
}

TEST (ZentropAudioProcessor, OppositeStereoInputsCancel)
{
    auto p = preparedProcessor (48000.0, 256);
    const auto x = noise (256 * 50, 17, 0.9f);
    juce::MidiBuffer midi;
    for (size_t b = 0; b < x.size(); b += 256)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int i = 0; i < 256; ++i)
        {
            buffer.setSample (0, i, x[b + (size_t) i]);
            buffer.setSample (1, i, -x[b + (size_t) i]);
        }
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
    }
    EXPECT_EQ (p->inputPeak, 0.0f);
}

// One source on both inputs (a device with a single active input, a host's mono track) enters
// once; different inputs still sum, also right after a device start or a silence: a copy from the
// first sample, two unrelated sources once the mix's young measurement (5 ms) has told them apart.
// At 44.1 kHz the dry path is a plain 80-sample delay, so the mono sum shows sample for sample.
TEST (ZentropAudioProcessor, OneSourceEntersOnceAndDifferentInputsSum)
{
    const auto x = noise (64 * 60, 41, 0.4f);
    const auto y = noise (64 * 60, 43, 0.3f);
    const auto later = [] (float v, size_t i) { return i < 640 ? 0.0f : v; }; // silent for ten blocks
    constexpr size_t young = 221;                                             // 5 ms
    using Signal = std::function<float (size_t)>;
    struct Case
    {
        const char* name;
        Signal first, second, expected;
        size_t from; // the input sample from which the sum is exact
    };
    const Case cases[] = {
        { "copied onto both", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; },
          0 },
        { "first only", [&] (size_t i) { return x[i]; }, [] (size_t) { return 0.0f; }, [&] (size_t i) { return x[i]; }, 0 },
        { "second only", [] (size_t) { return 0.0f; }, [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; }, 0 },
        { "two sources", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return y[i]; }, [&] (size_t i) { return x[i] + y[i]; },
          young },
        { "opposite", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return -x[i]; }, [] (size_t) { return 0.0f; }, 0 },
        { "copied, after silence", [&] (size_t i) { return later (x[i], i); }, [&] (size_t i) { return later (x[i], i); },
          [&] (size_t i) { return later (x[i], i); }, 0 },
        { "two sources, after silence", [&] (size_t i) { return later (x[i], i); }, [&] (size_t i) { return later (y[i], i); },
          [&] (size_t i) { return later (x[i] + y[i], i); }, 640 + young },
        { "opposite, after silence", [&] (size_t i) { return later (x[i], i); }, [&] (size_t i) { return later (-x[i], i); },
          [] (size_t) { return 0.0f; }, 0 },
    };
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->engine.setModelEnabled (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepare (*p, 44100.0, 64);
        juce::MidiBuffer midi;
        for (size_t b = 0; b < x.size(); b += 64)
        {
            juce::AudioBuffer<float> buffer (2, 64);
            for (size_t i = 0; i < 64; ++i)
            {
                buffer.setSample (0, (int) i, c.first (b + i));
                buffer.setSample (1, (int) i, c.second (b + i));
            }
            p->processBlock (buffer, midi);
            for (size_t i = 0; i < 64; ++i)
            {
                const size_t n = b + i;
                if (n < 80)
                {
                    ASSERT_EQ (buffer.getSample (1, (int) i), 0.0f) << n;
                }
                else if (n - 80 >= c.from)
                {
                    ASSERT_EQ (buffer.getSample (1, (int) i), c.expected (n - 80)) << n;
                }
            }
        }
    }
}

// A copy on both inputs that starts to differ by hiss 80 dB down is still one source: its level stays
// where it was, with no step (the input mix's table is in InputMixTest).
TEST (ZentropAudioProcessor, ACopyThatStartsToDifferKeepsItsLevel)
{
    auto p = preparedProcessor (44100.0, 64);
    p->engine.setModelEnabled (0);
    const auto tone = sine (64 * 1400, 100.0, 44100.0, 0.4f);
    const auto hiss = noise (tone.size(), 3, 1.0e-4f);
    constexpr size_t switchAt = 64 * 700;

    std::vector<float> out;
    juce::MidiBuffer midi;
    for (size_t b = 0; b < tone.size(); b += 64)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        for (size_t i = 0; i < 64; ++i)
        {
            buffer.setSample (0, (int) i, tone[b + i]);
            buffer.setSample (1, (int) i, tone[b + i] + (b + i >= switchAt ? hiss[b + i] : 0.0f));
        }
        p->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
    }

    const auto peak = [&] (size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = from; i < to; ++i)
            m = std::max (m, std::abs (out[i]));
        return m;
    };
    EXPECT_NEAR (peak (switchAt - 4410, switchAt), 0.4f, 0.001f) << "the copy entered once";
    EXPECT_NEAR (peak (out.size() - 4410, out.size()), 0.4f, 0.4f * 0.0116f) << "within 0.1 dB after it starts to differ";
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    EXPECT_LT (largestStep, 0.0065f) << "a 100 Hz tone of 0.4 moves at most 0.0057 a sample";
}

TEST (ZentropAudioProcessor, MonoInputIsNotSummed)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p->setBusesLayout (mono));
    p->setRateAndBufferSizeDetails (44100.0, 64);
    p->prepareToPlay (44100.0, 64);
    p->engine.setModelEnabled (0);

    const auto x = noise (64 * 20, 19, 0.5f);
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (size_t b = 0; b < x.size(); b += 64)
    {
        // The second channel is the output's only: whatever the host left there is not an input.
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.copyFrom (0, 0, x.data() + b, 64);
        buffer.copyFrom (1, 0, x.data() + b, 64);
        p->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    }
    for (size_t n = 80; n < out.size(); ++n)
        ASSERT_EQ (out[n], x[n - 80]);
}

TEST (ZentropAudioProcessor, NoRateOrNoSamplesPassesTheInputThrough)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->prepareToPlay (0.0, 64); // the host never set a rate
    juce::AudioBuffer<float> buffer (2, 64);
    const auto x = noise (64, 23);
    buffer.copyFrom (0, 0, x.data(), 64);
    buffer.copyFrom (1, 0, x.data(), 64);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (0, i), x[(size_t) i]);
    EXPECT_EQ (p->bridge.engineSamplesConverted(), 0u);

    auto q = preparedProcessor (44100.0, 64);
    juce::AudioBuffer<float> empty (2, 0);
    q->processBlock (empty, midi);
    EXPECT_EQ (q->bridge.engineSamplesConverted(), 0u);
}

TEST (ZentropAudioProcessor, PeaksHoldAndDecay)
{
    auto p = preparedProcessor (44100.0, 64);
    p->engine.setModelEnabled (0);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 0.8f);
    p->processBlock (buffer, midi);
    // The spike entered the engine 18 samples in; 45 samples of decay follow in this callback.
    EXPECT_FLOAT_EQ (p->inputPeak, 0.8f * std::pow (0.9999f, 45.0f));
    EXPECT_FLOAT_EQ (p->outputPeak, 0.8f * 0.9999f) << "the dry path's 44 samples later: one sample of decay";

    for (int i = 0; i < 100; ++i)
    {
        buffer.clear();
        p->processBlock (buffer, midi);
    }
    EXPECT_LT (p->inputPeak, 0.8f * 0.9999f);
    EXPECT_GT (p->inputPeak, 0.0f);
}

// A host may hand over an infinity or a NaN; the engine takes them as silence, and the input meter
// must not hold an infinite peak for good (it decays by multiplying).
TEST (ZentropAudioProcessor, NonFiniteInputLeavesTheMetersFinite)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = preparedProcessor (rate, 64);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 10, std::numeric_limits<float>::infinity());
        buffer.setSample (0, 20, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (1, 30, -std::numeric_limits<float>::infinity());
        p->processBlock (buffer, midi);
        double phase = 0.0;
        for (int i = 0; i < 20; ++i)
        {
            auto sine = sineBlock (2, 64, rate, phase);
            p->processBlock (sine, midi);
        }
        EXPECT_TRUE (std::isfinite (p->inputPeak.load()));
        EXPECT_TRUE (std::isfinite (p->outputPeak.load()));
        EXPECT_LT (p->inputPeak, 0.6f);
    }
}

// A host's pre-roll before a render varies with its timing (Ardour's by 16 samples now and then). The
// converters' phase would carry that over into every later sample; the same session must render the
// same samples whatever the silence before its sound, through the model's whole path.
TEST (ZentropAudioProcessor, TheSameSoundAfterAnyLengthOfSilenceComesOutTheSame)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    auto sound = sine (9600, 1000.0, rate, 0.3f);
    sound[2400] += 0.5f; // a click: every frequency at once

    std::vector<float> first;
    for (const size_t silence : { 24000u, 23984u, 24016u, 1000u, 30001u })
    {
        SCOPED_TRACE (testing::Message() << silence << " samples of silence");
        auto p = preparedProcessor (rate, block);
        testsupport::changeInstalledModel (p->engine, [] (ToneModelEngine::InstalledModel& m) { m.modelReady = true; });
        std::vector<float> input (silence, 0.0f);
        input.insert (input.end(), sound.begin(), sound.end());
        const auto output = runStream (*p, input, { block });
        const std::vector<float> heard (output.begin() + (long) silence, output.end());
        ASSERT_GT (rms (heard.data(), heard.size()), 0.01);
        if (first.empty())
            first = heard;
        EXPECT_TRUE (heard == first);
    }
}

} // namespace timbrix
