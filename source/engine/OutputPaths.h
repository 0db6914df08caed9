#pragma once

#include "engine/EngineConstants.h"

#include <cstdint>

namespace timbrix
{
// What the engine's output carries. Every path leaves the engine at the model path's delay, so a
// switch moves nothing in time and a host compensates one latency whatever is selected.
enum class OutputPath : int32_t
{
    model = 0,
    dry = 1,
    track = 2
};

// The model path's delay beyond the input: the oversampler's 43 samples and the impulse response's
// unit lag. The dry path is delayed by as much.
constexpr int DRY_PATH_DELAY = 44;
// A switch glides over 5 ms rather than cutting from one signal to another.
constexpr int PATH_FADE_SAMPLES = ENGINE_RATE / 200;

// The audio thread's side of the output select.
struct OutputPaths
{
    // The last DRY_PATH_DELAY input samples, oldest first, then room for one block.
    float dryLine[DRY_PATH_DELAY + ENGINE_BLOCK] = {};
    // How far the output has glided towards each path (indexed by OutputPath); together they make 1.
    float gains[3] = { 1.0f, 0.0f, 0.0f };
    // The first block after a reset takes its selection at once: there is nothing to glide from.
    bool started = false;
    // Set by the processor around a block the host runs bypassed: the output is the dry path.
    bool hostBypass = false;
    // Where the track preview goes on while it fades out after a stop.
    int32_t trackFadePosition = -1;
};

// Writes `input` delayed by DRY_PATH_DELAY samples to `dry` (ENGINE_BLOCK samples each).
void delayDryPath (OutputPaths& paths, const float* input, float* dry) noexcept;

// One output sample: moves the gains one step towards `selected` and mixes the three paths' samples
// with them. Once settled, the selected path's sample comes out unchanged.
float mixOutputPaths (OutputPaths& paths, OutputPath selected, const float (&samples)[3]) noexcept;

} // namespace timbrix
