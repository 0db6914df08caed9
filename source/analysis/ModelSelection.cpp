#include "analysis/ModelSelection.h"

#include "engine/ModelGrid.h"

#include <cmath>
#include <mutex>

namespace timbrix
{
namespace
{
// The caller holds modelWriteMutex.
void selectLocked (ToneModelEngine& e, float drive, float highPassHz, bool publish)
{
    if (! e.isModelReady())
        return;

    GridSelection selection;
    selectFromGrid (e.candidateTable(), drive, highPassHz, selection);
    e.drive = selection.drive;
    e.preHighPass.frequency = selection.highPassHz;
    e.preLowPass.frequency = selection.lowPass.frequency;
    designBiquad (e.preHighPass);
    designBiquad (e.preLowPass);
    loadTaps (e.irFilter, selection.taps);
    if (publish)
        publishModel (e);
}
} // namespace

void selectModel (ToneModelEngine& e, float drive, float highPassHz)
{
    const ToneModelEngine::ModelWriteLock lock (e);
    selectLocked (e, drive, highPassHz, true);
}

void mirrorSelection (ToneModelEngine& e, float drivePosition, float detailPosition)
{
    const ToneModelEngine::ModelWriteLock lock (e);
    const float drive = std::isnan (drivePosition) ? e.drive : driveAtPosition (drivePosition);
    const float highPassHz = std::isnan (detailPosition) ? e.preHighPass.frequency : highPassAtPosition (detailPosition);
    selectLocked (e, drive, highPassHz, false);
}

void setDriveNormalised (ToneModelEngine& e, float x)
{
    const ToneModelEngine::ModelWriteLock lock (e);
    selectLocked (e, driveAtPosition (x), e.preHighPass.frequency, true);
}

void setFrequencyNormalised (ToneModelEngine& e, float x)
{
    const ToneModelEngine::ModelWriteLock lock (e);
    selectLocked (e, e.drive, highPassAtPosition (x), true);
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

} // namespace timbrix
