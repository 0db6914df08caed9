/*
 * Measures the loudest non-overlapping window of a capture as an RMS level in dBFS, which
 * holdsPlaying compares with the least playing level.
 */
#include "analysis/PlayingLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace timbrix
{
double loudestPlayingLevelDbfs (const float* capture, int32_t captured)
{
    double loudest = -std::numeric_limits<double>::infinity();
    // Windows start at ANALYSIS_EDGE and step a whole window each time, so a tail shorter than a
    // window is not measured.
    for (int64_t at = ANALYSIS_EDGE; at + PLAYING_LEVEL_WINDOW <= (int64_t) captured - ANALYSIS_EDGE; at += PLAYING_LEVEL_WINDOW)
    {
        double sum = 0.0;
        for (int64_t i = at; i < at + PLAYING_LEVEL_WINDOW; ++i)
            sum += (double) capture[i] * (double) capture[i];
        // A silent window gives log10 of zero, -infinity, and never beats a louder one. A window
        // of constant 0.01 has a mean square of 1e-4 and gives -40 dBFS.
        const double level = 10.0 * std::log10 (sum / (double) PLAYING_LEVEL_WINDOW);
        if (std::isnan (level))
            return level;
        loudest = std::max (loudest, level);
    }
    return loudest;
}

double capturedPlayingLevelDbfs (const ToneModelEngine& engine)
{
    // The audio thread publishes the count after the samples it covers.
    const int32_t captured = std::clamp (engine.capturedSampleCount(), 0, CAPTURE_CAPACITY);
    return loudestPlayingLevelDbfs (engine.capturedSamples(), captured);
}

} // namespace timbrix
