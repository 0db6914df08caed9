#pragma once

#include "engine/ToneModelEngine.h"

#include <cstdint>
#include <optional>

namespace timbrix
{
// "Apply the class and the slider positions": what the user sets besides the track and the
// playing.

// The classes in the order of their numbers, as the question after an import offers them.
constexpr const char* DISTORTION_CLASS_NAMES[3] = { "Clean", "Crunch", "Lead" };

// The class for the framework's answer code of the question box: 1 for the first button, 2 for
// the second, 0 for the third, which Escape also gives.
int32_t distortionClassForAnswer (int answer);

// Stores the class answered in the question box.
void answerClassQuestion (ToneModelEngine& engine, int answer);

struct ModelSettings
{
    std::optional<int32_t> distortionClass; // stored; with a model ready its preset is installed
    std::optional<float> drive;             // slider positions 0..1, moved after the preset
    std::optional<float> detail;
    std::optional<float> outputVolume; // 0..1
    std::optional<bool> modelEnabled;
};

// Applies what is set, in the order of the fields. Before a model is ready only the class, the
// volume and the model switch take effect: the preset then comes with the computation.
void applyModelSettings (ToneModelEngine& engine, const ModelSettings& settings);

// The model button: switches between the model and the dry input.
void toggleModel (ToneModelEngine& engine);

} // namespace timbrix
