#include "engine/ImpulseResponseFilter.h"
#include "engine/SplitImpulseResponse.h"

#include "engine/CpuFeatures.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace timbrix
{
namespace
{
// The ring's index width of the full-length filter: its mask, (1 << (bits - 1)) - 1, is 1023.
constexpr int32_t fullLengthIndexBits = 11;
} // namespace

ImpulseResponseFilter::ImpulseResponseFilter()
{
    resetImpulseResponseFilter (*this);
}

void resetImpulseResponseFilter (ImpulseResponseFilter& f)
{
    f.writeIndex = 0;
    f.length = IR_LENGTH;
    f.indexBits = fullLengthIndexBits;
    std::fill (std::begin (f.history), std::end (f.history), 0.0f);
    resetTaps (f);
}

void loadTaps (ImpulseResponseFilter& f, const float* source) noexcept
{
    if (source == nullptr)
        return;

    const int n = std::clamp (f.length, 0, IR_LENGTH);
    for (int i = ENGINE_BLOCK; i < n; ++i)
        f.taps[i] = source[i];
    std::fill (f.taps, f.taps + ENGINE_BLOCK, 0.0f);
}

void resetTaps (ImpulseResponseFilter& f)
{
    const int n = std::clamp (f.length, 0, IR_LENGTH);
    std::fill (f.taps, f.taps + n, 0.0f);
    if (n > 0)
        f.taps[n - 1] = 1.0f;
}

namespace
{
using simd::Float8;

// The 16 outputs are accumulated in lanes, each in increasing tap order, so every output's sum is
// formed exactly as the plain sequential loop forms it.
TIMBRIX_ALWAYS_INLINE void dotProducts16Body (const float* taps, const float* history, int writeIndex, float* out)
{
    Float8 acc0 = {}, acc1 = {};
    for (int i = 0; i < IR_LENGTH; ++i)
    {
        const float* h = history + ((writeIndex + i) & (IR_LENGTH - 1));
        const Float8 tv = simd::splat<Float8> (taps[i]);
        acc0 += tv * simd::load<Float8> (h);
        acc1 += tv * simd::load<Float8> (h + 8);
    }
    simd::store (out, acc0);
    simd::store (out + 8, acc1);
}

// Compiled for AVX2 and for the baseline; CpuFeatures.h picks one.
TIMBRIX_TARGET_AVX2 void dotProducts16Avx2 (const float* taps, const float* history, int writeIndex, float* out)
{
    dotProducts16Body (taps, history, writeIndex, out);
}

void dotProducts16Baseline (const float* taps, const float* history, int writeIndex, float* out)
{
    dotProducts16Body (taps, history, writeIndex, out);
}

// Four interleaved runs of taps (i mod 4) summed apart and then together: the additions no longer
// wait on one chain each, so the core's adders stay busy. The sums differ from the sequential ones in
// rounding only.
TIMBRIX_ALWAYS_INLINE void dotProducts16SplitBody (const float* taps, const float* history, int writeIndex, float* out)
{
    Float8 acc[4][2] = {};
    for (int i = 0; i < IR_LENGTH; i += 4)
    {
        for (int k = 0; k < 4; ++k)
        {
            const float* h = history + ((writeIndex + i + k) & (IR_LENGTH - 1));
            const Float8 tv = simd::splat<Float8> (taps[i + k]);
            acc[k][0] += tv * simd::load<Float8> (h);
            acc[k][1] += tv * simd::load<Float8> (h + 8);
        }
    }
    simd::store (out, (acc[0][0] + acc[1][0]) + (acc[2][0] + acc[3][0]));
    simd::store (out + 8, (acc[0][1] + acc[1][1]) + (acc[2][1] + acc[3][1]));
}

TIMBRIX_TARGET_AVX2 void dotProducts16SplitAvx2 (const float* taps, const float* history, int writeIndex, float* out)
{
    dotProducts16SplitBody (taps, history, writeIndex, out);
}

void dotProducts16SplitBaseline (const float* taps, const float* history, int writeIndex, float* out)
{
    dotProducts16SplitBody (taps, history, writeIndex, out);
}

void dotProducts16 (const float* taps, const float* history, int writeIndex, float* out)
{
    if (widestInstructionSet() >= InstructionSet::avx2)
        dotProducts16Avx2 (taps, history, writeIndex, out);
    else
        dotProducts16Baseline (taps, history, writeIndex, out);
}
} // namespace

void processImpulseResponse16 (ImpulseResponseFilter& f, const float* input, float* output) noexcept
{
    float block[ENGINE_BLOCK];
    std::memcpy (block, input, sizeof (block)); // input and output may alias

    const int w = f.writeIndex;

    if (f.length == IR_LENGTH && f.indexBits == fullLengthIndexBits)
    {
        std::memcpy (f.history + w, block, sizeof (block));
        if (w == 0)
            std::memcpy (f.history + IR_LENGTH, block, sizeof (block));
        dotProducts16 (f.taps, f.history, w, output);
    }
    else
    {
        // Shorter filters keep the general ring arithmetic.
        const int mask = (1 << (f.indexBits - 1)) - 1;
        std::memcpy (f.history + w, block, sizeof (block));
        for (int j = 0; j < ENGINE_BLOCK; ++j)
        {
            float sum = 0.0f;
            for (int i = 0; i < f.length; ++i)
                sum += f.taps[i] * f.history[(w + j + i) & mask];
            output[j] = sum;
        }
    }

    f.writeIndex = (w + ENGINE_BLOCK) & (f.length - 1);
}

namespace
{
// The block into the full-length ring (and its mirror of positions 0..15), before any output is
// written, since input and output may alias; returns the block's ring position.
int writeFullLengthBlock (ImpulseResponseFilter& f, const float* input)
{
    float block[ENGINE_BLOCK];
    std::memcpy (block, input, sizeof (block));
    const int w = f.writeIndex;
    std::memcpy (f.history + w, block, sizeof (block));
    if (w == 0)
        std::memcpy (f.history + IR_LENGTH, block, sizeof (block));
    return w;
}
} // namespace

void processImpulseResponse16Split (ImpulseResponseFilter& f, const float* input, float* output) noexcept
{
    if (f.length != IR_LENGTH || f.indexBits != fullLengthIndexBits)
    {
        processImpulseResponse16 (f, input, output);
        return;
    }

    const int w = writeFullLengthBlock (f, input);
    if (widestInstructionSet() >= InstructionSet::avx2)
        dotProducts16SplitAvx2 (f.taps, f.history, w, output);
    else
        dotProducts16SplitBaseline (f.taps, f.history, w, output);
    f.writeIndex = (w + ENGINE_BLOCK) & (f.length - 1);
}

namespace
{
// Block n + s (s = 0..3) gains taps [1024 - 256 (s + 1), 1024 - 256 s) in block n: every one of
// them meets input at least one sample old, and taps 0..15 (zero) are left out.
constexpr int pipelineSpan = IR_LENGTH / ImpulseResponsePipeline::stages;

TIMBRIX_ALWAYS_INLINE void addTap (const float* taps, const float* history, int writeIndex, int stage, int i, Float8& low,
                                   Float8& high)
{
    const int tap = IR_LENGTH - pipelineSpan * (stage + 1) + i;
    const float* h = history + ((writeIndex + ENGINE_BLOCK * stage + tap) & (IR_LENGTH - 1));
    const Float8 tv = simd::splat<Float8> (taps[tap]);
    low += tv * simd::load<Float8> (h);
    high += tv * simd::load<Float8> (h + 8);
}

TIMBRIX_ALWAYS_INLINE void pipelinedBody (const float* taps, const float* history, int writeIndex, float (*sums)[ENGINE_BLOCK],
                                          float* out)
{
    Float8 a0 = simd::load<Float8> (sums[0]), a1 = simd::load<Float8> (sums[0] + 8);
    Float8 b0 = simd::load<Float8> (sums[1]), b1 = simd::load<Float8> (sums[1] + 8);
    Float8 c0 = simd::load<Float8> (sums[2]), c1 = simd::load<Float8> (sums[2] + 8);
    Float8 d0 = {}, d1 = {};
    for (int i = 0; i < ENGINE_BLOCK; ++i)
    {
        addTap (taps, history, writeIndex, 0, i, a0, a1);
        addTap (taps, history, writeIndex, 1, i, b0, b1);
        addTap (taps, history, writeIndex, 2, i, c0, c1);
    }
    for (int i = ENGINE_BLOCK; i < pipelineSpan; ++i)
    {
        addTap (taps, history, writeIndex, 0, i, a0, a1);
        addTap (taps, history, writeIndex, 1, i, b0, b1);
        addTap (taps, history, writeIndex, 2, i, c0, c1);
        addTap (taps, history, writeIndex, 3, i, d0, d1);
    }
    simd::store (out, a0);
    simd::store (out + 8, a1);
    simd::store (sums[0], b0);
    simd::store (sums[0] + 8, b1);
    simd::store (sums[1], c0);
    simd::store (sums[1] + 8, c1);
    simd::store (sums[2], d0);
    simd::store (sums[2] + 8, d1);
}

TIMBRIX_TARGET_AVX2 void pipelinedAvx2 (const float* taps, const float* history, int writeIndex, float (*sums)[ENGINE_BLOCK],
                                        float* out)
{
    pipelinedBody (taps, history, writeIndex, sums, out);
}

void pipelinedBaseline (const float* taps, const float* history, int writeIndex, float (*sums)[ENGINE_BLOCK], float* out)
{
    pipelinedBody (taps, history, writeIndex, sums, out);
}

// The sums the pipeline holds before block n's step, formed one tap at a time as the lanes form
// them: block n + s over taps 16 .. 1024 - 256 (s + 1).
void refillPipeline (const ImpulseResponseFilter& f, int writeIndex, ImpulseResponsePipeline& p)
{
    for (int s = 0; s < ImpulseResponsePipeline::stages - 1; ++s)
    {
        const int w = (writeIndex + ENGINE_BLOCK * s) & (IR_LENGTH - 1);
        for (int j = 0; j < ENGINE_BLOCK; ++j)
        {
            float sum = 0.0f;
            for (int i = ENGINE_BLOCK; i < IR_LENGTH - pipelineSpan * (s + 1); ++i)
                sum += f.taps[i] * f.history[((w + i) & (IR_LENGTH - 1)) + j];
            p.sums[s][j] = sum;
        }
    }
    p.valid = true;
}
} // namespace

void processImpulseResponse16Pipelined (ImpulseResponseFilter& f, ImpulseResponsePipeline& p, const float* input,
                                        float* output) noexcept
{
    // Zero taps 0..15 add nothing to a sum that starts at zero (the ring holds finite values): the
    // pipeline leaves them out, which keeps the plain filter's sums exactly.
    const bool causal = std::all_of (f.taps, f.taps + ENGINE_BLOCK, [] (float t) { return std::fpclassify (t) == FP_ZERO; });
    if (f.length != IR_LENGTH || f.indexBits != fullLengthIndexBits || ! causal)
    {
        p.valid = false;
        processImpulseResponse16 (f, input, output);
        return;
    }

    const int w = writeFullLengthBlock (f, input);
    if (! p.valid)
        refillPipeline (f, w, p);
    if (widestInstructionSet() >= InstructionSet::avx2)
        pipelinedAvx2 (f.taps, f.history, w, p.sums, output);
    else
        pipelinedBaseline (f.taps, f.history, w, p.sums, output);
    f.writeIndex = (w + ENGINE_BLOCK) & (f.length - 1);
}

} // namespace timbrix
