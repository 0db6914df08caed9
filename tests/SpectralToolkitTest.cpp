/*
 * Checks the spectral routines against slow double-precision references. The forward and inverse
 * FFT are compared with a direct DFT, frame-averaged power with known frame counts and tone
 * levels, fractional-octave smoothing with its definition written out, and the analytic-signal and
 * minimum-phase helpers with closed-form signals. Inputs come from fixed-seed generators, so every
 * run sees the same data. A twiddle table must be built with buildTwiddles for a size before
 * fftForward or fftInverse use it, and TWIDDLE_CAPACITY floats hold the table for the largest
 * size, 65536. Several routines take no length, and the tests call them on 8192 points or 4096
 * bins.
 */
#include "analysis/SpectralToolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace timbrix
{
namespace
{
// Returns n complex samples as 2n interleaved floats (real, then imaginary), uniform in [-1, 1)
// and the same for a given seed.
std::vector<float> randomComplex (int n, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x ((size_t) (2 * n));
    for (auto& v : x)
        v = d (rng);
    return x;
}

// Evaluates one DFT bin directly in double precision; sign -1 gives the forward transform and +1
// the unnormalised inverse.
std::complex<double> directBin (const std::vector<float>& x, int n, int k, double sign)
{
    std::complex<double> sum = 0.0;
    for (int t = 0; t < n; ++t)
    {
        // The product t * k is reduced mod n in 64 bits. At n = 65536 it reaches about 4.3e9, past
        // the int range, and keeping the angle below 2π also keeps its rounding small.
        const double angle = sign * 2.0 * M_PI * (double) ((int64_t) t * k % n) / (double) n;
        sum += std::complex<double> (x[(size_t) (2 * t)], x[(size_t) (2 * t + 1)]) * std::polar (1.0, angle);
    }
    return sum;
}

// x is taken by value, so fftForward works on a copy and the caller's input stays intact for the
// reference comparison.
std::vector<float> forward (std::vector<float> x, int n)
{
    std::vector<float> table ((size_t) TWIDDLE_CAPACITY);
    buildTwiddles (table.data(), n);
    std::vector<float> out ((size_t) (2 * n));
    fftForward (n, x.data(), table.data(), out.data());
    return out;
}

// Float error of an n-point transform of unit-range data grows with sqrt(n) * log2(n).
double tolerance (int n)
{
    // For n = 4096 this gives 3e-7 × 64 × 12 + 1e-6 ≈ 2.3e-4; the constant term sets a floor for
    // the smallest sizes.
    return 3.0e-7 * std::sqrt ((double) n) * std::log2 ((double) n) + 1.0e-6;
}
} // namespace

TEST (FftForward, MatchesDirectTransformForEveryPowerOfTwoUpTo8192)
{
    // Comparing every bin costs O(n²), so the full comparison stops at 8192; seeding with n gives
    // each size its own fixed data.
    for (int n = 4; n <= 8192; n *= 2)
    {
        SCOPED_TRACE (n);
        const auto x = randomComplex (n, (uint32_t) n);
        const auto out = forward (x, n);
        double worst = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const auto expected = directBin (x, n, k, -1.0);
            worst =
                std::max (worst, std::abs (std::complex<double> (out[(size_t) (2 * k)], out[(size_t) (2 * k + 1)]) - expected));
        }
        EXPECT_LT (worst, tolerance (n));
    }
}

TEST (FftForward, MatchesDirectTransformAtSampledBinsUpTo65536)
{
    for (int n = 16384; n <= 65536; n *= 2)
    {
        SCOPED_TRACE (n);
        const auto x = randomComplex (n, (uint32_t) n);
        const auto out = forward (x, n);
        // The sampled bins cover both ends, the quarter and half points and their neighbours, and
        // n / 3, which falls on no power-of-two boundary.
        for (int k : { 0, 1, 7, n / 4 - 1, n / 4, n / 3, n / 2, n / 2 + 1, n - 1 })
        {
            const auto expected = directBin (x, n, k, -1.0);
            EXPECT_LT (std::abs (std::complex<double> (out[(size_t) (2 * k)], out[(size_t) (2 * k + 1)]) - expected),
                       tolerance (n))
                << k;
        }
    }
}

TEST (FftForward, ImpulseAndConstantAreExact)
{
    for (int n = 4; n <= 65536; n *= 2)
    {
        SCOPED_TRACE (n);
        std::vector<float> impulse ((size_t) (2 * n), 0.0f);
        impulse[0] = 1.0f;
        const auto flat = forward (impulse, n);
        // An impulse at t = 0 must give exactly 1 + 0i in every bin, with no rounding error
        // allowed.
        for (int k = 0; k < n; ++k)
        {
            ASSERT_EQ (flat[(size_t) (2 * k)], 1.0f) << k;
            ASSERT_EQ (flat[(size_t) (2 * k + 1)], 0.0f) << k;
        }

        std::vector<float> ones ((size_t) (2 * n), 0.0f);
        for (int t = 0; t < n; ++t)
            ones[(size_t) (2 * t)] = 1.0f;
        const auto dc = forward (ones, n);
        // n ones sum to exactly n in bin 0, and every other bin must cancel to exactly zero.
        EXPECT_EQ (dc[0], (float) n);
        EXPECT_EQ (dc[1], 0.0f);
        for (int k = 1; k < n; ++k)
        {
            ASSERT_EQ (dc[(size_t) (2 * k)], 0.0f) << k;
            ASSERT_EQ (dc[(size_t) (2 * k + 1)], 0.0f) << k;
        }
    }
}

TEST (FftForward, UnsupportedSizesLeaveTheOutputAlone)
{
    std::vector<float> table ((size_t) TWIDDLE_CAPACITY, 0.0f);
    // None of these sizes is a power of two from 4 to 65536. The buffers hold only 16 complex
    // values, so the call must reject these sizes before it writes anything to out.
    for (int n : { 0, 2, 3, 12, 131072 })
    {
        std::vector<float> in (2 * 16, 1.0f), out (2 * 16, -7.0f);
        buildTwiddles (table.data(), n);
        fftForward (n, in.data(), table.data(), out.data());
        EXPECT_EQ (out[0], -7.0f) << n;
    }
}

TEST (TwiddleTable, LargestTableFitsTheWorkspace)
{
    // 131070 = 6 × (16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1), following the same pattern as
    // the 8192 case below, where 6 × 2730 = 16380.
    EXPECT_EQ (twiddleTableSize (65536), 131070);
    EXPECT_LE (twiddleTableSize (65536), TWIDDLE_CAPACITY);
    EXPECT_EQ (twiddleTableSize (8192), 6 * (2048 + 512 + 128 + 32 + 8 + 2));
}

TEST (FftInverse, MatchesDirectInverseAndUndoesTheForwardTransform)
{
    const int n = 8192;
    const auto x = randomComplex (n, 99);
    std::vector<float> table ((size_t) TWIDDLE_CAPACITY);
    buildTwiddles (table.data(), n);

    auto in = x;
    std::vector<float> out ((size_t) (2 * n));
    // fftInverse is given no size; here it follows buildTwiddles for 8192, and its result is
    // checked as an 8192-point inverse.
    fftInverse (in.data(), table.data(), out.data());
    for (int k : { 0, 1, 2, 100, 2047, 2048, 4096, 8191 })
    {
        // The expected value is divided by n, so the inverse applies the 1 / n scale, and a
        // forward transform followed by the inverse returns the input.
        const auto expected = directBin (x, n, k, 1.0) / (double) n;
        EXPECT_LT (std::abs (std::complex<double> (out[(size_t) (2 * k)], out[(size_t) (2 * k + 1)]) - expected), 1.0e-7) << k;
    }

    auto spectrum = forward (x, n);
    std::vector<float> back ((size_t) (2 * n));
    fftInverse (spectrum.data(), table.data(), back.data());
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR (back[i], x[i], 2.0e-6) << i;
}

TEST (HannWindow, ZeroAtTheStartAndOneInTheMiddle)
{
    std::vector<float> frame (8192, 1.0f);
    // Applied in place to an 8192-sample frame of ones, so the frame ends up holding the window
    // itself.
    hannWindow (frame.data());
    EXPECT_EQ (frame[0], 0.0f);
    EXPECT_NEAR (frame[4096], 1.0f, 1.0e-7f);
    // A quarter of the way in, the periodic Hann curve is 0.5 × (1 − cos(π / 2)) = 0.5; at the
    // middle it is 0.5 × (1 − cos π) = 1.
    EXPECT_NEAR (frame[2048], 0.5f, 1.0e-6f);
    EXPECT_NEAR (frame[1], frame[8191], 1.0e-9f); // periodic: symmetric about 4096
}

TEST (FrameAveragedPower, CountsFramesThatEndWithinTheLimit)
{
    std::vector<float> signal (70000, 0.25f);
    std::vector<float> power (4096);
    // (region length R, frames) for the track region, whose frames run from 8192 to R - 8192.
    const struct
    {
        int region;
        int frames;
    } cases[] = {
        { 16384, 0 }, { 24575, 0 }, { 24576, 1 }, { 28671, 1 }, { 28672, 2 }, { 40960, 5 }, { 65536, 11 },
    };
    for (const auto& c : cases)
    {
        // The counts fit frames of 8192 samples every 4096, starting at 8192, that must end by the
        // third argument. For R = 28672 that end is 20480: frames at 8192 and 12288 fit, and a
        // frame at 16384 would end at 24576, which is too late.
        const FrameAverage a = frameAveragedPower (signal.data(), 8192, c.region - 8192, 1.0f, power.data());
        EXPECT_EQ (a.frames, c.frames) << c.region;
        if (c.region >= 24576)
        {
            // For example, R = 65536 gives (65536 − 24576) / 4096 + 1 = 11, matching the last
            // entry above.
            EXPECT_EQ (a.frames, (c.region - 24576) / 4096 + 1);
        }
    }
}

TEST (FrameAveragedPower, MeanOfIdenticalFramesIsOneFramesPowerAndScaleSquares)
{
    // A sine with a whole number of periods per hop gives every frame the same spectrum.
    std::vector<float> signal (40960);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (float) std::sin (2.0 * M_PI * 64.0 * (double) i / 4096.0);
    std::vector<float> one (4096), many (4096), scaled (4096);
    ASSERT_EQ (frameAveragedPower (signal.data(), 0, 8192, 1.0f, one.data()).frames, 1);
    // (40960 − 8192) / 4096 + 1 = 9 frames, all with the same content, because each hop holds
    // whole periods.
    ASSERT_EQ (frameAveragedPower (signal.data(), 0, 40960, 1.0f, many.data()).frames, 9);
    ASSERT_EQ (frameAveragedPower (signal.data(), 0, 40960, 0.5f, scaled.data()).frames, 9);
    const int peakBin = 128;
    EXPECT_NEAR (many[peakBin] / one[peakBin], 1.0f, 1.0e-5f);
    // Halving the signal must quarter the averaged power.
    EXPECT_NEAR (scaled[peakBin] / many[peakBin], 0.25f, 1.0e-5f);
    // Bin 133 must sit more than a million times below the peak, which bounds how far the tone
    // leaks.
    EXPECT_GT (one[peakBin], 1.0e6f * one[peakBin + 5]);
}

TEST (FrameAveragedPower, SetCancelFlagStopsAfterTheFirstFrame)
{
    std::vector<float> signal (100000, 0.1f);
    std::vector<float> power (4096);
    // The flag is set before the call, yet the first frame is still finished. Without the flag,
    // 100000 samples would give (100000 − 8192) / 4096 + 1 = 23 frames.
    std::atomic<uint8_t> cancel { 1 };
    const FrameAverage a = frameAveragedPower (signal.data(), 0, 100000, 1.0f, power.data(), &cancel);
    EXPECT_TRUE (a.cancelled);
    EXPECT_EQ (a.frames, 1);
}

namespace
{
// The smoothing written out directly from its definition, logarithms computed per weight.
std::vector<float> smoothDirect (const std::vector<float>& values, float p, float width)
{
    std::vector<float> out (4096);
    // Half-width factor: at 1/24 octave h = 2^(1/48) ≈ 1.0145, so bin 100 spans floor(98.57) = 98
    // to ceil(101.45) = 102.
    const float h = std::pow (2.0f, width / 2.0f);
    for (int i = 2; i < 4096; ++i)
    {
        // lo and hi are held at 2 or above and hi at 4095 at most, so bins 0 and 1 are never read.
        int lo = std::max ((int) std::floor ((float) i / h), 2);
        int hi = std::min (std::max ((int) std::ceil ((float) i * h), 2), 4095);
        const int c = std::max (i, lo);
        hi = std::max (hi, lo);
        double sw = 0.0, swv = 0.0;
        for (int j = lo; j <= hi; ++j)
        {
            double w;
            // Triangular weight in log frequency: it rises from zero at lo − 1 to 1 at the centre
            // c, then falls to zero at hi + 1, so every bin in lo..hi gets a positive weight.
            if (j <= c)
            {
                const double den = std::log10 ((double) c) - std::log10 ((double) (lo - 1));
                // A zero denominator gives weight 1 instead of a division by zero.
                w = std::fpclassify (den) == FP_ZERO ? 1.0 : (std::log10 ((double) j) - std::log10 ((double) (lo - 1))) / den;
            }
            else
            {
                const double den = std::log10 ((double) (hi + 1)) - std::log10 ((double) c);
                w = std::fpclassify (den) == FP_ZERO ? 1.0 : (std::log10 ((double) (hi + 1)) - std::log10 ((double) j)) / den;
            }
            sw += w;
            // Values are averaged as v^p and the mean is taken back to the p-th root at the end,
            // so p = 1 gives the plain weighted mean.
            swv += w * (double) std::pow (values[(size_t) j], p);
        }
        out[(size_t) i] = (float) (swv / sw);
    }
    // Bins 0 and 1 copy bin 2 before the root is taken, so after the root all three stay equal.
    out[0] = out[1] = out[2];
    for (auto& v : out)
        v = std::pow (v, 1.0f / p);
    return out;
}
} // namespace

TEST (SmoothFractionalOctave, EqualsTheDefinitionForSeveralSettings)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (0.0f, 2.0f);
    std::vector<float> values (4096);
    for (auto& v : values)
        v = d (rng);

    // Each pair is (p, width in octaves); the values are non-negative, so a fractional p keeps
    // every power real.
    for (const auto& setting : { std::pair<float, float> { 1.0f, 1.0f / 24.0f }, { 2.0f, 1.0f / 3.0f }, { 0.5f, 1.0f } })
    {
        std::vector<float> out (4096);
        smoothFractionalOctave (values.data(), out.data(), setting.first, setting.second);
        const auto expected = smoothDirect (values, setting.first, setting.second);
        for (int k = 0; k < 4096; ++k)
            ASSERT_EQ (out[(size_t) k], expected[(size_t) k]) << k << " p " << setting.first;
    }
}

TEST (SmoothFractionalOctave, WindowsAndLowBins)
{
    // 1/24 octave: bin 100 averages bins 98..102 and bin 10 bins 9..11.
    auto response = [] (int impulseBin, int outputBin)
    {
        std::vector<float> values (4096, 0.0f), out (4096);
        values[(size_t) impulseBin] = 1.0f;
        smoothFractionalOctave (values.data(), out.data(), 1.0f, 1.0f / 24.0f);
        return out[(size_t) outputBin];
    };
    EXPECT_GT (response (98, 100), 0.0f);
    EXPECT_GT (response (102, 100), 0.0f);
    EXPECT_EQ (response (97, 100), 0.0f);
    EXPECT_EQ (response (103, 100), 0.0f);
    // At this width bin 10's window is floor(9.86) = 9 to ceil(10.15) = 11.
    EXPECT_GT (response (9, 10), 0.0f);
    EXPECT_GT (response (11, 10), 0.0f);
    EXPECT_EQ (response (12, 10), 0.0f);

    std::vector<float> values (4096), out (4096);
    for (int k = 0; k < 4096; ++k)
        values[(size_t) k] = 1.0f + (float) k;
    // Extreme values in bins 0 and 1 must not reach the output; both come out equal to bin 2.
    values[0] = 1000.0f;
    values[1] = -1000.0f;
    smoothFractionalOctave (values.data(), out.data(), 1.0f, 1.0f / 24.0f);
    EXPECT_EQ (out[0], out[2]);
    EXPECT_EQ (out[1], out[2]);

    std::fill (values.begin(), values.end(), 3.0f);
    // The weights are normalised, so a constant input must come through as the same constant.
    smoothFractionalOctave (values.data(), out.data(), 1.0f, 1.0f / 24.0f);
    for (int k = 0; k < 4096; ++k)
        ASSERT_FLOAT_EQ (out[(size_t) k], 3.0f) << k;
}

TEST (FoldToAnalytic, CosineBecomesTheComplexExponential)
{
    const int n = 8192;
    std::vector<float> x ((size_t) (2 * n), 0.0f), y ((size_t) (2 * n));
    for (int t = 0; t < n; ++t)
        x[(size_t) (2 * t)] = (float) std::cos (2.0 * M_PI * 37.0 * t / n);
    const auto untouched = x;
    // The call writes only to y and leaves x untouched; the analytic signal of cos is cos + i sin,
    // which the loop checks on both parts.
    ASSERT_TRUE (foldToAnalytic (x.data(), y.data()));
    EXPECT_EQ (x, untouched);
    for (int t = 0; t < n; t += 97)
    {
        EXPECT_NEAR (y[(size_t) (2 * t)], std::cos (2.0 * M_PI * 37.0 * t / n), 1.0e-5) << t;
        EXPECT_NEAR (y[(size_t) (2 * t + 1)], std::sin (2.0 * M_PI * 37.0 * t / n), 1.0e-5) << t;
    }
}

TEST (MinimumPhaseResponse, RecoversAMinimumPhaseTwoTapFilter)
{
    // |1 + 0.5 e^-iw| has the minimum-phase impulse response 1, 0.5.
    const int n = 8192;
    std::vector<float> magnitude ((size_t) n), h ((size_t) n);
    for (int k = 0; k < n; ++k)
        magnitude[(size_t) k] = (float) std::abs (1.0 + 0.5 * std::polar (1.0, -2.0 * M_PI * k / n));
    ASSERT_TRUE (minimumPhaseResponse (magnitude.data(), h.data()));
    EXPECT_NEAR (h[0], 1.0f, 1.0e-5f);
    EXPECT_NEAR (h[1], 0.5f, 1.0e-5f);
    for (int i = 2; i < n; ++i)
        ASSERT_NEAR (h[(size_t) i], 0.0f, 1.0e-5f) << i;
}

TEST (MinimumPhaseResponse, ZeroBinIsFiniteAndNaNPropagates)
{
    const int n = 8192;
    std::vector<float> magnitude ((size_t) n, 1.0f), h ((size_t) n);
    // Zeroing bins 300 and n − 300 together keeps the magnitude symmetric, as it is for a real
    // response.
    magnitude[300] = 0.0f;
    magnitude[n - 300] = 0.0f;
    ASSERT_TRUE (minimumPhaseResponse (magnitude.data(), h.data()));
    for (float v : h)
        ASSERT_TRUE (std::isfinite (v));
    // A zero bin takes log -30: a notch about e^-30 deep, not a log of minus infinity.
    EXPECT_NEAR (h[0], 1.0f, 0.01f);

    magnitude[300] = std::nanf ("");
    // The call still returns true for a NaN input, so the NaN shows up in the output rather than
    // in the return value.
    ASSERT_TRUE (minimumPhaseResponse (magnitude.data(), h.data()));
    EXPECT_TRUE (std::isnan (h[0]));
}

} // namespace timbrix
