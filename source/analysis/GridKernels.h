#pragma once

#include <cstdint>

namespace timbrix
{
// Lane-parallel kernels of the candidate grid: one row of the grid (the 16 high-pass corners of
// one drive) is simulated and analysed at once, lane P holding candidate P. Each lane performs
// exactly the float operations of the single-candidate computation, in the same order, so every
// lane's result equals the sequential result bit for bit.

constexpr int GRID_LANES = 16;

struct alignas (64) LaneBiquad
{
    float b0[GRID_LANES], b1[GRID_LANES], b2[GRID_LANES], a1[GRID_LANES], a2[GRID_LANES];
    float z1[GRID_LANES], z2[GRID_LANES];
};

struct alignas (64) RowSimulationState
{
    LaneBiquad highPass;
    LaneBiquad lowPass;
    float drive[GRID_LANES];
    LaneBiquad postHighPass;
};

// Simulates blockCount blocks of 16 samples starting at capture[firstSample]: per sample
// x = playingGain * capture, high-pass, low-pass, times drive, waveshaper, post high-pass.
// Writes the post high-pass output lane-interleaved (out[(16 * block + j) * 16 + lane]) when out
// is not null. The filter states in `state` run on.
void simulateRowBlocks (RowSimulationState& state, const float* capture, int64_t firstSample, int blockCount, float playingGain,
                        float* out);

// One analysis frame of all lanes: the 8192 lane-interleaved samples of `ring` starting at ring
// position `ringStart` (the ring holds 8192 samples and wraps), Hann-windowed and transformed;
// |X[k]|^2 of bins 0..4095 is added to accumulator[k * 16 + lane]. re and im are scratch of
// 8192 * 16 floats each; all arrays 64-byte aligned.
void accumulateRowFramePower (const float* ring, int ringStart, float* re, float* im, float* accumulator);

} // namespace timbrix
