// A new model, computed or restored, starts the model path's filters from rest, whatever the
// previous model or the capture left in them, and no state can make the output non-finite.

#include "AnalysisTestSupport.h"
#include "EngineTestSupport.h"
#include "ToneStateTestSupport.h"

#include "analysis/PlayingLevel.h"
#include "engine/ModelGrid.h"
#include "engine/VolumeScale.h"
#include "modelfile/ToneState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace timbrix
{
using namespace testsupport;

namespace
{
ToneState computedLikeState (unsigned seed)
{
    auto e = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*e, seed);
    return readToneState (*e);
}

void restore (ToneModelEngine& e, const ToneState& s)
{
    // Through the bytes, as a host hands a state over.
    const auto blob = encodeToneState (s);
    ToneState decoded;
    ASSERT_EQ (decodeToneState (blob.data(), blob.size(), decoded), ToneStateStatus::ok);
    installToneState (e, decoded);
}

size_t firstNonZero (const std::vector<float>& x)
{
    return (size_t) (std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; }) - x.begin());
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace

// Each case plays loud through a model first, so that every filter state is far from rest, then
// installs a new model. After it: silence in gives silence out from the first block; loud playing
// stays finite in every block; and a fresh instance's state restored then plays silence as silence.
TEST (ModelStart, NewModelsStartFromRestAndTheOutputStaysFinite)
{
    const auto loud = playingSignal (3 * 44100, 5);
    std::vector<float> louder (loud.size());
    std::transform (loud.begin(), loud.end(), louder.begin(), [] (float v) { return 4.0f * v; });
    const std::vector<float> silence (44100, 0.0f);

    struct Case
    {
        const char* name;
        std::function<void (ToneModelEngine&)> newModel;
    };
    const Case cases[] = {
        { "a computation from a capture of loud playing",
          [&] (ToneModelEngine& e)
          {
              ASSERT_TRUE (importSignal (e, distortedSignal (3 * 44100)));
              ASSERT_TRUE (computeModel (e)) << "the capture starts";
              runEngine (e, std::vector<float> (louder.begin(), louder.begin() + 24576));
              ASSERT_TRUE (computeModel (e));
              ASSERT_TRUE (e.isModelReady());
          } },
        { "a restored state", [&] (ToneModelEngine& e) { restore (e, computedLikeState (5)); } },
        { "a restored state at the bounds the reader keeps: the largest playing gain, drive and volumes",
          [&] (ToneModelEngine& e)
          {
              ToneState s = computedLikeState (7);
              s.playingGain = MAX_PLAYING_GAIN;
              s.drive = MAX_DRIVE;
              s.lowPassHz = lowPassCornerForDrive (MAX_DRIVE);
              s.outputGain = volumeGainAt (1.0f);
              restore (e, s);
          } },
        { "a restored state with a playing gain that overflows the pre-filters at the largest drive",
          [&] (ToneModelEngine& e)
          {
              // Installed as it stands: the engine must hold whatever bounds the reader sets.
              ToneState s = computedLikeState (6);
              s.playingGain = 1.0e35f;
              s.drive = MAX_DRIVE;
              installToneState (e, s);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = std::make_unique<ToneModelEngine>();
        installComputedLikeModel (*e, 3, 2);
        const auto before = runEngine (*e, louder);
        ASSERT_GT (std::abs (before.back()) + std::abs (before[before.size() - 100]), 0.0f) << "the filters are busy";

        c.newModel (*e);
        if (testing::Test::HasFatalFailure())
            return;
        const auto quiet = runEngine (*e, silence);
        EXPECT_EQ (firstNonZero (quiet), quiet.size()) << "from rest";

        const auto played = runEngine (*e, louder);
        EXPECT_TRUE (allFinite (played));

        restore (*e, readToneState (*std::make_unique<ToneModelEngine>()));
        // With no model the dry path plays: the last of the playing still in its delay, glided out
        // of over 5 ms, then nothing from the model path's states.
        const auto afterFresh = runEngine (*e, silence);
        const std::vector<float> afterDelayAndGlide (afterFresh.begin() + 512, afterFresh.end());
        EXPECT_EQ (firstNonZero (afterDelayAndGlide), afterDelayAndGlide.size()) << "a fresh state from rest";
        const auto freshPlayed = runEngine (*e, loud);
        EXPECT_TRUE (allFinite (freshPlayed));
        EXPECT_GT (std::abs (freshPlayed.back()) + std::abs (freshPlayed[freshPlayed.size() - 100]), 0.0f) << "and it plays";
    }
}

// A drive or detail change goes on from the running states (a reset would click), unlike the same
// snapshot published as a new model.
TEST (ModelStart, ADriveChangeKeepsTheRunningStates)
{
    const auto in = playingSignal (44100, 7);
    auto a = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*a, 3, 2);
    auto b = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*b, 3, 2);
    const std::vector<float> first (in.begin(), in.begin() + 16 * 1000), second (in.begin() + 16 * 1000, in.end());
    EXPECT_EQ (runEngine (*a, first), runEngine (*b, first));

    setDriveNormalised (*a, 0.83f);
    setDriveNormalised (*b, 0.83f);
    b->restartModelFromRest();
    const auto continuing = runEngine (*a, second), fromRest = runEngine (*b, second);
    // The impulse response has no taps below 16 samples: from rest, its first outputs are silent.
    EXPECT_EQ (fromRest[0], 0.0f);
    EXPECT_NE (continuing[0], 0.0f) << "the first sample after the change still carries the earlier playing";
}

} // namespace timbrix
