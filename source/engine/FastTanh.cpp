/*
 * Vectorised tanh over blocks of floats, eight lanes at a time, and a waveshaper built on it.
 * tanh8 works on |x| taken from the bits: an odd polynomial below 0.625, and 1 − 2/(e^(2|x|)+1)
 * above. It then ORs the input's sign back in. Both block bodies are compiled twice, for AVX2 and
 * for the baseline, and each public entry asks widestInstructionSet on every call which one to
 * run. fastTanh sends a single sample through the same block path, so its result matches the block
 * functions lane for lane.
 */
#include "engine/FastTanh.h"

#include "engine/CpuFeatures.h"
#include "engine/SimdLanes.h"

#include <cstdint>
#include <cstring>

namespace timbrix
{
namespace
{
using simd::bitCast;
using simd::Float8;
using simd::Int8;

TIMBRIX_ALWAYS_INLINE Float8 splat (float v)
{
    return simd::splat<Float8> (v);
}

// The mask lanes come from vector comparisons, so each is all ones or all zeros: a set lane takes
// a, a clear one takes b.
TIMBRIX_ALWAYS_INLINE Float8 select (Int8 mask, Float8 a, Float8 b)
{
    return bitCast<Float8> ((bitCast<Int8> (a) & mask) | (bitCast<Int8> (b) & ~mask));
}

// e^x for 0 <= x <= 20: x = n ln2 + r with |r| <= ln2/2, a degree-6 polynomial for e^r,
// then the exponent bits are added directly.
TIMBRIX_ALWAYS_INLINE Float8 expPositive (Float8 x)
{
    // Adding 0.5 before truncation rounds x·log2(e) to the nearest n. Example: x = 1 gives 1.94,
    // so n = 1 and r ≈ 1 − 0.693 = 0.307.
    const Float8 fx = x * splat (1.44269504088896341f) + splat (0.5f);
    Int8 n = __builtin_convertvector(fx, Int8); // fx > 0: truncation is floor
    const Float8 nf = __builtin_convertvector(n, Float8);
    // n·ln2 is subtracted in two parts, so r keeps the precision a single float ln2 would lose.
    Float8 r = x - nf * splat (0.693359375f);
    r = r - nf * splat (-2.12194440e-4f);

    Float8 p = splat (1.9875691500e-4f);
    p = p * r + splat (1.3981999507e-3f);
    p = p * r + splat (8.3334519073e-3f);
    p = p * r + splat (4.1665795894e-2f);
    p = p * r + splat (1.6666665459e-1f);
    p = p * r + splat (5.0000001201e-1f);
    p = p * (r * r) + r + splat (1.0f);

    // Adding n << 23 to the bit pattern adds n to the exponent field, multiplying by 2^n. With x
    // at most 19, n stays at most 28, so the exponent does not overflow.
    return bitCast<Float8> (bitCast<Int8> (p) + (n << 23));
}

TIMBRIX_ALWAYS_INLINE Float8 tanh8 (Float8 x)
{
    const Int8 xi = bitCast<Int8> (x);
    // tanh is odd: the result is computed for |x| and the sign bit is restored at the end.
    const Int8 signBit = xi & Int8 { INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
    const Int8 absBits = xi & ~signBit;
    const Float8 ax = bitCast<Float8> (absBits);

    // Small arguments: odd polynomial (no cancellation near zero).
    const Float8 z = ax * ax;
    Float8 ps = splat (-5.70498872745e-3f);
    ps = ps * z + splat (2.06390887954e-2f);
    ps = ps * z + splat (-5.37397155531e-2f);
    ps = ps * z + splat (1.33314422036e-1f);
    ps = ps * z + splat (-3.33332819422e-1f);
    const Float8 small = ps * z * ax + ax;

    // Larger arguments: 1 - 2 / (e^(2|x|) + 1); beyond 9.5 the float result is exactly 1.
    Float8 clamped = ax;
    // The clamp keeps e^(2|x|) finite; lanes at or above 9.5 are replaced by 1 below anyway.
    clamped = select (ax > splat (9.5f), splat (9.5f), clamped);
    const Float8 e = expPositive (clamped + clamped);
    // Example: |x| = 1 gives e ≈ 7.389, so 1 − 2/8.389 ≈ 0.7616.
    const Float8 large = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));

    Float8 r = select (ax < splat (0.625f), small, large);
    r = select (ax >= splat (9.5f), splat (1.0f), r);
    // NaN stays NaN.
    r = select (ax != ax, ax, r);

    return bitCast<Float8> (bitCast<Int8> (r) | signBit);
}

TIMBRIX_ALWAYS_INLINE void tanhBlockBody (const float* in, float* out, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        simd::store (out + i, tanh8 (simd::load<Float8> (in + i)));
    // The tail is loaded into a zero-filled vector, and only count − i results are copied back.
    // Example: count 13 is one full group and a tail of 5.
    if (i < count)
    {
        Float8 v = {};
        std::memcpy (&v, in + i, sizeof (float) * (size_t) (count - i));
        v = tanh8 (v);
        std::memcpy (out + i, &v, sizeof (float) * (size_t) (count - i));
    }
}

TIMBRIX_ALWAYS_INLINE void waveshapeBlockBody (float* samples, int count, float mix)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const Float8 v = tanh8 (simd::load<Float8> (samples + i));
        // t + mix·t². Example: mix 0.5 and t 0.5 give 0.625.
        simd::store (samples + i, (v * splat (mix)) * v + v);
    }
    // Leftover samples go one at a time through fastTanh, which takes the padded-tail path of
    // tanhBlock.
    for (; i < count; ++i)
    {
        const float t = fastTanh (samples[i]);
        samples[i] = (t * mix) * t + t;
    }
}

// Each entry point exists compiled for AVX2 and for the baseline instruction set; CpuFeatures.h
// picks one.
TIMBRIX_TARGET_AVX2 void tanhBlockAvx2 (const float* in, float* out, int count)
{
    tanhBlockBody (in, out, count);
}
void tanhBlockBaseline (const float* in, float* out, int count)
{
    tanhBlockBody (in, out, count);
}
TIMBRIX_TARGET_AVX2 void waveshapeBlockAvx2 (float* samples, int count, float mix)
{
    waveshapeBlockBody (samples, count, mix);
}
void waveshapeBlockBaseline (float* samples, int count, float mix)
{
    waveshapeBlockBody (samples, count, mix);
}

bool useAvx2()
{
    // InstructionSet is ordered, so an AVX-512 processor also takes the AVX2 variant.
    return widestInstructionSet() >= InstructionSet::avx2;
}
} // namespace

void tanhBlock (const float* in, float* out, int count) noexcept
{
    if (useAvx2())
        tanhBlockAvx2 (in, out, count);
    else
        tanhBlockBaseline (in, out, count);
}

void waveshapeBlock (float* samples, int count, float mix) noexcept
{
    if (useAvx2())
        waveshapeBlockAvx2 (samples, count, mix);
    else
        waveshapeBlockBaseline (samples, count, mix);
}

float fastTanh (float x) noexcept
{
    float v = x;
    tanhBlock (&v, &v, 1);
    return v;
}

} // namespace timbrix
