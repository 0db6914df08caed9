#pragma once

#include "engine/BiquadSection.h"
#include "engine/EngineConstants.h"

namespace timbrix
{
// One point of the candidate grid: drive, high-pass corner and taps in reverse time order.
struct ModelCandidate
{
    float drive = 0.0f;
    float highPassHz = 20.0f;
    float taps[IR_LENGTH] = {};
};

// A point anywhere on the grid, ready for the chain: the limited drive and corner, both pre-filter
// sections designed (states at rest), and the four surrounding candidates' taps interpolated
// bilinearly.
struct GridSelection
{
    float drive = 1.0f;
    float highPassHz = INITIAL_HIGH_PASS_HZ;
    BiquadSection highPass;
    BiquadSection lowPass;
    float taps[IR_LENGTH] = {};
};

// Any thread, the audio thread included: no allocation, no lock. `grid` holds GRID_DRIVES x
// GRID_FREQUENCIES candidates, drive-major. Drives are limited to 0.5..70,000 and corners to
// 60..1200 Hz (an undefined value counts as the lower limit).
void selectFromGrid (const ModelCandidate* grid, float drive, float highPassHz, GridSelection& out) noexcept;

} // namespace timbrix
