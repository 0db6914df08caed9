/*
 * Turns a requested region, given in seconds or as the viewer's two handle fractions, into the
 * engine's region. It then pulls the preview's play position back inside that region with
 * keepPlayPositionInRegion. The seconds path converts and clamps each bound it is given and falls
 * back to the engine's current value for a bound that is missing. It refuses a region that does
 * not end after it starts, and reports the samples it would have used.
 */
#include "workflow/RegionSelection.h"

#include "workflow/TrackPreview.h"
#include "workflow/UserMessages.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace timbrix
{
namespace
{
// Floors to a sample index and clamps it to [0, trackLength]; the negated test also sends NaN to
// 0. A time past the end gives trackLength itself, so an end at or beyond the track reaches its
// last sample.
int32_t sampleAtSeconds (double seconds, int32_t trackLength)
{
    const double s = std::floor (seconds * (double) ENGINE_RATE);
    if (! (s > 0.0))
        return 0;
    return s >= (double) trackLength ? trackLength : (int32_t) s;
}
} // namespace

RegionReport selectRegionSeconds (ToneModelEngine& engine, std::optional<double> startSeconds, std::optional<double> endSeconds)
{
    const int32_t length = engine.trackSampleCount();
    RegionReport report;
    report.startSample = startSeconds ? sampleAtSeconds (*startSeconds, length) : engine.regionStartSample();
    report.endSample = endSeconds ? sampleAtSeconds (*endSeconds, length) : engine.regionEndSample();

    // Both bounds are clamped to the same length, so a start and an end that both land at the
    // track's end are equal and are refused here, before the engine is touched.
    if (report.endSample <= report.startSample)
    {
        report.error = { REGION_ERROR_TITLE, REGION_ERROR_TEXT,
                         "the region must end after it starts (samples " + std::to_string (report.startSample) + " to "
                             + std::to_string (report.endSample) + ")" };
        return report;
    }

    engine.setRegion (report.startSample, report.endSample);
    // Runs after setRegion so the position is checked against the new bounds.
    keepPlayPositionInRegion (engine);
    report.selected = true;
    return report;
}

void selectRegionFractions (ToneModelEngine& engine, float handleA, float handleB)
{
    if (! engine.hasTrack())
        return;
    // Ordering the handles here lets the user drag either one past the other.
    engine.setRegionStartFraction (std::min (handleA, handleB));
    engine.setRegionEndFraction (std::max (handleA, handleB));
    keepPlayPositionInRegion (engine);
}

} // namespace timbrix
