/*
 * Turns drive and high-pass values, slider positions or preset classes into calls of the engine's
 * selectGridPoint, where an empty coordinate keeps its installed value.
 */
#include "analysis/ModelSelection.h"

#include "engine/ModelGrid.h"

#include <cmath>
#include <optional>

namespace timbrix
{
void selectModel (ToneModelEngine& e, float drive, float highPassHz)
{
    e.selectGridPoint (drive, highPassHz);
}

void mirrorSelection (ToneModelEngine& e, float drivePosition, float detailPosition)
{
    // A NaN position becomes an empty optional, so that coordinate stays as installed; any other
    // position goes through the given mapping.
    const auto at = [] (float position, float (*valueAt) (float)) -> std::optional<float>
    { return std::isnan (position) ? std::nullopt : std::optional<float> (valueAt (position)); };
    e.selectGridPoint (at (drivePosition, driveAtPosition), at (detailPosition, highPassAtPosition), false);
}

void setDriveNormalised (ToneModelEngine& e, float x)
{
    e.selectGridPoint (driveAtPosition (x), std::nullopt);
}

void setFrequencyNormalised (ToneModelEngine& e, float x)
{
    e.selectGridPoint (std::nullopt, highPassAtPosition (x));
}

DistortionPreset distortionPreset (int32_t distortionClass)
{
    // Negative and unknown classes fall to the default case, the same preset as class 2.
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

} // namespace timbrix
