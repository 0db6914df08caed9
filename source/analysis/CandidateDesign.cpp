/*
 * Turns a candidate's power spectrum into equaliser taps: the smoothed spectrum's amplitude gap to
 * the track (the square root of the power ratio), held non-rising from CORRECTION_FALL_BIN up,
 * mirrored, made minimum phase and written time-reversed.
 */
#include "analysis/CandidateDesign.h"

#include <cmath>

namespace timbrix
{
bool designCandidateTaps (const float* candidatePower, const float* trackPower, const FractionalOctaveSmoother& smoother,
                          CandidateScratch& s, float* taps)
{
    smoother.apply (candidatePower, s.smoothed, s.powered);

    float* g = s.correction;
    for (int k = 0; k < SPECTRUM_BINS; ++k)
        g[k] = std::sqrt (trackPower[k] / s.smoothed[k]);

    // Each bin is capped at its predecessor: gains 1.0, 1.3, 0.8 become 1.0, 1.0, 0.8.
    for (int k = CORRECTION_FALL_BIN; k < SPECTRUM_BINS; ++k)
        if (g[k] > g[k - 1])
            g[k] = g[k - 1];

    // Mirrored onto the full circle.
    for (int k = 0; k < SPECTRUM_BINS; ++k)
    {
        s.magnitude[k] = g[k];
        s.magnitude[ANALYSIS_FFT_SIZE - 1 - k] = g[k];
    }

    if (! minimumPhaseResponse (s.magnitude, s.response))
        return false;

    for (int i = 0; i < IR_LENGTH; ++i)
        taps[IR_LENGTH - 1 - i] = s.response[i];
    return true;
}

} // namespace timbrix
