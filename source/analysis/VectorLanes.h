#pragma once

#include <cstring>

// Sixteen floats as one GCC vector, the lanes of the grid's kernels and of the match figure. Each
// kernel is compiled once per instruction set, so these are forced inline into every copy; memcpy
// keeps loads and stores free of alignment assumptions.
namespace vectorlanes
{
constexpr int LANES = 16;
typedef float Lanes __attribute__ ((vector_size (LANES * sizeof (float))));

inline __attribute__ ((always_inline)) Lanes load (const float* p)
{
    Lanes v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline __attribute__ ((always_inline)) void store (float* p, Lanes v)
{
    std::memcpy (p, &v, sizeof v);
}

inline __attribute__ ((always_inline)) Lanes splat (float x)
{
    return Lanes { x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x };
}
} // namespace vectorlanes
