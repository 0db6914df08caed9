/*
 * Designs a second-order section's coefficients from its type, frequency, q and gain, normalised
 * so that a0 is 1, and filters one 16-sample engine block with it in transposed direct form II.
 * designedSection fills a fresh section and designs it; designBiquad changes only the
 * coefficients, so z1 and z2 carry on across a redesign.
 */
#include "engine/BiquadSection.h"

#include "engine/EngineConstants.h"

#include <cmath>

namespace timbrix
{
namespace
{
constexpr float twoPi = 6.2831855f; // 2 pi rounded to float
} // namespace

void designBiquad (BiquadSection& s)
{
    // A is 10^(gainDb/40), the square root of the linear gain: gainDb 6 gives about 1.41. Only the
    // shelf and peak designs use it.
    const float A = std::sqrt (std::pow (10.0f, s.gainDb / 20.0f));
    // Angular frequency per sample at the engine rate: 1000 Hz gives 1000 × 6.2831855 / 44100 ≈
    // 0.1425 rad.
    const float w0 = s.frequency * twoPi / (float) ENGINE_RATE;
    const float sn = std::sin (w0);
    const float cs = std::cos (w0);
    // alpha = sin(w0) / (2q): at 1000 Hz with q 0.707, 0.142 / 1.414 ≈ 0.100.
    const float alpha = sn / (s.q + s.q);
    // Equals 2·sqrt(A)·alpha; only the two shelves use it.
    const float beta = (std::sqrt (A) / s.q) * sn;

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;

    switch (s.type)
    {
        case BiquadType::lowPass:
            b0 = (1.0f - cs) / 2.0f;
            b1 = 1.0f - cs;
            b2 = (1.0f - cs) / 2.0f;
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::highPass:
            b0 = (1.0f + cs) / 2.0f;
            b1 = -(1.0f + cs);
            b2 = (1.0f + cs) / 2.0f;
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::bandPass:
            b0 = alpha;
            b1 = 0.0f;
            b2 = -alpha;
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::lowShelf:
            b0 = A * ((A + 1.0f) - (A - 1.0f) * cs + beta);
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
            b2 = A * ((A + 1.0f) - (A - 1.0f) * cs - beta);
            a0 = (A + 1.0f) + (A - 1.0f) * cs + beta;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
            a2 = (A + 1.0f) + (A - 1.0f) * cs - beta;
            break;
        case BiquadType::highShelf:
            b0 = A * ((A + 1.0f) + (A - 1.0f) * cs + beta);
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
            b2 = A * ((A + 1.0f) + (A - 1.0f) * cs - beta);
            a0 = (A + 1.0f) - (A - 1.0f) * cs + beta;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
            a2 = (A + 1.0f) - (A - 1.0f) * cs - beta;
            break;
        case BiquadType::peak:
            b0 = 1.0f + alpha * A;
            b1 = -2.0f * cs;
            b2 = 1.0f - alpha * A;
            a0 = 1.0f + alpha / A;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha / A;
            break;
        default:
            break; // any other type designs to the identity
    }

    if (std::fpclassify (a0) == FP_ZERO)
        return; // keep the previous design rather than divide by zero

    // Dividing through by a0 leaves a0 at 1, which is why processBiquad16 never reads it.
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a0 = 1.0f;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}

BiquadSection designedSection (BiquadType type, float frequency, float q, float gainDb)
{
    BiquadSection s;
    s.type = type;
    s.gainDb = gainDb;
    s.frequency = frequency;
    s.q = q;
    designBiquad (s);
    return s;
}

void processBiquad16 (const float* input, BiquadSection& s, float* output) noexcept
{
    const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    // The state is kept in locals for the block and written back afterwards, so the next block
    // continues where this one stopped.
    float z1 = s.z1, z2 = s.z2;

    // Each y uses the state left by the previous sample before z1 and z2 are updated. x is read
    // before output[n] is written, which is what lets input and output be the same array.
    for (int n = 0; n < ENGINE_BLOCK; ++n)
    {
        const float x = input[n];
        const float y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        output[n] = y;
    }

    s.z1 = z1;
    s.z2 = z2;
}

} // namespace timbrix
