/*
 * Maps normalised slider positions to drive and high-pass corner on logarithmic scales and back,
 * with the scale constants computed once at load.
 */
#include "engine/ModelGrid.h"

#include <cmath>

namespace timbrix
{
namespace
{
struct Scales
{
    float a, d, v, u;
};

Scales makeScales()
{
    Scales r {};
    // a ≈ -6.02 dB and d ≈ 102.9 dB span 0.5 to 70,000; v = ln 60 and u = ln 20 span 60 to 1200
    // Hz. Position 0.5 gives drive ≈ 187 and ≈ 268 Hz, the geometric means of the ends.
    r.a = 20.0f * std::log10 (0.5f);
    r.d = 20.0f * std::log10 (70000.0f) - r.a;
    r.v = std::log (60.0f);
    r.u = std::log (1200.0f) - r.v;
    return r;
}

// Made at load time: the audio thread maps host positions too, and a function-local static would
// take its initialisation guard on the first call.
const Scales scaleValues = makeScales();

const Scales& scales()
{
    return scaleValues;
}
} // namespace

float clampPosition (float x)
{
    if (! (x > 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

float driveAtPosition (float x)
{
    const Scales& s = scales();
    return std::pow (10.0f, (clampPosition (x) * s.d + s.a) / 20.0f);
}

float highPassAtPosition (float x)
{
    const Scales& s = scales();
    return std::exp (clampPosition (x) * s.u + s.v);
}

float positionOfDrive (float drive)
{
    const Scales& s = scales();
    const float d = drive > MIN_DRIVE ? (drive < MAX_DRIVE ? drive : MAX_DRIVE) : MIN_DRIVE;
    return (20.0f * std::log10 (d) - s.a) / s.d;
}

float positionOfHighPass (float hz)
{
    const Scales& s = scales();
    const float f = hz > MIN_HIGH_PASS_HZ ? (hz < MAX_HIGH_PASS_HZ ? hz : MAX_HIGH_PASS_HZ) : MIN_HIGH_PASS_HZ;
    return (std::log (f) - s.v) / s.u;
}

float lowPassCornerForDrive (float drive)
{
    if (drive < 0.5f)
        return 19845.0f;
    if (drive > 70000.0f)
        return 5000.0f;
    // Drive 1000 gives 8000 Hz; drives up to about 403 hit the 19,845 Hz ceiling, and drives from
    // 1600 hit the 5000 Hz floor.
    const float corner = 8000000.0f / drive;
    return corner < 5000.0f ? 5000.0f : (corner > 19845.0f ? 19845.0f : corner);
}

} // namespace timbrix
