#pragma once

#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"
#include "engine/ToneModelEngine.h"
#include "modelfile/ModelFile.h"
#include "support/Signals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsupport
{
// A grid like a computed one (decaying random responses on the real axes), its gains, and the
// class's preset installed: what an instance holds after a complete computation.
inline void installComputedLikeModel (ToneModelEngine& e, unsigned seed, int32_t distortionClass = 1)
{
    {
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        const auto taps = noise ((size_t) GRID_DRIVES * GRID_FREQUENCIES * IR_LENGTH, seed, 0.2f);
        size_t k = 0;
        for (int n = 0; n < GRID_DRIVES; ++n)
            for (int p = 0; p < GRID_FREQUENCIES; ++p)
            {
                ModelCandidate& c = e.candidate (n, p);
                c.drive = gridDrive (n);
                c.highPassHz = gridHighPass (p);
                for (int j = 0; j < IR_LENGTH; ++j)
                    c.taps[j] = j < ENGINE_BLOCK ? 0.0f : taps[k++] * std::exp (-(1023.0f - (float) j) / 120.0f);
            }
        e.playingGain = 1.75f + 0.01f * (float) seed;
        e.trackRmsInverse = 6.5f + 0.1f * (float) seed;
        e.modelReady = 1;
    }
    e.setDistortionClass (distortionClass);
    applyDistortionPreset (e, distortionClass);
}

inline std::vector<uint8_t> exportedModel (const ToneModelEngine& e)
{
    std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
    buildModelFile (e, image.data());
    return image;
}
} // namespace testsupport
