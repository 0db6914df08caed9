#include "analysis/TrackAnalysis.h"

#include "analysis/SpectralToolkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace timbrix
{
float trackPeak (const float* samples, uint32_t count)
{
    float peak = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float a = std::abs (samples[i]);
        if (a > peak && std::isfinite (a))
            peak = a;
    }
    return peak;
}

bool importTrack (ToneModelEngine& engine, const float* samples, uint32_t count, const char* name)
{
    const float peak = (samples != nullptr && count > 0) ? trackPeak (samples, count) : 0.0f;
    return importTrackWithPeak (engine, samples, count, peak, name);
}

bool importTrackWithPeak (ToneModelEngine& e, const float* samples, uint32_t count, float peak, const char* name,
                          int32_t capacity)
{
    // An unusable track is refused before anything is touched: the track in use, its name, its
    // region and any model stay as they were.
    if (samples == nullptr || count < MIN_TRACK_SAMPLES || ! (peak > 0.0f) || ! std::isfinite (peak))
        return false;

    // The length first: a Play press that saw the old track then finds its preview stopped here.
    // The source path goes with it: a saved state never pairs the new track with the old file.
    e.setTrackSourcePath ({});
    float* track = e.beginTrackImport();

    // Past the new track's end the buffer reads as zero up to the limit: what a longer track left
    // there is handed back to the system rather than overwritten.
    const auto limit = (uint32_t) std::clamp (capacity, (int32_t) MIN_TRACK_SAMPLES, TRACK_CAPACITY);
    const uint32_t stored = std::min (count, limit);
    zeroFloats (track + stored, limit - stored);

    // A peak near the largest float leaves g subnormal, too coarse to bring the peak to 0.25: the
    // scale is then applied in double precision.
    const float g = NORMALISED_PEAK / peak;
    const double fineGain = (double) NORMALISED_PEAK / (double) peak;
    const bool coarse = g < std::numeric_limits<float>::min();
    for (uint32_t i = 0; i < stored; ++i)
    {
        const float x = samples[i];
        track[i] = ! std::isfinite (x) ? 0.0f : coarse ? (float) (fineGain * (double) x) : g * x;
    }

    // The name first, the length last: whoever sees a track also sees its name.
    e.setTrackName (name);
    e.endTrackImport ((int32_t) stored);
    return true;
}

AnalysisOutcome analyseTrackRegion (ToneModelEngine& e, float* powerSpectrum, float& rmsInverse)
{
    const int32_t s = e.regionStartSample();
    const int32_t end = e.regionEndSample();

    std::fill (powerSpectrum, powerSpectrum + SPECTRUM_BINS, 0.0f);

    const int32_t n = (end - ANALYSIS_EDGE) - (s + ANALYSIS_EDGE);
    if (n == 0)
        return AnalysisOutcome::failed;

    // A region outside the buffer can only come from inconsistent fields; it is not analysed.
    if (s < 0 || end > TRACK_CAPACITY)
        return AnalysisOutcome::failed;

    const float* track = e.trackData();
    float sumsq = 0.0f;
    for (int32_t i = s + ANALYSIS_EDGE; i < end - ANALYSIS_EDGE; ++i)
        sumsq += track[i] * track[i];
    rmsInverse = 1.0f / std::sqrt (sumsq / (float) (uint32_t) n);

    // At least one whole frame between the two edges.
    if (s + ANALYSIS_EDGE + ANALYSIS_FFT_SIZE > end - ANALYSIS_EDGE)
    {
        e.progressMeter().store (PROGRESS_AFTER_TRACK_ANALYSIS);
        return AnalysisOutcome::failed;
    }

    // A long region takes a while: the first part of the bar's travel follows its frames.
    const FrameAverage average =
        frameAveragedPower (track, (int64_t) s + ANALYSIS_EDGE, (int64_t) end - ANALYSIS_EDGE, 1.0f, powerSpectrum,
                            &e.cancellation(), &e.progressMeter(), PROGRESS_AFTER_TRACK_ANALYSIS);
    if (average.cancelled)
        return AnalysisOutcome::cancelled;

    e.progressMeter().store (PROGRESS_AFTER_TRACK_ANALYSIS);

    const bool silent =
        std::all_of (powerSpectrum, powerSpectrum + SPECTRUM_BINS, [] (float v) { return std::fpclassify (v) == FP_ZERO; });
    return silent ? AnalysisOutcome::failed : AnalysisOutcome::done;
}

AnalysisOutcome analyseTrackRegion (ToneModelEngine& e)
{
    float rmsInverse = e.installedTrackRmsInverse();
    float power[SPECTRUM_BINS];
    const AnalysisOutcome outcome = analyseTrackRegion (e, power, rmsInverse);
    e.setTrackSpectrum (power);
    e.setTrackRmsInverse (rmsInverse);
    return outcome;
}

} // namespace timbrix
