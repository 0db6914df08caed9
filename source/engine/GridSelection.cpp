/*
 * Turns a requested drive and high-pass corner into a setting ready for the chain: both values are
 * limited, the grid cell around them is found, the four corner candidates' taps are blended
 * bilinearly, and both pre-filter sections are designed for the limited values. The grid is
 * drive-major, so drive values are read down column 0 and corners along row 0.
 */
#include "engine/GridSelection.h"

#include "engine/ModelGrid.h"

namespace timbrix
{
namespace
{
float limit (float value, float low, float high)
{
    // Written as a negated comparison so that a NaN fails it and becomes low.
    if (! (value > low))
        return low;
    return value > high ? high : value;
}

const ModelCandidate& at (const ModelCandidate* grid, int driveIndex, int frequencyIndex)
{
    return grid[driveIndex * GRID_FREQUENCIES + frequencyIndex];
}
} // namespace

void selectFromGrid (const ModelCandidate* grid, float requestedDrive, float requestedHighPassHz, GridSelection& out) noexcept
{
    const float drive = limit (requestedDrive, MIN_DRIVE, MAX_DRIVE);
    const float highPassHz = limit (requestedHighPassHz, MIN_HIGH_PASS_HZ, MAX_HIGH_PASS_HZ);

    // The last grid point at or below each value, kept one short of the end so that the next one
    // up exists.
    int driveIndex = 0;
    for (int n = 1; n < GRID_DRIVES; ++n)
        if (at (grid, n, 0).drive <= drive)
            driveIndex = n;
    int frequencyIndex = 0;
    for (int p = 1; p < GRID_FREQUENCIES; ++p)
        if (at (grid, 0, p).highPassHz <= highPassHz)
            frequencyIndex = p;
    // A value on the last grid point lands in the cell below it with weight 1, so index + 1 is
    // always in range.
    driveIndex = driveIndex < GRID_DRIVES - 2 ? driveIndex : GRID_DRIVES - 2;
    frequencyIndex = frequencyIndex < GRID_FREQUENCIES - 2 ? frequencyIndex : GRID_FREQUENCIES - 2;

    const float f0 = at (grid, 0, frequencyIndex).highPassHz, f1 = at (grid, 0, frequencyIndex + 1).highPassHz;
    const float d0 = at (grid, driveIndex, 0).drive, d1 = at (grid, driveIndex + 1, 0).drive;
    const float frequencyWeight = (highPassHz - f0) / (f1 - f0);
    const float driveWeight = (drive - d0) / (d1 - d0);

    const float* t00 = at (grid, driveIndex, frequencyIndex).taps;
    const float* t01 = at (grid, driveIndex, frequencyIndex + 1).taps;
    const float* t10 = at (grid, driveIndex + 1, frequencyIndex).taps;
    const float* t11 = at (grid, driveIndex + 1, frequencyIndex + 1).taps;

    const float u0 = 1.0f - frequencyWeight, u1 = 1.0f - u0;
    const float v0 = 1.0f - driveWeight, v1 = 1.0f - v0;
    for (int j = 0; j < IR_LENGTH; ++j)
    {
        // Blends along frequency within each drive row, then along drive: weights 0.25 and 0.5
        // give 0.5 (0.75 t00 + 0.25 t01) + 0.5 (0.75 t10 + 0.25 t11).
        const float r0 = u0 * t00[j] + u1 * t01[j];
        const float r1 = u0 * t10[j] + u1 * t11[j];
        out.taps[j] = v0 * r0 + v1 * r1;
    }

    out.drive = drive;
    out.highPassHz = highPassHz;
    out.highPass = designedSection (BiquadType::highPass, highPassHz);
    out.lowPass = designedSection (BiquadType::lowPass, lowPassCornerForDrive (drive));
}

} // namespace timbrix
