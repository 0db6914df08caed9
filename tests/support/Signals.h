#pragma once

#include "engine/EngineConstants.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace timbrix
{
namespace testsupport
{
// Uniform noise from a linear congruential generator: the same samples on every platform.
std::vector<float> noise (size_t n, unsigned seed, float amplitude = 1.0f);

// amplitude * sin (2 pi frequency i / rate), starting at phase 0.
std::vector<float> sine (size_t n, double frequency, double rate, float amplitude);

// A plucked-string-like signal: six notes of a quarter second each with harmonics and decaying
// envelopes, plus a little noise so that every analysis bin carries energy.
std::vector<float> playingSignal (int samples, uint32_t seed = 1, double rate = ENGINE_RATE);
} // namespace testsupport

} // namespace timbrix
