// Several instances in one process, as a host loads them: resident memory per instance, idle and
// after a track import, how long closing a window takes while its instance computes, and how long
// deleting an instance takes while its worker is busy. Run each alone with --benchmark_filter for
// clean memory figures.

#include "analysis/TrackAnalysis.h"
#include "editor/ZentropAudioProcessorEditor.h"
#include "processor/ZentropAudioProcessor.h"
#include "support/AudioFiles.h"
#include "support/Models.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace timbrix
{
namespace
{
double residentMb()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

struct Instance
{
    std::unique_ptr<ZentropAudioProcessor> processor = std::make_unique<ZentropAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    Instance()
    {
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        editor.reset (processor->createEditorIfNeeded());
    }

    ~Instance()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }
};

void waitUntil (const std::function<bool()>& done)
{
    while (! done())
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}
} // namespace

// Resident memory a host process gains per instance (processor and open editor), idle and after
// each instance imported a 60 s track at 48 kHz.
static void BM_ResidentMemoryPerInstance (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    testsupport::TempFolder temp;
    const juce::File track = temp / "sixty seconds.wav";
    testsupport::writeWav (track, 48000.0, { testsupport::playingSignal (60 * 48000, 4, 48000.0) }, 16);

    for (auto _ : state)
    {
        const double before = residentMb();
        std::vector<std::unique_ptr<Instance>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back (std::make_unique<Instance>());
        const double idle = residentMb();

        for (auto& instance : instances)
        {
            instance->processor->instance.importFile (track.getFullPathName());
            instance->processor->instance.waitUntilIdle (600000);
        }
        const double imported = residentMb();

        state.counters["idle_mb_per_instance"] = (idle - before) / count;
        state.counters["imported_mb_per_instance"] = (imported - before) / count;
        state.counters["track_ok"] = instances.back()->processor->engine.hasTrack() ? 1.0 : 0.0;
    }
}
BENCHMARK (BM_ResidentMemoryPerInstance)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Closing the window while its instance computes a model: the destructor's own time. The
// computation goes on, and is cancelled outside the timing.
static void BM_EditorCloseDuringComputation (benchmark::State& state)
{
    Instance instance;
    auto& p = *instance.processor;
    const auto track = testsupport::playingSignal (10 * 44100, 5);
    importTrack (p.engine, track.data(), (uint32_t) track.size(), "track");
    const auto playing = testsupport::playingSignal (60 * 44100, 6);

    int computingAfterClose = 0;
    for (auto _ : state)
    {
        p.instance.startComputationStep(); // starts the capture
        waitUntil ([&] { return p.engine.isCaptureActive() && p.instance.isIdle(); });
        p.engine.loadCapture (playing.data(), (int32_t) playing.size());
        p.instance.startComputationStep(); // ends it and computes
        waitUntil ([&] { return p.engine.isComputing() && p.engine.getProgress() > 0.05f; });

        const auto start = std::chrono::steady_clock::now();
        p.editorBeingDeleted (instance.editor.get());
        instance.editor.reset();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());

        computingAfterClose += p.engine.isComputing() ? 1 : 0;
        p.engine.requestCancel();
        p.instance.waitUntilIdle (600000);
        instance.editor.reset (p.createEditorIfNeeded());
    }
    // Closes after which the computation was still running: all of them, or the close waited.
    state.counters["computing_after_close"] = computingAfterClose;
}
BENCHMARK (BM_EditorCloseDuringComputation)->Iterations (5)->UseManualTime()->Unit (benchmark::kMicrosecond);

namespace
{
// A three-hour compressed track, made once per run with the system's encoder (16 kHz mono MP3);
// empty when the encoder is missing.
juce::File threeHourTrack (const testsupport::TempFolder& temp)
{
    const juce::File mp3 = temp / "three hours.mp3";
    if (mp3.existsAsFile())
        return mp3;
    const juce::String command = "sox -q -n -r 16000 -c 1 -b 16 -t wav - synth 3:00:00 pinknoise vol 0.3 | "
                                 "lame --quiet -b 24 - \""
                                 + mp3.getFullPathName() + "\"";
    if (std::system (command.toRawUTF8()) != 0 || ! mp3.existsAsFile())
        return {};
    return mp3;
}

// The time the host's delete of an instance takes, in ms.
double destroyTimeMs (std::unique_ptr<ZentropAudioProcessor>& p)
{
    const auto start = std::chrono::steady_clock::now();
    p.reset();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void waitFor (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

// Deleting an instance (as a host does when a project closes) while its worker is busy: arg 0 while a
// restored state's three-hour MP3 reloads, 1 while a 20-minute 48 kHz WAV imports, 2 while a model
// is computed from 60 s of playing. Each delete cancels the job and must return within 50 ms; the
// iteration time is the delete alone (counter max_ms: the slowest).
static void BM_DestroyWhileWorking (benchmark::State& state)
{
    const auto job = (int) state.range (0);
    testsupport::TempFolder temp;
    juce::File track;
    std::vector<uint8_t> stateBlob;
    if (job == 0)
    {
        track = threeHourTrack (temp);
        if (track == juce::File())
        {
            state.SkipWithError ("sox and lame are needed to make the three-hour MP3");
            return;
        }
        auto source = std::make_unique<TimbrixInstance>();
        testsupport::installTypicalModel (source->engine);
        const auto shortTrack = testsupport::playingSignal (10 * 44100, 5);
        importTrack (source->engine, shortTrack.data(), (uint32_t) shortTrack.size(), "track");
        source->engine.setTrackSourcePath (track.getFullPathName().toStdString());
        stateBlob = source->saveState();
    }
    else if (job == 1)
    {
        track = temp / "twenty minutes.wav";
        testsupport::writeWav (track, 48000.0, { testsupport::playingSignal (20 * 60 * 48000, 4, 48000.0) }, 16);
    }
    const auto playing = testsupport::playingSignal (60 * 44100, 6);
    const auto reference = testsupport::playingSignal (10 * 44100, 5);

    double slowest = 0.0;
    for (auto _ : state)
    {
        auto p = std::make_unique<ZentropAudioProcessor>();
        TimbrixInstance& instance = p->instance;
        if (job == 0)
        {
            p->setStateInformation (stateBlob.data(), (int) stateBlob.size());
            waitFor ([&] { return instance.savedTone.isReloadingTrack(); }, 1000);
            std::this_thread::sleep_for (std::chrono::milliseconds (300)); // well into the decode
        }
        else if (job == 1)
        {
            instance.importFile (track.getFullPathName());
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }
        else
        {
            importTrack (instance.engine, reference.data(), (uint32_t) reference.size(), "track");
            instance.startComputationStep(); // starts the capture
            waitFor ([&] { return instance.engine.isCaptureActive() && instance.isIdle(); }, 10000);
            instance.engine.loadCapture (playing.data(), (int32_t) playing.size());
            instance.startComputationStep(); // ends it and computes
            waitFor ([&] { return instance.engine.isComputing() && instance.engine.getProgress() > 0.05f; }, 60000);
        }
        const bool busy = ! instance.isIdle();
        const double ms = destroyTimeMs (p);
        if (! busy)
        {
            state.SkipWithError ("the job ended before the delete");
            return;
        }
        slowest = std::max (slowest, ms);
        state.SetIterationTime (ms / 1000.0);
    }
    state.counters["max_ms"] = slowest;
}
BENCHMARK (BM_DestroyWhileWorking)->Arg (0)->Arg (1)->Arg (2)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace timbrix
