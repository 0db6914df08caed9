#pragma once

#include "engine/EngineConstants.h"

#include <cstdint>

namespace timbrix
{
// 1024-tap FIR run on blocks of 16 samples. Taps are in reverse time order: taps[1024 - L] weights
// the input L samples in the past (1 <= L <= 1008); taps[0..15] must stay zero for causality.
struct ImpulseResponseFilter
{
    float taps[IR_LENGTH];
    // Ring of past input. Entries 1024..1039 mirror 0..15 so that 16 consecutive ring positions
    // starting anywhere can be read without wrapping.
    float history[IR_LENGTH + ENGINE_BLOCK];
    int32_t writeIndex;
    int32_t length;
    int32_t indexBits;

    ImpulseResponseFilter(); // starts in the identity state
};

// The identity state: unit tap at lag one, empty history, write position 0.
void resetImpulseResponseFilter (ImpulseResponseFilter& filter);

// Runs 16 samples through the filter; input and output may be the same array.
void processImpulseResponse16 (ImpulseResponseFilter& filter, const float* input, float* output) noexcept;

// Copies taps 16..length-1 from a 1024-float source and zeroes taps 0..15; no source, no change.
void loadTaps (ImpulseResponseFilter& filter, const float* source) noexcept;

// Zeroes the taps and sets the last one to 1 (a one-sample delay).
void resetTaps (ImpulseResponseFilter& filter);

// What processImpulseResponse16Pipelined carries from one block to the next: the sums of the next
// three blocks' outputs over the taps that meet input already in the ring. Whoever changes the
// filter's taps or history clears `valid`, and the next block forms the sums afresh.
struct ImpulseResponsePipeline
{
    static constexpr int stages = 4;
    float sums[stages - 1][ENGINE_BLOCK] = {};
    bool valid = false;
};

// processImpulseResponse16 bit for bit, in about half the time: each output is still summed in
// increasing tap order, but the terms on older input are summed in the blocks before, interleaved
// with other blocks' sums, so the additions no longer wait on one chain. Falls back to the plain
// filter for a shorter ring or non-zero taps 0..15. Audio thread; input and output may alias.
void processImpulseResponse16Pipelined (ImpulseResponseFilter& filter, ImpulseResponsePipeline& pipeline, const float* input,
                                        float* output) noexcept;

} // namespace timbrix
