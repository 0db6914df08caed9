#include "analysis/ModelComputation.h"

#include "analysis/SpectralToolkit.h"
#include "analysis/TrackAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace
{
enum class Ending
{
    complete,
    cancelled,
    failed
};

Ending analyseAndFit (ToneModelEngine& e, const ComputeOptions& options)
{
    switch (analyseTrackRegion (e))
    {
        case AnalysisOutcome::failed: return Ending::failed;
        case AnalysisOutcome::cancelled: return Ending::cancelled;
        case AnalysisOutcome::done: break;
    }

    const float* capture = e.captureBuffer.get();
    const int32_t captured = std::clamp (e.capturedCount.load(), 0, CAPTURE_CAPACITY);

    // The first sample enters with its sign, as it was stored.
    float peak = captured > 0 ? capture[0] : 0.0f;
    for (int32_t i = ANALYSIS_EDGE; i < captured - ANALYSIS_EDGE; ++i)
    {
        const float magnitude = std::abs (capture[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    if (! (peak > 0.0f))
        return Ending::failed;

    const float playingGain = NORMALISED_PEAK / peak;
    e.playingGain.store (playingGain);

    float playingPower[SPECTRUM_BINS];
    const FrameAverage playing = frameAveragedPower (capture, ANALYSIS_EDGE, (int64_t) captured - ANALYSIS_EDGE,
                                                     playingGain, playingPower, &e.cancelRequested);
    if (playing.cancelled)
        return Ending::cancelled;
    if (playing.frames == 0)
        return Ending::failed;
    if (std::all_of (std::begin (playingPower), std::end (playingPower), [] (float v) { return std::fpclassify (v) == FP_ZERO; }))
        return Ending::failed;

    e.progress.store (PROGRESS_AFTER_PLAYING_ANALYSIS);

    GridJob job;
    job.capture = capture;
    job.capturedSamples = captured;
    job.playingGain = playingGain;
    job.trackPower = e.trackPowerSpectrum;

    float smoothedTrackPower[SPECTRUM_BINS];
    if (options.fineMatch)
    {
        smoothFractionalOctave (e.trackPowerSpectrum, smoothedTrackPower, 1.0f, 1.0f / 24.0f);
        job.trackPower = smoothedTrackPower;
    }
    job.postHighPass = e.postHighPass;
    job.cancel = &e.cancelRequested;
    job.progress = &e.progress;
    job.table = e.candidates.get();
    job.threads = options.threads;

    const GridResult grid = computeCandidateGrid (job);
    e.postHighPass.z1 = grid.postZ1;
    e.postHighPass.z2 = grid.postZ2;
    if (options.profile != nullptr)
        *options.profile = grid.profile;

    switch (grid.outcome)
    {
        case GridOutcome::complete:
            return Ending::complete;
        case GridOutcome::cancelled:
            resetCandidates (e);
            return Ending::cancelled;
        case GridOutcome::failed:
            break;
    }
    // The table alone, leaving the gains as the computation set them.
    clearCandidateTable (e);
    return Ending::failed;
}
} // namespace

bool computeModel (ToneModelEngine& engine)
{
    return computeModel (engine, ComputeOptions {});
}

bool computeModel (ToneModelEngine& e, const ComputeOptions& options)
{
    if (e.trackLength.load() <= 0)
    {
        e.captureActive.store (0);
        e.computing.store (0);
        return false;
    }

    if (e.captureActive.load() == 0)
    {
        e.capturedCount.store (0);
        e.captureActive.store (1);
        return true;
    }

    e.captureActive.store (0);
    {
        // A selection in progress finishes on the old table before the table is touched.
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        e.modelReady.store (0);
    }
    e.cancelRequested.store (0);
    e.computing.store (1);
    e.progress.store (0.0f);

    // From here on the audio thread neither captures nor runs the post high-pass.
    waitForAudioBlockBoundary (e);
    resetCandidates (e);

    const Ending ending = analyseAndFit (e, options);

    if (ending == Ending::complete)
    {
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        e.modelReady.store (1);
    }

    e.captureActive.store (0);
    e.computing.store (0);
    return ending != Ending::failed;
}
