#pragma once

#include "analysis/ModelComputation.h"
#include "engine/ToneModelEngine.h"
#include "workflow/Compute.h"

#include <atomic>
#include <limits>
#include <string>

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
// figures, and a slider release has the match figure measured again. The instance runs both on its
// one worker, so they never read the capture at once; the figures may be read from any thread.
class ModelFit
{
public:
    // One step of the computation with this instance's option; figures follow its outcome (a
    // started capture clears them, a complete computation sets them).
    ComputeReport computeStep (ToneModelEngine& engine);

    // Measures the installed model's match figure (NaN while a capture or a computation runs).
    void measure (const ToneModelEngine& engine);

    MatchFigures figures() const;

private:
    void store (const MatchFigures& figures);

    std::atomic<float> matchDb { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> dryDb { std::numeric_limits<float>::quiet_NaN() };
};
