/*
 * Simulates and measures one grid row of 16 candidates at once, one candidate per vector lane.
 * simulateRowBlocks loads a RowSimulationState's coefficients and filter states into registers,
 * runs blocks of 16 capture samples through gain, high-pass, low-pass, drive, waveshaper and post
 * high-pass, then writes the states back, so successive calls continue one run.
 * accumulateRowFramePower takes one 8192-sample frame from the lane-interleaved output ring,
 * windows and transforms it, and adds its lower-half power per lane. Each kernel is built for
 * three instruction sets, and the public functions pick the widest one per call.
 */
#include "analysis/GridKernels.h"

#include "analysis/FftKernel.h"
#include "analysis/SpectralToolkit.h"
#include "engine/CpuFeatures.h"
#include "engine/FastTanh.h"
#include "engine/SimdLanes.h"

#include <cstring>

namespace timbrix
{
namespace
{
using Lanes = simd::Float16;
using simd::load;
using simd::splat;
using simd::store;
// Ties the vector width to GRID_LANES so each 16-float LaneBiquad array is exactly one Lanes load;
// any other width would cover only part of a row.
static_assert (simd::lanes<Lanes> == GRID_LANES);

// Register copy of a LaneBiquad for the length of one call; only the states are ever written back,
// since the coefficients do not change while simulating.
struct Section
{
    Lanes b0, b1, b2, a1, a2, z1, z2;

    explicit Section (const LaneBiquad& s)
        : b0 (load<Lanes> (s.b0)),
          b1 (load<Lanes> (s.b1)),
          b2 (load<Lanes> (s.b2)),
          a1 (load<Lanes> (s.a1)),
          a2 (load<Lanes> (s.a2)),
          z1 (load<Lanes> (s.z1)),
          z2 (load<Lanes> (s.z2))
    {
    }

    void save (LaneBiquad& s) const
    {
        store (s.z1, z1);
        store (s.z2, z2);
    }

    // The transposed direct form II step of processBiquad16, lane by lane.
    inline Lanes step (Lanes x)
    {
        const Lanes y = b0 * x + z1;
        // z1 must be updated before z2 because it reads the previous z2.
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The kernels are compiled three times, for AVX-512, AVX2 and the baseline instruction set, and
// CpuFeatures.h picks the widest the processor runs. Each variant is flattened so that the kernel
// templates are compiled for its own instruction set.

TIMBRIX_ALWAYS_INLINE void simulateRowBlocksBody (RowSimulationState& state, const float* capture, int64_t firstSample,
                                                  int blockCount, float playingGain, float* out)
{
    // Working on local copies keeps the filters in registers; the saves at the end let the next
    // call resume where this one stopped.
    Section hp (state.highPass);
    Section lp (state.lowPass);
    Section post (state.postHighPass);
    const Lanes drive = load<Lanes> (state.drive);

    // One block of driven samples for all lanes (16 × 16 floats), so waveshapeBlock shapes the
    // whole block in a single call between the two filter loops.
    alignas (64) float shaped[16 * GRID_LANES];

    for (int block = 0; block < blockCount; ++block)
    {
        // There is no bounds check: capture must hold firstSample + 16 × blockCount samples. The
        // int64 cast keeps block offsets from overflowing int on long captures.
        const float* x = capture + firstSample + 16 * (int64_t) block;
        for (int j = 0; j < 16; ++j)
        {
            // Every lane gets the same input sample; lanes differ only in coefficients, drive and
            // states.
            const Lanes in = splat<Lanes> (playingGain * x[j]);
            const Lanes filtered = lp.step (hp.step (in));
            store (shaped + j * GRID_LANES, drive * filtered);
        }

        waveshapeBlock (shaped, 16 * GRID_LANES);

        for (int j = 0; j < 16; ++j)
        {
            const Lanes y = post.step (load<Lanes> (shaped + j * GRID_LANES));
            // With out null the call only advances the filter states.
            if (out != nullptr)
                store (out + ((int64_t) block * 16 + j) * GRID_LANES, y);
        }
    }

    hp.save (state.highPass);
    lp.save (state.lowPass);
    post.save (state.postHighPass);
}

TIMBRIX_ALWAYS_INLINE void accumulateRowFramePowerBody (const float* ring, int ringStart, float* reScratch, float* imScratch,
                                                        float* accumulator)
{
    constexpr int n = ANALYSIS_FFT_SIZE;
    const float* w = hannWindowTable();
    auto* re = reinterpret_cast<Lanes*> (reScratch);
    auto* im = reinterpret_cast<Lanes*> (imScratch);
    auto* acc = reinterpret_cast<Lanes*> (accumulator);

    const Lanes zero = splat<Lanes> (0.0f);
    for (int i = 0; i < n; ++i)
    {
        // The mask wraps the ring because n is a power of two; for example, ringStart 6000 and i
        // 3000 give 9000 & 8191 = 808.
        const int position = (ringStart + i) & (n - 1);
        re[i] = load<Lanes> (ring + position * GRID_LANES) * w[i];
        // The frame is real, so the imaginary input is zero.
        im[i] = zero;
    }

    fftkernel::transform<Lanes, false> (re, im, 1, n, sharedTwiddles8192(),
                                        [acc] (int position, Lanes r, Lanes i) TIMBRIX_ALWAYS_INLINE_LAMBDA
                                        {
        // For a real frame the upper half of the spectrum mirrors the lower, so only bins 0..4095
        // are summed.
        if (position < n / 2)
            acc[position] += r * r + i * i;
    });
}

// Each wrapper calls the always-inline body, so the body is compiled again under that variant's
// target attributes.
#define TIMBRIX_GRID_KERNELS(suffix, attributes)                                                                                 \
    attributes void simulateRowBlocks##suffix (RowSimulationState& state, const float* capture, int64_t firstSample,             \
                                               int blockCount, float playingGain, float* out)                                    \
    {                                                                                                                            \
        simulateRowBlocksBody (state, capture, firstSample, blockCount, playingGain, out);                                       \
    }                                                                                                                            \
    attributes void accumulateRowFramePower##suffix (const float* ring, int ringStart, float* re, float* im, float* accumulator) \
    {                                                                                                                            \
        accumulateRowFramePowerBody (ring, ringStart, re, im, accumulator);                                                      \
    }

TIMBRIX_GRID_KERNELS (Avx512, TIMBRIX_TARGET_AVX512 TIMBRIX_FLATTEN)
TIMBRIX_GRID_KERNELS (Avx2, TIMBRIX_TARGET_AVX2 TIMBRIX_FLATTEN)
TIMBRIX_GRID_KERNELS (Baseline, TIMBRIX_FLATTEN)
} // namespace

void simulateRowBlocks (RowSimulationState& state, const float* capture, int64_t firstSample, int blockCount, float playingGain,
                        float* out)
{
    // The instruction set is chosen on every call, not once at startup.
    switch (widestInstructionSet())
    {
        case InstructionSet::avx512:
            simulateRowBlocksAvx512 (state, capture, firstSample, blockCount, playingGain, out);
            break;
        case InstructionSet::avx2:
            simulateRowBlocksAvx2 (state, capture, firstSample, blockCount, playingGain, out);
            break;
        case InstructionSet::baseline:
            simulateRowBlocksBaseline (state, capture, firstSample, blockCount, playingGain, out);
            break;
    }
}

void accumulateRowFramePower (const float* ring, int ringStart, float* re, float* im, float* accumulator)
{
    switch (widestInstructionSet())
    {
        case InstructionSet::avx512:
            accumulateRowFramePowerAvx512 (ring, ringStart, re, im, accumulator);
            break;
        case InstructionSet::avx2:
            accumulateRowFramePowerAvx2 (ring, ringStart, re, im, accumulator);
            break;
        case InstructionSet::baseline:
            accumulateRowFramePowerBaseline (ring, ringStart, re, im, accumulator);
            break;
    }
}

} // namespace timbrix
