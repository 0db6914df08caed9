#pragma once

#include "engine/ToneModelEngine.h"
#include "support/Models.h"
#include "support/Signals.h"

#include <memory>
#include <vector>

namespace timbrix
{
namespace testsupport
{
// Runs whole blocks of 16 through the engine.
inline std::vector<float> runEngine (ToneModelEngine& e, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t b = 0; b + 16 <= in.size(); b += 16)
        processEngineBlock (e, in.data() + b, out.data() + b);
    return out;
}

// A track through the engine's import operations, without the import's scaling (the import has its
// own tests): sample i holds i / length.
inline void loadRampTrack (ToneModelEngine& e, int32_t length)
{
    float* track = e.beginTrackImport();
    for (int32_t i = 0; i < length; ++i)
        track[i] = (float) i / (float) length;
    e.endTrackImport (length);
}

inline void installTaps (ToneModelEngine& e, const float* taps)
{
    changeInstalledModel (e,
                          [taps] (ToneModelEngine::InstalledModel& m)
                          {
        std::copy (taps, taps + IR_LENGTH, m.taps);
        m.modelReady = true; // the model path plays only once there is a model
    });
}
} // namespace testsupport

} // namespace timbrix
