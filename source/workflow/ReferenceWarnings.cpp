/*
 * Builds the plain-sentence warnings about a reference track. sourceWarnings checks the decoded
 * file's traits, regionWarnings measures the engine's selected region for length and silence, and
 * referenceWarnings joins the two lists, source warnings first. warningLine then turns any list
 * into one line for display. The engine is only read here: its region is clipped to the track
 * before it is measured.
 */
#include "workflow/ReferenceWarnings.h"

#include "analysis/TrackAnalysis.h"
#include "workflow/UserMessages.h"

#include <algorithm>
#include <cmath>

namespace timbrix
{
namespace
{
// Only these two exact format names count as lossy; any other name gives no warning.
bool isLossyFormat (const std::string& format)
{
    return format == "MP3 file" || format == "Ogg-Vorbis file";
}

// The stored track is normalised to this peak (importTrack).
constexpr float TRACK_PEAK = 0.25f;
// One tenth of a second of samples at the engine rate, the unit the silence test measures.
constexpr int32_t BLOCK = ENGINE_RATE / 10;

// Splits [start, end) into BLOCK-sized pieces and takes each piece's RMS in double precision. The
// region is mostly silent when strictly more than half the pieces fall below the threshold: 5
// blocks with 3 silent gives 6 > 5, true; 4 blocks with 2 silent gives 4 > 4, false.
bool mostlySilent (const float* track, int32_t start, int32_t end)
{
    // -50 dB under the 0.25 peak: 0.25 * 10^(-2.5), about 0.00079 in sample units.
    const float threshold = TRACK_PEAK * std::pow (10.0f, SILENT_BLOCK_DECIBELS / 20.0f);
    int32_t blocks = 0, silent = 0;
    for (int32_t s = start; s < end; s += BLOCK)
    {
        // The last block may be shorter than BLOCK; n is never zero because s < end.
        const int32_t n = std::min (BLOCK, end - s);
        double sumsq = 0.0;
        for (int32_t i = s; i < s + n; ++i)
            sumsq += (double) track[i] * (double) track[i];
        ++blocks;
        if (std::sqrt (sumsq / (double) n) < (double) threshold)
            ++silent;
    }
    // An empty range has no blocks and so never counts as silent.
    return blocks > 0 && 2 * silent > blocks;
}
} // namespace

std::vector<std::string> sourceWarnings (const TrackSourceTraits& source)
{
    std::vector<std::string> warnings;
    if (source.fullScaleRuns > 0)
        warnings.emplace_back (CLIPPED_TRACK_WARNING);
    if (isLossyFormat (source.format))
        warnings.emplace_back (LOSSY_TRACK_WARNING);
    return warnings;
}

std::vector<std::string> regionWarnings (const ToneModelEngine& engine)
{
    std::vector<std::string> warnings;
    const int32_t length = engine.trackSampleCount();
    const int32_t start = std::max (0, engine.regionStartSample());
    // Both bounds are clamped to the track, so a stored region past either end cannot read outside
    // trackData.
    const int32_t end = std::min (length, engine.regionEndSample());
    if (length <= 0 || end <= start)
        return warnings;

    const double seconds = (double) (end - start) / (double) ENGINE_RATE;
    if (seconds < SHORT_REGION_SECONDS)
        warnings.push_back (shortRegionWarning (seconds, SHORT_REGION_SECONDS));
    if (mostlySilent (engine.trackData(), start, end))
        warnings.emplace_back (SILENT_REGION_WARNING);
    return warnings;
}

std::vector<std::string> referenceWarnings (const TrackSourceTraits& source, const ToneModelEngine& engine)
{
    std::vector<std::string> warnings = sourceWarnings (source);
    // Region warnings are moved onto the end of the source list.
    for (auto& w : regionWarnings (engine))
        warnings.push_back (std::move (w));
    return warnings;
}

std::string warningLine (const std::vector<std::string>& warnings)
{
    std::string line;
    for (const auto& w : warnings)
        line += (line.empty() ? "" : " ") + w;
    return line;
}

} // namespace timbrix
