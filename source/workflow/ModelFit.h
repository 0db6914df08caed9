#pragma once

#include "analysis/ModelComputation.h"
#include "engine/ToneModelEngine.h"
#include "workflow/Compute.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>
#include <mutex>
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
// figures, and each slider release has the match figure measured again on a thread of its own
// (the drag steps in between are not measured). Neither the measurement nor the computation step
// reads the capture while the other runs.
class ModelFit
{
public:
    ModelFit();
    ~ModelFit();

    // One step of the computation worker with this instance's option; figures follow its outcome
    // (a started capture clears them, a complete computation sets them).
    ComputeReport computeStep (ToneModelEngine& engine);

    // The installed model changed: measures its match figure off the calling thread. Requests
    // arriving while a measurement runs are merged into one more measurement.
    void selectionChanged (ToneModelEngine& engine);

    MatchFigures figures() const;

    // True while a requested measurement has not finished.
    bool isMeasuring() const { return requested.load() || measuring.load(); }

private:
    class Measurer : public juce::Thread
    {
    public:
        explicit Measurer (ModelFit& owner) : juce::Thread ("MatchFigureThread"), fit (owner) {}
        void run() override;

    private:
        ModelFit& fit;
    };

    void store (const MatchFigures& figures);

    std::atomic<float> matchDb { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> dryDb { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<ToneModelEngine*> target { nullptr };
    std::atomic<bool> requested { false };
    std::atomic<bool> measuring { false };
    std::mutex captureReaders; // one reader of the capture at a time: the computation or a measurement
    Measurer measurer { *this };
};
