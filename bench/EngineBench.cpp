// Real-time cost of the engine and the processor. Every benchmark reports xRealTime: seconds of
// audio processed per second of time on one core. The kernels also report GFlops, float additions
// and multiplications per nanosecond, to set against BM_PeakArithmetic, the rate this core reaches on
// independent unfused AVX2 multiplies and adds.
#include "engine/BiquadSection.h"
#include "engine/FastTanh.h"
#include "engine/HalfBandOversampler.h"
#include "engine/ImpulseResponseFilter.h"
#include "engine/PreFilterFit.h"
#include "engine/SimdLanes.h"
#include "engine/SplitImpulseResponse.h"
#include "engine/ToneModelEngine.h"
#include "modelfile/ModelFile.h"
#include "processor/ZentropAudioProcessor.h"
#include "support/Models.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace timbrix
{
namespace
{
using testsupport::noise;

void reportEngineRate (benchmark::State& state, double engineSamplesPerIteration)
{
    state.counters["xRealTime"] =
        benchmark::Counter (engineSamplesPerIteration / ENGINE_RATE, benchmark::Counter::kIsIterationInvariantRate);
}

void reportFlops (benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFlops"] = benchmark::Counter (flopsPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The oversampler's arithmetic per 16-sample block: per output of a stage with side taps 0..n, n + 1
// pair additions, multiplications and accumulations, plus the centre tap (and the doubling of each
// up stage's input). Side taps: up 18, 8, 7, 5; down 12, 5, 4, 3.
constexpr double oversamplerFlopsPerBlock = 16 * (3 * 19 + 2) + 32 * (3 * 9 + 2) + 64 * (3 * 8 + 2) + 128 * (3 * 6 + 2)
                                            + 128 * (3 * 4 + 2) + 64 * (3 * 5 + 2) + 32 * (3 * 6 + 2) + 16 * (3 * 13 + 2);
} // namespace

namespace
{
// One second of the live chain, block by block, per iteration.
void runEngineBlocks (benchmark::State& state, ToneModelEngine& e)
{
    const auto in = noise (16 * 2756, 1, 0.3f); // one second
    float out[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            processEngineBlock (e, in.data() + b, out);
            benchmark::DoNotOptimize (out);
        }
    reportEngineRate (state, (double) in.size());
}
} // namespace

static void BM_EngineBlock (benchmark::State& state)
{
    auto e = std::make_unique<ToneModelEngine>();
    testsupport::installTypicalModel (*e);
    runEngineBlocks (state, *e);
    state.counters["oversamplerLatency"] = (double) e->oversamplerLatency();
}
BENCHMARK (BM_EngineBlock)->Unit (benchmark::kMillisecond);

namespace
{
// The typical model exported and loaded back as a model file. Its G1 is the pre-filters' response,
// which the loader recognises; `foreign` changes one sample of it, as another writer's G1 would
// differ, so that it plays as a FIR.
void loadTypicalModelFile (ToneModelEngine& e, bool foreign = false)
{
    testsupport::installTypicalModel (e);
    std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
    buildModelFile (e, image.data());
    ModelFileContents contents = parseModelFile (image.data(), image.size());
    if (foreign)
        contents.g1[300] += 1.0e-3f * contents.g1[0];
    installModelFile (e, contents);
}
} // namespace

// The live chain playing a loaded model file the system wrote: its pre-filters, as the computed model.
static void BM_EngineBlockLoadedFile (benchmark::State& state)
{
    auto e = std::make_unique<ToneModelEngine>();
    loadTypicalModelFile (*e);
    state.counters["preFilters"] = e->loadedFileFit().preFilters ? 1 : 0;
    runEngineBlocks (state, *e);
}
BENCHMARK (BM_EngineBlockLoadedFile)->Unit (benchmark::kMillisecond);

// Another writer's file: G1 as a 1008-lag FIR, one more than the computed model's.
static void BM_EngineBlockLoadedForeignFile (benchmark::State& state)
{
    auto e = std::make_unique<ToneModelEngine>();
    loadTypicalModelFile (*e, true);
    state.counters["preFilters"] = e->loadedFileFit().preFilters ? 1 : 0;
    runEngineBlocks (state, *e);
}
BENCHMARK (BM_EngineBlockLoadedForeignFile)->Unit (benchmark::kMillisecond);

// The loader's fit of a G1 to the pre-filters (message thread, once per load or state restore): a
// file the system wrote, and another writer's, which the coarse search gives up on early.
static void BM_PreFilterFit (benchmark::State& state)
{
    auto e = std::make_unique<ToneModelEngine>();
    testsupport::installTypicalModel (*e);
    std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
    buildModelFile (*e, image.data());
    ModelFileContents contents = parseModelFile (image.data(), image.size());
    if (state.range (0) == 1)
        contents.g1[300] += 1.0e-3f * contents.g1[0];
    for (auto _ : state)
        benchmark::DoNotOptimize (fitPreFilters (contents.g1.data()));
}
BENCHMARK (BM_PreFilterFit)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The oversampler alone, up and down, with ours in each instruction-set variant and the framework's.
static void BM_Oversampler (benchmark::State& state)
{
    const auto set = state.range (0) == 0 ? InstructionSet::avx2 : InstructionSet::baseline;
    if (set > widestInstructionSet())
    {
        state.SkipWithError ("no AVX2");
        return;
    }
    state.SetLabel (state.range (0) == 0 ? "ours, AVX2" : "ours, baseline");
    auto os = std::make_unique<HalfBandOversampler> (set);
    const auto in = noise (16 * 2756, 2, 0.3f);
    float s[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            float* up = os->processSamplesUp (in.data() + b);
            benchmark::DoNotOptimize (up);
            os->processSamplesDown (s);
            benchmark::DoNotOptimize (s);
        }
    reportEngineRate (state, (double) in.size());
    reportFlops (state, (double) in.size() / 16.0 * oversamplerFlopsPerBlock);
}
BENCHMARK (BM_Oversampler)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void BM_OversamplerFramework (benchmark::State& state)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (1, 4, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                                false, true);
    os->initProcessing (16);
    const auto in = noise (16 * 2756, 2, 0.3f);
    float s[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            std::copy (in.data() + b, in.data() + b + 16, s);
            float* ch[1] = { s };
            juce::dsp::AudioBlock<float> block (ch, 1, 16);
            auto up = os->processSamplesUp (block);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            os->processSamplesDown (block);
            benchmark::DoNotOptimize (s);
        }
    reportEngineRate (state, (double) in.size());
    reportFlops (state, (double) in.size() / 16.0 * oversamplerFlopsPerBlock);
}
BENCHMARK (BM_OversamplerFramework)->Unit (benchmark::kMillisecond);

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
    reportFlops (state, 2756.0 * 256.0 * 39.0); // counted in the vector code: tanh 36, the square term 3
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

// The FIR: 0 plain (one chain of additions per lane), 1 pipelined (the chain's older terms summed in
// the blocks before, beside other blocks' sums; the live chain's), 2 split (a loaded file's G1).
static void BM_ImpulseResponse (benchmark::State& state)
{
    auto f = std::make_unique<ImpulseResponseFilter>();
    ImpulseResponsePipeline pipeline;
    const auto taps = noise (1024, 5, 0.05f);
    loadTaps (*f, taps.data());
    const auto in = noise (16 * 2756, 6, 0.3f);
    float out[16];
    for (auto _ : state)
        for (size_t b = 0; b < in.size(); b += 16)
        {
            if (state.range (0) == 0)
                processImpulseResponse16 (*f, in.data() + b, out);
            else if (state.range (0) == 1)
                processImpulseResponse16Pipelined (*f, pipeline, in.data() + b, out);
            else
                processImpulseResponse16Split (*f, in.data() + b, out);
            benchmark::DoNotOptimize (out);
        }
    reportEngineRate (state, (double) in.size());
    reportFlops (state, (double) in.size() * 1024.0 * 2.0);
}
BENCHMARK (BM_ImpulseResponse)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

static void BM_ThreeBiquads (benchmark::State& state)
{
    BiquadSection a = designedSection (BiquadType::highPass, 200.0f);
    BiquadSection b = designedSection (BiquadType::lowPass, 8000.0f);
    BiquadSection c = designedSection (BiquadType::highPass, POST_HIGH_PASS_HZ);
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
    reportFlops (state, (double) in.size() * 3.0 * 9.0);
}
BENCHMARK (BM_ThreeBiquads)->Unit (benchmark::kMillisecond);

// Twelve independent multiply-then-add chains on 8-lane vectors: enough in flight to keep this core's
// multipliers and adders busy, so the rate is its peak for unfused AVX2 arithmetic.
TIMBRIX_TARGET_AVX2 TIMBRIX_NOINLINE static void peakArithmetic (float* values, int iterations)
{
    simd::Float8 acc[12];
    std::memcpy (acc, values, sizeof acc);
    const auto m = simd::splat<simd::Float8> (0.999f);
    const auto a = simd::splat<simd::Float8> (0.001f);
    for (int i = 0; i < iterations; ++i)
        for (auto& x : acc)
            x = x * m + a;
    std::memcpy (values, acc, sizeof acc);
}

static void BM_PeakArithmetic (benchmark::State& state)
{
    if (widestInstructionSet() < InstructionSet::avx2)
    {
        state.SkipWithError ("no AVX2");
        return;
    }
    std::vector<float> values (96, 0.5f);
    constexpr int iterations = 100000;
    for (auto _ : state)
    {
        peakArithmetic (values.data(), iterations);
        benchmark::DoNotOptimize (values.data());
    }
    reportFlops (state, (double) iterations * 12 * 8 * 2);
}
BENCHMARK (BM_PeakArithmetic)->Unit (benchmark::kMillisecond);

// The whole callback at a device rate and block size, each callback timed on its own: x real time
// (by wall and by CPU time) and the mean, median and 99th percentile of one callback in microseconds.
enum class Played
{
    computedModel,
    loadedFile,
    foreignFile
};

static void processBlockTimed (benchmark::State& state, Played played)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    if (played != Played::computedModel)
        loadTypicalModelFile (p->engine, played == Played::foreignFile);
    else
        testsupport::installTypicalModel (p->engine);

    const int callbacks = (int) std::ceil (rate / block); // one second
    const auto x = noise ((size_t) block, 8, 0.3f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> perCallback;
    perCallback.reserve (100000);
    double callbackSeconds = 0.0;
    double cpuSeconds = 0.0;
    int64_t samples = 0;

    for (auto _ : state)
    {
        const std::clock_t cpuStart = std::clock();
        double iterationSeconds = 0.0;
        for (int cb = 0; cb < callbacks; ++cb)
        {
            buffer.copyFrom (0, 0, x.data(), block);
            buffer.copyFrom (1, 0, x.data(), block);
            const auto t0 = std::chrono::steady_clock::now();
            p->processBlock (buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro> (t1 - t0).count();
            iterationSeconds += us * 1e-6;
            if (perCallback.size() < perCallback.capacity())
                perCallback.push_back (us);
        }
        cpuSeconds += (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
        state.SetIterationTime (iterationSeconds);
        callbackSeconds += iterationSeconds;
        samples += (int64_t) callbacks * block;
    }

    // Wall time includes the moments this thread was not on the core; on a loaded machine the
    // process's CPU time shows the code's own cost.
    state.counters["xRealTime"] = (double) samples / rate / callbackSeconds;
    state.counters["xRealTimeCpu"] = (double) samples / rate / cpuSeconds;
    std::sort (perCallback.begin(), perCallback.end());
    double sum = 0.0;
    for (double v : perCallback)
        sum += v;
    state.counters["mean_us"] = sum / (double) perCallback.size();
    state.counters["median_us"] = perCallback[perCallback.size() / 2];
    state.counters["p99_us"] = perCallback[(size_t) (0.99 * (double) (perCallback.size() - 1))];
    state.counters["budget_us"] = 1e6 * block / rate;
}

static void BM_ProcessBlock (benchmark::State& state)
{
    processBlockTimed (state, Played::computedModel);
}
BENCHMARK (BM_ProcessBlock)
    ->Args ({ 44100, 64 })
    ->Args ({ 48000, 64 })
    ->Args ({ 48000, 512 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// The same with a loaded model file playing.
static void BM_ProcessBlockLoadedFile (benchmark::State& state)
{
    processBlockTimed (state, Played::loadedFile);
}
BENCHMARK (BM_ProcessBlockLoadedFile)->Args ({ 48000, 64 })->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_ProcessBlockLoadedForeignFile (benchmark::State& state)
{
    processBlockTimed (state, Played::foreignFile);
}
BENCHMARK (BM_ProcessBlockLoadedForeignFile)->Args ({ 48000, 64 })->UseManualTime()->Unit (benchmark::kMillisecond);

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
        testsupport::changeInstalledModel (p->engine, [] (ToneModelEngine::InstalledModel& m) { m.playingGain = 0.5f; });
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

} // namespace timbrix
