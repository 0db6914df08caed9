/*
 * Checks the engine's own half-band oversampler against the framework's 16-times FIR oversampler,
 * in every instruction-set variant this processor can run. It checks the same 43-sample latency,
 * bit-identical up and down blocks over millions of samples of noise, squares, silence and
 * denormals, and an impulse round trip that peaks at the latency. It also checks the whole model
 * path of processEngineBlock against a reference chain copied from the engine's installed model.
 * Inputs come from a small seeded generator one engine block at a time, and Mismatch counts
 * differing blocks while keeping the first differing sample for the failure message.
 */
#include "engine/HalfBandOversampler.h"
#include "EngineTestSupport.h"
#include "engine/FastTanh.h"
#include "support/Models.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
// The framework's oversampler as the engine's chain was first built with it.
std::unique_ptr<juce::dsp::Oversampling<float>> frameworkOversampler()
{
    // The factor argument is a power-of-two exponent, so 4 half-band equiripple stages give 16
    // times the rate. The false argument selects the lower-quality filters, and true rounds the
    // latency to a whole sample, which the 43-sample checks rely on.
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (1, 4, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                                false, true);
    // State is cleared before and after preparing for blocks of ENGINE_BLOCK, so the first block
    // starts from silence.
    os->reset();
    os->initProcessing (ENGINE_BLOCK);
    os->reset();
    return os;
}

struct Lcg
{
    unsigned seed;
    float next() // uniform in [-1, 1)
    {
        // A 32-bit linear congruential step that wraps modulo 2^32; the seed fixes the whole
        // sequence, so every run feeds the same input.
        seed = seed * 1664525u + 1013904223u;
        // Bits 8 to 23 give 0 to 65535; dividing by 32768 and subtracting 1 maps 0 to -1 and 65535
        // to 0.99997, hence the range [-1, 1).
        return (float) ((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
    }

    float nextDenormal() // made from bits, so that flush-to-zero cannot touch the making
    {
        seed = seed * 1664525u + 1013904223u;
        // Seed bits 9 to 31 fill the 23 mantissa bits and seed bit 0 becomes the sign, while the
        // exponent bits stay zero, so the result is always a denormal or a signed zero.
        const uint32_t bits = (seed >> 9) | (seed << 31);
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }
};

// An input signal, generated block by block so that millions of samples need no storage.
struct Signal
{
    const char* name;
    int64_t length;
    // Called once per sample in index order with one generator, so both the index and the order of
    // calls determine the values.
    std::function<float (int64_t index, Lcg& rng)> sample;
    // When set, the run holds a juce::ScopedNoDenormals, so denormals are flushed to zero while it
    // runs.
    bool flushDenormals = false;
};

Signal noiseAt (const char* name, float amplitude, int64_t length)
{
    return { name, length, [amplitude] (int64_t, Lcg& r) { return amplitude * r.next(); } };
}

Signal squareOf (const char* name, int period, int64_t length)
{
    // The first period / 2 samples of each period are +1 and the rest are -1; a period of 37 gives
    // 18 high samples and 19 low.
    return { name, length, [period] (int64_t i, Lcg&) { return (i % period) < period / 2 ? 1.0f : -1.0f; } };
}

// White noise at several levels (the engine hands the oversampler anything up to tens of thousands),
// full-scale squares, silence and denormal-range input, with and without flush-to-zero.
std::vector<Signal> kernelSignals()
{
    constexpr int64_t million = 1000000;
    return {
        noiseAt ("noise at full scale", 1.0f, 2 * million),
        noiseAt ("noise at -60 dB", 0.001f, million),
        noiseAt ("noise at +80 dB", 10000.0f, million),
        squareOf ("square, 441 Hz", 100, 2 * million),
        squareOf ("square, odd period", 37, million),
        { "silence", million, [] (int64_t, Lcg&) { return 0.0f; } },
        { "denormals", million, [] (int64_t, Lcg& r) { return r.nextDenormal(); } },
        { "denormals, flushed to zero", million, [] (int64_t, Lcg& r) { return r.nextDenormal(); }, true },
        { "noise bursts in silence", million, [] (int64_t i, Lcg& r) { return (i / 4410) % 3 == 0 ? 0.5f * r.next() : 0.0f; } },
    };
}

// Every variant this processor can run.
std::vector<InstructionSet> instructionSets()
{
    if (widestInstructionSet() >= InstructionSet::avx2)
        return { InstructionSet::baseline, InstructionSet::avx2 };
    return { InstructionSet::baseline };
}

const char* nameOf (InstructionSet set)
{
    return set == InstructionSet::avx2 ? "AVX2" : "baseline";
}

struct Mismatch
{
    int64_t count = 0;
    int64_t firstBlock = -1;
    int firstSample = -1;
    float expected = 0.0f, actual = 0.0f;

    void compare (int64_t block, const float* expectedSamples, const float* actualSamples, int n)
    {
        // Compares bits rather than values: -0 against +0 counts as different, and a NaN matches
        // the same NaN, as bit identity requires.
        if (std::memcmp (expectedSamples, actualSamples, sizeof (float) * (size_t) n) == 0)
            return;
        // Every differing block adds to count, but only the first one records where the difference
        // is and what the two values were.
        if (count++ > 0)
            return;
        firstBlock = block;
        for (int i = 0; i < n; ++i)
            if (std::memcmp (expectedSamples + i, actualSamples + i, sizeof (float)) != 0)
            {
                firstSample = i;
                expected = expectedSamples[i];
                actual = actualSamples[i];
                break;
            }
    }
};

std::ostream& operator<< (std::ostream& s, const Mismatch& m)
{
    return s << m.count << " blocks differ; first: block " << m.firstBlock << ", sample " << m.firstSample << ", framework "
             << m.expected << ", ours " << m.actual;
}
} // namespace

TEST (HalfBandOversampler, LatencyIsTheFrameworks)
{
    const auto reference = frameworkOversampler();
    for (auto set : instructionSets())
    {
        const HalfBandOversampler ours (set);
        EXPECT_EQ (ours.getLatencyInSamples(), reference->getLatencyInSamples());
    }
    // This is the framework's latency with these settings, counted in samples at the engine's
    // rate.
    EXPECT_EQ (reference->getLatencyInSamples(), 43.0f);
}

// Both directions, block by block, over 11 million samples, against the framework in every
// instruction-set variant. Each variant's down direction gets exactly the framework's (waveshaped)
// upsampled block, so a fault shows in the direction that has it.
TEST (HalfBandOversampler, BitIdenticalToTheFramework)
{
    const auto sets = instructionSets();

    for (const auto& signal : kernelSignals())
    {
        SCOPED_TRACE (signal.name);
        // Held for the whole signal when wanted, so flush-to-zero covers the framework and every
        // variant alike.
        const std::unique_ptr<juce::ScopedNoDenormals> flush (signal.flushDenormals ? new juce::ScopedNoDenormals() : nullptr);

        auto reference = frameworkOversampler();
        std::vector<std::unique_ptr<HalfBandOversampler>> ours;
        for (auto set : sets)
            ours.push_back (std::make_unique<HalfBandOversampler> (set));
        std::vector<Mismatch> upMismatch (sets.size()), downMismatch (sets.size());
        std::vector<float*> oursUp (sets.size());

        Lcg rng { 12345u };
        float in[ENGINE_BLOCK], expected[ENGINE_BLOCK], actual[ENGINE_BLOCK];
        constexpr int upLength = HalfBandOversampler::factor * ENGINE_BLOCK;
        for (int64_t b = 0; b < signal.length / ENGINE_BLOCK; ++b)
        {
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                in[i] = signal.sample (b * ENGINE_BLOCK + i, rng);

            // The framework processes in place, so it works on a copy, and expected ends up
            // holding its downsampled block.
            std::memcpy (expected, in, sizeof (in));
            float* channels[1] = { expected };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) ENGINE_BLOCK);
            auto referenceUp = reference->processSamplesUp (block);
            // This points into the framework's own up buffer, which the waveshaper below changes
            // in place.
            float* upSamples = referenceUp.getChannelPointer (0);

            for (size_t v = 0; v < sets.size(); ++v)
            {
                oursUp[v] = ours[v]->processSamplesUp (in);
                // The comparison comes before waveshaping, which would otherwise alter upSamples
                // first.
                upMismatch[v].compare (b, upSamples, oursUp[v], upLength);
            }

            waveshapeBlock (upSamples, upLength);
            reference->processSamplesDown (block);

            for (size_t v = 0; v < sets.size(); ++v)
            {
                // Overwrites the variant's own upsampled block with the framework's waveshaped
                // one. processSamplesDown then sees exactly the framework's input, so a down
                // mismatch cannot come from the up direction.
                std::memcpy (oursUp[v], upSamples, sizeof (float) * upLength);
                ours[v]->processSamplesDown (actual);
                downMismatch[v].compare (b, expected, actual, ENGINE_BLOCK);
            }
        }

        for (size_t v = 0; v < sets.size(); ++v)
        {
            EXPECT_EQ (upMismatch[v].count, 0) << nameOf (sets[v]) << ", up: " << upMismatch[v];
            EXPECT_EQ (downMismatch[v].count, 0) << nameOf (sets[v]) << ", down: " << downMismatch[v];
        }
    }
}

// The round trip of a unit impulse is the framework's to the bit, and strongest 43 samples later.
TEST (HalfBandOversampler, UnitImpulseShowsTheLatency)
{
    for (auto set : instructionSets())
    {
        SCOPED_TRACE (nameOf (set));
        auto reference = frameworkOversampler();
        HalfBandOversampler ours (set);

        std::vector<float> expected, actual;
        for (int b = 0; b < 16; ++b)
        {
            // The input is silence except for a unit impulse at the first sample of the first
            // block; 16 blocks leave room past the 43-sample peak.
            float in[ENGINE_BLOCK] = {};
            if (b == 0)
                in[0] = 1.0f;
            float block[ENGINE_BLOCK], out[ENGINE_BLOCK];
            std::memcpy (block, in, sizeof (in));
            float* channels[1] = { block };
            juce::dsp::AudioBlock<float> audioBlock (channels, 1, (size_t) ENGINE_BLOCK);
            auto up = reference->processSamplesUp (audioBlock);
            ASSERT_EQ (std::memcmp (up.getChannelPointer (0), ours.processSamplesUp (in), sizeof (float) * 256), 0) << b;
            reference->processSamplesDown (audioBlock);
            ours.processSamplesDown (out);
            expected.insert (expected.end(), block, block + ENGINE_BLOCK);
            actual.insert (actual.end(), out, out + ENGINE_BLOCK);
        }

        ASSERT_EQ (std::memcmp (expected.data(), actual.data(), sizeof (float) * expected.size()), 0);
        // The largest magnitude wins, and on a tie the earliest index stays, because only a
        // strictly larger value moves peak.
        size_t peak = 0;
        for (size_t i = 0; i < actual.size(); ++i)
            if (std::abs (actual[i]) > std::abs (actual[peak]))
                peak = i;
        EXPECT_EQ (peak, 43u);
        EXPECT_GT (actual[peak], 0.5f);
    }
}

namespace
{
// The engine's model path, step by step, with the framework's oversampler in place of the kernel.
struct ReferenceModelPath
{
    // Takes the engine's installed model; the result of installedModel is dereferenced, so the
    // engine must already have a model installed.
    explicit ReferenceModelPath (const ToneModelEngine& e) : ReferenceModelPath (e, *installedModel (e)) {}

    // Copies the filter states and gains at construction, so the reference and the engine start
    // alike and must then be fed the same blocks in the same order.
    ReferenceModelPath (const ToneModelEngine& e, const ToneModelEngine::InstalledModel& m)
        : preHighPass (m.preHighPass),
          preLowPass (m.preLowPass),
          postHighPass (e.postHighPassState()),
          drive (m.drive),
          playingGain (m.playingGain),
          outputGain (e.getOutputGain())
    {
        loadTaps (irFilter, m.taps);
    }

    void process (const float* input, float* output)
    {
        float s[ENGINE_BLOCK], y[ENGINE_BLOCK];
        for (int i = 0; i < ENGINE_BLOCK; ++i)
            s[i] = (input[i] * playingGain) * drive;
        processBiquad16 (s, preHighPass, s);
        processBiquad16 (s, preLowPass, s);
        float* channels[1] = { s };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) ENGINE_BLOCK);
        auto up = oversampling->processSamplesUp (block);
        // The framework's up buffer is waveshaped in place, then processSamplesDown writes the
        // result back into s through block.
        waveshapeBlock (up.getChannelPointer (0), (int) up.getNumSamples());
        oversampling->processSamplesDown (block);
        processBiquad16 (s, postHighPass, s);
        processImpulseResponse16 (irFilter, s, y);
        for (int i = 0; i < ENGINE_BLOCK; ++i)
            output[i] = y[i] * outputGain;
    }

    BiquadSection preHighPass, preLowPass, postHighPass;
    ImpulseResponseFilter irFilter;
    float drive, playingGain, outputGain;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling = frameworkOversampler();
};

// The typical model at a lower output volume.
void installTypicalModelAtThreeQuarters (ToneModelEngine& e)
{
    installTypicalModel (e);
    e.setOutputGain (0.75f);
}
} // namespace

// processEngineBlock with the kernel against the same chain with the framework's oversampler, in
// each instruction-set variant: the modelled output is the same to the bit.
TEST (HalfBandOversampler, EnginePathBitIdenticalToTheFrameworkPath)
{
    constexpr int64_t length = 441000;
    const Signal signals[] = {
        noiseAt ("noise at full scale", 1.0f, 2 * length),
        noiseAt ("noise at -60 dB", 0.001f, length),
        squareOf ("square, 441 Hz", 100, length),
        { "silence", length / 10, [] (int64_t, Lcg&) { return 0.0f; } },
        { "denormals", length / 10, [] (int64_t, Lcg& r) { return r.nextDenormal(); } },
    };

    const auto sets = instructionSets();

    // One engine per variant and the reference run through the signals one after the other.
    std::vector<std::unique_ptr<ToneModelEngine>> engines;
    // Each engine gets its own kernel variant and the same model at output gain 0.75, so only the
    // instruction set differs between them.
    for (auto set : sets)
    {
        engines.push_back (std::make_unique<ToneModelEngine>());
        engines.back()->useOversampler (HalfBandOversampler (set));
        installTypicalModelAtThreeQuarters (*engines.back());
    }
    // Built after installation from the first engine's state; every engine holds the same model,
    // so one reference serves them all.
    ReferenceModelPath reference (*engines.front());

    // One generator runs across all signals, so each signal continues the sequence. The reference
    // and every engine get the same block, because in is filled once per block.
    Lcg rng { 777u };
    for (const auto& signal : signals)
    {
        SCOPED_TRACE (signal.name);
        std::vector<Mismatch> mismatch (sets.size());
        float in[ENGINE_BLOCK], expected[ENGINE_BLOCK], actual[ENGINE_BLOCK];
        for (int64_t b = 0; b < signal.length / ENGINE_BLOCK; ++b)
        {
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                in[i] = signal.sample (b * ENGINE_BLOCK + i, rng);
            reference.process (in, expected);
            for (size_t v = 0; v < sets.size(); ++v)
            {
                // Each engine keeps its state from one signal to the next, as the reference does.
                processEngineBlock (*engines[v], in, actual);
                mismatch[v].compare (b, expected, actual, ENGINE_BLOCK);
            }
        }
        for (size_t v = 0; v < sets.size(); ++v)
            EXPECT_EQ (mismatch[v].count, 0) << nameOf (sets[v]) << ": " << mismatch[v];
    }
}

} // namespace timbrix
