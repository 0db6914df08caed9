#pragma once

#include "analysis/TrackAnalysis.h"
#include "engine/ToneModelEngine.h"

#include <cstdint>

namespace timbrix
{
// Whether a capture holds playing at all. An interface's instrument input with the guitar's volume
// down sits around -90 to -100 dBFS RMS (hum and hiss included, some -85 dBFS); a guitar played
// softly into a low input gain still has note onsets far above -60 dBFS. A capture whose loudest
// stretch stays below -70 dBFS is taken as no playing: its playing gain would lift the noise floor
// by 70 dB or more into a model that has nothing of the guitar in it.
constexpr float LEAST_PLAYING_LEVEL_DBFS = -70.0f;

// The stretch whose level counts: one analysis frame (0.19 s), about a note's onset.
constexpr int32_t PLAYING_LEVEL_WINDOW = ANALYSIS_FFT_SIZE;

// The largest playing gain a computation can give: its peak is at least the RMS of its loudest
// stretch, which is at least the least playing level. Saved states are held to it.
constexpr float MAX_PLAYING_GAIN = NORMALISED_PEAK / 3.16227766e-4f; // 10^(-70/20): about 790.6

// The RMS level in dBFS of the loudest window within the part of a capture the computation
// analyses (ANALYSIS_EDGE left out at both ends); -infinity when no window fits, NaN when the
// samples are not finite.
double loudestPlayingLevelDbfs (const float* capture, int32_t captured);

// The same for the engine's running capture, read up to the count the audio thread has published.
// The worker, while the capture runs or after it ended.
double capturedPlayingLevelDbfs (const ToneModelEngine& engine);

inline bool holdsPlaying (double levelDbfs)
{
    return levelDbfs >= (double) LEAST_PLAYING_LEVEL_DBFS;
}

} // namespace timbrix
