#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "ProcessorTestSupport.h"

#include "modelfile/ModelFile.h"
#include "workflow/ModelExport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace timbrix
{
using namespace testsupport;

namespace
{
long allocationsDuring (ZentropAudioProcessor& p, juce::AudioBuffer<float>& buffer, int callbacks, bool bypassed = false)
{
    juce::MidiBuffer midi;
    allocationcounter::arm();
    for (int i = 0; i < callbacks; ++i)
    {
        if (bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
    }
    return allocationcounter::disarm();
}
} // namespace

TEST (RealtimeAllocation, CounterSeesAllocations)
{
    if (! allocationcounter::available())
        GTEST_SKIP() << "sanitizer builds use their own allocator";
    allocationcounter::arm();
    auto owned = std::make_unique<std::vector<float>> (100);
    asm volatile("" : : "r"(owned.get()) : "memory"); // keep the allocations
    EXPECT_GE (allocationcounter::disarm(), 2);
}

// Every path of the callback (model, dry, bypassed, track playback, capture, silence while
// computing, a new model picked up, the glides between them) at every kind of block size, and at rates far outside the usable ones, allocates
// nothing.
TEST (RealtimeAllocation, ProcessBlockNeverAllocates)
{
    if (! allocationcounter::available())
        GTEST_SKIP() << "sanitizer builds use their own allocator";

    struct Config
    {
        double rate;
        int block;
    };
    const Config configs[] = { { 44100.0, 64 },    { 48000.0, 480 }, { 48000.0, 512 }, { 96000.0, 2048 }, { 192000.0, 8192 },
                               { 44100.0, 1 },     { 48000.0, 7 },   { 44100.0, 333 }, { 8000.0, 8192 },  { 8000.0, 1 },
                               { 768000.0, 8192 }, { 768000.0, 1 },  { 1.0, 64 },      { 2.0, 8192 },     { 1.0e7, 512 } };

    auto p = preparedProcessor (44100.0, 64);
    loadRampTrack (p->engine, 500000);
    const auto taps = noise (1024, 5, 0.01f);
    installTaps (p->engine, taps.data());
    const std::vector<uint8_t> image = modelFileImage (p->engine);

    for (const auto& c : configs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block);
        p->setRateAndBufferSizeDetails (c.rate, c.block);
        p->prepareToPlay (c.rate, c.block);

        juce::AudioBuffer<float> buffer (2, c.block);
        for (int i = 0; i < c.block; ++i)
        {
            buffer.setSample (0, i, 0.3f * std::sin (0.01f * (float) i));
            buffer.setSample (1, i, 0.1f);
        }

        auto& e = p->engine;
        e.setModelEnabled (1);
        e.stopTrackPlayback();
        e.stopCapture();
        e.endComputation();
        EXPECT_EQ (allocationsDuring (*p, buffer, 50), 0) << "model path";

        installTaps (e, taps.data()); // published off the audio thread; picked up inside the callback
        EXPECT_EQ (allocationsDuring (*p, buffer, 5), 0) << "new model";

        e.setModelEnabled (0);
        EXPECT_EQ (allocationsDuring (*p, buffer, 20), 0) << "dry path";
        e.setModelEnabled (1);
        EXPECT_EQ (allocationsDuring (*p, buffer, 20, true), 0) << "bypassed";
        e.setModelEnabled (0);

        e.setLoopPlayback (true);
        e.setRegion (1000, 3000);
        e.seekTrackSample (1000);
        e.startTrackPlayback();
        EXPECT_EQ (allocationsDuring (*p, buffer, 20), 0) << "track playback";
        e.stopTrackPlayback();

        e.startCapture();
        EXPECT_EQ (allocationsDuring (*p, buffer, 20), 0) << "capture";
        e.stopCapture();

        e.beginComputation();
        EXPECT_EQ (allocationsDuring (*p, buffer, 20), 0) << "silent while computing";
        e.endComputation();

        // A loaded model file, taken up inside the callback; the host's drive and detail meet no grid.
        e.setModelEnabled (1);
        installModelFile (e, parseModelFile (image.data(), image.size()));
        EXPECT_TRUE (e.loadedFileFit().preFilters);
        EXPECT_EQ (allocationsDuring (*p, buffer, 20), 0) << "loaded model file";
        requestSelection (e, 0.7f, 0.2f);
        EXPECT_EQ (allocationsDuring (*p, buffer, 5), 0) << "selection with a loaded model file";
        // Another writer's G1 (one sample off the pre-filters' response) plays as a FIR.
        ModelFileContents foreign = parseModelFile (image.data(), image.size());
        foreign.g1[300] += 1.0e-3f * foreign.g1[0];
        installModelFile (e, foreign);
        EXPECT_FALSE (e.loadedFileFit().preFilters);
        EXPECT_EQ (allocationsDuring (*p, buffer, 20), 0) << "loaded model file played as a FIR";
        makeModelReady (e, ModelStart::fromRest);
    }
}

} // namespace timbrix
