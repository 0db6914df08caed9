#pragma once

#include "engine/SimdLanes.h"

namespace timbrix
{
// The radix-4 decimation-in-frequency kernel shared by the plain transforms and the grid's
// lane-parallel transforms. T is float or a GCC vector of floats; with a vector every lane runs
// exactly the operations of the scalar transform, so lane results equal scalar results bit for
// bit. Complex value i is at re[i * stride], im[i * stride].
//
// The butterflies of one stage are independent, so after the first stage each quarter is carried
// through all later stages before the next quarter starts: the same operations on the same values
// as stage by stage, with a working set a quarter the size.

// Everything here is forced inline, so that a caller compiled for a wider instruction set gets the
// kernel compiled for it too rather than a call into a baseline copy.

namespace fftkernel
{
TIMBRIX_ALWAYS_INLINE int log2OfPowerOfTwo (int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

TIMBRIX_ALWAYS_INLINE bool isSupportedSize (int n)
{
    return n >= 4 && n <= 65536 && (n & (n - 1)) == 0;
}

// 4 when n is a power of four, else 2.
TIMBRIX_ALWAYS_INLINE int finalRadix (int n)
{
    int v = n;
    while (v > 1)
        v >>= 2;
    return v == 1 ? 4 : 2;
}

// Offset (in floats) of the twiddle block for stride b in a table for size n.
TIMBRIX_ALWAYS_INLINE int twiddleBlockOffset (int n, int b)
{
    int offset = 0;
    for (int s = 1; s < b; s *= 4)
        offset += 6 * (n / (4 * s));
    return offset;
}

TIMBRIX_ALWAYS_INLINE int reverseBits (int value, int bits)
{
    int r = 0;
    for (int i = 0; i < bits; ++i)
    {
        r = (r << 1) | (value & 1);
        value >>= 1;
    }
    return r;
}

template <typename T, bool inverse>
TIMBRIX_ALWAYS_INLINE void butterflyGroup (T* re, T* im, int stride, int span, const float* block)
{
    const int quarter = span / 4;
    for (int k = 0; k < quarter; ++k)
    {
        const int i0 = k * stride;
        const int i1 = (k + quarter) * stride;
        const int i2 = (k + 2 * quarter) * stride;
        const int i3 = (k + 3 * quarter) * stride;

        const T x0r = re[i0], x0i = im[i0];
        const T x1r = re[i1], x1i = im[i1];
        const T x2r = re[i2], x2i = im[i2];
        const T x3r = re[i3], x3i = im[i3];

        const T s02r = x0r + x2r, s02i = x0i + x2i;
        const T d02r = x0r - x2r, d02i = x0i - x2i;
        const T s13r = x1r + x3r, s13i = x1i + x3i;
        const T d13r = x1r - x3r, d13i = x1i - x3i;

        const float* w = block + 6 * k;
        const float c1 = w[0], s1 = w[1], c2 = w[2], s2 = w[3], c3 = w[4], s3 = w[5];

        re[i0] = s02r + s13r;
        im[i0] = s02i + s13i;

        const T ar = s02r - s13r, ai = s02i - s13i;
        if constexpr (! inverse)
        {
            // (p + iq) * conj(c + is) = (pc + qs) + i(qc - ps)
            re[i1] = ar * c2 + ai * s2;
            im[i1] = ai * c2 - ar * s2;

            const T br = d02r + d13i, bi = d02i - d13r; // (x0 - x2) - i(x1 - x3)
            re[i2] = br * c1 + bi * s1;
            im[i2] = bi * c1 - br * s1;

            const T cr = d02r - d13i, ci = d02i + d13r; // (x0 - x2) + i(x1 - x3)
            re[i3] = cr * c3 + ci * s3;
            im[i3] = ci * c3 - cr * s3;
        }
        else
        {
            // (p + iq) * (c + is) = (pc - qs) + i(ps + qc)
            re[i1] = ar * c2 - ai * s2;
            im[i1] = ar * s2 + ai * c2;

            const T br = d02r - d13i, bi = d02i + d13r; // (x0 - x2) + i(x1 - x3)
            re[i2] = br * c1 - bi * s1;
            im[i2] = br * s1 + bi * c1;

            const T cr = d02r + d13i, ci = d02i - d13r; // (x0 - x2) - i(x1 - x3)
            re[i3] = cr * c3 - ci * s3;
            im[i3] = cr * s3 + ci * c3;
        }
    }
}

// All radix-4 stages, in place (n > final radix). The first stage spans the whole array; every
// later stage stays inside one quarter, so each quarter is finished before the next one starts.
template <typename T, bool inverse>
TIMBRIX_ALWAYS_INLINE void radix4Stages (T* re, T* im, int stride, int n, int finalRadixSize, const float* twiddles)
{
    butterflyGroup<T, inverse> (re, im, stride, n, twiddles);

    const int quarter = n / 4;
    for (int q = 0; q < 4; ++q)
    {
        T* qre = re + q * quarter * stride;
        T* qim = im + q * quarter * stride;
        for (int span = quarter; span > finalRadixSize; span /= 4)
        {
            const float* block = twiddles + twiddleBlockOffset (n, n / span);
            for (int g = 0; g < quarter; g += span)
                butterflyGroup<T, inverse> (qre + g * stride, qim + g * stride, stride, span, block);
        }
    }
}

// The last stage over the n/4 groups of four consecutive points; group g goes to positions r,
// r + n/4, r + n/2, r + 3n/4 with r = g bit-reversed over log2(n) - 2 bits. sink(position, re, im)
// receives every output value.
template <typename T, typename Sink>
TIMBRIX_ALWAYS_INLINE void finalStage (const T* re, const T* im, int stride, int n, int finalRadixSize, Sink&& sink)
{
    const int groups = n / 4;
    const int bits = log2OfPowerOfTwo (n) - 2;

    for (int g = 0; g < groups; ++g)
    {
        const int r = reverseBits (g, bits);
        const int base = 4 * g * stride;
        const T x0r = re[base], x0i = im[base];
        const T x1r = re[base + stride], x1i = im[base + stride];
        const T x2r = re[base + 2 * stride], x2i = im[base + 2 * stride];
        const T x3r = re[base + 3 * stride], x3i = im[base + 3 * stride];

        if (finalRadixSize == 4)
        {
            const T s02r = x0r + x2r, s02i = x0i + x2i;
            const T d02r = x0r - x2r, d02i = x0i - x2i;
            const T s13r = x1r + x3r, s13i = x1i + x3i;
            const T d13r = x1r - x3r, d13i = x1i - x3i;
            sink (r, s02r + s13r, s02i + s13i);
            sink (r + groups, d02r + d13i, d02i - d13r);
            sink (r + 2 * groups, s02r - s13r, s02i - s13i);
            sink (r + 3 * groups, d02r - d13i, d02i + d13r);
        }
        else
        {
            sink (r, x0r + x1r, x0i + x1i);
            sink (r + groups, x2r + x3r, x2i + x3i);
            sink (r + 2 * groups, x0r - x1r, x0i - x1i);
            sink (r + 3 * groups, x2r - x3r, x2i - x3i);
        }
    }
}

// Whole transform: stages in place over re/im, final stage into the sink.
template <typename T, bool inverse, typename Sink>
TIMBRIX_ALWAYS_INLINE void transform (T* re, T* im, int stride, int n, const float* twiddles, Sink&& sink)
{
    const int radix = inverse ? 2 : finalRadix (n);
    if (n > radix)
        radix4Stages<T, inverse> (re, im, stride, n, radix, twiddles);
    finalStage<T> (re, im, stride, n, radix, sink);
}
} // namespace fftkernel

} // namespace timbrix
