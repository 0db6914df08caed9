#pragma once

#include <cstdint>

namespace timbrix
{
// Stored as 32 bits; a value outside the list designs to the identity.
enum class BiquadType : int32_t
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2,
    lowShelf = 3,
    highShelf = 4,
    peak = 5
};

// One second-order section (transposed direct form II) at 44.1 kHz. Undesigned, it is the identity.
struct BiquadSection
{
    BiquadType type = BiquadType::lowPass;
    float gainDb = 0.0f;
    float frequency = 333.3f;
    float q = 0.7f;
    float z1 = 0.0f;
    float z2 = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
};

// Recomputes the coefficients from type, gainDb, frequency and q; keeps the running state.
void designBiquad (BiquadSection& section);

// The Q of every section the engine designs itself (about 1/sqrt(2): Butterworth, maximally flat).
constexpr float BUTTERWORTH_Q = 0.707f;

// A section designed from rest: zero state, and identity coefficients where the design has none.
BiquadSection designedSection (BiquadType type, float frequency, float q = BUTTERWORTH_Q, float gainDb = 0.0f);

// Filters 16 samples; input and output may be the same array.
void processBiquad16 (const float* input, BiquadSection& section, float* output) noexcept;

} // namespace timbrix
