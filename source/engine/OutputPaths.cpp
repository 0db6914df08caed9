#include "engine/OutputPaths.h"

#include <algorithm>
#include <cstring>

namespace timbrix
{
void delayDryPath (OutputPaths& paths, const float* input, float* dry) noexcept
{
    std::memcpy (paths.dryLine + DRY_PATH_DELAY, input, sizeof (float) * ENGINE_BLOCK);
    std::memcpy (dry, paths.dryLine, sizeof (float) * ENGINE_BLOCK);
    std::memmove (paths.dryLine, paths.dryLine + ENGINE_BLOCK, sizeof (float) * DRY_PATH_DELAY);
}

float mixOutputPaths (OutputPaths& paths, OutputPath selected, const float (&samples)[3]) noexcept
{
    float* const g = paths.gains;
    const auto s = (int) selected;

    if (! paths.started)
    {
        std::fill (g, g + 3, 0.0f);
        g[s] = 1.0f;
        paths.started = true;
    }
    if (g[s] >= 1.0f)
        return samples[s];

    // The selected path's position rises linearly; the others give way in proportion, so the
    // positions keep summing to 1 even when the selection changes again in the middle of a glide.
    g[s] = std::min (1.0f, g[s] + 1.0f / (float) PATH_FADE_SAMPLES);
    const float others = g[0] + g[1] + g[2] - g[s];
    const float scale = others > 0.0f ? (1.0f - g[s]) / others : 0.0f;
    for (int k = 0; k < 3; ++k)
        if (k != s)
            g[k] *= scale;

    // The gains follow the positions along an S-curve: a path leaves and arrives without a kink, so
    // the glide adds no slope of its own where one path dominates. A path at zero is left out, so a
    // non-finite sample there cannot reach the output.
    float sum = 0.0f, weightSum = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        if (g[k] > 0.0f)
        {
            const float w = g[k] * g[k] * (3.0f - 2.0f * g[k]);
            sum += w * samples[k];
            weightSum += w;
        }
    }
    return sum / weightSum;
}

} // namespace timbrix
