#pragma once

namespace timbrix
{
// The two axes of the candidate grid and the normalised positions on them. The grid and the
// controls evaluate the same expressions in float, so position k/31 (drive) and k/15 (frequency)
// land exactly on grid points.

constexpr float MIN_DRIVE = 0.5f;
constexpr float MAX_DRIVE = 70000.0f;
constexpr float MIN_HIGH_PASS_HZ = 60.0f;
constexpr float MAX_HIGH_PASS_HZ = 1200.0f;

// Limits a position to 0..1; NaN counts as 0.
float clampPosition (float x);

// 10^((x*D + A)/20): 0.5 at 0, 70,000 at 1, even in decibels.
float driveAtPosition (float x);

// e^(x*U + V): 60 Hz at 0, 1200 Hz at 1, even on a log scale.
float highPassAtPosition (float x);

// Inverses of the two scales, for showing the installed model on the sliders (values limited to
// their ranges first).
float positionOfDrive (float drive);
float positionOfHighPass (float hz);

// Corner of the pre-waveshaper low-pass for a drive: 8e6 / drive within 5000..19,845 Hz.
float lowPassCornerForDrive (float drive);

inline float gridDrive (int driveIndex)
{
    return driveAtPosition ((float) driveIndex / 31.0f);
}
inline float gridHighPass (int frequencyIndex)
{
    return highPassAtPosition ((float) frequencyIndex / 15.0f);
}

} // namespace timbrix
