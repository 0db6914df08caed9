/*
 * Tests the spectral match measure and the analysis behind it: where the third-octave bands sit on
 * a 4096-bin spectrum at 44.1 kHz, bandDistanceDb against a double-precision reference, the
 * stretch-parallel rendered and dry powers against one plain pass, and the figures a computation
 * step gives on two synthetic track and playing pairs. Local helpers build exact inputs: spectra
 * with one tone per band at known powers, a fixed example chain with reproducible taps, and a
 * plucked or amplified signal. The last test checks that reading a figure leaves the engine's live
 * filter and audio-side state byte-for-byte untouched.
 */
#include "AnalysisTestSupport.h"

#include "analysis/ComputationStep.h"
#include "analysis/GridComputation.h"
#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"
#include "analysis/SpectralToolkit.h"
#include "engine/FastTanh.h"
#include "engine/ModelGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace timbrix
{
using namespace testsupport;

namespace
{
constexpr double BIN_HZ = 44100.0 / 8192.0;

int binNearest (double hz)
{
    return (int) std::lround (hz / BIN_HZ);
}

// Band 10 is 1 kHz and each step is a third of an octave. Band 0 is therefore 1000 × 2^(-10/3),
// about 99.2 Hz, and band 19 lands on 8 kHz.
double bandCentreHz (int band)
{
    return 1000.0 * std::pow (2.0, (band - 10) / 3.0);
}

// The measure from band powers, in double: both sets scaled to a total of 1, a band floored at
// 1e-12 of the total, RMS of the differences in dB.
double expectedDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    // Both totals are taken first, so the measure ignores overall level. Scaling every band by
    // 1000 gives exactly 0, as the "level only" case expects.
    double ta = 0.0, tb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ta += a[i];
        tb += b[i];
    }
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The 1e-12 floor turns a silent band into -120 dB of the total instead of minus infinity.
        // The "silent band" case relies on this to stay finite.
        const double d = 10.0 * std::log10 (std::max (a[i] / ta, 1.0e-12)) - 10.0 * std::log10 (std::max (b[i] / tb, 1.0e-12));
        sum += d * d;
    }
    return std::sqrt (sum / (double) a.size());
}

// A spectrum of one tone per band, at the bin nearest the band's centre, with the given band powers.
std::vector<float> toneSpectrum (const std::vector<double>& bandPower)
{
    // Only the nearest bin to each band's centre is set, so each band's power is exactly the value
    // given. The first test checks that this bin falls inside its band.
    std::vector<float> s (4096, 0.0f);
    for (int b = 0; b < MATCH_BANDS; ++b)
        s[(size_t) binNearest (bandCentreHz (b))] = (float) bandPower[(size_t) b];
    return s;
}

std::vector<double> bandLevels (const std::vector<double>& db, double scale = 1.0)
{
    std::vector<double> p;
    for (double d : db)
        p.push_back (scale * std::pow (10.0, d / 10.0));
    return p;
}
} // namespace

TEST (MatchQuality, BandsAreContiguousThirdOctavesFrom100HzTo8kHz)
{
    EXPECT_EQ (matchBandBins (0).first, 17);               // 91.5 Hz, the first bin above 88.4 Hz
    EXPECT_EQ (matchBandBins (MATCH_BANDS - 1).end, 1669); // the 8 kHz band ends at 8.98 kHz
    for (int b = 0; b < MATCH_BANDS; ++b)
    {
        const BandBins bins = matchBandBins (b);
        EXPECT_GE (bins.end - bins.first, 4) << b;
        if (b > 0)
        {
            EXPECT_EQ (bins.first, matchBandBins (b - 1).end) << b;
        }
        const int centre = binNearest (bandCentreHz (b));
        EXPECT_TRUE (centre >= bins.first && centre < bins.end) << b;
    }
}

TEST (MatchQuality, BandDistanceAgreesWithTheMeasureFromKnownBandLevels)
{
    const std::vector<double> flat (MATCH_BANDS, 0.0);
    std::vector<double> oneBandUp = flat, alternating = flat, tilt = flat;
    oneBandUp[3] = 6.0;
    for (int b = 0; b < MATCH_BANDS; ++b)
    {
        alternating[(size_t) b] = b % 2 == 0 ? -3.0 : 3.0;
        tilt[(size_t) b] = (double) b - 9.5;
    }
    std::vector<double> oneBandSilent = bandLevels (flat);
    oneBandSilent[0] = 0.0;

    struct Case
    {
        const char* name;
        std::vector<double> a, b;
        double known; // worked out by hand, or < 0 where only the formula applies
    };
    const Case cases[] = {
        { "equal", bandLevels (flat), bandLevels (flat), 0.0 },
        { "level only", bandLevels (flat, 1000.0), bandLevels (flat), 0.0 },
        { "one band +6 dB", bandLevels (oneBandUp), bandLevels (flat), 1.3424058 },
        { "alternating 3 dB", bandLevels (alternating, 0.01), bandLevels (flat), 3.1507508 },
        { "tilt 1 dB per band", bandLevels (tilt), bandLevels (flat, 7.0), 6.6509112 },
        { "silent band", oneBandSilent, bandLevels (flat), -1.0 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = toneSpectrum (c.a);
        const auto b = toneSpectrum (c.b);
        const double expected = expectedDistance (c.a, c.b);
        if (c.known >= 0.0)
        {
            EXPECT_NEAR (expected, c.known, 1.0e-6);
        }
        // The tolerance is relative for large distances and 1e-4 absolute below 1 dB. Both
        // argument orders are checked because the measure should be symmetric.
        EXPECT_NEAR (bandDistanceDb (a.data(), b.data()), expected, 1.0e-4 * std::max (expected, 1.0));
        EXPECT_NEAR (bandDistanceDb (b.data(), a.data()), expected, 1.0e-4 * std::max (expected, 1.0));

        // Power outside the bands does not count.
        auto withOutside = a;
        withOutside[10] = 50.0f;   // 54 Hz
        withOutside[2000] = 50.0f; // 10.8 kHz
        EXPECT_NEAR (bandDistanceDb (withOutside.data(), b.data()), expected, 1.0e-4 * std::max (expected, 1.0));
    }

    const std::vector<float> silence (4096, 0.0f);
    const auto tones = toneSpectrum (bandLevels (flat));
    // A silent spectrum has no total to normalise by, so the distance is NaN on either side rather
    // than a number.
    EXPECT_TRUE (std::isnan (bandDistanceDb (silence.data(), tones.data())));
    EXPECT_TRUE (std::isnan (bandDistanceDb (tones.data(), silence.data())));
}

namespace
{
// The installed chain the plain way: one pass over the whole capture from rest, the engine's own
// real-time FIR for the taps, and the frame analysis of the toolkit.
std::vector<float> plainRenderedPower (const std::vector<float>& capture, const InstalledChain& chain)
{
    const auto c = (int32_t) capture.size();
    std::vector<float> signal ((size_t) c, 0.0f);
    // Copies of the sections, so the filters start from rest and the chain passed in is left
    // unchanged.
    BiquadSection hp = chain.preHighPass, lp = chain.preLowPass, post = chain.postHighPass;
    ImpulseResponseFilter fir;
    loadTaps (fir, chain.taps);
    // Whole 16-sample blocks only, matching the engine's block size. Samples past the last full
    // block stay zero in `signal`.
    for (int32_t b = 0; b + 16 <= c; b += 16)
    {
        float x[16];
        for (int j = 0; j < 16; ++j)
            x[j] = chain.playingGain * capture[(size_t) (b + j)];
        processBiquad16 (x, hp, x);
        processBiquad16 (x, lp, x);
        for (int j = 0; j < 16; ++j)
        {
            // Shaper: t + t²/2 after a fast tanh. The square term makes it asymmetric.
            const float t = fastTanh (chain.drive * x[j]);
            x[j] = (t * 0.5f) * t + t;
        }
        processBiquad16 (x, post, x);
        processImpulseResponse16 (fir, x, &signal[(size_t) b]);
    }
    std::vector<float> power (4096);
    frameAveragedPower (signal.data(), 8192, c - 8192, 1.0f, power.data());
    return power;
}

InstalledChain exampleChain (float drive, float highPassHz)
{
    InstalledChain chain;
    chain.playingGain = 0.8f;
    chain.drive = drive;
    chain.preHighPass.type = BiquadType::highPass;
    chain.preHighPass.q = 0.707f;
    chain.preHighPass.frequency = highPassHz;
    chain.preLowPass.type = BiquadType::lowPass;
    chain.preLowPass.q = 0.707f;
    // The pre low-pass corner is derived from the drive, as the real chain derives it.
    chain.preLowPass.frequency = lowPassCornerForDrive (drive);
    chain.postHighPass.type = BiquadType::highPass;
    chain.postHighPass.q = 0.707f;
    chain.postHighPass.frequency = 40.0f;
    for (BiquadSection* s : { &chain.preHighPass, &chain.preLowPass, &chain.postHighPass })
        designBiquad (*s);

    // A decaying, ringing equaliser with zeros where the real-time filter holds them.
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    // Index 1023 holds the unit tap and the decay runs toward lower indices over 1008 taps, down
    // to index 16. The lowest 16 taps keep whatever the chain already held. The fixed seed keeps
    // the taps the same on every run.
    for (int i = 0; i < 1008; ++i)
        chain.taps[1023 - i] = (i == 0 ? 1.0f : 0.0f) + 0.3f * std::exp (-(float) i / 150.0f) * noise (rng);
    return chain;
}

float largestRelativeBinDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Differences are divided by the peak of `b`, not by each bin, so near-empty bins cannot
    // inflate the ratio.
    float scale = 0.0f, worst = 0.0f;
    for (size_t k = 0; k < a.size(); ++k)
        scale = std::max (scale, b[k]);
    for (size_t k = 0; k < a.size(); ++k)
        worst = std::max (worst, std::abs (a[k] - b[k]) / scale);
    return worst;
}
} // namespace

// The stretch-parallel simulation measures what one plain pass over the capture measures: some
// stretches with two frames, some with one, some with none.
TEST (MatchQuality, RenderedAndDryPowerEqualThePlainComputation)
{
    // 24576 is 3 × 8192, the shortest capture accepted; 24575 is refused below. 150000 is not a
    // multiple of 16, so it also tests a trailing partial block.
    for (const int samples : { 24576, 150000 })
    {
        SCOPED_TRACE (samples);
        const auto capture = playingSignal (samples, 11);
        const InstalledChain chain = exampleChain (40.0f, 150.0f);

        std::vector<float> rendered (4096);
        ASSERT_TRUE (renderedPlayingPower (capture.data(), samples, chain, rendered.data()));
        const auto plain = plainRenderedPower (capture, chain);
        EXPECT_LT (largestRelativeBinDifference (rendered, plain), 2.0e-5f);
        EXPECT_LT (bandDistanceDb (rendered.data(), plain.data()), 2.0e-4f);

        std::vector<float> dry (4096), plainDry (4096);
        ASSERT_TRUE (dryPlayingPower (capture.data(), samples, dry.data()));
        // The dry power must equal one frame analysis of the unprocessed capture at unit gain.
        frameAveragedPower (capture.data(), 8192, samples - 8192, 1.0f, plainDry.data());
        EXPECT_LT (largestRelativeBinDifference (dry, plainDry), 1.0e-6f);
    }

    std::vector<float> power (4096);
    const auto tooShort = playingSignal (24575);
    // One sample short of three frames: both analyses must report failure rather than a power.
    EXPECT_FALSE (renderedPlayingPower (tooShort.data(), 24575, exampleChain (1.0f, 60.0f), power.data()));
    EXPECT_FALSE (dryPlayingPower (tooShort.data(), 24575, power.data()));
}

namespace
{
constexpr int CAPTURE_SAMPLES = 2 * 44100;
constexpr int TRACK_SAMPLES = 3 * 44100;

// Plucked notes of another tune: harmonics slightly stretched and decaying faster the higher they
// are, as on a string.
std::vector<float> pluckedSignal (int samples, const std::vector<double>& notes, uint32_t seed)
{
    std::vector<float> x ((size_t) samples);
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 5.0e-4f);
    // Each note lasts 8820 samples, 0.2 s at 44.1 kHz, and the note list repeats.
    const int noteLength = 8820;
    for (int i = 0; i < samples; ++i)
    {
        const double f = notes[(size_t) (i / noteLength) % notes.size()];
        const double t = (double) (i % noteLength) / 44100.0;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin (2.0 * M_PI * f * h * std::sqrt (1.0 + 1.0e-4 * h * h) * t) * std::exp (-(2.0 + 0.8 * h) * t) / h;
        // A small noise floor with standard deviation 5e-4 keeps no bin exactly empty.
        x[(size_t) i] = (float) (0.4 * v) + noise (rng);
    }
    return x;
}

// An amplifier-like chain: asymmetric saturation and a speaker-like band limit.
std::vector<float> amplified (std::vector<float> x)
{
    BiquadSection low, high, presence;
    low.type = BiquadType::highPass;
    low.frequency = 110.0f;
    high.type = BiquadType::lowPass;
    high.frequency = 3800.0f;
    presence.type = BiquadType::peak;
    presence.frequency = 1800.0f;
    presence.gainDb = 6.0f;
    presence.q = 1.2f;
    for (BiquadSection* s : { &low, &high, &presence })
        designBiquad (*s);
    for (auto& v : x)
        v = std::tanh (30.0f * v + 0.2f) - std::tanh (0.2f);
    for (size_t b = 0; b + 16 <= x.size(); b += 16)
        for (BiquadSection* s : { &low, &presence, &high })
            processBiquad16 (&x[b], *s, &x[b]);
    return x;
}

struct Pair
{
    const char* name;
    std::vector<float> track, playing;
};

std::vector<Pair> pairs()
{
    return {
        { "plucked chords through a hard drive", distortedSignal (TRACK_SAMPLES, 2), playingSignal (CAPTURE_SAMPLES, 1) },
        { "plucked riff through an amplifier",
          amplified (pluckedSignal (TRACK_SAMPLES, { 110.0, 130.81, 146.83, 164.81, 196.0 }, 4)),
          pluckedSignal (CAPTURE_SAMPLES, { 82.41, 98.0, 123.47, 146.83, 220.0, 246.94 }, 3) },
    };
}

struct Figures
{
    float match, dry;
};

Figures computeWith (const Pair& pair, bool fine, int32_t distortionClass)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    importSignal (e, pair.track);
    e.setDistortionClass (distortionClass);
    setCapture (e, pair.playing);
    ComputeOptions options;
    options.fineMatch = fine;
    const ComputationStepResult step = runComputationStep (e, options);
    // The expectation runs inside the helper, so a failed step is reported under the caller's
    // trace.
    EXPECT_EQ (step.outcome, ComputationOutcome::complete);
    return { step.matchDistanceDb, step.dryDistanceDb };
}
} // namespace

// The model brings the playing's long-term spectrum close to the track's, and the finer match
// closer still.
TEST (MatchQuality, FiguresFallAsTheModelFitsBetter)
{
    for (const Pair& pair : pairs())
    {
        SCOPED_TRACE (pair.name);
        const Figures standard = computeWith (pair, false, 2);
        const Figures fine = computeWith (pair, true, 2);
        std::printf ("%s: dry %.2f dB, standard %.2f dB, fine %.2f dB\n", pair.name, standard.dry, standard.match, fine.match);
        // The dry figure compares the untreated playing with the track, so the finer match cannot
        // change it.
        EXPECT_EQ (standard.dry, fine.dry);
        // The model must bring the distance below a quarter of the dry distance.
        EXPECT_GT (standard.dry, 4.0f * standard.match);
        // The finer match may equal the standard one but must never be worse.
        EXPECT_GE (standard.match, fine.match);
    }
}

TEST (MatchQuality, FigureFollowsTheSelectionAndLeavesTheLiveChainAlone)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    // With no track and no capture, both figures are NaN.
    EXPECT_TRUE (std::isnan (matchDistanceDb (e)));
    EXPECT_TRUE (std::isnan (dryDistanceDb (e)));

    importSignal (e, distortedSignal (TRACK_SAMPLES, 2));
    const auto playing = playingSignal (60000, 1);
    setCapture (e, playing);
    ASSERT_EQ (runComputationStep (e).outcome, ComputationOutcome::complete);

    // Live filter states as a running audio thread leaves them.
    float block[16];
    const auto live = playingSignal (4096, 6);
    for (size_t b = 0; b < live.size(); b += 16)
        processEngineBlock (e, &live[b], block);
    const BiquadSection post = e.postHighPassState();
    // A raw byte snapshot of the audio side, compared after the figure is read, shows that
    // computing it writes nothing there.
    std::vector<char> realtime (sizeof (e.audioSide()));
    std::memcpy (realtime.data(), &e.audioSide(), sizeof (e.audioSide()));
    // A non-zero filter state makes the comparison below meaningful.
    ASSERT_NE (post.z1, 0.0f);

    const float first = matchDistanceDb (e);
    EXPECT_TRUE (std::isfinite (first));
    EXPECT_EQ (std::memcmp (&post, &e.postHighPassState(), sizeof (post)), 0);
    EXPECT_EQ (std::memcmp (realtime.data(), &e.audioSide(), sizeof (e.audioSide())), 0);

    setDriveNormalised (e, 0.5f);
    const float other = matchDistanceDb (e);
    // The figure follows the drive setting. Restoring preset 0's drive position gives exactly the
    // first figure again.
    EXPECT_NE (other, first);
    setDriveNormalised (e, distortionPreset (0).drivePosition);
    EXPECT_EQ (matchDistanceDb (e), first);

    // A capture running on over the same samples, then a computation: no figures meanwhile.
    setCapture (e, playing);
    // While a capture runs over the same samples, neither figure is available.
    EXPECT_TRUE (std::isnan (matchDistanceDb (e)));
    EXPECT_TRUE (std::isnan (dryDistanceDb (e)));
    e.stopCapture();
    e.beginComputation();
    // During a computation, the match figure is NaN as well.
    EXPECT_TRUE (std::isnan (matchDistanceDb (e)));
    e.endComputation();
    // After the computation ends, the dry figure is available again.
    EXPECT_TRUE (std::isfinite (dryDistanceDb (e)));
}

} // namespace timbrix
