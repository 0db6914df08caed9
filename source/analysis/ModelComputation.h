#pragma once

#include "analysis/GridComputation.h"
#include "engine/ToneModelEngine.h"

namespace timbrix
{
// The model computation, called twice by the computation worker. With no capture running it
// starts one (capturedCount 0, captureActive 1). With a capture running it ends it, analyses the
// track region and the playing and computes a new candidate grid aside. Only a complete grid is
// installed, together with its playingGain, trackRmsInverse, trackPowerSpectrum and the post
// high-pass state it ran on (modelReady 1, modelEnabled 1). A failed or cancelled computation
// leaves all of these, modelReady and modelEnabled as they were before it, so a previous model
// keeps sounding, adjusting and exporting as before. With no track it stops any capture.
enum class ComputationOutcome
{
    captureStarted,
    complete,
    cancelled,
    failed,
    noTrack
};

// The computation's progress once the playing is analysed, and after the last candidate: about
// 1.042, a little past full, which displays clamp.
constexpr float PROGRESS_AFTER_PLAYING_ANALYSIS = 0.02f;
constexpr float PROGRESS_WHEN_COMPLETE =
    PROGRESS_AFTER_PLAYING_ANALYSIS + (float) (GRID_DRIVES * GRID_FREQUENCIES) * PROGRESS_PER_CANDIDATE;

struct ComputeOptions
{
    int threads = 0;                // grid threads; 0: one per hardware thread
    GridProfile* profile = nullptr; // receives where the grid's time went

    // Smooths the track's spectrum as the simulated spectra are smoothed before the correction is
    // formed, so that the equalisers no longer carry the track's harmonic comb, whose
    // minimum-phase responses outlast the taps that are kept.
    bool fineMatch = false;
};

ComputationOutcome runModelComputation (ToneModelEngine& engine, const ComputeOptions& options = {});

// runModelComputation as true for a started capture, a complete or a cancelled computation.
bool computeModel (ToneModelEngine& engine);
bool computeModel (ToneModelEngine& engine, const ComputeOptions& options);

} // namespace timbrix
