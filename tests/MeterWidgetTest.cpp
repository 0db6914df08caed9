#include "WidgetTestSupport.h"

#include "widgets/WidgetLook.h"
#include "widgets/vuMeter.h"

namespace timbrix
{
using namespace widgettest;

namespace
{
// The editor's meters are 8 x 262.
constexpr int meterWidth = 8, meterHeight = 262;

float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

TEST (LevelMeterColour, greenBlendRedByDecibels)
{
    struct Case
    {
        const char* name;
        float db;
        juce::uint32 argb;
    };
    const Case cases[] {
        { "well below -12", -40.0f, 0xff008000 },  { "-12 exactly", -12.0f, 0xff008000 },
        { "just above -12", -11.99f, 0xff007f00 }, // the blend starts just short of full green
        { "-6.02 (half)", -6.0206f, 0xff704700 },  { "-7.5", -7.5f, 0xff3f6000 },
        { "-3 exactly", -3.0f, 0xffff0000 },       { "above -3", -2.99f, 0xffff0000 },
        { "over full scale", 6.0f, 0xffff0000 },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (colourNear (vuMeter::barColourForDecibels (c.db), c.argb)) << c.name;
}

TEST (LevelMeterPaint, barHeightAndColourFollowTheLevel)
{
    // A level computed in float lands a hair either side of an exact decibel figure, so the colours
    // at the blend's ends may be one step off.
    struct Case
    {
        const char* name;
        float level;
        float filled;
        juce::uint32 bar;
    };
    const Case cases[] {
        { "-12 dB", dbToGain (-12.0f), (60.0f - 12.0f) / 60.0f, 0xff008000 },
        { "-3 dB", dbToGain (-3.0f), (60.0f - 3.0f) / 60.0f, 0xffff0000 },
        { "half", 0.5f, 0.8997f, 0xff704700 },
        { "full", 1.0f, 1.0f, 0xffff0000 },
        { "over", 4.0f, 1.0f, 0xffff0000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vuMeter meter;
        meter.setBounds (0, 0, meterWidth, meterHeight);
        meter.setLevel (c.level);

        const auto image = render (meter);

        // Solid bar pixels down the middle column; the rounded top and bottom rows are blended.
        const auto bar = boundsOfColour (image, c.bar, { 4, 0, 1, meterHeight }, 1);
        EXPECT_NEAR ((float) bar.getHeight(), (float) meterHeight * c.filled, 2.5f);
        EXPECT_GE (bar.getBottom(), meterHeight - 1);
        EXPECT_TRUE (pixelIs (image, 4, meterHeight - 10, c.bar, 1));

        if (c.filled < 0.99f)
        {
            EXPECT_TRUE (pixelIs (image, 4, 2, WidgetLook::panel));
        }
    }
}

TEST (LevelMeterPaint, silenceAndUnusableLevelsShowOnlyTheTrack)
{
    for (float level : { 0.0f, 0.001f, -1.0f, std::nanf ("") })
    {
        SCOPED_TRACE (level);
        vuMeter meter;
        meter.setBounds (0, 0, meterWidth, meterHeight);
        meter.setLevel (level);

        const auto image = render (meter);
        for (int y : { 5, 131, 256 })
            EXPECT_TRUE (pixelIs (image, 4, y, WidgetLook::panel));
    }
}

TEST (LevelMeterPaint, storesUnclampedAndSurvivesInfinity)
{
    vuMeter meter;
    meter.setBounds (0, 0, meterWidth, meterHeight);
    meter.setLevel (3.5f);
    EXPECT_FLOAT_EQ (meter.getLevel(), 3.5f);

    meter.setLevel (INFINITY);
    const auto image = render (meter);
    EXPECT_TRUE (pixelIs (image, 4, 0, WidgetLook::red));
    EXPECT_TRUE (pixelIs (image, 4, 131, WidgetLook::red));
}

TEST (LevelMeterPaint, overFullScaleCutsTheRoundedTopOff)
{
    // At level 1 the bar's top is rounded inside the meter; at +12 dB its rounded end lies above it.
    vuMeter full, over;

    for (auto* m : { &full, &over })
        m->setBounds (0, 0, meterWidth, meterHeight);

    full.setLevel (1.0f);
    over.setLevel (4.0f);

    EXPECT_LT (render (full).getPixelAt (0, 0).getAlpha(), 128);
    EXPECT_TRUE (pixelIs (render (over), 0, 0, WidgetLook::red));
}

} // namespace timbrix
