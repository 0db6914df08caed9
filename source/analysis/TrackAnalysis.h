#pragma once

#include "analysis/SpectralToolkit.h"
#include "engine/ToneModelEngine.h"

#include <cstdint>

namespace timbrix
{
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
// Non-finite samples count as silence: they neither set the peak nor reach the buffer. A refused
// track changes nothing in the engine.
bool importTrack (ToneModelEngine& engine, const float* samples, uint32_t count, const char* name);

// importTrack for a caller that already knows the peak of all `count` samples (as importTrack
// computes it) and holds only the first min(count, capacity) of them. `capacity` (clamped to
// MIN_TRACK_SAMPLES .. TRACK_CAPACITY) bounds the part of the track buffer that is used; only the
// fuzz harness passes less than the whole buffer, to keep each run short.
bool importTrackWithPeak (ToneModelEngine& engine, const float* samples, uint32_t count, float peak, const char* name,
                          int32_t capacity = TRACK_CAPACITY);

// Peak as importTrack takes it: the largest finite |sample|, 0 for none.
float trackPeak (const float* samples, uint32_t count);

// RMS and mean power spectrum of the selected region, leaving out its first and last 8192
// samples, into `powerSpectrum` (SPECTRUM_BINS) and `rmsInverse`; tests cancelRequested after each
// frame. The engine's own fields are left alone, so that a computation that fails keeps them.
AnalysisOutcome analyseTrackRegion (ToneModelEngine& engine, float* powerSpectrum, float& rmsInverse);

// The same into the engine's trackRmsInverse and trackPowerSpectrum.
AnalysisOutcome analyseTrackRegion (ToneModelEngine& engine);

} // namespace timbrix
