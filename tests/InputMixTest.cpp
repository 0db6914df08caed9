#include "engine/InputMix.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
double decibels (double ratio)
{
    return 10.0 * std::log10 (ratio);
}

double power (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return sum / (double) (to - from);
}
} // namespace

// What enters the engine from two inputs, 3 s of each pair at two device rates. Channels that carry
// one source (identical, or differing by a small level, a pan 1 % off centre, dither or noise, also
// across a pause) enter at the source's level within 0.1 dB in every 50 ms; a lone channel, two
// unrelated sources and x with -x give the plain sum sample for sample; and the mix never moves
// faster than 0.5 dB per 10 ms, also where the inputs change from one kind to another.
TEST (InputMix, ContinuousMixOfTwoInputs)
{
    using Signal = std::function<float (size_t)>;
    struct Case
    {
        const char* name;
        Signal first, second;
        Signal expected;
        bool sampleForSample; // from `from` on; otherwise the level within 0.1 dB
        double from;          // seconds
    };

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const auto n = (size_t) (3.0 * rate);
        const auto half = n / 2;
        const auto x = playingSignal ((int) n, 1, rate);
        const auto y = playingSignal ((int) n, 7, 1.5 * rate); // other notes, slower and a fifth lower
        const auto ditherA = noise (n, 11, 1.0f / 32768.0f);
        const auto ditherB = noise (n, 12, 1.0f / 32768.0f);
        const auto hissA = noise (n, 21, 0.003f); // -50 dBFS
        const auto hissB = noise (n, 22, 0.003f);
        const auto whiteA = noise (n, 41, 0.4f);
        const auto whiteB = noise (n, 43, 0.3f);
        const double pan = M_PI / 4.0 * 1.01; // constant-power pan 1 % right of centre
        const auto centre = (float) std::cos (M_PI / 4.0);
        const auto tone = [&] (size_t i) { return 0.25f * (float) std::sin (2.0 * M_PI * 220.0 * (double) i / rate); };
        const auto paused = [&] (size_t i) { return i > n / 3 && i < 2 * n / 3 ? 0.0f : x[i]; };

        const Case cases[] = {
            { "identical", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; },
              true, 0.0 },
            { "R = 0.999 L", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return 0.999f * x[i]; },
              [&] (size_t i) { return x[i]; }, false, 0.0 },
            { "220 Hz sine, R = 0.999 L", tone, [&] (size_t i) { return 0.999f * tone (i); }, tone, false, 0.0 },
            { "pan 1 % off centre", [&] (size_t i) { return (float) std::cos (pan) * x[i]; },
              [&] (size_t i) { return (float) std::sin (pan) * x[i]; }, [&] (size_t i) { return centre * x[i]; }, false, 0.0 },
            { "independent dither", [&] (size_t i) { return x[i] + ditherA[i]; }, [&] (size_t i) { return x[i] + ditherB[i]; },
              [&] (size_t i) { return x[i]; }, false, 0.0 },
            { "independent hiss", [&] (size_t i) { return x[i] + hissA[i]; }, [&] (size_t i) { return x[i] + hissB[i]; },
              [&] (size_t i) { return x[i]; }, false, 0.0 },
            { "dither and a 1 s pause", [&] (size_t i) { return paused (i) + ditherA[i]; },
              [&] (size_t i) { return paused (i) + ditherB[i]; }, paused, false, 0.0 },
            { "hiss and a 1 s pause", [&] (size_t i) { return paused (i) + hissA[i]; },
              [&] (size_t i) { return paused (i) + hissB[i]; }, paused, false, 0.0 },
            { "lone first", [&] (size_t i) { return x[i]; }, [] (size_t) { return 0.0f; }, [&] (size_t i) { return x[i]; }, true,
              0.0 },
            { "lone second", [] (size_t) { return 0.0f; }, [&] (size_t i) { return x[i]; }, [&] (size_t i) { return x[i]; }, true,
              0.0 },
            { "unrelated noise", [&] (size_t i) { return whiteA[i]; }, [&] (size_t i) { return whiteB[i]; },
              [&] (size_t i) { return whiteA[i] + whiteB[i]; }, true, 0.005 },
            // One sample of each looks like a copy: unrelated sources sum exactly once the young
            // measurement has settled. Two notes that start together look alike for longer.
            { "x and y / 2", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return 0.5f * y[i]; },
              [&] (size_t i) { return x[i] + 0.5f * y[i]; }, true, 0.25 },
            { "x and -x", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return -x[i]; }, [] (size_t) { return 0.0f; }, true,
              0.0 },
            { "a copy, then another source", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return i < half ? x[i] : y[i]; },
              [&] (size_t i) { return i < half ? x[i] : x[i] + y[i]; }, true, 2.0 },
            { "a copy, then nothing", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return i < half ? x[i] : 0.0f; },
              [&] (size_t i) { return x[i]; }, true, 2.0 },
            { "nothing, then a copy", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return i < half ? 0.0f : x[i]; },
              [&] (size_t i) { return x[i]; }, false, 2.0 },
            { "another source, then a copy", [&] (size_t i) { return x[i]; }, [&] (size_t i) { return i < half ? y[i] : x[i]; },
              [&] (size_t i) { return i < half ? x[i] + y[i] : x[i]; }, false, 2.0 },
        };

        InputMix mix;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Sample by sample, reading the gain after each; then in one block, which must agree.
            mix.prepare (rate);
            std::vector<float> first (n), second (n), out (n), gain (n), expected (n);
            for (size_t i = 0; i < n; ++i)
            {
                first[i] = c.first (i);
                second[i] = c.second (i);
                expected[i] = c.expected (i);
                float a = first[i];
                mix.process (&a, &second[i], 1);
                out[i] = a;
                gain[i] = mix.gain();
            }
            mix.prepare (rate);
            mix.process (first.data(), second.data(), (int) n);
            ASSERT_EQ (first, out) << "the mix does not depend on the device's blocks";

            const auto from = (size_t) (c.from * rate);
            if (c.sampleForSample)
            {
                for (size_t i = from; i < n; ++i)
                    ASSERT_EQ (out[i], expected[i]) << i;
            }
            else
            {
                const auto window = (size_t) (0.05 * rate);
                for (size_t w = from + window; w + window <= n; w += window)
                {
                    const double reference = power (expected, w, w + window);
                    if (reference > 1.0e-6)
                    {
                        ASSERT_NEAR (decibels (power (out, w, w + window) / reference), 0.0, 0.1)
                            << "at " << (double) w / rate << " s";
                    }
                }
            }

            // After the first 5 ms of signal (the only ones that may move faster: the measurement
            // is young), no 10 ms changes the gain by more than 0.5 dB.
            const auto tenMs = (size_t) (0.01 * rate);
            double largest = 0.0;
            for (size_t i = (size_t) (0.005 * rate); i + tenMs < n; ++i)
                largest = std::max (largest, std::abs (2.0 * decibels ((double) gain[i + tenMs] / (double) gain[i])));
            EXPECT_LE (largest, 0.5);
        }
    }
}

// Silence, non-finite samples and huge ones neither decide the mix nor leave it unusable.
TEST (InputMix, SilenceAndNonFiniteSamplesDecideNothing)
{
    InputMix mix;
    mix.prepare (48000.0);
    const auto x = noise (4800, 5, 0.5f);
    std::vector<float> a (x), b (x);
    mix.process (a.data(), b.data(), (int) a.size());
    EXPECT_EQ (mix.gain(), 0.5f) << "a copy enters once";

    std::vector<float> junk = { 0.0f, std::nanf (""), INFINITY, -INFINITY, 3.0e38f, 1.0e-30f };
    std::vector<float> other = { 0.0f, 0.0f, 1.0f, std::nanf (""), -3.0e38f, 0.0f };
    for (int repeat = 0; repeat < 1000; ++repeat)
    {
        std::vector<float> s (48, 0.0f), t (48, 0.0f);
        mix.process (s.data(), t.data(), 48);
        auto j = junk, o = other;
        mix.process (j.data(), o.data(), (int) j.size());
    }
    EXPECT_TRUE (std::isfinite (mix.gain()));
    a = x;
    b = x;
    mix.process (a.data(), b.data(), (int) a.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], x[i], 1.0e-3f * std::abs (x[i]) + 1.0e-7f) << i;
}

} // namespace timbrix
