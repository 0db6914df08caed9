/*
 * Checks the engine's fast tanh against double-precision tanh, to within two units in the last
 * place. It also checks results at zero, signed zero, the infinities, NaN, tiny inputs and
 * saturating inputs, and that the block waveshaper computes tanh plus half its square with the
 * same rounding.
 */
#include "engine/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace timbrix
{
namespace
{
// Maps each float's sign-magnitude bits onto one integer line, where negatives become minus their
// magnitude so that -0 and +0 both map to 0, then counts the representable floats between the two.
// The 64-bit arithmetic keeps the difference of opposite signs from overflowing.
int64_t ulpDistance (float a, float b)
{
    int32_t ia, ib;
    std::memcpy (&ia, &a, 4);
    std::memcpy (&ib, &b, 4);
    if (ia < 0)
        ia = INT32_MIN - ia;
    if (ib < 0)
        ib = INT32_MIN - ib;
    return std::llabs ((int64_t) ia - (int64_t) ib);
}
} // namespace

// Every float from -12 to 12 (every 251st bit pattern: all binades, and the switch-over points densely
// enough).
TEST (FastTanh, WithinTwoUlpOfTheExactValue)
{
    std::vector<float> xs;
    for (uint32_t bits = 0; bits < 0x41400000u; bits += 251) // 0 .. 12.0
    {
        float x;
        std::memcpy (&x, &bits, 4);
        xs.push_back (x);
        xs.push_back (-x);
    }
    std::vector<float> ys (xs.size());
    tanhBlock (xs.data(), ys.data(), (int) xs.size());

    int64_t worst = 0;
    float worstAt = 0.0f;
    for (size_t i = 0; i < xs.size(); ++i)
    {
        // The reference is computed in double and rounded once to float.
        const auto exact = (float) std::tanh ((double) xs[i]);
        const int64_t d = ulpDistance (ys[i], exact);
        if (d > worst)
        {
            worst = d;
            worstAt = xs[i];
        }
    }
    EXPECT_LE (worst, 2) << "worst at x = " << worstAt;
}

TEST (FastTanh, SpecialValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f }, { 20.0f, 1.0f }, { -20.0f, -1.0f }, { inf, 1.0f }, { -inf, -1.0f }, { 1e-30f, 1e-30f }
    };
    for (const auto& c : cases)
        EXPECT_EQ (fastTanh (c.x), c.expected) << c.x;

    EXPECT_TRUE (std::signbit (fastTanh (-0.0f)));
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastTanh, WaveshaperIsTanhPlusHalfItsSquare)
{
    std::vector<float> v;
    for (int i = -300; i <= 300; ++i)
        v.push_back ((float) i * 0.05f);
    v.push_back (70000.0f);
    v.push_back (-70000.0f);
    auto shaped = v;
    waveshapeBlock (shaped.data(), (int) shaped.size());

    for (size_t i = 0; i < v.size(); ++i)
    {
        const float t = fastTanh (v[i]);
        // Uses the same grouping as the waveshaper, because EXPECT_EQ needs identical float
        // rounding; since t lies in [-1, 1], the result is bounded to [-0.5, 1.5].
        EXPECT_EQ (shaped[i], (t * 0.5f) * t + t);
        EXPECT_GE (shaped[i], -0.5f);
        EXPECT_LE (shaped[i], 1.5f);
    }
}

} // namespace timbrix
