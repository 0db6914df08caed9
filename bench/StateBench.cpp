// Saving and restoring the tone of an instance with a computed model: time, and the state's size in
// bytes (counter "bytes"). The model is computed once, from a driven track and a recorded playing.

#include "instance/HeadlessSession.h"
#include "support/AudioFiles.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace timbrix
{
namespace
{
struct ComputedInstance
{
    testsupport::TempFolder folder;
    HeadlessSession session;
    bool ready = false;

    ComputedInstance()
    {
        auto track = testsupport::playingSignal (10 * ENGINE_RATE, 7);
        for (float& x : track)
            x = std::tanh (8.0f * x);
        if (! testsupport::writeWav (folder / "track.wav", ENGINE_RATE, { track })
            || ! testsupport::writeWav (folder / "playing.wav", ENGINE_RATE,
                                        { testsupport::playingSignal (10 * ENGINE_RATE, 3) }))
            return;
        session.importTrack (folder / "track.wav");
        session.capture (folder / "playing.wav");
        session.apply ({ 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt });
        ready = session.compute().outcome == ComputationOutcome::complete;
    }
};

ComputedInstance& computed()
{
    static ComputedInstance instance;
    return instance;
}
} // namespace

static void BM_StateSave (benchmark::State& state)
{
    auto& c = computed();
    if (! c.ready)
    {
        state.SkipWithError ("no model");
        return;
    }
    const int level = (int) state.range (0);
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto blob = c.session.timbrixInstance().saveState (level);
        bytes = blob.size();
        benchmark::DoNotOptimize (blob.data());
    }
    state.counters["bytes"] = (double) bytes;
    state.counters["level"] = level;
}
BENCHMARK (BM_StateSave)->Arg (0)->Arg (1)->Arg (6)->Arg (9)->Unit (benchmark::kMillisecond);

// Decoding, checking and installing (the track file is gone, so no reload runs).
static void BM_StateRestore (benchmark::State& state)
{
    auto& c = computed();
    if (! c.ready)
    {
        state.SkipWithError ("no model");
        return;
    }
    const std::vector<uint8_t> blob = c.session.timbrixInstance().saveState();
    auto target = std::make_unique<TimbrixInstance>();
    ToneState decoded;
    decodeToneState (blob.data(), blob.size(), decoded);
    decoded.trackPath.clear();
    const auto withoutTrack = encodeToneState (decoded);
    for (auto _ : state)
        target->restoreState (withoutTrack.data(), withoutTrack.size());
    state.counters["bytes"] = (double) withoutTrack.size();
}
BENCHMARK (BM_StateRestore)->Unit (benchmark::kMillisecond);

} // namespace timbrix
