#include "engine/FastTanh.h"

#include "engine/CpuFeatures.h"

#include <cstdint>
#include <cstring>

namespace
{
typedef float Vec8 __attribute__ ((vector_size (32)));
typedef int32_t IVec8 __attribute__ ((vector_size (32)));

__attribute__ ((always_inline)) inline Vec8 splat (float v)
{
    return Vec8 { v, v, v, v, v, v, v, v };
}

__attribute__ ((always_inline)) inline Vec8 select (IVec8 mask, Vec8 a, Vec8 b)
{
    IVec8 ai, bi;
    std::memcpy (&ai, &a, sizeof ai);
    std::memcpy (&bi, &b, sizeof bi);
    const IVec8 r = (ai & mask) | (bi & ~mask);
    Vec8 out;
    std::memcpy (&out, &r, sizeof out);
    return out;
}

// e^x for 0 <= x <= 20: x = n ln2 + r with |r| <= ln2/2, a degree-6 polynomial for e^r,
// then the exponent bits are added directly.
__attribute__ ((always_inline)) inline Vec8 expPositive (Vec8 x)
{
    const Vec8 fx = x * splat (1.44269504088896341f) + splat (0.5f);
    IVec8 n = __builtin_convertvector(fx, IVec8); // fx > 0: truncation is floor
    const Vec8 nf = __builtin_convertvector(n, Vec8);
    Vec8 r = x - nf * splat (0.693359375f);
    r = r - nf * splat (-2.12194440e-4f);

    Vec8 p = splat (1.9875691500e-4f);
    p = p * r + splat (1.3981999507e-3f);
    p = p * r + splat (8.3334519073e-3f);
    p = p * r + splat (4.1665795894e-2f);
    p = p * r + splat (1.6666665459e-1f);
    p = p * r + splat (5.0000001201e-1f);
    p = p * (r * r) + r + splat (1.0f);

    IVec8 bits;
    std::memcpy (&bits, &p, sizeof bits);
    bits += n << 23;
    std::memcpy (&p, &bits, sizeof p);
    return p;
}

__attribute__ ((always_inline)) inline Vec8 tanh8 (Vec8 x)
{
    IVec8 xi;
    std::memcpy (&xi, &x, sizeof xi);
    const IVec8 signBit = xi & IVec8 { INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
    const IVec8 absBits = xi & ~signBit;
    Vec8 ax;
    std::memcpy (&ax, &absBits, sizeof ax);

    // Small arguments: odd polynomial (no cancellation near zero).
    const Vec8 z = ax * ax;
    Vec8 ps = splat (-5.70498872745e-3f);
    ps = ps * z + splat (2.06390887954e-2f);
    ps = ps * z + splat (-5.37397155531e-2f);
    ps = ps * z + splat (1.33314422036e-1f);
    ps = ps * z + splat (-3.33332819422e-1f);
    const Vec8 small = ps * z * ax + ax;

    // Larger arguments: 1 - 2 / (e^(2|x|) + 1); beyond 9.5 the float result is exactly 1.
    Vec8 clamped = ax;
    clamped = select (ax > splat (9.5f), splat (9.5f), clamped);
    const Vec8 e = expPositive (clamped + clamped);
    const Vec8 large = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));

    Vec8 r = select (ax < splat (0.625f), small, large);
    r = select (ax >= splat (9.5f), splat (1.0f), r);
    // NaN stays NaN.
    r = select (ax != ax, ax, r);

    IVec8 ri;
    std::memcpy (&ri, &r, sizeof ri);
    ri |= signBit;
    std::memcpy (&r, &ri, sizeof r);
    return r;
}

__attribute__ ((always_inline)) inline void tanhBlockBody (const float* in, float* out, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Vec8 v;
        std::memcpy (&v, in + i, sizeof v);
        v = tanh8 (v);
        std::memcpy (out + i, &v, sizeof v);
    }
    if (i < count)
    {
        Vec8 v = {};
        std::memcpy (&v, in + i, sizeof (float) * (size_t) (count - i));
        v = tanh8 (v);
        std::memcpy (out + i, &v, sizeof (float) * (size_t) (count - i));
    }
}

__attribute__ ((always_inline)) inline void waveshapeBlockBody (float* samples, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Vec8 v;
        std::memcpy (&v, samples + i, sizeof v);
        v = tanh8 (v);
        v = (v * splat (0.5f)) * v + v;
        std::memcpy (samples + i, &v, sizeof v);
    }
    for (; i < count; ++i)
    {
        const float t = fastTanh (samples[i]);
        samples[i] = (t * 0.5f) * t + t;
    }
}

// Each entry point exists compiled for AVX2 and for the baseline instruction set; CpuFeatures.h
// picks one.
__attribute__ ((target ("avx2"))) void tanhBlockAvx2 (const float* in, float* out, int count)
{
    tanhBlockBody (in, out, count);
}
void tanhBlockBaseline (const float* in, float* out, int count)
{
    tanhBlockBody (in, out, count);
}
__attribute__ ((target ("avx2"))) void waveshapeBlockAvx2 (float* samples, int count)
{
    waveshapeBlockBody (samples, count);
}
void waveshapeBlockBaseline (float* samples, int count)
{
    waveshapeBlockBody (samples, count);
}

bool useAvx2()
{
    return widestInstructionSet() >= InstructionSet::avx2;
}
} // namespace

void tanhBlock (const float* in, float* out, int count)
{
    if (useAvx2())
        tanhBlockAvx2 (in, out, count);
    else
        tanhBlockBaseline (in, out, count);
}

void waveshapeBlock (float* samples, int count)
{
    if (useAvx2())
        waveshapeBlockAvx2 (samples, count);
    else
        waveshapeBlockBaseline (samples, count);
}

float fastTanh (float x)
{
    float v = x;
    tanhBlock (&v, &v, 1);
    return v;
}
