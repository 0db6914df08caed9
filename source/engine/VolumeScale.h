#pragma once

#include <cmath>

namespace timbrix
{
// The scale of the two volume controls (output and track): position 0 is -12 dB, 0.5 unity gain,
// 1 +12 dB, even in decibels. The engine's gains and the host's parameter texts both read it here.
inline float volumeDecibelsAt (float position)
{
    return 24.0f * position - 12.0f;
}

inline float volumePositionOfDecibels (float decibels)
{
    return (decibels + 12.0f) / 24.0f;
}

inline float volumeGainAt (float position)
{
    return std::pow (10.0f, volumeDecibelsAt (position) / 20.0f);
}

// Silence (or less) sits at the bottom of the scale.
inline float volumePositionOfGain (float gain)
{
    if (gain <= 0.0f)
        return 0.0f;
    return volumePositionOfDecibels (20.0f * std::log10 (gain));
}

// The scale of the input trim, the level into a loaded model file: position 0 is -24 dB, 1 is
// +60 dB, even in decibels. The top reaches the largest playing gain a computation gives (about
// +58 dB); 0 dB sits at 2/7.
constexpr float INPUT_TRIM_MIN_DB = -24.0f;
constexpr float INPUT_TRIM_MAX_DB = 60.0f;

inline float inputTrimDecibelsAt (float position)
{
    return INPUT_TRIM_MIN_DB + (INPUT_TRIM_MAX_DB - INPUT_TRIM_MIN_DB) * position;
}

inline float inputTrimPositionOfDecibels (float decibels)
{
    return (decibels - INPUT_TRIM_MIN_DB) / (INPUT_TRIM_MAX_DB - INPUT_TRIM_MIN_DB);
}

inline float inputTrimGainAt (float position)
{
    return std::pow (10.0f, inputTrimDecibelsAt (position) / 20.0f);
}

inline float inputTrimPositionOfGain (float gain)
{
    if (gain <= 0.0f)
        return 0.0f;
    return inputTrimPositionOfDecibels (20.0f * std::log10 (gain));
}

// The steps the window's "Input level" menu offers: 0 dB suits playing that peaks at -12 dBFS, each
// 6 dB up a take that peaks 6 dB lower.
constexpr float INPUT_LEVEL_STEPS_DB[] = { -12.0f, -6.0f, 0.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f };

} // namespace timbrix
