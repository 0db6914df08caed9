#include "engine/DeviceRateBridge.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
// The engine's part as the bridge sees it: counts its blocks, records what it was given, and passes
// it on unchanged or through a one-pole low-pass (whose state shows a block run twice or left out).
struct TestEngine
{
    bool lowPass = false;
    float state = 0.0f;
    uint64_t blocks = 0;
    std::vector<float>* received = nullptr;

    static void run (void* context, const float* in, float* out) noexcept
    {
        auto& e = *static_cast<TestEngine*> (context);
        ++e.blocks;
        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            e.state = e.lowPass ? e.state + 0.3f * (in[i] - e.state) : in[i];
            out[i] = e.state;
            if (e.received != nullptr && e.received->size() < e.received->capacity())
                e.received->push_back (in[i]);
        }
    }
};

// A bridge on a test engine; the bridge is large, so both live on the heap.
struct Rig
{
    TestEngine engine;
    std::unique_ptr<DeviceRateBridge> bridge = std::make_unique<DeviceRateBridge> (TestEngine::run, &engine);

    explicit Rig (double rate) { bridge->prepare (rate); }

    // Plays `first` (and `second`, when given, on the second input) in device blocks of the given
    // sizes taken in turn; returns output channel 0 and checks that channel 1 carries the same.
    std::vector<float> run (const std::vector<float>& first, const std::vector<int>& blocks,
                            const std::vector<float>* second = nullptr)
    {
        std::vector<float> output;
        output.reserve (first.size());
        std::vector<float> a, b;
        size_t turn = 0;
        for (size_t position = 0; position < first.size();)
        {
            const int n = (int) std::min ((size_t) blocks[turn++ % blocks.size()], first.size() - position);
            a.assign (first.begin() + (long) position, first.begin() + (long) position + n);
            if (second != nullptr)
                b.assign (second->begin() + (long) position, second->begin() + (long) position + n);
            else
                b.assign ((size_t) n, 0.0f);
            float* channels[2] = { a.data(), b.data() };
            bridge->process (channels, 2, second != nullptr ? 2 : 1, n);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ (b[(size_t) i], a[(size_t) i]) << "every output carries the mono result";
            output.insert (output.end(), a.begin(), a.end());
            position += (size_t) n;
        }
        return output;
    }
};

// The engine samples converted after `deviceSamples` at a whole-numbered rate: the converter's first
// output needs one input sample, each further one rate / 44,100 more.
uint64_t engineSamplesAfter (double rate, uint64_t deviceSamples)
{
    const auto r = (uint64_t) rate;
    return (deviceSamples * 44100 + r - 1) / r;
}

struct RateAndBlock
{
    double rate;
    int block;
};

// The device settings guitarists use, and some odd ones.
const RateAndBlock commonConfigs[] = {
    { 48000.0, 16 }, { 48000.0, 64 }, { 48000.0, 128 }, { 96000.0, 32 }, { 192000.0, 16 }, { 22050.0, 7 }, { 44100.0, 333 },
};
} // namespace

// Input to output through an engine that passes its input on: the input converter's history
// (2 device samples), then 16 + 16 queued in the rings and the output converter's history (2 engine
// samples). At 44.1 kHz nothing is resampled and the delay is exactly 36 samples; elsewhere a sine
// comes out as the same sine, so a dropped or repeated piece of a large block (split into passes of
// 2048) would show as an error near 1.
TEST (DeviceRateBridge, DelaysBySixteenQueuedSamplesInEachRingAndTheConvertersHistories)
{
    struct Case
    {
        double rate;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 44100.0, { 64 } },   { 44100.0, { 1 } },     { 44100.0, { 32768 } }, { 44100.0, { 5000, 3, 64, 1, 2049 } },
        { 48000.0, { 512 } },  { 48000.0, { 7 } },     { 96000.0, { 2048 } },  { 192000.0, { 16 } },
        { 8000.0, { 8192 } },  { 11025.0, { 16384 } }, { 22050.0, { 10000 } }, { 768000.0, { 4096 } },
        { 32000.0, { 1000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.blocks[0]);
        Rig rig (c.rate);
        std::vector<float> received;
        received.reserve (64);
        rig.engine.received = &received;

        if (juce::exactlyEqual (c.rate, 44100.0))
        {
            const auto in = noise (44100, 31, 0.7f);
            const auto out = rig.run (in, c.blocks);
            for (size_t i = 0; i < 16; ++i)
                EXPECT_EQ (received[i], 0.0f) << "queued zero " << i;
            EXPECT_EQ (received[18], in[0]) << "then the input behind the converter's history";
            for (size_t n = 0; n < out.size(); ++n)
                ASSERT_EQ (out[n], n < 36 ? 0.0f : in[n - 36]) << n;
            continue;
        }

        const size_t length = (size_t) std::max (3 * c.blocks[0], (int) (0.25 * c.rate));
        const auto in = sine (length, 220.0, c.rate, 0.5f);
        const auto out = rig.run (in, c.blocks);
        const double delay = 2.0 + 34.0 * c.rate / 44100.0;
        double err = 0.0, ref = 0.0;
        for (size_t i = (size_t) (0.02 * c.rate); i < out.size(); ++i)
        {
            const double expected = 0.5 * std::sin (2.0 * M_PI * 220.0 * ((double) i - delay) / c.rate);
            err += std::pow (out[i] - expected, 2.0);
            ref += expected * expected;
        }
        EXPECT_LT (err / ref, 1e-5);
    }
}

// The engine samples per callback follow the exact 44,100 / rate, alternating between the two whole
// numbers around it; what is short of a whole engine block waits for the next callback.
TEST (DeviceRateBridge, ConversionCountsOfTheCommonDevices)
{
    struct Case
    {
        double rate;
        int block;
        std::vector<int> m;
        uint32_t leftover;
    };
    const Case cases[] = {
        { 44100.0, 64, { 64, 64, 64, 64, 64 }, 0 },
        { 48000.0, 64, { 59, 59, 59, 59, 58 }, 11 }, // 58.8 a callback
        { 48000.0, 480, { 441, 441, 441, 441, 441 }, 9 },
        { 48000.0, 512, { 471, 470, 471, 470, 470 }, 7 },   // 470.4
        { 96000.0, 2048, { 941, 941, 941, 941, 940 }, 13 }, // 940.8
        { 192000.0, 16, { 4, 4, 4, 3, 4 }, 4 },             // 3.675
        { 22050.0, 7, { 14, 14, 14, 14, 14 }, 14 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        Rig rig (c.rate);
        std::vector<float> silence ((size_t) c.block, 0.0f);
        for (size_t cb = 0; cb < c.m.size(); ++cb)
        {
            const uint32_t before = rig.bridge->engineSamplesConverted();
            rig.run (silence, { c.block });
            EXPECT_EQ (rig.bridge->engineSamplesConverted() - before, (uint32_t) c.m[cb]) << "callback " << cb;
            if (cb == 0)
            {
                EXPECT_EQ (rig.bridge->engineSamplesWaiting(), c.leftover);
            }
        }
    }
}

// Every device configuration: the engine runs exactly the whole blocks that are waiting, the rest
// (< 16) waits for the next callback, and the output is finite and carries the signal.
TEST (DeviceRateBridge, RunsEveryWaitingEngineBlockAtAnyRateAndBlockSize)
{
    const RateAndBlock configs[] = {
        { 44100.0, 64 }, { 48000.0, 480 }, { 48000.0, 512 },   { 96000.0, 2048 }, { 192000.0, 8192 },
        { 44100.0, 1 },  { 44100.0, 7 },   { 48000.0, 7 },     { 48000.0, 333 },  { 88200.0, 333 },
        { 22050.0, 1 },  { 8000.0, 128 },  { 384000.0, 4096 }, { 32000.0, 1000 },
    };
    for (const auto& c : configs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        Rig rig (c.rate);
        const int callbacks = std::max (4, (int) (0.5 * c.rate / c.block));
        const auto in = sine ((size_t) (callbacks * c.block), 220.0, c.rate, 0.5f);
        double energy = 0.0;
        for (int cb = 0; cb < callbacks; ++cb)
        {
            const std::vector<float> block (in.begin() + (long) cb * c.block, in.begin() + (long) (cb + 1) * c.block);
            const auto out = rig.run (block, { c.block });
            // Where the exact count is a whole number, the converter's rounding of its position
            // may take the next sample already.
            const uint32_t converted = rig.bridge->engineSamplesConverted();
            ASSERT_NEAR ((double) converted, (double) engineSamplesAfter (c.rate, (uint64_t) (cb + 1) * (uint64_t) c.block), 1.0);
            ASSERT_LE (rig.bridge->engineSamplesWaiting(), 15u);
            ASSERT_EQ (rig.engine.blocks, (converted - rig.bridge->engineSamplesWaiting()) / 16) << "engine blocks run";
            for (const float y : out)
            {
                ASSERT_TRUE (std::isfinite (y));
                energy += (double) y * y;
            }
        }
        EXPECT_GT (energy, 0.0);
    }
}

// Ten seconds of device audio make 441,000 engine samples at every setting, so the engine's time
// (capture, track preview, filters) runs at exactly 44.1 kHz; an hour of 64-sample callbacks at
// 48 kHz keeps what waits in front of the converters and in the rings within a few samples all along.
TEST (DeviceRateBridge, NoDrift)
{
    for (const auto& c : commonConfigs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        Rig rig (c.rate);
        const auto total = (int64_t) (10.0 * c.rate);
        std::vector<float> a ((size_t) c.block), b ((size_t) c.block);
        for (int64_t position = 0; position < total; position += c.block)
        {
            const int n = (int) std::min<int64_t> (c.block, total - position);
            float* channels[2] = { a.data(), b.data() };
            rig.bridge->process (channels, 2, 2, n);
        }
        EXPECT_NEAR ((double) rig.bridge->engineSamplesConverted(), 441000.0, 1.0);
        EXPECT_EQ (rig.engine.blocks, rig.bridge->engineSamplesConverted() / 16);
    }

    Rig rig (48000.0);
    std::vector<float> a (64), b (64);
    float* channels[2] = { a.data(), b.data() };
    constexpr int callbacks = 3600 * 48000 / 64;
    uint32_t largestOutputQueue = 0;
    for (int cb = 0; cb < callbacks; ++cb)
    {
        std::fill (a.begin(), a.end(), 0.0f);
        std::fill (b.begin(), b.end(), 0.0f);
        rig.bridge->process (channels, 2, 2, 64);
        ASSERT_LE (rig.bridge->engineSamplesWaiting(), 15u) << cb;
        ASSERT_LE (rig.bridge->deviceSamplesWaiting(), 1) << cb;
        ASSERT_LE (rig.bridge->engineOutputQueued(), 32u) << cb;
        largestOutputQueue = std::max (largestOutputQueue, rig.bridge->engineOutputQueued());
    }
    EXPECT_NEAR ((double) rig.bridge->engineSamplesConverted(), 3600.0 * 44100.0, 1.0);
    EXPECT_EQ ((uint64_t) rig.engine.blocks, (3600ull * 44100ull) / 16);
    EXPECT_GT (largestOutputQueue, 0u);
}

// The conversion depends on the stream only, not on how the device cuts it: the same second of
// input comes out the same, sample for sample, in blocks of 1, of 8192 or of changing sizes, and
// again after a device restart.
TEST (DeviceRateBridge, OutputDoesNotDependOnTheBlockSizes)
{
    const std::vector<int> blockings[] = { { 1 }, { 7 }, { 8192 }, { 5000, 3, 64, 1, 2049, 300 } };
    for (const double rate : { 48000.0, 22050.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const auto in = noise ((size_t) rate, 7, 0.5f);
        Rig rig (rate);
        rig.engine.lowPass = true;
        const auto expected = rig.run (in, { 64 });
        for (const auto& blocks : blockings)
        {
            rig.bridge->prepare (rate);
            rig.engine.state = 0.0f;
            const auto out = rig.run (in, blocks);
            ASSERT_EQ (out.size(), expected.size());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], expected[i]) << "blocks of " << blocks[0] << ", sample " << i;
        }
    }
}

// Outside 8 kHz to 768 kHz (and with no rate) the input passes through untouched; at the edges of
// the range it converts, with every queue within its bounds. The sanitizer builds run this too.
TEST (DeviceRateBridge, RatesOutsideTheRangePassThroughAndItsEdgesConvert)
{
    struct Case
    {
        double rate;
        bool converts;
    };
    const Case cases[] = {
        { 0.0, false },
        { 1.0, false },
        { 100.0, false },
        { 7999.5, false },
        { 8000.0, true },
        { 768000.0, true },
        { 768000.5, false },
        { 1.0e12, false },
        { -48000.0, false },
        { std::numeric_limits<double>::infinity(), false },
        { std::numeric_limits<double>::quiet_NaN(), false },
    };
    for (const auto& c : cases)
        for (const int block : { 1, 13, 64, 4096, 20000 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << block << " samples");
            Rig rig (c.rate);
            const int callbacks = c.converts ? std::max (4, (int) (0.05 * c.rate / block)) : 4;
            for (int cb = 0; cb < callbacks; ++cb)
            {
                auto a = noise ((size_t) block, (unsigned) cb + 1, 0.5f);
                auto b = noise ((size_t) block, (unsigned) cb + 100, 0.5f);
                const auto a0 = a, b0 = b;
                float* channels[2] = { a.data(), b.data() };
                rig.bridge->process (channels, 2, 2, block);

                ASSERT_LE (rig.bridge->deviceSamplesWaiting(), DeviceRateBridge::maxPendingInput);
                ASSERT_LE (rig.bridge->engineSamplesWaiting(), 15u);
                ASSERT_LE (rig.bridge->engineOutputQueued(), 48u);
                for (size_t i = 0; i < (size_t) block; ++i)
                {
                    if (c.converts)
                    {
                        ASSERT_TRUE (std::isfinite (a[i]));
                        ASSERT_EQ (b[i], a[i]);
                    }
                    else
                    {
                        ASSERT_EQ (a[i], a0[i]);
                        ASSERT_EQ (b[i], b0[i]);
                    }
                }
            }
            EXPECT_EQ (rig.bridge->engineSamplesConverted() > 0, c.converts);
            EXPECT_EQ (rig.engine.blocks > 0, c.converts);
        }

    // No samples at all change nothing.
    Rig rig (44100.0);
    float* none[2] = { nullptr, nullptr };
    rig.bridge->process (none, 2, 2, 0);
    EXPECT_EQ (rig.bridge->engineSamplesConverted(), 0u);
}

// Sound after enough silence comes out as from a fresh bridge, whatever the silence's length or the
// device's setting: the converters restart at its first sample instead of carrying their phase over.
// The engine here has state (a low-pass), so a block run twice or dropped would show too.
TEST (DeviceRateBridge, SoundAfterSilenceDoesNotDependOnTheSilencesLength)
{
    const RateAndBlock configs[] = { { 48000.0, 1024 }, { 48000.0, 64 }, { 96000.0, 128 },
                                     { 192000.0, 16 },  { 22050.0, 7 },  { 44100.0, 333 } };
    for (const auto& c : configs)
    {
        auto sound = sine ((size_t) (0.05 * c.rate), 1000.0, c.rate, 0.3f);
        sound[0] = 0.5f; // a click, and where the sound starts
        Rig fresh (c.rate);
        fresh.engine.lowPass = true;
        const auto reference = fresh.run (sound, { c.block });
        for (const size_t silence : { 300u, 1040u, 1056u, 4099u })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples, " << silence << " of silence");
            Rig rig (c.rate);
            rig.engine.lowPass = true;
            std::vector<float> input (silence, 0.0f);
            input.insert (input.end(), sound.begin(), sound.end());
            const auto output = rig.run (input, { c.block });
            EXPECT_TRUE (std::all_of (output.begin(), output.begin() + (long) silence, [] (float y) { return y == 0.0f; }));
            EXPECT_TRUE (std::equal (reference.begin(), reference.end(), output.begin() + (long) silence));
        }
    }
}

// Silence too short to empty the bridge, between sounds or after a fresh start, restarts nothing:
// every engine sample converted is run, none dropped.
TEST (DeviceRateBridge, AShortGapRestartsNothing)
{
    for (const auto& c : commonConfigs)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        Rig rig (c.rate);
        auto input = sine ((size_t) (0.2 * c.rate), 220.0, c.rate, 0.5f);
        std::fill (input.begin() + 1000, input.begin() + 1060, 0.0f);
        const auto output = rig.run (input, { c.block });
        EXPECT_EQ (rig.engine.blocks, (rig.bridge->engineSamplesConverted() - rig.bridge->engineSamplesWaiting()) / 16);
    }
}

} // namespace timbrix
