#include "EngineTestSupport.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace
{
struct RateAndBlock { double rate; int block; };

const RateAndBlock deviceConfigs[] = {
    { 44100.0, 64 }, { 48000.0, 480 }, { 48000.0, 512 }, { 96000.0, 2048 }, { 192000.0, 8192 },
    { 44100.0, 1 }, { 44100.0, 7 }, { 48000.0, 7 }, { 48000.0, 333 }, { 88200.0, 333 }, { 22050.0, 1 },
    { 8000.0, 128 }, { 384000.0, 4096 }, { 32000.0, 1000 },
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
    EXPECT_TRUE (p->getProgramName (0).isEmpty());
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    juce::MemoryBlock state;
    p->getStateInformation (state);
    EXPECT_EQ (state.getSize(), 0u);
    const char junk[] = "anything at all";
    p->setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (p->engine.drive, 1.0f);
    EXPECT_EQ (p->engine.outputGain, 1.0f);
}

TEST (ZentropAudioProcessor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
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

TEST (ZentropAudioProcessor, PrepareQueuesSixteenSamplesInEachRing)
{
    auto p = preparedProcessor (48000.0, 512);
    EXPECT_EQ (p->inputFifoWrite, 0u);
    EXPECT_EQ (p->inputFifoRead, 16368u);
    EXPECT_EQ (p->outputFifoWrite, 0u);
    EXPECT_EQ (p->outputFifoRead, 16368u);
    EXPECT_EQ (p->samplesPushed, 0u);
    EXPECT_EQ (p->samplesProcessed, 0u);
}

// Every device configuration: the engine runs exactly the whole blocks that are waiting, the rest
// (< 16) waits for the next callback, and the output is finite and carries the signal.
TEST (ZentropAudioProcessor, RunsEveryWaitingEngineBlockAtAnyRateAndBlockSize)
{
    for (const auto& c : deviceConfigs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        auto p = preparedProcessor (c.rate, c.block);
        p->engine.setModelEnabled (0);

        juce::MidiBuffer midi;
        double phase = 0.0;
        uint64_t pushed = 0;
        double energy = 0.0;
        const int callbacks = std::max (4, (int) (0.5 * c.rate / c.block));

        for (int cb = 0; cb < callbacks; ++cb)
        {
            auto buffer = sineBlock (2, c.block, c.rate, phase);
            p->processBlock (buffer, midi);

            const int m = engineSamplesFor (c.rate, c.block);
            pushed += (uint64_t) std::max (m, 1);
            ASSERT_EQ (p->samplesPushed, (uint32_t) pushed);
            ASSERT_EQ (p->samplesProcessed, (uint32_t) (pushed & ~(uint64_t) 15));
            ASSERT_EQ (p->engine.audioBlockEpoch / 2, p->samplesProcessed / 16) << "engine blocks run";

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    const float y = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (y));
                    ASSERT_EQ (y, buffer.getSample (0, i)) << "every output carries the mono result";
                    if (ch == 0)
                        energy += (double) y * y;
                }
        }
        EXPECT_GT (energy, 0.0);
    }
}

TEST (ZentropAudioProcessor, ConversionCountsOfTheCommonDevices)
{
    struct Case { double rate; int block; int m; uint32_t leftover; };
    const Case cases[] = { { 44100.0, 64, 64, 0 }, { 48000.0, 480, 441, 9 }, { 48000.0, 512, 470, 6 }, { 96000.0, 2048, 940, 12 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (engineSamplesFor (c.rate, c.block), c.m);
        auto p = preparedProcessor (c.rate, c.block);
        juce::AudioBuffer<float> buffer (2, c.block);
        buffer.clear();
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
        EXPECT_EQ (p->samplesPushed, (uint32_t) c.m);
        EXPECT_EQ (p->samplesPushed - p->samplesProcessed, c.leftover);
    }
}

// At 44.1 kHz nothing is resampled: the first engine block gets the 16 queued zeros, and the dry
// path returns the input delayed by the two rings (16 + 16) and the two interpolators' histories
// (2 + 2), sample for sample.
TEST (ZentropAudioProcessor, ExactDryDelayAt44100)
{
    constexpr int delay = 36;
    auto p = preparedProcessor (44100.0, 64);
    p->engine.setModelEnabled (0);
    p->engine.captureActive = 1;

    const auto input = noise (64 * 100, 31, 0.7f);
    std::vector<float> output;
    juce::MidiBuffer midi;
    for (size_t b = 0; b < input.size(); b += 64)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + b, 64);
        p->processBlock (buffer, midi);
        EXPECT_EQ (p->samplesProcessed - p->samplesPushed, 0u);
        output.insert (output.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 64);
    }

    EXPECT_EQ (p->engine.audioBlockEpoch / 2, 400u) << "four engine blocks per callback";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (p->engine.captureBuffer[(size_t) i], 0.0f) << "queued zero " << i;
    EXPECT_EQ (p->engine.captureBuffer[18], input[0]) << "then the input behind the interpolator's history";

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

TEST (ZentropAudioProcessor, MonoInputIsNotSummed)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (mono));
    p->setRateAndBufferSizeDetails (44100.0, 64);
    p->prepareToPlay (44100.0, 64);
    p->engine.setModelEnabled (0);

    const auto x = noise (64 * 20, 19, 0.5f);
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (size_t b = 0; b < x.size(); b += 64)
    {
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.copyFrom (0, 0, x.data() + b, 64);
        p->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
    }
    for (size_t n = 36; n < out.size(); ++n)
        ASSERT_EQ (out[n], x[n - 36]);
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
    EXPECT_EQ (p->samplesPushed, 0u);

    auto q = preparedProcessor (44100.0, 64);
    juce::AudioBuffer<float> empty (2, 0);
    q->processBlock (empty, midi);
    EXPECT_EQ (q->samplesPushed, 0u);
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
    EXPECT_FLOAT_EQ (p->outputPeak, p->inputPeak.load()) << "the dry path mirrors the input";

    for (int i = 0; i < 100; ++i)
    {
        buffer.clear();
        p->processBlock (buffer, midi);
    }
    EXPECT_LT (p->inputPeak, 0.8f * 0.9999f);
    EXPECT_GT (p->inputPeak, 0.0f);
}

// Block sizes too large for the rings in one pass are processed in pieces; a sine still comes out
// as the same sine. (Each piece rounds its own engine sample count, so the timing wanders by a
// fraction of a sample: a dropped or repeated piece would give an error near 1, not 1e-2.)
TEST (ZentropAudioProcessor, HugeDeviceBlocksAreSplit)
{
    struct Case { double rate; int block; };
    const Case cases[] = { { 8000.0, 8192 }, { 11025.0, 16384 }, { 44100.0, 32768 }, { 22050.0, 10000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block);
        ASSERT_GT (engineSamplesFor (c.rate, c.block), ZentropAudioProcessor::maxEngineSamplesPerPass);
        auto p = preparedProcessor (c.rate, c.block);
        p->engine.setModelEnabled (0);
        juce::MidiBuffer midi;
        double phase = 0.0;
        for (int cb = 0; cb < 3; ++cb)
        {
            auto buffer = sineBlock (2, c.block, c.rate, phase);
            const auto in = buffer;
            p->processBlock (buffer, midi);
            if (cb < 2)
                continue;
            // Compare with the input's sine shifted by the path's delay in device samples.
            const int shift = (int) std::lround (36.0 * c.rate / 44100.0);
            double err = 0.0, ref = 0.0;
            for (int i = shift + 8; i < c.block; ++i)
            {
                const float expected = in.getSample (0, i - shift);
                err += std::pow (buffer.getSample (0, i) - expected, 2.0);
                ref += std::pow (expected, 2.0);
            }
            EXPECT_LT (err / ref, 1e-2);
        }
        EXPECT_LE (p->samplesPushed - p->samplesProcessed, 15u);
    }
}
