#include "analysis/CandidateDesign.h"

#include <cmath>

bool designCandidateTaps (const float* candidatePower, const float* trackPower,
                          const FractionalOctaveSmoother& smoother, CandidateScratch& s, float* taps)
{
    smoother.apply (candidatePower, s.smoothed, s.powered);

    float* g = s.correction;
    for (int k = 0; k < 4096; ++k)
        g[k] = std::sqrt (trackPower[k] / s.smoothed[k]);

    for (int k = CORRECTION_FALL_BIN; k < 4096; ++k)
        if (g[k] > g[k - 1])
            g[k] = g[k - 1];

    for (int k = 0; k < 4096; ++k)
    {
        s.magnitude[k] = g[k];
        s.magnitude[8191 - k] = g[k];
    }

    if (! minimumPhaseResponse (s.magnitude, s.response))
        return false;

    for (int i = 0; i < 1024; ++i)
        taps[1023 - i] = s.response[i];
    return true;
}
