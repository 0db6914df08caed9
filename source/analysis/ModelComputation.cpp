/*
 * Builds a new candidate grid from a finished capture and the engine's track region, and keeps the
 * installed model untouched until that grid is complete. runModelComputation is entered twice: the
 * first call starts a capture and the second ends it. On the second call it hides the current
 * model, waits for the audio thread to leave the capture and the post high-pass, and fills a
 * PendingModel through analyseAndFit. Only a complete outcome reaches the engine through
 * installModel; any other outcome restores the hidden model, and endComputation closes every path.
 */
#include "analysis/ModelComputation.h"

#include "analysis/SpectralToolkit.h"
#include "analysis/TrackAnalysis.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

namespace timbrix
{
namespace
{
// What a computation produces, kept away from the engine until it is complete.
struct PendingModel
{
    // One ModelCandidate per grid point, GRID_DRIVES * GRID_FREQUENCIES of them, filled by
    // computeCandidateGrid through job.table.
    std::unique_ptr<ModelCandidate[]> table;
    float trackPowerSpectrum[SPECTRUM_BINS] = {};
    float trackRmsInverse = 1.0f;
    float playingGain = 1.0f;
    // The post high-pass state that computeCandidateGrid returns, handed to the engine together
    // with the table.
    float postZ1 = 0.0f, postZ2 = 0.0f;
};

// Fills pending in order: track spectrum and RMS inverse, playing gain, table and post high-pass
// state. Any failure or cancellation returns at once and leaves pending partly filled; the caller
// then drops it without installing.
ComputationOutcome analyseAndFit (ToneModelEngine& e, const ComputeOptions& options, PendingModel& pending)
{
    switch (analyseTrackRegion (e, pending.trackPowerSpectrum, pending.trackRmsInverse))
    {
        case AnalysisOutcome::failed:
            return ComputationOutcome::failed;
        case AnalysisOutcome::cancelled:
            return ComputationOutcome::cancelled;
        case AnalysisOutcome::done:
            break;
    }

    const float* capture = e.capturedSamples();
    const int32_t captured = std::clamp (e.capturedSampleCount(), 0, CAPTURE_CAPACITY);

    // The first sample enters with its sign, as it was stored.
    float peak = captured > 0 ? capture[0] : 0.0f;
    // The peak is taken over the analysed span only, ANALYSIS_EDGE samples in from each end, so a
    // capture of 2 * ANALYSIS_EDGE samples or fewer runs no iteration.
    for (int32_t i = ANALYSIS_EDGE; i < captured - ANALYSIS_EDGE; ++i)
    {
        const float magnitude = std::abs (capture[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    // Written as a negation so that a NaN peak fails along with a zero one.
    if (! (peak > 0.0f))
        return ComputationOutcome::failed;

    // Scales the playing so its analysed peak lands on NORMALISED_PEAK: a peak of 0.25 gives a
    // gain of 4 * NORMALISED_PEAK.
    const float playingGain = NORMALISED_PEAK / peak;
    pending.playingGain = playingGain;

    float playingPower[SPECTRUM_BINS];
    const FrameAverage playing = frameAveragedPower (capture, ANALYSIS_EDGE, (int64_t) captured - ANALYSIS_EDGE, playingGain,
                                                     playingPower, &e.cancellation());
    if (playing.cancelled)
        return ComputationOutcome::cancelled;
    if (playing.frames == 0)
        return ComputationOutcome::failed;
    // Frames that summed to exact zeros in every bin leave nothing for the grid to fit against.
    if (std::all_of (std::begin (playingPower), std::end (playingPower), [] (float v) { return std::fpclassify (v) == FP_ZERO; }))
        return ComputationOutcome::failed;

    e.progressMeter().store (PROGRESS_AFTER_PLAYING_ANALYSIS);

    GridJob job;
    job.capture = capture;
    job.capturedSamples = captured;
    job.playingGain = playingGain;
    job.trackPower = pending.trackPowerSpectrum;

    float smoothedTrackPower[SPECTRUM_BINS];
    // With fineMatch the grid compares against the track spectrum smoothed over 1/24 octave with
    // exponent 1, a plain mean of power; job.trackPower then points at this stack array, which
    // stays in scope until computeCandidateGrid has returned.
    if (options.fineMatch)
    {
        smoothFractionalOctave (pending.trackPowerSpectrum, smoothedTrackPower, 1.0f, 1.0f / 24.0f);
        job.trackPower = smoothedTrackPower;
    }
    job.postHighPass = e.postHighPassState();
    job.cancel = &e.cancellation();
    job.progress = &e.progressMeter();
    job.table = pending.table.get();
    job.threads = options.threads;

    const GridResult grid = computeCandidateGrid (job);
    // The post high-pass state and the profile are copied whatever the grid's outcome, but the
    // state reaches the engine only through installModel.
    pending.postZ1 = grid.postZ1;
    pending.postZ2 = grid.postZ2;
    if (options.profile != nullptr)
        *options.profile = grid.profile;

    switch (grid.outcome)
    {
        case GridOutcome::complete:
            return ComputationOutcome::complete;
        case GridOutcome::cancelled:
            return ComputationOutcome::cancelled;
        case GridOutcome::failed:
            break;
    }
    return ComputationOutcome::failed;
}

// Called while `computing` keeps the audio thread away from the post high-pass.
void installModel (ToneModelEngine& e, PendingModel& pending)
{
    // computed holds pointers into pending rather than copies, so pending must outlive
    // installComputedModel.
    ToneModelEngine::ComputedModel computed;
    computed.table = &pending.table;
    computed.trackSpectrum = pending.trackPowerSpectrum;
    computed.trackRmsInverse = pending.trackRmsInverse;
    computed.playingGain = pending.playingGain;
    computed.postZ1 = pending.postZ1;
    computed.postZ2 = pending.postZ2;
    e.installComputedModel (computed);
}

std::unique_ptr<PendingModel> makePendingModel()
{
    // Both allocations use nothrow, so a failure of either becomes a failed computation in
    // runModelComputation instead of an exception.
    std::unique_ptr<PendingModel> pending (new (std::nothrow) PendingModel);
    if (pending == nullptr)
        return nullptr;
    pending->table.reset (new (std::nothrow) ModelCandidate[(size_t) (GRID_DRIVES * GRID_FREQUENCIES)]);
    if (pending->table == nullptr)
        return nullptr;
    return pending;
}
} // namespace

bool computeModel (ToneModelEngine& engine)
{
    return computeModel (engine, ComputeOptions {});
}

bool computeModel (ToneModelEngine& engine, const ComputeOptions& options)
{
    const ComputationOutcome ending = runModelComputation (engine, options);
    // captureStarted, complete and cancelled all count as success.
    return ending != ComputationOutcome::failed && ending != ComputationOutcome::noTrack;
}

ComputationOutcome runModelComputation (ToneModelEngine& e, const ComputeOptions& options)
{
    // Without a track the call only runs endComputation and reports noTrack.
    if (! e.hasTrack())
    {
        e.endComputation();
        return ComputationOutcome::noTrack;
    }

    // First call of the pair: start the capture and return; the analysis runs on the next call.
    if (! e.isCaptureActive())
    {
        e.startCapture();
        return ComputationOutcome::captureStarted;
    }

    // The capture stops before the model is hidden and the computation begins, and the capture
    // buffer is read only after the audio block boundary.
    e.stopCapture();
    const bool readyBefore = e.hideModelForComputation();
    e.beginComputation();

    // From here on the audio thread neither captures nor runs the post high-pass.
    waitForAudioBlockBoundary (e);

    const std::unique_ptr<PendingModel> pending = makePendingModel();
    const ComputationOutcome ending = pending != nullptr ? analyseAndFit (e, options, *pending) : ComputationOutcome::failed;

    if (ending == ComputationOutcome::complete)
    {
        installModel (e, *pending);
    }
    else
    {
        // Restores readiness to what hideModelForComputation reported, so a failed or cancelled
        // run leaves the previous model as it was.
        e.showHiddenModel (readyBefore);
    }

    e.endComputation();
    return ending;
}

} // namespace timbrix
