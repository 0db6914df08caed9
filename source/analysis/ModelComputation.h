#pragma once

#include "analysis/GridComputation.h"
#include "engine/ToneModelEngine.h"

// The model computation, called twice by the computation worker. With no capture running it
// starts one (capturedCount 0, captureActive 1) and returns true. With a capture running it ends
// it, analyses the track region and the playing and fills the candidate grid: true when the grid
// is complete (modelReady 1) or the computation was cancelled (modelReady 0), false when it
// failed. With no track it stops any capture and returns false.
bool computeModel (ToneModelEngine& engine);

// The computation's progress once the playing is analysed, and after the last candidate: about
// 1.042, a little past full, which displays clamp.
constexpr float PROGRESS_AFTER_PLAYING_ANALYSIS = 0.02f;
constexpr float PROGRESS_WHEN_COMPLETE =
    PROGRESS_AFTER_PLAYING_ANALYSIS + (float) (GRID_DRIVES * GRID_FREQUENCIES) * PROGRESS_PER_CANDIDATE;

struct ComputeOptions
{
    int threads = 0;               // grid threads; 0: one per hardware thread
    GridProfile* profile = nullptr; // receives where the grid's time went

    // Smooths the track's spectrum as the simulated spectra are smoothed before the correction is
    // formed, so that the equalisers no longer carry the track's harmonic comb, whose
    // minimum-phase responses outlast the taps that are kept.
    bool fineMatch = false;
};

bool computeModel (ToneModelEngine& engine, const ComputeOptions& options);
