/*
 * computeGrid fills candidates in table order n * 16 + p. Each one starts from a freshly designed
 * pre-filter pair with zeroed states and a zeroed signal buffer. `post` carries its state from one
 * candidate to the next unless startStates overrides it. The final post state is returned with the
 * table.
 */
#pragma once

// The candidate grid computed the plain way: one candidate after the other on one thread, the
// whole simulated signal in one buffer, the post high-pass state running on through all of them.
// Given the starting states the parallel grid used (z1, z2 per candidate), each candidate starts
// from those instead, and the parallel grid must then reproduce it bit for bit. Shared by the
// tests and the benchmarks.

#include "analysis/SpectralToolkit.h"
#include "engine/BiquadSection.h"
#include "engine/FastTanh.h"
#include "engine/ModelGrid.h"
#include "engine/ToneModelEngine.h"

#include <cmath>
#include <vector>

namespace timbrix
{
namespace reference
{
struct Grid
{
    std::vector<ModelCandidate> table = std::vector<ModelCandidate> ((size_t) (GRID_DRIVES * GRID_FREQUENCIES));
    float postZ1 = 0.0f, postZ2 = 0.0f;
};

inline Grid computeGrid (const float* capture, int32_t c, float playingGain, const float* trackPower, BiquadSection post,
                         const std::vector<float>* startStates = nullptr, bool postHighPassInDouble = false)
{
    // Seeded once from post; the double path then carries its state in these from one candidate to
    // the next.
    double dz1 = post.z1, dz2 = post.z2;
    Grid grid;
    std::vector<float> signal ((size_t) c);
    std::vector<float> power (4096), smoothed (4096), g (4096), magnitude (8192), h (8192);

    BiquadSection hp, lp;
    hp.type = BiquadType::highPass;
    hp.q = 0.707f;
    hp.frequency = 20.0f;
    lp.type = BiquadType::lowPass;
    lp.q = 0.707f;
    lp.frequency = 20000.0f;
    designBiquad (hp);
    designBiquad (lp);

    // Drive spans 0.5 to 70000 in decibels and the high-pass spans 60 to 1200 Hz on a log scale. n
    // / 31 and p / 15 map the indices onto these ranges, so n = 0 gives drive 0.5 and p = 15 gives
    // 1200 Hz.
    const float a = 20.0f * std::log10 (0.5f);
    const float d = 20.0f * std::log10 (70000.0f) - a;
    const float v = std::log (60.0f);
    const float u = std::log (1200.0f) - v;

    for (int n = 0; n < GRID_DRIVES; ++n)
    {
        for (int p = 0; p < GRID_FREQUENCIES; ++p)
        {
            const float drive = std::pow (10.0f, (std::min (std::max ((float) n / 31.0f, 0.0f), 1.0f) * d + a) / 20.0f);
            const float hz = std::exp (std::min (std::max ((float) p / 15.0f, 0.0f), 1.0f) * u + v);
            float corner;
            // The low-pass corner is 8000000 / drive clamped to 5000..19845 Hz; drive 1000, for
            // example, gives 8000 Hz. The outer branches give the clamp ends directly.
            if (drive < 0.5f)
                corner = 19845.0f;
            else if (drive > 70000.0f)
                corner = 5000.0f;
            else
                corner = std::min (std::max (8000000.0f / drive, 5000.0f), 19845.0f);

            hp.frequency = hz;
            lp.frequency = corner;
            designBiquad (hp);
            designBiquad (lp);
            // Pre-filter states restart at zero for each candidate, so only post's state links one
            // candidate to the next.
            hp.z1 = hp.z2 = lp.z1 = lp.z2 = 0.0f;
            if (startStates != nullptr)
            {
                // Two floats per candidate, at the same n * 16 + p order as the table slot.
                post.z1 = (*startStates)[(size_t) (2 * (n * 16 + p))];
                post.z2 = (*startStates)[(size_t) (2 * (n * 16 + p) + 1)];
            }

            std::fill (signal.begin(), signal.end(), 0.0f);
            // Only whole 16-sample blocks are filtered; a tail of c mod 16 samples keeps the zeros
            // from the fill above.
            for (int32_t b = 0; b + 16 <= c; b += 16)
            {
                float x[16];
                for (int j = 0; j < 16; ++j)
                    x[j] = playingGain * capture[b + j];
                processBiquad16 (x, hp, x);
                processBiquad16 (x, lp, x);
                for (int j = 0; j < 16; ++j)
                {
                    const float t = fastTanh (drive * x[j]);
                    signal[(size_t) (b + j)] = (t * 0.5f) * t + t;
                }
                if (postHighPassInDouble)
                {
                    for (int j = 0; j < 16; ++j)
                    {
                        const double xin = signal[(size_t) (b + j)];
                        const double y = (double) post.b0 * xin + dz1;
                        dz1 = ((double) post.b1 * xin - (double) post.a1 * y) + dz2;
                        dz2 = (double) post.b2 * xin - (double) post.a2 * y;
                        signal[(size_t) (b + j)] = (float) y;
                    }
                    // Copied back to float so the returned postZ1 and postZ2 hold the double
                    // path's end state.
                    post.z1 = (float) dz1;
                    post.z2 = (float) dz2;
                }
                else
                {
                    processBiquad16 (&signal[(size_t) b], post, &signal[(size_t) b]);
                }
            }

            frameAveragedPower (signal.data(), 4096, c, 1.0f, power.data());
            smoothFractionalOctave (power.data(), smoothed.data(), 1.0f, 1.0f / 24.0f);
            for (int k = 0; k < 4096; ++k)
                g[(size_t) k] = std::sqrt (trackPower[k] / smoothed[(size_t) k]);
            // From bin 2786 upward the gain may not rise: each bin is capped by the one below it.
            for (int k = 2786; k < 4096; ++k)
                if (g[(size_t) k] > g[(size_t) (k - 1)])
                    g[(size_t) k] = g[(size_t) (k - 1)];
            for (int k = 0; k < 4096; ++k)
                magnitude[(size_t) k] = magnitude[(size_t) (8191 - k)] = g[(size_t) k];
            minimumPhaseResponse (magnitude.data(), h.data());

            ModelCandidate& out = grid.table[(size_t) (n * 16 + p)];
            out.drive = drive;
            out.highPassHz = hz;
            // The first 1024 response samples are stored reversed, last tap first.
            for (int i = 0; i < 1024; ++i)
                out.taps[1023 - i] = h[(size_t) i];
        }
    }

    grid.postZ1 = post.z1;
    grid.postZ2 = post.z2;
    return grid;
}
} // namespace reference

} // namespace timbrix
