#pragma once

#include <cstdint>
#include <cstring>

namespace timbrix
{
// The compiler particulars of the vector kernels, beside the dispatch in CpuFeatures.h. A kernel is
// written once as an always-inline body over GCC vectors and compiled into one function per
// instruction set (TIMBRIX_TARGET_AVX2 and so on, plus the baseline); widestInstructionSet() picks
// the function. The bodies and these helpers must be inlined into each variant, or the variant would
// call a baseline copy.

#define TIMBRIX_ALWAYS_INLINE inline __attribute__ ((always_inline))
#define TIMBRIX_ALWAYS_INLINE_LAMBDA __attribute__ ((always_inline)) // after a lambda's parameter list
#define TIMBRIX_TARGET_AVX2 __attribute__ ((target ("avx2")))
#define TIMBRIX_TARGET_AVX512 __attribute__ ((target ("avx512f")))
// Inlines every call in the function, so that templates it uses are compiled for its instruction set.
#define TIMBRIX_FLATTEN __attribute__ ((flatten))
#define TIMBRIX_NOINLINE __attribute__ ((noinline))

namespace simd
{
typedef float Float4 __attribute__ ((vector_size (4 * sizeof (float))));
typedef float Float8 __attribute__ ((vector_size (8 * sizeof (float))));
typedef float Float16 __attribute__ ((vector_size (16 * sizeof (float))));
typedef int32_t Int8 __attribute__ ((vector_size (8 * sizeof (int32_t))));

template <typename V>
constexpr int lanes = (int) (sizeof (V) / sizeof (float));

// memcpy keeps loads and stores free of alignment assumptions.
template <typename V>
TIMBRIX_ALWAYS_INLINE V load (const float* p)
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
TIMBRIX_ALWAYS_INLINE void store (float* p, V v)
{
    std::memcpy (p, &v, sizeof v);
}

template <typename V>
TIMBRIX_ALWAYS_INLINE V splat (float x)
{
    V v = {};
    for (int i = 0; i < lanes<V>; ++i)
        v[i] = x;
    return v;
}

// The same bits seen as another vector type of the same size.
template <typename To, typename From>
TIMBRIX_ALWAYS_INLINE To bitCast (From v)
{
    static_assert (sizeof (To) == sizeof (From));
    To out;
    std::memcpy (&out, &v, sizeof out);
    return out;
}
} // namespace simd

} // namespace timbrix
