#include "workflow/ModelFit.h"

#include "analysis/MatchQuality.h"
#include "analysis/TrackAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace timbrix
{
namespace
{
// A long region is analysed a piece at a time, so that a cancel is noticed within a few ms.
constexpr int framesPerPiece = 64;

// The mean power of the track region's frames, the frames the computation's own analysis takes.
// False when no frame fits or the job was cancelled.
bool regionPower (const ToneModelEngine& e, float* power, const std::atomic<bool>* cancelled)
{
    const int64_t first = (int64_t) e.regionStartSample() + ANALYSIS_EDGE;
    const int64_t limit = (int64_t) e.regionEndSample() - ANALYSIS_EDGE;
    if (first < ANALYSIS_EDGE || limit > (int64_t) TRACK_CAPACITY)
        return false;

    std::vector<double> sum ((size_t) SPECTRUM_BINS, 0.0);
    std::vector<float> piece ((size_t) SPECTRUM_BINS);
    int64_t frames = 0;
    constexpr int64_t pieceHop = (int64_t) framesPerPiece * ANALYSIS_HOP;
    for (int64_t start = first; start + ANALYSIS_FFT_SIZE <= limit; start += pieceHop)
    {
        if (cancelled != nullptr && cancelled->load())
            return false;
        const int64_t pieceLimit = std::min (limit, start + pieceHop - ANALYSIS_HOP + ANALYSIS_FFT_SIZE);
        const FrameAverage average = frameAveragedPower (e.trackData(), start, pieceLimit, 1.0f, piece.data());
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += (double) piece[k] * average.frames;
        frames += average.frames;
    }
    if (frames == 0)
        return false;
    for (size_t k = 0; k < sum.size(); ++k)
        power[k] = (float) (sum[k] / (double) frames);
    return true;
}
} // namespace

std::string matchFigureText (const MatchFigures& f)
{
    if (! std::isfinite (f.matchDb))
        return {};
    char text[64];
    if (std::isfinite (f.dryDb))
        std::snprintf (text, sizeof (text), "Match error %.1f dB (dry %.1f dB)", (double) f.matchDb, (double) f.dryDb);
    else
        std::snprintf (text, sizeof (text), "Match error %.1f dB", (double) f.matchDb);
    return text;
}

ComputeReport ModelFit::computeStep (ToneModelEngine& engine)
{
    ComputeOptions options;
    options.fineMatch = engine.isFineMatch();

    const ComputeReport report = timbrix::computeStep (engine, options);
    if (report.outcome == ComputationOutcome::complete)
    {
        // The computation analysed the region into the engine itself.
        spectrumStale.store (false);
        store ({ report.matchDistanceDb, report.dryDistanceDb });
        measureLoudness (engine);
    }
    else
    {
        store ({});
    }
    return report;
}

void ModelFit::trackReplaced()
{
    spectrumStale.store (true);
    store ({});
}

void ModelFit::measureLoudness (ToneModelEngine& engine)
{
    const float gain = loudnessMakeUpGain (engine);
    if (std::isfinite (gain))
        engine.setLoudnessMakeUp (gain);
}

void ModelFit::measure (ToneModelEngine& engine, const std::atomic<bool>* cancelled)
{
    // Taken, so that a replacement while this runs is measured again by the next call.
    if (! spectrumStale.exchange (false))
    {
        // One run of the chain over the capture for both figures.
        const InstalledFigures installed = installedFigures (engine);
        if (std::isfinite (installed.makeUpGain))
            engine.setLoudnessMakeUp (installed.makeUpGain);
        matchDb.store (installed.matchDb);
        return;
    }
    if (cancelled == nullptr || ! cancelled->load())
        measureLoudness (engine);

    // With no capture (after a restart) there is nothing to measure with until the next recording.
    std::vector<float> power ((size_t) SPECTRUM_BINS);
    const bool measurable = engine.hasTrack() && engine.isModelReady() && engine.capturedSampleCount() > 0
                            && ! engine.isCaptureActive() && ! engine.isComputing();
    if (! measurable || ! regionPower (engine, power.data(), cancelled))
    {
        spectrumStale.store (true);
        store ({});
        return;
    }
    engine.setTrackSpectrum (power.data());
    store ({ matchDistanceDb (engine), dryDistanceDb (engine) });
}

MatchFigures ModelFit::figures() const
{
    return { matchDb.load(), dryDb.load() };
}

void ModelFit::store (const MatchFigures& figures)
{
    matchDb.store (figures.matchDb);
    dryDb.store (figures.dryDb);
}

} // namespace timbrix
