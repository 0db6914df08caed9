// "Match loudness": the model path brought to the dry playing's loudness, so that the model switch
// compares sounds, not levels; and nothing of it when the option is off.
#include "AnalysisTestSupport.h"
#include "EngineTestSupport.h"
#include "ToneStateTestSupport.h"

#include "analysis/MatchQuality.h"
#include "analysis/ModelSelection.h"
#include "workflow/ModelFit.h"
#include "workflow/ModelSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace timbrix
{
using namespace testsupport;

namespace
{
// The measure the option matches: K-weighted mean square over the analysis's frames.
double loudness (const std::vector<float>& x)
{
    std::vector<float> power ((size_t) SPECTRUM_BINS);
    EXPECT_TRUE (dryPlayingPower (x.data(), (int32_t) x.size(), power.data()));
    return kWeightedPower (power.data());
}

// The loudness step of the model switch in dB (model on against off) on `playing`, as the live
// chain plays it.
double switchStepDb (ToneModelEngine& e, const std::vector<float>& playing)
{
    double level[2] = {};
    for (const int on : { 1, 0 })
    {
        e.setModelEnabled (on);
        restartOutputPaths (e);
        level[on] = loudness (runEngine (e, playing));
    }
    return 10.0 * std::log10 (level[1] / level[0]);
}
} // namespace

// The live chain (oversampled waveshaper) on the capture, against the analysis's simulation the
// make-up is measured with: within 1 dB for each class's preset and sliders across the grid. The
// step without the option is printed beside it.
TEST (LoudnessMatch, ModelSwitchWithinOneDecibelOnTheCapture)
{
    struct Case
    {
        int32_t distortionClass;
        float drive, detail; // NaN: the preset's
    };
    const float preset = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = { { 0, preset, preset }, { 1, preset, preset }, { 2, preset, preset }, { 1, 0.1f, 0.2f },
                           { 1, 0.5f, 0.8f },     { 2, 0.95f, 0.5f },    { 0, 0.3f, 0.05f } };
    double largestBefore = 0.0;
    // The playing as recorded and 14 dB down: the model path plays at its own level whatever the
    // recording's, the dry path follows it.
    for (const float level : { 1.0f, 0.2f })
    {
        auto e = makeEngine();
        importSignal (*e, distortedSignal (3 * 44100, 2));
        std::vector<float> playing = playingSignal (3 * 44100, 1);
        for (auto& x : playing)
            x *= level;
        setCapture (*e, playing);
        ASSERT_EQ (computeStep (*e).outcome, ComputationOutcome::complete);
        for (const Case& c : cases)
        {
            ModelSettings settings;
            settings.distortionClass = c.distortionClass;
            if (! std::isnan (c.drive))
            {
                settings.drive = c.drive;
                settings.detail = c.detail;
            }
            applyModelSettings (*e, settings);
            ModelFit::measureLoudness (*e);
            const float makeUp = e->getLoudnessMakeUp();
            ASSERT_TRUE (std::isfinite (makeUp) && makeUp > 0.0f);
            ASSERT_EQ (makeUp, loudnessMakeUpGain (*e));

            e->setMatchLoudness (false);
            const double before = switchStepDb (*e, playing);
            e->setMatchLoudness (true);
            const double after = switchStepDb (*e, playing);
            std::printf (
                "level %.1f, class %d, drive %.2f, detail %.2f: make-up %+.2f dB; switch step %+.2f dB off, %+.2f dB on\n",
                (double) level, c.distortionClass, positionOfDrive (e->installedDrive()),
                positionOfHighPass (e->installedHighPassHz()), 20.0 * std::log10 ((double) makeUp), before, after);
            EXPECT_LE (std::abs (after), 1.0) << "class " << c.distortionClass << ", drive " << c.drive;
            EXPECT_NEAR (after - before, 20.0 * std::log10 ((double) makeUp), 1.0e-3) << "the make-up is all that changed";

            // At any output volume: with the option on the volume sets both sides of the switch.
            for (const float volume : { 0.0f, 0.2f, 1.0f })
            {
                e->setOutputGainNormalised (volume);
                const double step = switchStepDb (*e, playing);
                EXPECT_LE (std::abs (step), 1.0) << "output volume at " << volume;
                EXPECT_NEAR (step, after, 1.0e-3) << "output volume at " << volume;
            }
            e->setOutputGainNormalised (0.5f);
            largestBefore = std::max (largestBefore, std::abs (before));
        }
    }
    EXPECT_GT (largestBefore, 3.0) << "the fixture's model is not at the dry level by itself";
}

// With the option off, on the dry path, or with nothing measured, the output is the same bit for
// bit as with no make-up at all.
TEST (LoudnessMatch, NoMakeUpLeavesTheOutputAsItWas)
{
    struct Case
    {
        const char* name;
        int32_t option;
        float makeUp;
        int32_t modelOn;
    };
    const Case cases[] = { { "option off", 0, 3.0f, 1 },
                           { "dry path", 1, 3.0f, 0 },
                           { "nothing measured", 1, std::numeric_limits<float>::quiet_NaN(), 1 } };
    const auto in = noise (16 * 600, 4, 0.3f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reference = makeEngine();
        installComputedLikeModel (*reference, 5);
        reference->setModelEnabled (c.modelOn);
        auto tested = makeEngine();
        installComputedLikeModel (*tested, 5);
        tested->setModelEnabled (c.modelOn);
        tested->setMatchLoudness (c.option != 0);
        tested->setLoudnessMakeUp (c.makeUp);
        EXPECT_EQ (runEngine (*tested, in), runEngine (*reference, in));
    }
}

// A new make-up, the option switched and switched back mid-glide: the gain moves in straight steps
// of at most the distance over the glide, from where it is, and lands on its target exactly.
TEST (LoudnessMatch, MakeUpGlidesWithoutAStep)
{
    struct Change
    {
        int block;
        int32_t option;
        float makeUp;
    };
    const Change changes[] = { { 10, 1, 2.0f }, { 40, 1, 0.5f }, { 70, 0, 0.5f }, { 75, 1, 0.5f }, { 110, 1, 4.0f } };

    auto reference = makeEngine();
    installComputedLikeModel (*reference, 6);
    auto tested = makeEngine();
    installComputedLikeModel (*tested, 6);
    const auto in = noise (16 * 150, 8, 0.3f);

    // The gain as the glide should have it at every sample, measured where the output is not silent.
    float target = 1.0f, from = 1.0f, current = 1.0f;
    int done = MAKE_UP_GLIDE_SAMPLES;
    size_t next = 0;
    for (int b = 0; b < 150; ++b)
    {
        if (next < std::size (changes) && changes[next].block == b)
        {
            tested->setMatchLoudness (changes[next].option != 0);
            tested->setLoudnessMakeUp (changes[next].makeUp);
            from = current;
            target = changes[next].option == 1 ? changes[next].makeUp : 1.0f;
            done = 0;
            ++next;
        }
        float a[16], t[16];
        processEngineBlock (*reference, in.data() + b * 16, a);
        processEngineBlock (*tested, in.data() + b * 16, t);
        for (int i = 0; i < 16; ++i)
        {
            done = std::min (done + 1, MAKE_UP_GLIDE_SAMPLES);
            current =
                done >= MAKE_UP_GLIDE_SAMPLES ? target : from + (target - from) * (float) done / (float) MAKE_UP_GLIDE_SAMPLES;
            if (std::abs (a[i]) >= 1.0e-4f)
            {
                ASSERT_NEAR (t[i] / a[i], current, 1.0e-4f * std::max (1.0f, current)) << "block " << b << ", sample " << i;
            }
        }
    }
    EXPECT_EQ (next, std::size (changes));
    EXPECT_EQ (current, 4.0f);
}

// The make-up belongs to the comparison in the instance: the exported model stays as it is.
TEST (LoudnessMatch, ExportedModelHoldsNoMakeUp)
{
    auto e = makeEngine();
    installComputedLikeModel (*e, 7);
    const std::vector<uint8_t> plain = exportedModel (*e);
    e->setMatchLoudness (true);
    e->setLoudnessMakeUp (3.0f);
    EXPECT_EQ (exportedModel (*e), plain);
}

// A model that all but silences the playing is raised by 30 dB at most; one that silences it (or a
// capture with no playing) has no make-up to measure, and the last one stays.
TEST (LoudnessMatch, MakeUpStopsAtThirtyDecibels)
{
    struct Case
    {
        const char* name;
        float tapScale, playingScale;
        bool measured;
    };
    const Case cases[] = { { "taps 80 dB down", 1.0e-4f, 1.0f, true },
                           { "no taps", 0.0f, 1.0f, false },
                           { "silent capture", 1.0f, 0.0f, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = makeEngine();
        installComputedLikeModel (*e, 3);
        float taps[IR_LENGTH];
        const auto installed = installedModel (*e);
        for (int j = 0; j < IR_LENGTH; ++j)
            taps[j] = installed->taps[j] * c.tapScale;
        installTaps (*e, taps);
        std::vector<float> playing = playingSignal (2 * 44100, 1);
        for (auto& x : playing)
            x *= c.playingScale;
        setCapture (*e, playing);
        e->stopCapture();
        e->setLoudnessMakeUp (0.5f);
        ModelFit::measureLoudness (*e);
        EXPECT_FLOAT_EQ (e->getLoudnessMakeUp(), c.measured ? std::pow (10.0f, 1.5f) : 0.5f);
    }
}

} // namespace timbrix
