/*
 * Stress tests for handing data between threads. In the first, a writer thread publishes 20,000
 * numbered snapshots through ModelExchange's beginWrite/publish while the main thread polls
 * acquire. The reader checks that every field of each snapshot it sees carries the same number and
 * that the numbers never go down. In the second, an audio thread calls processBlock while two
 * other threads share the same engine: a controls thread keeps changing the installed model and
 * the settings, and a worker thread cycles capture, computation and track import. It checks that
 * what the audio thread handed over stays still and that the output stays finite.
 */
#include "EngineTestSupport.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace timbrix
{
using namespace testsupport;

// The reader must only ever see whole snapshots, never older than one it has already seen.
TEST (ThreadedHandOver, TripleBufferNeverTearsASnapshot)
{
    auto exchange = std::make_unique<ModelExchange>();
    constexpr int publishes = 20000;
    std::atomic<bool> done { false };

    std::thread writer (
        [&]
        {
        for (int v = 1; v <= publishes; ++v)
        {
            // All fields are set between beginWrite and publish, each to v, so a reader that sees
            // a mix of two publishes finds some field that differs from drive.
            ModelSnapshot& s = exchange->beginWrite();
            s.drive = (float) v;
            for (float& c : s.highPass)
                c = (float) v;
            for (float& c : s.lowPass)
                c = (float) v;
            for (float& t : s.taps)
                t = (float) v;
            exchange->publish();
        }
        done = true;
    });

    float last = 0.0f;
    long torn = 0, backwards = 0, changes = 0;
    while (true)
    {
        // done is read before acquire: if it was already true, every publish came before this
        // acquire, so this pass checks the final snapshot and the loop can stop after it.
        const bool finished = done.load();
        bool changed = false;
        const ModelSnapshot& s = exchange->acquire (changed);
        if (changed)
            ++changes;
        if (changes == 0)
            continue; // still the default snapshot the exchange starts with
        const float v = s.drive;
        // Each field that differs from drive counts as one torn value.
        for (float c : s.highPass)
            torn += ! juce::exactlyEqual (c, v);
        for (float c : s.lowPass)
            torn += ! juce::exactlyEqual (c, v);
        for (float t : s.taps)
            torn += ! juce::exactlyEqual (t, v);
        // A drive below the last one seen means the reader went back to an older snapshot; seeing
        // the same value again is allowed.
        backwards += v < last;
        last = v;
        if (finished)
            break;
    }
    writer.join();

    bool changed = false;
    // After join the writer is finished, so one more acquire must give the 20,000th publish.
    EXPECT_EQ (exchange->acquire (changed).drive, (float) publishes) << "the last publish is seen";
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_GT (changes, 0);
}

// The audio callback runs continuously while the message thread moves the model and the controls
// and a worker starts and stops captures and "computes". Run under ThreadSanitizer this shows the
// hand-over is race-free; the checks show the audio thread keeps its hands off what it gave up.
TEST (ThreadedHandOver, EngineUnderLoadFromAllThreads)
{
    auto p = preparedProcessor (48000.0, 256);
    auto& e = p->engine;
    // A 200,000-sample ramp track gives the preview something to play and seek in while the
    // threads run.
    loadRampTrack (e, 200000);

    std::atomic<bool> stop { false };
    std::atomic<long> callbacks { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread audio (
        [&]
        {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 256);
        // One fixed 256-sample noise block is copied into both channels on each pass, since
        // processBlock replaces the buffer's contents with its output.
        const auto x = noise (256, 3, 0.5f);
        while (! stop.load())
        {
            buffer.copyFrom (0, 0, x.data(), 256);
            buffer.copyFrom (1, 0, x.data(), 256);
            p->processBlock (buffer, midi);
            // Only channel 0 is checked for NaN or infinity; the flag is atomic because the main
            // thread reads it.
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    nonFinite = true;
            ++callbacks;
        }
    });

    std::thread controls (
        [&]
        {
        auto taps = noise (1024, 8, 0.02f);
        for (int i = 0; i < 400; ++i)
        {
            // Changing one tap each round makes every install differ from the one before.
            taps[100] = (float) i * 0.001f;
            testsupport::changeInstalledModel (e,
                                               [&] (ToneModelEngine::InstalledModel& m)
                                               {
                m.drive = 1.0f + (float) (i % 50);
                // The high-pass is redesigned after its frequency changes so that its coefficients
                // match the new frequency.
                m.preHighPass.frequency = 60.0f + (float) (i % 100) * 10.0f;
                designBiquad (m.preHighPass);
                std::copy (taps.begin(), taps.end(), m.taps);
            });
            // The modulo patterns turn the model off every third round and toggle looping, seeks,
            // starts and stops at different rates, so their combinations keep changing.
            e.setModelEnabled (i % 3 != 0 ? 1 : 0);
            e.setOutputGainNormalised ((float) (i % 10) / 10.0f);
            e.setTrackGainNormalised (0.4f);
            e.setRegionStartFraction (0.1f);
            e.setRegionEndFraction (0.6f);
            e.setLoopPlayback (i % 2 == 0);
            if (i % 7 == 0)
                e.seekTrack (0.2f);
            if (i % 5 == 0)
                e.startTrackPlayback();
            if (i % 11 == 0)
                e.stopTrackPlayback();
            (void) e.installedDrive();
            (void) e.installedHighPassHz();
            (void) e.trackProgress();
            std::this_thread::yield();
        }
    });

    std::thread worker (
        [&]
        {
        for (int round = 0; round < 20; ++round)
        {
            // Each round captures for about 2 ms, stops, begins a computation and then waits for a
            // block boundary before checking what the audio thread gave up.
            e.startCapture();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

            e.stopCapture();
            e.beginComputation();
            waitForAudioBlockBoundary (e);

            // Nothing the audio thread gave up may change any more.
            const int32_t count = e.capturedSampleCount();
            // Values read before and after a 1 ms sleep must match exactly; any write by the audio
            // thread in between would change them.
            const float firstSample = e.capturedSamples()[0];
            const BiquadSection post = e.postHighPassState();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            EXPECT_EQ (e.capturedSampleCount(), count);
            EXPECT_EQ (e.capturedSamples()[0], firstSample);
            // memcmp compares the whole section bit for bit, so coefficients and filter state both
            // count.
            EXPECT_EQ (std::memcmp (&e.postHighPassState(), &post, sizeof (post)), 0);

            // A track import while the preview may be playing.
            float* track = e.beginTrackImport();
            // Only the first 1,000 samples are written, while 200,000 is declared as the new
            // length.
            for (int i = 0; i < 1000; ++i)
                track[i] = 0.1f * (float) round;
            e.endTrackImport (200000);

            e.endComputation();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // stop is set only after the controls and worker threads have finished, so processBlock keeps
    // running through all of their work.
    controls.join();
    worker.join();
    stop = true;
    audio.join();

    // More than 10 callbacks shows that the audio thread really ran alongside the others.
    EXPECT_GT (callbacks.load(), 10);
    EXPECT_FALSE (nonFinite.load());
}

} // namespace timbrix
