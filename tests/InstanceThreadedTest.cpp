// The instance's one worker and the host's calls from a thread of its own. Named "Threaded" so the
// thread sanitizer run covers them.
#include "ProcessorTestSupport.h"
#include "ToneStateTestSupport.h"
#include "instance/SerialWorker.h"
#include "instance/TimbrixInstance.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
using Kind = SerialWorker::JobKind;
using Queued = SerialWorker::Queued;

// A job that notes its name when it runs, and may block until `release` is set.
SerialWorker::Job noting (Kind kind, std::string name, std::vector<std::string>& log, std::mutex& logLock,
                          std::shared_ptr<std::atomic<bool>> release = nullptr)
{
    return { kind,
             [name, &log, &logLock, release] (const std::atomic<bool>& cancelled)
             {
        {
            const std::lock_guard<std::mutex> guard (logLock);
            log.push_back (name);
        }
        while (release != nullptr && ! release->load() && ! cancelled.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            },
             {} };
}
bool isEmpty (const std::vector<std::string>& log, std::mutex& logLock)
{
    const std::lock_guard<std::mutex> guard (logLock);
    return log.empty();
}
} // namespace

// Jobs run one at a time in the order posted; a newer choice replaces a queued one of its kind, a
// merged request joins the one that waits; a job runs on the caller's thread only when nothing else
// runs or waits.
TEST (ThreadedSerialWorker, RunsJobsInOrderAndKeepsOnlyTheNewestChoice)
{
    std::mutex logLock;
    std::vector<std::string> log;
    SerialWorker worker;
    auto release = std::make_shared<std::atomic<bool>> (false);
    worker.post (noting (Kind::computationStep, "computation", log, logLock, release));
    while (worker.isIdle() || isEmpty (log, logLock))
        std::this_thread::yield();

    worker.post (noting (Kind::trackImport, "first file", log, logLock), Queued::replace);
    worker.post (noting (Kind::matchFigure, "figure", log, logLock), Queued::merge);
    worker.post (noting (Kind::trackImport, "second file", log, logLock), Queued::replace);
    worker.post (noting (Kind::matchFigure, "figure again", log, logLock), Queued::merge);
    EXPECT_FALSE (worker.runNowOrPost (noting (Kind::stateInstall, "state", log, logLock)));
    EXPECT_TRUE (worker.hasJob (Kind::trackImport));

    release->store (true);
    ASSERT_TRUE (worker.waitUntilIdle (10000));
    const std::vector<std::string> expected { "computation", "figure", "second file", "state" };
    EXPECT_EQ (log, expected);

    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_TRUE (
        worker.runNowOrPost ({ Kind::stateInstall, [&] (const std::atomic<bool>&) { ranOn = std::this_thread::get_id(); }, {} }));
    EXPECT_EQ (ranOn, caller);
}

// Deleting the worker cancels the running job (through its flag and its own hook, asked again until
// it notices), drops the queued ones and returns as soon as the running one has stopped.
TEST (ThreadedSerialWorker, DeletingCancelsTheRunningJobAndDropsTheQueue)
{
    std::mutex logLock;
    std::vector<std::string> log;
    std::atomic<bool> ownFlag { false };
    std::atomic<int> hookCalls { 0 };
    auto worker = std::make_unique<SerialWorker>();
    worker->post ({ Kind::computationStep,
                    [&] (const std::atomic<bool>&)
                    {
        {
            const std::lock_guard<std::mutex> guard (logLock);
            log.push_back ("computation");
        }
        // Clears a request that came early, as a computation step does at its start.
        ownFlag.store (false);
        while (! ownFlag.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                   },
                    [&]
                    {
        ++hookCalls;
        ownFlag.store (true);
    } });
    worker->post (noting (Kind::trackImport, "import", log, logLock));
    while (worker->isIdle() || isEmpty (log, logLock))
        std::this_thread::yield();

    worker.reset();
    EXPECT_GE (hookCalls.load(), 1);
    EXPECT_EQ (log, std::vector<std::string> { "computation" });
}

// A host creates, restores, changes parameters, saves and deletes instances from a thread of its
// own while the message thread runs the instance's and the parameters' callbacks: a state with a
// model, one naming a track file (reloaded by the worker), one that arrives during a capture, random
// waits, then the delete. Nothing may race (the sanitizer run) and every state lands whole.
TEST (ThreadedInstanceLifetime, HostThreadRestoresAndDeletesWhileTheMessageThreadRuns)
{
    TempFolder folder;
    const juce::File track = folder / "take.wav";
    ASSERT_TRUE (writeWav (track, 48000.0, { playingSignal (3 * 48000, 2, 48000.0) }, 16));

    std::vector<uint8_t> withModel, withTrack;
    {
        auto source = std::make_unique<TimbrixInstance>();
        installComputedLikeModel (source->engine, 11, 1);
        withModel = source->saveState();
        installComputedLikeModel (source->engine, 12, 2);
        source->engine.setTrackSourcePath (track.getFullPathName().toStdString());
        withTrack = source->saveState();
    }

    constexpr int cycles = 60;
    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };
    std::thread host (
        [&]
        {
        std::mt19937 rng (5);
        std::uniform_int_distribution<int> waitMs (0, 40);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            auto p = preparedProcessor (48000.0, 256);
            buffer.clear();
            p->processBlock (buffer, midi);
            p->setStateInformation (withModel.data(), (int) withModel.size());
            if (! p->engine.isModelReady())
                ++failures;
            p->parameters.parameter (HostParameters::drive).setValueNotifyingHost ((float) (cycle % 10) / 10.0f);
            p->setStateInformation (withTrack.data(), (int) withTrack.size());

            if (cycle % 3 == 2)
            {
                // A capture runs once the track is back; a state arriving meanwhile waits for it.
                p->instance.waitUntilIdle (20000);
                p->instance.startComputationStep();
                p->instance.waitUntilIdle (20000);
                p->setStateInformation (withModel.data(), (int) withModel.size());
                if (p->engine.isCaptureActive() && ! p->instance.savedTone.hasPendingState())
                    ++failures;
            }

            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs (rng)));
            p->releaseResources();
            p.reset();
        }
        done = true;
    });

    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (failures.load(), 0);
}

} // namespace timbrix
