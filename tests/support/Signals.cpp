/*
 * Builds reproducible test signals in new vectors: uniform noise from a seeded linear congruential
 * generator, a sine starting at phase 0, and a repeating cycle of six harmonic notes with decaying
 * envelopes over seeded Gaussian hiss.
 */
#include "support/Signals.h"

#include <cmath>
#include <random>

namespace timbrix
{
namespace testsupport
{
std::vector<float> noise (size_t n, unsigned seed, float amplitude)
{
    std::vector<float> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        // Bits 8 to 23 of the state give 0..65535, which maps to -1 up to just below 1; 32768 maps
        // to 0.
        x = amplitude * ((float) ((seed >> 8) & 0xffff) / 32768.0f - 1.0f);
    }
    return v;
}

std::vector<float> sine (size_t n, double frequency, double rate, float amplitude)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / rate);
    return v;
}

std::vector<float> playingSignal (int samples, uint32_t seed, double rate)
{
    std::vector<float> x ((size_t) samples);
    std::mt19937 rng (seed);
    std::normal_distribution<float> hiss (0.0f, 1.0e-3f);
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    const int noteLength = (int) (rate / 4);
    for (int i = 0; i < samples; ++i)
    {
        const double t = (double) (i % noteLength) / rate;
        // At rate 48000 a note lasts 12000 samples, so sample 30000 lies in note 2 (146.83 Hz) at
        // t = 0.125 s.
        const double f = notes[(i / noteLength) % 6];
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * M_PI * f * h * t) / (double) h;
        x[(size_t) i] = (float) (0.3 * v * std::exp (-3.0 * t)) + hiss (rng);
    }
    return x;
}
} // namespace testsupport

} // namespace timbrix
