#include "analysis/ModelSelection.h"

#include "analysis/ModelGrid.h"

#include <mutex>

namespace
{
float limit (float value, float low, float high)
{
    if (! (value > low))
        return low;
    return value > high ? high : value;
}

// The caller holds modelWriteMutex. The taps are interpolated bilinearly between the four grid
// points around (drive, high-pass corner).
void selectLocked (ToneModelEngine& e, float requestedDrive, float requestedHighPassHz)
{
    if (e.modelReady.load() == 0)
        return;

    const float drive = limit (requestedDrive, MIN_DRIVE, MAX_DRIVE);
    const float highPassHz = limit (requestedHighPassHz, MIN_HIGH_PASS_HZ, MAX_HIGH_PASS_HZ);

    // The last grid point at or below each value, kept one short of the end so that the next one
    // up exists.
    int driveIndex = 0;
    for (int n = 1; n < GRID_DRIVES; ++n)
        if (e.candidate (n, 0).drive <= drive)
            driveIndex = n;
    int frequencyIndex = 0;
    for (int p = 1; p < GRID_FREQUENCIES; ++p)
        if (e.candidate (0, p).highPassHz <= highPassHz)
            frequencyIndex = p;

    e.preHighPass.frequency = highPassHz;
    e.drive = drive;

    driveIndex = driveIndex < GRID_DRIVES - 2 ? driveIndex : GRID_DRIVES - 2;
    frequencyIndex = frequencyIndex < GRID_FREQUENCIES - 2 ? frequencyIndex : GRID_FREQUENCIES - 2;

    e.preLowPass.frequency = lowPassCornerForDrive (drive);

    const float f0 = e.candidate (0, frequencyIndex).highPassHz, f1 = e.candidate (0, frequencyIndex + 1).highPassHz;
    const float d0 = e.candidate (driveIndex, 0).drive, d1 = e.candidate (driveIndex + 1, 0).drive;
    const float frequencyWeight = (highPassHz - f0) / (f1 - f0);
    const float driveWeight = (drive - d0) / (d1 - d0);

    const float* t00 = e.candidate (driveIndex, frequencyIndex).taps;
    const float* t01 = e.candidate (driveIndex, frequencyIndex + 1).taps;
    const float* t10 = e.candidate (driveIndex + 1, frequencyIndex).taps;
    const float* t11 = e.candidate (driveIndex + 1, frequencyIndex + 1).taps;

    float result[IR_LENGTH];
    const float u0 = 1.0f - frequencyWeight, u1 = 1.0f - u0;
    const float v0 = 1.0f - driveWeight, v1 = 1.0f - v0;
    for (int j = 0; j < IR_LENGTH; ++j)
    {
        const float r0 = u0 * t00[j] + u1 * t01[j];
        const float r1 = u0 * t10[j] + u1 * t11[j];
        result[j] = v0 * r0 + v1 * r1;
    }

    designBiquad (e.preHighPass);
    designBiquad (e.preLowPass);
    loadTaps (e.irFilter, result);
    publishModel (e);
}
} // namespace

void selectModel (ToneModelEngine& e, float drive, float highPassHz)
{
    const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
    selectLocked (e, drive, highPassHz);
}

void setDriveNormalised (ToneModelEngine& e, float x)
{
    const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
    selectLocked (e, driveAtPosition (x), e.preHighPass.frequency);
}

void setFrequencyNormalised (ToneModelEngine& e, float x)
{
    const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
    selectLocked (e, e.drive, highPassAtPosition (x));
}

DistortionPreset distortionPreset (int32_t distortionClass)
{
    switch (distortionClass)
    {
        case 0:
            return { 0.1f, 0.15f };
        case 1:
            return { 0.4f, 0.4f };
        default:
            return { 0.7f, 0.5f };
    }
}

void applyDistortionPreset (ToneModelEngine& e, int32_t distortionClass)
{
    const DistortionPreset preset = distortionPreset (distortionClass);
    setDriveNormalised (e, preset.drivePosition);
    setFrequencyNormalised (e, preset.frequencyPosition);
}
