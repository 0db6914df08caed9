#pragma once

#include "analysis/SpectralToolkit.h"

namespace timbrix
{
// The part of a candidate model that follows its spectrum: smoothing, the correction towards the
// track's spectrum, and the minimum-phase equaliser stored as taps in reverse time order.

struct CandidateScratch
{
    float smoothed[SPECTRUM_BINS];
    float powered[SPECTRUM_BINS];
    float correction[SPECTRUM_BINS];
    float magnitude[ANALYSIS_FFT_SIZE];
    float response[ANALYSIS_FFT_SIZE];
};

// First bin (14,998 Hz) from which the correction may only fall.
constexpr int CORRECTION_FALL_BIN = 2786;

// taps[1023 - i] = sample i of the equaliser. False when scratch memory ran out.
bool designCandidateTaps (const float* candidatePower, const float* trackPower, const FractionalOctaveSmoother& smoother,
                          CandidateScratch& scratch, float* taps);

} // namespace timbrix
