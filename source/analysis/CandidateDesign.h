#pragma once

#include "analysis/SpectralToolkit.h"

// The part of a candidate model that follows its spectrum: smoothing, the correction towards the
// track's spectrum, and the minimum-phase equaliser stored as taps in reverse time order.

struct CandidateScratch
{
    float smoothed[4096];
    float powered[4096];
    float correction[4096];
    float magnitude[8192];
    float response[8192];
};

// First bin (14,998 Hz) from which the correction may only fall.
constexpr int CORRECTION_FALL_BIN = 2786;

// taps[1023 - i] = sample i of the equaliser. False when scratch memory ran out.
bool designCandidateTaps (const float* candidatePower, const float* trackPower,
                          const FractionalOctaveSmoother& smoother, CandidateScratch& scratch, float* taps);
