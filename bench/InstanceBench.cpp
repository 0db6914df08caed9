// Several instances in one process, as a host loads them: resident memory per instance, idle and
// after a track import, and how long closing a window takes while its instance computes. Run
// each alone with --benchmark_filter for clean memory figures.

#include "analysis/TrackAnalysis.h"
#include "editor/ZentropAudioProcessorEditor.h"
#include "processor/ZentropAudioProcessor.h"
#include "support/AudioFiles.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
            instance->processor->workers.importFile (track.getFullPathName());
            waitUntil ([&] { return ! instance->processor->workers.isImporting(); });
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
        p.workers.startComputationStep(); // starts the capture
        waitUntil ([&] { return p.engine.isCaptureActive() && ! p.workers.timbrixThread.isThreadRunning(); });
        std::copy (playing.begin(), playing.end(), p.engine.captureBuffer.get());
        p.engine.capturedCount = (int32_t) playing.size();
        p.engine.progress = 0.0f;
        p.workers.startComputationStep(); // ends it and computes
        waitUntil ([&] { return p.engine.isComputing() && p.engine.getProgress() > 0.05f; });

        const auto start = std::chrono::steady_clock::now();
        p.editorBeingDeleted (instance.editor.get());
        instance.editor.reset();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());

        computingAfterClose += p.engine.isComputing() ? 1 : 0;
        p.engine.requestCancel();
        waitUntil ([&] { return ! p.workers.timbrixThread.isThreadRunning(); });
        instance.editor.reset (p.createEditorIfNeeded());
    }
    // Closes after which the computation was still running: all of them, or the close waited.
    state.counters["computing_after_close"] = computingAfterClose;
}
BENCHMARK (BM_EditorCloseDuringComputation)->Iterations (5)->UseManualTime()->Unit (benchmark::kMicrosecond);
