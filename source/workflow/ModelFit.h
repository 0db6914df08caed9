#pragma once

#include "analysis/ModelComputation.h"
#include "engine/ToneModelEngine.h"
#include "workflow/Compute.h"

#include <atomic>
#include <limits>
#include <string>

namespace timbrix
{
// "How closely the model fits": the match-quality figures shown for the installed model. The
// fine-match option is the engine's (`fineMatch`), as every other setting of the instance.

struct MatchFigures
{
    float matchDb = std::numeric_limits<float>::quiet_NaN(); // the installed model against the track
    float dryDb = std::numeric_limits<float>::quiet_NaN();   // the dry playing against the track
};

// "Match error 0.4 dB (dry 11.8 dB)"; empty without a match figure.
std::string matchFigureText (const MatchFigures& figures);

// The app's side: the engine's option travels with every computation step, a complete step brings both
// figures, and a slider release has the match figure measured again. When the track or the whole
// tone is replaced (an import, a saved state) the figures no longer apply: they are cleared, and
// measured again against the new track once a capture is there to measure with. The instance runs
// the steps and the measurements on its one worker, so they never read the capture at once; the
// figures may be read, and trackReplaced called, from any thread.
class ModelFit
{
public:
    // One step of the computation with this instance's option; figures follow its outcome (a
    // started capture clears them, a complete computation sets them).
    ComputeReport computeStep (ToneModelEngine& engine);

    // Clears the figures: the track or the tone they were measured for has been replaced. The next
    // measure takes the spectrum of the track's region again and brings both figures.
    void trackReplaced();

    // Measures the installed model's match figure (NaN while a capture or a computation runs), and
    // after trackReplaced the dry figure too, against the present region. The engine's track
    // spectrum is the worker's, as the computation's is. A set `cancelled` leaves the figures clear.
    // The loudness make-up is measured with it (measureLoudness).
    void measure (ToneModelEngine& engine, const std::atomic<bool>* cancelled = nullptr);

    MatchFigures figures() const;

    // The installed model's loudness make-up on the capture into the engine (`loudnessMakeUp`),
    // measured whether the option is on or not, so that switching it on takes effect at once. With
    // nothing to measure with (no capture since a restart) the make-up the tone came with stays.
    static void measureLoudness (ToneModelEngine& engine);

private:
    void store (const MatchFigures& figures);

    std::atomic<float> matchDb { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> dryDb { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<bool> spectrumStale { false };
};

} // namespace timbrix
