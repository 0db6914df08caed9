#pragma once

#include "analysis/ModelComputation.h"
#include "analysis/TrackAnalysis.h"
#include "engine/ToneModelEngine.h"
#include "support/AudioFiles.h"
#include "support/Models.h"
#include "support/Signals.h"

#include <cmath>
#include <memory>
#include <vector>

namespace timbrix
{
namespace testsupport
{
inline std::unique_ptr<ToneModelEngine> makeEngine()
{
    return std::make_unique<ToneModelEngine>();
}

// The same kind of playing through a hard drive and a gentle high-frequency roll-off.
inline std::vector<float> distortedSignal (int samples, uint32_t seed = 2)
{
    std::vector<float> x = playingSignal (samples, seed);
    float lowpassState = 0.0f;
    for (auto& v : x)
    {
        const float shaped = std::tanh (25.0f * v);
        lowpassState += 0.3f * (shaped - lowpassState);
        v = lowpassState;
    }
    return x;
}

inline bool importSignal (ToneModelEngine& e, const std::vector<float>& x, const char* name = "track")
{
    return importTrack (e, x.data(), (uint32_t) x.size(), name);
}

// Puts samples in the capture as a running capture would have stored them.
inline void setCapture (ToneModelEngine& e, const float* x, int count)
{
    e.loadCapture (x, count);
}

inline void setCapture (ToneModelEngine& e, const std::vector<float>& x)
{
    setCapture (e, x.data(), (int) x.size());
}
} // namespace testsupport

} // namespace timbrix
