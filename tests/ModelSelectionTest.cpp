/*
 * Tests how a drive and high-pass choice installs a model from the grid of candidates.
 * engineWithTable fills every cell with synthetic taps and grid coordinates and, if asked, marks
 * the model ready. Selections by slider position, by raw value or by class preset are then checked
 * against a bilinear interpolation in double. The last two cases check what the audio side
 * receives: a block after a selection must carry the installed filters and taps, and the table
 * must stay finite while sliders, audio and a computation run together.
 */
#include "AnalysisTestSupport.h"

#include "analysis/ModelComputation.h"
#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"

#include <gtest/gtest.h>

#include <thread>

namespace timbrix
{
using namespace testsupport;

namespace
{
float syntheticTap (int n, int p, int j)
{
    // Distinct per cell and per tap. For n = 1, p = 2, j = 4: 19 · 0.001 · 5 − 0.01 · 1 = 0.085.
    return (float) (n * 16 + p + 1) * 0.001f * (float) (j % 7 + 1) - 0.01f * (float) (j % 3);
}

// A complete table with distinguishable taps, without computing one.
std::unique_ptr<ToneModelEngine> engineWithTable (bool ready = true)
{
    auto engine = makeEngine();
    for (int n = 0; n < GRID_DRIVES; ++n)
        for (int p = 0; p < GRID_FREQUENCIES; ++p)
        {
            ModelCandidate& c = engine->candidate (n, p);
            c.drive = gridDrive (n);
            c.highPassHz = gridHighPass (p);
            for (int j = 0; j < 1024; ++j)
                c.taps[j] = syntheticTap (n, p, j);
        }
    // Without makeModelReady the installed model keeps its initial values, which the test at 795
    // relies on.
    if (ready)
        makeModelReady (*engine);
    return engine;
}

// Bilinear interpolation written out in double, for rows g, g + 1 and columns w, w + 1.
double expectedTap (int g, int w, double u, double v, int j)
{
    // u blends along the frequency column and v along the drive row. For example, u = 0.25, v =
    // 0.5 weights the four corners 0.375, 0.125, 0.375 and 0.125.
    const double r0 = (1.0 - u) * syntheticTap (g, w, j) + u * syntheticTap (g, w + 1, j);
    const double r1 = (1.0 - u) * syntheticTap (g + 1, w, j) + u * syntheticTap (g + 1, w + 1, j);
    return (1.0 - v) * r0 + v * r1;
}

void expectTaps (const ToneModelEngine& e, int g, int w, double u, double v)
{
    const auto installed = installedModel (e);
    // The first 16 taps must be exactly zero for any selection. Only the rest follow the
    // interpolation, within 2e-6.
    for (int j = 0; j < 16; ++j)
        ASSERT_EQ (installed->taps[j], 0.0f) << j;
    for (int j = 16; j < 1024; ++j)
        ASSERT_NEAR (installed->taps[j], expectedTap (g, w, u, v, j), 2.0e-6) << j;
}
} // namespace

TEST (SelectModel, GridCornersAndExactGridValues)
{
    struct Case
    {
        const char* name;
        float drivePosition, frequencyPosition;
        int row, column;
        double u, v;
    };
    // A position at the top lands on the last cell with weight 1 toward its far edge, such as
    // column 14 with u = 1. Positions below 0 are held at row 0, column 0.
    const Case cases[] = {
        { "frequency at its top", 7.0f / 31.0f, 1.0f, 7, 14, 1.0, 0.0 },
        { "drive at its top", 1.0f, 3.0f / 15.0f, 30, 3, 0.0, 1.0 },
        { "both at the top", 1.0f, 1.0f, 30, 14, 1.0, 1.0 },
        { "both at the bottom", 0.0f, 0.0f, 0, 0, 0.0, 0.0 },
        { "drive on row 12", 12.0f / 31.0f, 9.0f / 15.0f, 12, 9, 0.0, 0.0 },
        { "below the range", -3.0f, -1.0f, 0, 0, 0.0, 0.0 },
    };
    auto engine = engineWithTable();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setDriveNormalised (*engine, c.drivePosition);
        setFrequencyNormalised (*engine, c.frequencyPosition);
        // The axis ends land a rounding step outside the limits and are pulled back onto them.
        EXPECT_EQ (engine->installedDrive(), std::clamp (driveAtPosition (c.drivePosition), 0.5f, 70000.0f));
        EXPECT_EQ (engine->installedHighPassHz(), std::clamp (highPassAtPosition (c.frequencyPosition), 60.0f, 1200.0f));
        expectTaps (*engine, c.row, c.column, c.u, c.v);
    }
}

TEST (SelectModel, BetweenGridPointsInterpolatesBilinearly)
{
    auto engine = engineWithTable();
    const float a = 0.5f * (gridDrive (20) + gridDrive (21));
    const float b = gridHighPass (6) + 0.25f * (gridHighPass (7) - gridHighPass (6));
    // The drive is midway between rows 20 and 21 (v = 0.5), and the high-pass is a quarter of the
    // way from column 6 to 7 (u = 0.25, recomputed in double).
    selectModel (*engine, a, b);
    const double u = ((double) b - gridHighPass (6)) / ((double) gridHighPass (7) - gridHighPass (6));
    const double v = ((double) a - gridDrive (20)) / ((double) gridDrive (21) - gridDrive (20));
    expectTaps (*engine, 20, 6, u, v);
    // The low-pass corner is not interpolated. It follows the selected drive through
    // lowPassCornerForDrive.
    EXPECT_EQ (engine->installedLowPassHz(), lowPassCornerForDrive (a));
}

TEST (SelectModel, OutOfRangeAndUndefinedValuesAreLimited)
{
    auto engine = engineWithTable();
    // Values beyond the range are limited: drive to 70000 and high-pass to 60 Hz. The top drive
    // then gives the 5000 Hz low-pass.
    selectModel (*engine, 1.0e9f, 5.0f);
    EXPECT_EQ (engine->installedDrive(), 70000.0f);
    EXPECT_EQ (engine->installedHighPassHz(), 60.0f);
    EXPECT_EQ (engine->installedLowPassHz(), 5000.0f);

    // NaN in both values falls to the bottom ends, 0.5 and 60 Hz, with a 19845 Hz low-pass, and
    // the taps stay finite.
    selectModel (*engine, std::nanf (""), std::nanf (""));
    EXPECT_EQ (engine->installedDrive(), 0.5f);
    EXPECT_EQ (engine->installedHighPassHz(), 60.0f);
    EXPECT_EQ (engine->installedLowPassHz(), 19845.0f);
    const auto installed = installedModel (*engine);
    for (float t : installed->taps)
        ASSERT_TRUE (std::isfinite (t));
}

TEST (SelectModel, DoesNothingWithoutAReadyModel)
{
    auto engine = engineWithTable (false);
    setDriveNormalised (*engine, 0.9f);
    setFrequencyNormalised (*engine, 0.9f);
    // With no ready model, sliders leave the initial model of drive 1, 400 Hz, 20000 Hz and a
    // single unit tap at 1023.
    EXPECT_EQ (engine->installedDrive(), 1.0f);
    EXPECT_EQ (engine->installedHighPassHz(), 400.0f);
    EXPECT_EQ (engine->installedLowPassHz(), 20000.0f);
    EXPECT_EQ (installedModel (*engine)->taps[1023], 1.0f);
}

TEST (DistortionPresets, LandWhereTheClassSays)
{
    struct Case
    {
        int32_t distortionClass;
        float drive, highPassHz, lowPassHz;
        float drivePosition, frequencyPosition;
    };
    // Classes 0 to 2 each have their own point. Class 3 and −1 land on class 2's point, and the
    // positions are checked against the sliders' own mapping.
    const Case cases[] = {
        { 0, 1.635f, 94.0f, 19845.0f, 0.1f, 0.15f },  { 1, 57.2f, 198.9f, 19845.0f, 0.4f, 0.4f },
        { 2, 2001.0f, 268.3f, 5000.0f, 0.7f, 0.5f },  { 3, 2001.0f, 268.3f, 5000.0f, 0.7f, 0.5f },
        { -1, 2001.0f, 268.3f, 5000.0f, 0.7f, 0.5f },
    };
    auto engine = engineWithTable();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.distortionClass);
        applyDistortionPreset (*engine, c.distortionClass);
        EXPECT_NEAR (engine->installedDrive(), c.drive, c.drive * 1.0e-3f);
        EXPECT_NEAR (engine->installedHighPassHz(), c.highPassHz, 0.05f);
        EXPECT_NEAR (engine->installedLowPassHz(), c.lowPassHz, 0.5f);
        EXPECT_NEAR (positionOfDrive (engine->installedDrive()), c.drivePosition, 2.0e-6f);
        EXPECT_NEAR (positionOfHighPass (engine->installedHighPassHz()), c.frequencyPosition, 2.0e-6f);
        const auto installed = installedModel (*engine);
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ (installed->taps[j], 0.0f);
    }
}

TEST (SelectModel, TheAudioThreadSwitchesToTheSelectionAtItsNextBlock)
{
    auto engine = engineWithTable();
    applyDistortionPreset (*engine, 1);
    float in[16] = {}, out[16];
    // One block is enough for the audio side to take over the installed taps and both pre-filter
    // sections.
    processEngineBlock (*engine, in, out);
    const auto installed = installedModel (*engine);
    EXPECT_EQ (std::memcmp (engine->audioSide().irFilter.taps, installed->taps, sizeof (installed->taps)), 0);
    EXPECT_EQ (engine->audioSide().preHighPass.b0, installed->preHighPass.b0);
    EXPECT_EQ (engine->audioSide().preLowPass.a1, installed->preLowPass.a1);
}

// Sliders move while the audio thread runs and a computation replaces the table.
TEST (SelectModelThreaded, SlidersDuringAudioAndAComputation)
{
    auto engine = engineWithTable();
    ToneModelEngine& e = *engine;
    const auto track = distortedSignal (3 * 44100);
    ASSERT_TRUE (importSignal (e, track));

    std::atomic<bool> stop { false };
    // The audio thread processes blocks until stopped, while the second thread moves both sliders
    // as fast as it can.
    std::thread audio (
        [&]
        {
        float in[16], out[16];
        int n = 0;
        while (! stop.load())
        {
            for (float& x : in)
                x = 0.1f * (float) std::sin (0.01 * n++);
            processEngineBlock (e, in, out);
        }
    });
    std::thread sliders (
        [&]
        {
        for (int i = 0; ! stop.load(); ++i)
        {
            setDriveNormalised (e, (float) (i % 100) / 100.0f);
            setFrequencyNormalised (e, (float) (i % 37) / 37.0f);
        }
    });

    // The first computation runs while both threads are busy. The second waits until 40000 samples
    // are captured while the audio thread keeps running.
    ASSERT_TRUE (computeModel (e));
    while (e.capturedSampleCount() < 40000)
        std::this_thread::yield();
    const bool computed = computeModel (e);
    stop.store (true);
    audio.join();
    sliders.join();

    EXPECT_TRUE (computed);
    EXPECT_TRUE (e.isModelReady());
    const auto installed = installedModel (e);
    // After racing selections, the installed taps must still all be finite.
    for (float t : installed->taps)
        ASSERT_TRUE (std::isfinite (t));
}

} // namespace timbrix
