#pragma once

#include <cmath>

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
