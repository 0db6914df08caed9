/*
 * Maps the class question's answer to a distortion class, and applies optional model settings to
 * the engine, each only when it is present.
 */
#include "workflow/ModelSettings.h"

#include "analysis/ModelSelection.h"

namespace timbrix
{
int32_t distortionClassForAnswer (int answer)
{
    // Answer 1 gives class 0, answer 2 gives class 1, and any other answer, 3 or out of range,
    // gives class 2.
    if (answer == 1)
        return 0;
    if (answer == 2)
        return 1;
    return 2;
}

void answerClassQuestion (ToneModelEngine& engine, int answer)
{
    engine.setDistortionClass (distortionClassForAnswer (answer));
}

void applyModelSettings (ToneModelEngine& engine, const ModelSettings& settings)
{
    // The class and its preset are applied before drive, detail and volume, so values given
    // alongside a class are set after its preset.
    if (settings.distortionClass)
    {
        engine.setDistortionClass (*settings.distortionClass);
        applyDistortionPreset (engine, *settings.distortionClass);
    }
    if (settings.drive)
        setDriveNormalised (engine, *settings.drive);
    if (settings.detail)
        setFrequencyNormalised (engine, *settings.detail);
    if (settings.outputVolume)
        engine.setOutputGainNormalised (*settings.outputVolume);
    if (settings.modelEnabled)
        engine.setModelEnabled (*settings.modelEnabled ? 1 : 0);
}

void toggleModel (ToneModelEngine& engine)
{
    engine.setModelEnabled (engine.isModelEnabled() ? 0 : 1);
}

} // namespace timbrix
