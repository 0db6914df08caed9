#pragma once

#include "analysis/SpectralToolkit.h"
#include "engine/ToneModelEngine.h"

#include <cstdint>

enum class AnalysisOutcome
{
    done,
    failed,
    cancelled
};

constexpr uint32_t MIN_TRACK_SAMPLES = 16384;

// Track and playing are scaled to this peak before they are analysed.
constexpr float NORMALISED_PEAK = 0.25f;

// Samples left out at each end of the track region and of the captured playing: one analysis frame.
constexpr int32_t ANALYSIS_EDGE = ANALYSIS_FFT_SIZE;

// The computation's progress once the track region is analysed.
constexpr float PROGRESS_AFTER_TRACK_ANALYSIS = 0.01f;

// Stores one 44.1 kHz channel as the engine's track, peak-normalised to 0.25, and decides whether
// it is usable (at least 16,384 samples, not silent). A track longer than the buffer keeps its
// first 900 s; the peak is still taken over all of it. `name` is UTF-8 and cut to 47 bytes.
// Non-finite samples count as silence: they neither set the peak nor reach the buffer.
bool importTrack (ToneModelEngine& engine, const float* samples, uint32_t count, const char* name);

// importTrack for a caller that already knows the peak of all `count` samples (as importTrack
// computes it) and holds only the first min(count, TRACK_CAPACITY) of them.
bool importTrackWithPeak (ToneModelEngine& engine, const float* samples, uint32_t count, float peak,
                          const char* name);

// Peak as importTrack takes it: the largest finite |sample|, 0 for none.
float trackPeak (const float* samples, uint32_t count);

// RMS and mean power spectrum of the selected region, leaving out its first and last 8192
// samples. Writes trackRmsInverse and trackPowerSpectrum; tests cancelRequested after each frame.
AnalysisOutcome analyseTrackRegion (ToneModelEngine& engine);
