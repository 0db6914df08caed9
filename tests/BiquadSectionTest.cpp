/*
 * Tests a biquad section's design and its processing in 16-sample blocks. run feeds a signal
 * through processBiquad16, magnitudeAt evaluates the designed transfer function at 44.1 kHz, and
 * directFormReference recomputes the output with an independent double-precision recursion.
 * Together they check that undesigned and unknown types pass audio unchanged and that designs
 * reach their defining gains. They also check that a degenerate design is ignored, that a redesign
 * keeps the filter state, that in-place processing matches separate buffers, and that the float
 * output follows the reference.
 */
#include "engine/BiquadSection.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace timbrix
{
using testsupport::noise;

namespace
{
// Only whole 16-sample blocks are processed and any remainder stays zero in out, so every input in
// these tests is a multiple of 16 long.
std::vector<float> run (BiquadSection& s, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t b = 0; b + 16 <= in.size(); b += 16)
        processBiquad16 (in.data() + b, s, out.data() + b);
    return out;
}

// Evaluates |H(z)| at z = e^{-jw}, with w = 2*pi*hz/44100. At 0 Hz z is 1 and at 22050 Hz z is -1,
// so the DC and Nyquist cases reduce to sums of the coefficients. a0 is taken as 1, which the
// design test checks.
double magnitudeAt (const BiquadSection& s, double hz)
{
    const double w = 2.0 * M_PI * hz / 44100.0;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    return std::abs (((double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2) / (1.0 + (double) s.a1 * z1 + (double) s.a2 * z2));
}

// The section's difference equation in direct form I, in double precision: a different structure and
// precision from the production code, so only a wrong recursion can make them disagree by more than
// rounding.
std::vector<double> directFormReference (const BiquadSection& s, const std::vector<float>& in)
{
    std::vector<double> out (in.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (size_t n = 0; n < in.size(); ++n)
    {
        const double x = in[n];
        const double y = (double) s.b0 * x + (double) s.b1 * x1 + (double) s.b2 * x2 - (double) s.a1 * y1 - (double) s.a2 * y2;
        // x2 and y2 are shifted before x1 and y1 are overwritten, so each delay holds the sample
        // from one step further back.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[n] = y;
    }
    return out;
}
} // namespace

TEST (BiquadSection, UndesignedAndUnknownTypesPassTheSignalUnchanged)
{
    const auto in = noise (256, 7);

    // A default-constructed section has never been designed and must still pass audio unchanged.
    BiquadSection fresh;
    EXPECT_EQ (run (fresh, in), in);

    // Numbers outside the known types, negative and large ones included, must keep the identity
    // coefficients b0 = 1 and a1 = 0.
    for (int32_t type : { 7, -1, 6, 1000 })
    {
        BiquadSection s = designedSection ((BiquadType) type, 1234.0f, 3.0f, 9.0f);
        EXPECT_EQ (s.b0, 1.0f);
        EXPECT_EQ (s.a1, 0.0f);
        EXPECT_EQ (run (s, in), in) << "type " << type;
    }
}

// Magnitudes that the textbook responses must have, from a double-precision evaluation of the
// designed coefficients.
TEST (BiquadSection, DesignedResponsesHaveTheirDefiningGains)
{
    struct Case
    {
        const char* what;
        BiquadType type;
        float hz, q, gainDb;
        double atHz, expected, tolerance;
    };
    // The -3 dB corner cases use Q = 1/sqrt(2), at which a second-order Butterworth section is
    // exactly sqrt(0.5) at its corner. The flat shelf and peak cases have 0 dB gain and must be
    // unity at any frequency.
    const Case cases[] = {
        { "high-pass 40 Hz at DC", BiquadType::highPass, 40.0f, 0.707f, 0.0f, 0.0, 0.0, 1e-6 },
        { "high-pass 40 Hz at Nyquist", BiquadType::highPass, 40.0f, 0.707f, 0.0f, 22050.0, 1.0, 1e-5 },
        { "high-pass corner is -3 dB", BiquadType::highPass, 400.0f, 0.70710678f, 0.0f, 400.0, std::sqrt (0.5), 1e-4 },
        { "low-pass at DC", BiquadType::lowPass, 20000.0f, 0.707f, 0.0f, 0.0, 1.0, 1e-5 },
        { "low-pass corner is -3 dB", BiquadType::lowPass, 5000.0f, 0.70710678f, 0.0f, 5000.0, std::sqrt (0.5), 1e-4 },
        { "band-pass peak is 0 dB", BiquadType::bandPass, 1000.0f, 2.0f, 0.0f, 1000.0, 1.0, 1e-4 },
        { "peak +6 dB at centre", BiquadType::peak, 1000.0f, 1.0f, 6.0f, 1000.0, std::pow (10.0, 6.0 / 20.0), 1e-3 },
        { "low shelf +6 dB at DC", BiquadType::lowShelf, 200.0f, 0.707f, 6.0f, 0.0, std::pow (10.0, 6.0 / 20.0), 1e-3 },
        { "high shelf -6 dB at Nyquist", BiquadType::highShelf, 5000.0f, 0.707f, -6.0f, 22050.0, std::pow (10.0, -6.0 / 20.0),
          1e-3 },
        { "flat low shelf", BiquadType::lowShelf, 300.0f, 0.707f, 0.0f, 300.0, 1.0, 1e-5 },
        { "flat high shelf", BiquadType::highShelf, 3000.0f, 0.707f, 0.0f, 10000.0, 1.0, 1e-5 },
        { "flat peak", BiquadType::peak, 1000.0f, 0.707f, 0.0f, 1000.0, 1.0, 1e-5 },
    };

    for (const auto& c : cases)
    {
        const BiquadSection s = designedSection (c.type, c.hz, c.q, c.gainDb);
        // Coefficients must be normalised so that a0 is exactly 1, which magnitudeAt relies on.
        EXPECT_EQ (s.a0, 1.0f) << c.what;
        EXPECT_NEAR (magnitudeAt (s, c.atHz), c.expected, c.tolerance) << c.what;
    }
}

TEST (BiquadSection, ZeroLeadingCoefficientKeepsThePreviousDesign)
{
    // alpha = -1 makes a0 = 1 + alpha exactly zero for the low-pass.
    BiquadSection s = designedSection (BiquadType::highPass, 400.0f, 0.707f, 0.0f);
    // A copy of the coefficients before the degenerate redesign, for comparison afterwards.
    const BiquadSection before = s;
    s.type = BiquadType::lowPass;
    s.frequency = 11025.0f; // sin(w0) = 1
    s.q = -0.5f;            // alpha = 1 / (2q) = -1
    // With a0 zero, normalising would divide by zero; the design must leave the earlier
    // coefficients in place.
    designBiquad (s);
    EXPECT_EQ (s.b0, before.b0);
    EXPECT_EQ (s.b1, before.b1);
    EXPECT_EQ (s.a1, before.a1);
    EXPECT_EQ (s.a2, before.a2);
}

TEST (BiquadSection, RedesignKeepsTheRunningState)
{
    const auto in = noise (1024, 3);
    BiquadSection running = designedSection (BiquadType::lowPass, 400.0f, 0.707f, 0.0f);
    // The output is discarded: this run only leaves nonzero state in z1 and z2.
    run (running, in);
    const float z1 = running.z1, z2 = running.z2;
    ASSERT_NE (z1, 0.0f);

    running.frequency = 800.0f;
    designBiquad (running);
    EXPECT_EQ (running.z1, z1);
    EXPECT_EQ (running.z2, z2);

    // The continuing filter differs from a freshly started one with the same design.
    BiquadSection restarted = running;
    // Zeroed state is the only difference between the two copies.
    restarted.z1 = restarted.z2 = 0.0f;
    const std::vector<float> silence (16, 0.0f);
    const auto carried = run (running, silence);
    const auto fromRest = run (restarted, silence);
    // With zero input, the first output sample can come only from the stored state.
    EXPECT_NE (carried[0], 0.0f);
    EXPECT_EQ (fromRest[0], 0.0f);
}

TEST (BiquadSection, InPlaceMatchesSeparateArrays)
{
    auto in = noise (16 * 20, 11);
    BiquadSection a = designedSection (BiquadType::peak, 700.0f, 1.3f, -4.0f);
    BiquadSection b = a;

    std::vector<float> separate (in.size());
    for (size_t i = 0; i < in.size(); i += 16)
    {
        processBiquad16 (in.data() + i, a, separate.data() + i);
        // A copy with the same design and state writes each block over the very input it reads.
        processBiquad16 (in.data() + i, b, in.data() + i);
    }
    EXPECT_EQ (in, separate);
}

TEST (BiquadSection, MatchesADoublePrecisionDifferenceEquation)
{
    // The float recursion's rounding error grows as the poles near the unit circle (low corners); a
    // wrong term in the recursion errs by 0.01 or more on this input.
    struct Case
    {
        const char* what;
        BiquadType type;
        float hz, q, gainDb;
        double tolerance;
    };
    const Case cases[] = {
        { "low shelf", BiquadType::lowShelf, 250.0f, 0.9f, 4.5f, 5e-5 },
        { "post high-pass, poles close to the unit circle", BiquadType::highPass, 40.0f, 0.707f, 0.0f, 5e-4 },
        { "resonant low-pass", BiquadType::lowPass, 5000.0f, 4.0f, 0.0f, 1e-5 },
        { "peak cut", BiquadType::peak, 700.0f, 1.3f, -9.0f, 1e-5 },
    };
    // 1024 samples, a multiple of 16, so run processes every one of them.
    const auto in = noise (16 * 64, 5);

    for (const auto& c : cases)
    {
        BiquadSection s = designedSection (c.type, c.hz, c.q, c.gainDb);
        const auto expected = directFormReference (s, in);
        const auto out = run (s, in);
        double largestError = 0.0;
        for (size_t n = 0; n < in.size(); ++n)
            largestError = std::max (largestError, std::abs ((double) out[n] - expected[n]));
        EXPECT_LT (largestError, c.tolerance) << c.what;
    }
}

} // namespace timbrix
