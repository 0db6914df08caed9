#pragma once

#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"
#include "engine/ToneModelEngine.h"
#include "modelfile/ModelFile.h"
#include "support/Signals.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace timbrix
{
namespace testsupport
{
// A grid like a computed one (decaying random responses on the real axes), its gains, and the
// class's preset installed: what an instance holds after a complete computation.
inline void installComputedLikeModel (ToneModelEngine& e, unsigned seed, int32_t distortionClass = 1)
{
    {
        const auto taps = noise ((size_t) GRID_DRIVES * GRID_FREQUENCIES * IR_LENGTH, seed, 0.2f);
        const std::unique_ptr<ModelCandidate[]> grid (new ModelCandidate[(size_t) GRID_DRIVES * GRID_FREQUENCIES]);
        size_t k = 0;
        for (int n = 0; n < GRID_DRIVES; ++n)
            for (int p = 0; p < GRID_FREQUENCIES; ++p)
            {
                ModelCandidate& c = grid[(size_t) (n * GRID_FREQUENCIES + p)];
                c.drive = gridDrive (n);
                c.highPassHz = gridHighPass (p);
                for (int j = 0; j < IR_LENGTH; ++j)
                    c.taps[j] = j < ENGINE_BLOCK ? 0.0f : taps[k++] * std::exp (-(1023.0f - (float) j) / 120.0f);
            }
        // The grid with the installed model as it was; the class's preset below selects from it.
        const auto installed = std::make_unique<ToneModelEngine::InstalledModel>();
        e.readInstalledModel (*installed);
        ToneModelEngine::SavedModel model;
        model.modelReady = true;
        model.grid = grid.get();
        model.playingGain = 1.75f + 0.01f * (float) seed;
        model.trackRmsInverse = 6.5f + 0.1f * (float) seed;
        model.drive = installed->drive;
        model.highPassHz = installed->preHighPass.frequency;
        model.lowPassHz = installed->preLowPass.frequency;
        model.taps = installed->taps;
        e.installSavedModel (model);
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

} // namespace timbrix
