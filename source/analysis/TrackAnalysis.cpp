#include "analysis/TrackAnalysis.h"

#include "analysis/SpectralToolkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Copies at most 47 bytes of UTF-8 (the field less its NUL), never ending inside a multi-byte
// character.
void copyTrackName (char (&destination)[48], const char* name)
{
    std::memset (destination, 0, sizeof (destination));
    if (name == nullptr)
        return;

    constexpr size_t maxLength = sizeof (destination) - 1;
    size_t length = std::strlen (name);
    if (length > maxLength)
    {
        length = maxLength;
        // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
        while (length > 0 && (static_cast<unsigned char> (name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy (destination, name, length);
}
} // namespace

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

bool importTrackWithPeak (ToneModelEngine& e, const float* samples, uint32_t count, float peak, const char* name)
{
    e.trackPlaying.store (0);
    e.trackLength.store (0);
    std::memset (e.trackName, 0, sizeof (e.trackName));
    e.trackPlayPosition.store (0);

    if (count == 0 || samples == nullptr)
        return false;

    if (! (peak > 0.0f) || ! std::isfinite (peak))
        return false;

    // Playback has been stopped; let a block that is still reading the buffer finish.
    waitForAudioBlockBoundary (e);

    float* track = e.trackSamples.get();
    std::fill (track, track + TRACK_CAPACITY, 0.0f);

    const float g = NORMALISED_PEAK / peak;
    const uint32_t stored = std::min (count, (uint32_t) TRACK_CAPACITY);
    for (uint32_t i = 0; i < stored; ++i)
    {
        const float x = samples[i];
        track[i] = std::isfinite (x) ? g * x : 0.0f;
    }

    e.regionStart.store (0);
    if (count > (uint32_t) TRACK_CAPACITY)
    {
        e.regionEnd.store (TRACK_CAPACITY);
    }
    else
    {
        e.regionEnd.store ((int32_t) count);
        if (count < MIN_TRACK_SAMPLES)
            return false;
    }

    // The name first, the length last: whoever sees a track also sees its name.
    copyTrackName (e.trackName, name);
    e.trackLength.store ((int32_t) stored, std::memory_order_release);
    return true;
}

AnalysisOutcome analyseTrackRegion (ToneModelEngine& e)
{
    const int32_t s = e.regionStart.load();
    const int32_t end = e.regionEnd.load();

    std::fill (std::begin (e.trackPowerSpectrum), std::end (e.trackPowerSpectrum), 0.0f);

    const int32_t n = (end - ANALYSIS_EDGE) - (s + ANALYSIS_EDGE);
    if (n == 0)
        return AnalysisOutcome::failed;

    // A region outside the buffer can only come from inconsistent fields; it is not analysed.
    if (s < 0 || end > TRACK_CAPACITY)
        return AnalysisOutcome::failed;

    const float* track = e.trackSamples.get();
    float sumsq = 0.0f;
    for (int32_t i = s + ANALYSIS_EDGE; i < end - ANALYSIS_EDGE; ++i)
        sumsq += track[i] * track[i];
    e.trackRmsInverse.store (1.0f / std::sqrt (sumsq / (float) (uint32_t) n));

    // At least one whole frame between the two edges.
    if (s + ANALYSIS_EDGE + ANALYSIS_FFT_SIZE > end - ANALYSIS_EDGE)
    {
        e.progress.store (PROGRESS_AFTER_TRACK_ANALYSIS);
        return AnalysisOutcome::failed;
    }

    const FrameAverage average = frameAveragedPower (track, (int64_t) s + ANALYSIS_EDGE, (int64_t) end - ANALYSIS_EDGE,
                                                     1.0f, e.trackPowerSpectrum, &e.cancelRequested);
    if (average.cancelled)
        return AnalysisOutcome::cancelled;

    e.progress.store (PROGRESS_AFTER_TRACK_ANALYSIS);

    const bool silent = std::all_of (std::begin (e.trackPowerSpectrum), std::end (e.trackPowerSpectrum),
                                     [] (float v) { return std::fpclassify (v) == FP_ZERO; });
    return silent ? AnalysisOutcome::failed : AnalysisOutcome::done;
}
