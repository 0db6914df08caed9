// Real-time cost of the engine and the processor. Every benchmark reports xRealTime: seconds of
// audio processed per second of wall time on one core.
#include "engine/BiquadSection.h"
#include "engine/FastTanh.h"
#include "engine/ImpulseResponseFilter.h"
#include "engine/ToneModelEngine.h"
#include "processor/ZentropAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::vector<float> noise (size_t n, unsigned seed, float amplitude)
{
    std::vector<float> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * ((float) ((seed >> 8) & 0xffff) / 32768.0f - 1.0f);
    }
    return v;
}

void reportEngineRate (benchmark::State& state, double engineSamplesPerIteration)
{
    state.counters["xRealTime"] = benchmark::Counter (engineSamplesPerIteration / ENGINE_RATE,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// A model like a computed one: a decaying random response, a high drive.
void installTypicalModel (ToneModelEngine& e)
{
    auto taps = noise (1024, 3, 1.0f);
    for (int i = 0; i < 1024; ++i)
        taps[(size_t) i] *= 0.2f * std::exp (-(1023.0f - (float) i) / 150.0f);
    const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
    e.drive = 57.0f;
    e.preHighPass.frequency = 199.0f;
    designBiquad (e.preHighPass);
    e.preLowPass.frequency = 19845.0f;
    designBiquad (e.preLowPass);
    loadTaps (e.irFilter, taps.data());
    publishModel (e);
    e.playingGain = 2.0f;
}
} // namespace

static void BM_EngineBlock (benchmark::State& state)
{
    auto e = std::make_unique<ToneModelEngine>();
    installTypicalModel (*e);
    const auto in = noise (16 * 2756, 1, 0.3f); // one second
    float out[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            processEngineBlock (*e, in.data() + b, out);
            benchmark::DoNotOptimize (out);
        }
    reportEngineRate (state, (double) in.size());
    state.counters["oversamplerLatency"] = (double) e->oversampling.getLatencyInSamples();
}
BENCHMARK (BM_EngineBlock)->Unit (benchmark::kMillisecond);

static void BM_Oversampler (benchmark::State& state)
{
    auto e = std::make_unique<ToneModelEngine>();
    const auto in = noise (16 * 2756, 2, 0.3f);
    float s[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            std::copy (in.data() + b, in.data() + b + 16, s);
            float* ch[1] = { s };
            juce::dsp::AudioBlock<float> block (ch, 1, 16);
            auto up = e->oversampling.processSamplesUp (block);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            e->oversampling.processSamplesDown (block);
            benchmark::DoNotOptimize (s);
        }
    reportEngineRate (state, (double) in.size());
}
BENCHMARK (BM_Oversampler)->Unit (benchmark::kMillisecond);

static void BM_Waveshaper (benchmark::State& state)
{
    auto up = noise (256, 4, 3.0f);
    for (auto _ : state)
        for (int b = 0; b < 2756; ++b)
        {
            waveshapeBlock (up.data(), 256);
            benchmark::DoNotOptimize (up.data());
            up[0] = 2.0f;
        }
    reportEngineRate (state, 2756.0 * 16.0);
}
BENCHMARK (BM_Waveshaper)->Unit (benchmark::kMillisecond);

static void BM_WaveshaperStdTanh (benchmark::State& state)
{
    auto up = noise (256, 4, 3.0f);
    for (auto _ : state)
        for (int b = 0; b < 2756; ++b)
        {
            for (float& v : up)
            {
                const float t = std::tanh (v);
                v = (t * 0.5f) * t + t;
            }
            benchmark::DoNotOptimize (up.data());
            up[0] = 2.0f;
        }
    reportEngineRate (state, 2756.0 * 16.0);
}
BENCHMARK (BM_WaveshaperStdTanh)->Unit (benchmark::kMillisecond);

static void BM_ImpulseResponse (benchmark::State& state)
{
    auto f = std::make_unique<ImpulseResponseFilter>();
    const auto taps = noise (1024, 5, 0.05f);
    loadTaps (*f, taps.data());
    const auto in = noise (16 * 2756, 6, 0.3f);
    float out[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            processImpulseResponse16 (*f, in.data() + b, out);
            benchmark::DoNotOptimize (out);
        }
    reportEngineRate (state, (double) in.size());
}
BENCHMARK (BM_ImpulseResponse)->Unit (benchmark::kMillisecond);

static void BM_ThreeBiquads (benchmark::State& state)
{
    BiquadSection a = designedSection (highPass, 200.0f);
    BiquadSection b = designedSection (lowPass, 8000.0f);
    BiquadSection c = designedSection (highPass, POST_HIGH_PASS_HZ);
    const auto in = noise (16 * 2756, 7, 0.3f);
    float s[16];
    for (auto _ : state)
        for (size_t i = 0; i < in.size(); i += 16)
        {
            processBiquad16 (in.data() + i, a, s);
            processBiquad16 (s, b, s);
            processBiquad16 (s, c, s);
            benchmark::DoNotOptimize (s);
        }
    reportEngineRate (state, (double) in.size());
}
BENCHMARK (BM_ThreeBiquads)->Unit (benchmark::kMillisecond);

// The whole callback at a device rate and block size; also the mean and 99th percentile of one
// callback in microseconds.
static void BM_ProcessBlock (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    installTypicalModel (p->engine);

    const int callbacks = (int) std::ceil (rate / block); // one second
    const auto x = noise ((size_t) block, 8, 0.3f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> perCallback;
    perCallback.reserve (100000);

    for (auto _ : state)
        for (int cb = 0; cb < callbacks; ++cb)
        {
            buffer.copyFrom (0, 0, x.data(), block);
            buffer.copyFrom (1, 0, x.data(), block);
            const auto t0 = std::chrono::steady_clock::now();
            p->processBlock (buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            if (perCallback.size() < perCallback.capacity())
                perCallback.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        }

    state.counters["xRealTime"] = benchmark::Counter ((double) callbacks * block / rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    std::sort (perCallback.begin(), perCallback.end());
    double sum = 0.0;
    for (double v : perCallback)
        sum += v;
    state.counters["mean_us"] = sum / (double) perCallback.size();
    state.counters["p99_us"] = perCallback[(size_t) (0.99 * (double) (perCallback.size() - 1))];
    state.counters["budget_us"] = 1e6 * block / rate;
}
BENCHMARK (BM_ProcessBlock)->Args ({ 44100, 64 })->Args ({ 48000, 512 })->Unit (benchmark::kMillisecond);

// Input-to-output delay of the fresh model path at 44.1 kHz (rings, interpolators, oversampler,
// filters, one-sample FIR): the sample where an impulse comes out strongest.
static void BM_PathLatency (benchmark::State& state)
{
    int peakAt = -1;
    for (auto _ : state)
    {
        auto p = std::make_unique<ZentropAudioProcessor>();
        p->setRateAndBufferSizeDetails (44100.0, 64);
        p->prepareToPlay (44100.0, 64);
        p->engine.playingGain = 0.5f;
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        float best = 0.0f;
        for (int cb = 0; cb < 8; ++cb)
        {
            buffer.clear();
            if (cb == 0)
                buffer.setSample (0, 0, 1.0f);
            p->processBlock (buffer, midi);
            for (int i = 0; i < 64; ++i)
                if (std::abs (buffer.getSample (0, i)) > best)
                {
                    best = std::abs (buffer.getSample (0, i));
                    peakAt = cb * 64 + i;
                }
        }
    }
    state.counters["modelPathPeakSample"] = peakAt;
}
BENCHMARK (BM_PathLatency)->Iterations (1)->Unit (benchmark::kMillisecond);
