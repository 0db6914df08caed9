#include "EngineTestSupport.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace testsupport;

namespace
{
struct RateAndBlock
{
    double rate;
    int block;
};

const RateAndBlock deviceConfigs[] = {
    { 44100.0, 64 }, { 48000.0, 480 }, { 48000.0, 512 },   { 96000.0, 2048 }, { 192000.0, 8192 },
    { 44100.0, 1 },  { 44100.0, 7 },   { 48000.0, 7 },     { 48000.0, 333 },  { 88200.0, 333 },
    { 22050.0, 1 },  { 8000.0, 128 },  { 384000.0, 4096 }, { 32000.0, 1000 },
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

std::vector<float> sine (size_t n, double frequency, double rate, float amplitude)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / rate);
    return v;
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
    EXPECT_EQ (p->engine.drive, 1.0f);
    EXPECT_EQ (p->engine.outputGain, 1.0f);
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
        uint64_t deviceSamples = 0;
        double energy = 0.0;
        const int callbacks = std::max (4, (int) (0.5 * c.rate / c.block));

        for (int cb = 0; cb < callbacks; ++cb)
        {
            auto buffer = sineBlock (2, c.block, c.rate, phase);
            p->processBlock (buffer, midi);

            // Where the exact count is a whole number, the converter's rounding of its position
            // may take the next sample already.
            deviceSamples += (uint64_t) c.block;
            const uint32_t pushed = p->samplesPushed;
            ASSERT_NEAR ((double) pushed, (double) engineSamplesAfter (c.rate, deviceSamples), 1.0);
            ASSERT_EQ (p->samplesProcessed, pushed & ~(uint32_t) 15);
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

// The engine samples per callback follow the exact 44,100 / rate, alternating between the two whole
// numbers around it; what is left over waits for the next callback.
TEST (ZentropAudioProcessor, ConversionCountsOfTheCommonDevices)
{
    struct Case
    {
        double rate;
        int block;
        std::vector<int> m;
        uint32_t leftover;
    };
    const Case cases[] = {
        { 44100.0, 64, { 64, 64, 64, 64, 64 }, 0 },
        { 48000.0, 64, { 59, 59, 59, 59, 58 }, 11 }, // 58.8 a callback
        { 48000.0, 480, { 441, 441, 441, 441, 441 }, 9 },
        { 48000.0, 512, { 471, 470, 471, 470, 470 }, 7 },   // 470.4
        { 96000.0, 2048, { 941, 941, 941, 941, 940 }, 13 }, // 940.8
        { 192000.0, 16, { 4, 4, 4, 3, 4 }, 4 },             // 3.675
        { 22050.0, 7, { 14, 14, 14, 14, 14 }, 14 },
    };
    auto p = std::make_unique<ZentropAudioProcessor>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        prepare (*p, c.rate, c.block);
        juce::AudioBuffer<float> buffer (2, c.block);
        juce::MidiBuffer midi;
        for (size_t cb = 0; cb < c.m.size(); ++cb)
        {
            const uint32_t before = p->samplesPushed;
            buffer.clear();
            p->processBlock (buffer, midi);
            EXPECT_EQ (p->samplesPushed - before, (uint32_t) c.m[cb]) << "callback " << cb;
            if (cb == 0)
            {
                EXPECT_EQ (p->samplesPushed - p->samplesProcessed, c.leftover);
            }
        }
    }
}

// Ten seconds of device audio make 441,000 engine samples at every setting, so the engine's time
// (capture, track preview, filters) runs at exactly 44.1 kHz. The engine's silent path keeps this
// quick: the counts do not depend on what the engine computes.
TEST (ZentropAudioProcessor, TenSecondsOfDeviceAudioAre441000EngineSamples)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->engine.computing = 1;
    for (const auto& c : pitchConfigs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        prepare (*p, c.rate, c.block);
        const uint32_t epochBefore = p->engine.audioBlockEpoch;
        juce::MidiBuffer midi;
        const auto total = (int64_t) (10.0 * c.rate);
        for (int64_t position = 0; position < total; position += c.block)
        {
            juce::AudioBuffer<float> buffer (2, (int) std::min<int64_t> (c.block, total - position));
            buffer.clear();
            p->processBlock (buffer, midi);
        }
        EXPECT_NEAR ((double) p->samplesPushed, 441000.0, 1.0);
        EXPECT_EQ ((p->engine.audioBlockEpoch - epochBefore) / 2, p->samplesProcessed / 16);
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
        p->engine.capturedCount = 0;
        p->engine.captureActive = 1;

        const auto in = sine ((size_t) (2.0 * c.rate), 1000.0, c.rate, 0.5f);
        const auto out = runStream (*p, in, { c.block });

        const size_t settle = (size_t) (0.1 * c.rate);
        EXPECT_NEAR (measuredFrequency (out.data() + settle, out.size() - settle, c.rate), 1000.0, 0.1);
        EXPECT_NEAR (rms (out.data() + settle, out.size() - settle), 0.5 / std::sqrt (2.0), 0.005);

        const auto captured = (size_t) p->engine.capturedCount.load();
        EXPECT_NEAR (measuredFrequency (p->engine.captureBuffer.get() + 4410, captured - 4410, 44100.0), 1000.0, 0.1);
    }
}

// The track preview of a 1 kHz track sounds at 1 kHz whatever the device runs at.
TEST (ZentropAudioProcessor, TrackPreviewPlaysAtTheTracksPitch)
{
    const auto track = sine (220500, 1000.0, 44100.0, 0.5f); // 5 s, a whole number of periods
    auto p = std::make_unique<ZentropAudioProcessor>();
    auto& e = p->engine;
    std::copy (track.begin(), track.end(), e.trackSamples.get());
    e.trackLength = (int32_t) track.size();
    e.regionStart = 0;
    e.regionEnd = (int32_t) track.size();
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

// An hour of 64-sample callbacks at 48 kHz: the samples waiting in the rings and in front of the
// converter stay within their few-sample bounds all along, and the engine has run exactly an hour.
TEST (ZentropAudioProcessor, AnHourAt48kHzKeepsTheRingsBounded)
{
    auto p = preparedProcessor (48000.0, 64);
    p->engine.computing = 1; // the fill depends on the counts only: the silent path keeps this quick
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    constexpr int callbacks = 3600 * 48000 / 64;
    uint32_t largestOutputQueue = 0;
    for (int cb = 0; cb < callbacks; ++cb)
    {
        p->processBlock (buffer, midi);
        ASSERT_LE (p->samplesPushed - p->samplesProcessed, 15u) << cb;
        ASSERT_LE (p->pendingInput, 1) << cb;
        const uint32_t queued = (p->outputFifoWrite - p->outputFifoRead) & ZentropAudioProcessor::fifoMask;
        ASSERT_LE (queued, 32u) << cb;
        largestOutputQueue = std::max (largestOutputQueue, queued);
    }
    EXPECT_NEAR ((double) p->samplesPushed, 3600.0 * 44100.0, 1.0);
    EXPECT_GT (largestOutputQueue, 0u);
}

// The conversion depends on the stream only, not on how the device cuts it: the same second of
// input comes out the same, sample for sample, in blocks of 1, of 8192 or of changing sizes.
TEST (ZentropAudioProcessor, OutputDoesNotDependOnTheBlockSizes)
{
    const std::vector<int> blockings[] = { { 1 }, { 7 }, { 8192 }, { 5000, 3, 64, 1, 2049, 300 } };
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->engine.setModelEnabled (0);
    for (const double rate : { 48000.0, 22050.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const auto in = noise ((size_t) rate, 7, 0.5f);
        prepare (*p, rate, 64);
        const auto expected = runStream (*p, in, { 64 });
        for (const auto& blocks : blockings)
        {
            prepare (*p, rate, 8192);
            const auto out = runStream (*p, in, blocks);
            ASSERT_EQ (out.size(), expected.size());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], expected[i]) << "blocks of " << blocks[0] << ", sample " << i;
        }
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

// One source on both inputs (a device with a single active input, a host's mono track) enters
// once; different inputs still sum. At 44.1 kHz the dry path is a plain 80-sample delay, so the
// mono sum shows sample for sample.
TEST (ZentropAudioProcessor, OneSourceEntersOnceAndDifferentInputsSum)
{
    const auto x = noise (64 * 60, 41, 0.4f);
    const auto y = noise (64 * 60, 43, 0.3f);
    const auto later = [] (float v, size_t i) { return i < 640 ? 0.0f : v; }; // silent for ten blocks
    using Signal = std::function<float (size_t)>;
    struct Case
    {
        const char* name;
        Signal first, second, expected;
    };
    const Case cases[] = {
        { "copied onto both", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; } },
        { "first only", [&] (size_t i) { return x[i]; }, [] (size_t) { return 0.0f; }, [&] (size_t i) { return x[i]; } },
        { "second only", [] (size_t) { return 0.0f; }, [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; } },
        { "two sources", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return y[i]; },
          [&] (size_t i) { return x[i] + y[i]; } },
        { "opposite", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return -x[i]; }, [] (size_t) { return 0.0f; } },
        { "copied, after silence", [&] (size_t i) { return later (x[i], i); }, [&] (size_t i) { return later (x[i], i); },
          [&] (size_t i) { return later (x[i], i); } },
        { "opposite, after silence", [&] (size_t i) { return later (x[i], i); }, [&] (size_t i) { return later (-x[i], i); },
          [] (size_t) { return 0.0f; } },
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
                ASSERT_EQ (buffer.getSample (1, (int) i), n < 80 ? 0.0f : c.expected (n - 80)) << n;
            }
        }
    }
}

// A near-mono pair that starts to differ is summed from then on, but its level glides up over
// 10 ms instead of jumping 6 dB in one sample.
TEST (ZentropAudioProcessor, SecondInputGlidesInWhenItStartsToDiffer)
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
    EXPECT_NEAR (peak (out.size() - 4410, out.size()), 0.8f, 0.002f) << "then the two summed";
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    EXPECT_LT (largestStep, 0.02f) << "a 100 Hz tone of 0.8 moves at most 0.0114 a sample";
}

// The processor is safe at any rate it is given: outside 8 kHz to 768 kHz (and with no rate) the
// input passes through untouched; at the edges of the range it converts, with every queue within
// its bounds. The sanitizer builds run this too.
TEST (ZentropAudioProcessor, RatesOutsideTheRangePassThroughAndItsEdgesConvert)
{
    struct Case
    {
        double rate;
        bool converts;
    };
    const Case cases[] = {
        { 1.0, false },
        { 2.0, false },
        { 100.0, false },
        { 7999.5, false },
        { 8000.0, true },
        { 768000.0, true },
        { 768000.5, false },
        { 1.0e7, false },
        { 1.0e12, false },
        { -48000.0, false },
        { std::numeric_limits<double>::infinity(), false },
        { std::numeric_limits<double>::quiet_NaN(), false },
    };
    auto p = std::make_unique<ZentropAudioProcessor>();
    for (const auto& c : cases)
        for (const int block : { 1, 13, 64, 4096, 20000 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << block << " samples");
            prepare (*p, c.rate, block);
            juce::MidiBuffer midi;
            const int callbacks = c.converts ? std::max (4, (int) (0.05 * c.rate / block)) : 4;
            for (int cb = 0; cb < callbacks; ++cb)
            {
                juce::AudioBuffer<float> buffer (2, block);
                const auto a = noise ((size_t) block, (unsigned) cb + 1, 0.5f);
                const auto b = noise ((size_t) block, (unsigned) cb + 100, 0.5f);
                buffer.copyFrom (0, 0, a.data(), block);
                buffer.copyFrom (1, 0, b.data(), block);
                p->processBlock (buffer, midi);

                ASSERT_LE (p->pendingInput, ZentropAudioProcessor::maxPendingInput);
                ASSERT_LE (p->samplesPushed - p->samplesProcessed, 15u);
                ASSERT_LE ((p->outputFifoWrite - p->outputFifoRead) & ZentropAudioProcessor::fifoMask, 48u);
                for (int i = 0; i < block; ++i)
                {
                    if (c.converts)
                    {
                        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
                        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
                    }
                    else
                    {
                        ASSERT_EQ (buffer.getSample (0, i), a[(size_t) i]);
                        ASSERT_EQ (buffer.getSample (1, i), b[(size_t) i]);
                    }
                }
            }
            EXPECT_EQ (p->samplesPushed > 0, c.converts);
        }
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

// Block sizes too large for one pass are processed in pieces; a sine still comes out as the same
// sine, delayed by the two interpolators' histories (2 device and 2 engine samples) and the two
// rings (32 engine samples). A dropped or repeated piece would give an error near 1.
TEST (ZentropAudioProcessor, HugeDeviceBlocksAreSplit)
{
    struct Case
    {
        double rate;
        int block;
    };
    const Case cases[] = { { 8000.0, 8192 }, { 11025.0, 16384 }, { 44100.0, 32768 }, { 22050.0, 10000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block);
        ASSERT_GT (c.block, ZentropAudioProcessor::maxDeviceSamplesPerPass);
        auto p = preparedProcessor (c.rate, c.block);
        p->engine.setModelEnabled (0);
        juce::MidiBuffer midi;
        double phase = 0.0;
        for (int cb = 0; cb < 3; ++cb)
        {
            auto buffer = sineBlock (2, c.block, c.rate, phase);
            p->processBlock (buffer, midi);
            if (cb < 2)
                continue;
            const double delay = 2.0 + 78.0 * c.rate / 44100.0;
            double err = 0.0, ref = 0.0;
            for (int i = 0; i < c.block; ++i)
            {
                const double t = (double) (cb * c.block + i) - delay;
                const double expected = 0.5 * std::sin (2.0 * M_PI * 220.0 * t / c.rate);
                err += std::pow (buffer.getSample (0, i) - expected, 2.0);
                ref += std::pow (expected, 2.0);
            }
            EXPECT_LT (err / ref, 1e-5);
        }
        EXPECT_LE (p->samplesPushed - p->samplesProcessed, 15u);
    }
}
