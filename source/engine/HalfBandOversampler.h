#pragma once

#include "engine/CpuFeatures.h"
#include "engine/EngineConstants.h"

#include <vector>

namespace timbrix
{
// Sixteen-times oversampling of one channel in blocks of ENGINE_BLOCK samples. Computes exactly what
// juce::dsp::Oversampling<float> (one channel, four two-times stages, filterHalfBandFIREquiripple, not
// maximum quality, integer latency) computes, bit for bit: the same stages with the coefficients of the
// framework's own FilterDesign calls, the same latency and the same fractional compensation delay (the
// framework's first-order Thiran delay line, with its coefficient and its arithmetic).
// Only the loops differ: each stage keeps its history in a ring instead of shifting its state after
// every sample, skips the zero taps, and sums consecutive outputs together (8 with AVX2, 4 without),
// each in its own vector lane and in the framework's order of additions.
class HalfBandOversampler
{
public:
    static constexpr int factor = 16;
    static constexpr int stageCount = 4;

    // The variant is the processor's widest unless a test asks for one; anything wider than AVX2 runs
    // the AVX2 variant.
    explicit HalfBandOversampler (InstructionSet instructionSet = widestInstructionSet());

    // Clears every stage and the compensation delay (allocates nothing).
    void reset();

    // ENGINE_BLOCK samples in; returns the factor * ENGINE_BLOCK upsampled samples, which the caller may
    // change in place before processSamplesDown.
    float* processSamplesUp (const float* input) noexcept;

    // Filters the (possibly changed) upsampled block back down into ENGINE_BLOCK samples of output.
    void processSamplesDown (float* output) noexcept;

    // Whole samples at the base rate, compensation included: 43.
    float getLatencyInSamples() const { return latency + fractionalDelay; }

    // The variant it runs: baseline or avx2.
    InstructionSet getInstructionSet() const { return instructionSet; }

    // One two-times stage in one direction. The framework's filter has 4n + 3 taps: n + 1 distinct side
    // taps on the even positions, zeros on the odd ones, and the centre tap.
    struct Stage
    {
        // fir[0], fir[2], ..., fir[2n] and the centre fir[2n + 1], each repeated for the 8 lanes.
        std::vector<float> sideTapLanes;
        float centreLanes[8] = {};
        int halfOrder = 0;     // n
        int blockLength = 0;   // samples per block at the stage's lower rate
        int historyLength = 0; // 2n + 1 past samples feed the side taps
        int ringLength = 0;    // a multiple of blockLength, at least historyLength
        int writeIndex = 0;
        // [copy of the ring's last historyLength samples | the ring]: every block's window is contiguous.
        std::vector<float> ring;
        // Down stages: the odd-phase inputs, which reach the output through the centre tap n + 1 samples later.
        std::vector<float> oddRing;
    };

private:
    InstructionSet instructionSet;
    Stage up[stageCount];
    Stage down[stageCount];

    // Between the two directions; each stage hands its output straight to the next stage's rings.
    alignas (32) float upsampled[factor * ENGINE_BLOCK];

    float latency = 0.0f;
    float fractionalDelay = 0.0f;
    float thiranAlpha = 0.0f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
};

} // namespace timbrix
