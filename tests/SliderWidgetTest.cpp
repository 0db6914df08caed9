/*
 * Drives the two slider widgets through synthetic mouse events, direct value setting and offscreen
 * rendering, and checks the stored value, how often onChange fires, the caption text and the
 * painted pixels. CustomSlider is the bare bar; LumenSlider adds a caption and end labels and
 * holds a CustomSlider as its first child, and the bar input test sends pointer events to that
 * child. Enabled state is tested both on the widget and through a Holder parent, because disabling
 * either must block input and switch painting to the disabled look. Each test builds fresh
 * widgets, and these expectations treat 0.33 as the value an untouched slider holds.
 */
#include "WidgetTestSupport.h"

#include "widgets/Sliders.h"
#include "widgets/WidgetLook.h"

namespace timbrix
{
using namespace widgettest;

namespace
{
// One pointer scenario for a bar of the given width: x is the pointer position and expected is x /
// width clamped to 0..1, for example 50 / 200 = 0.25, or 260 / 200 clamped to 1.
struct PointerCase
{
    const char* name;
    int width;
    float x;
    float expected;
};

const PointerCase pointerCases[] {
    { "middle", 200, 50.0f, 0.25f },           { "left edge", 200, 0.0f, 0.0f },
    { "right edge", 200, 200.0f, 1.0f },       { "left of the bar", 200, -30.0f, 0.0f },
    { "right of the bar", 200, 260.0f, 1.0f }, { "rounded to a pixel", 400, 99.6f, 0.25f }, // the event's integer x (100) decides
};
} // namespace

TEST (CustomSliderInput, pressDragAndReleaseEachSetTheValueAndNotify)
{
    for (const auto& c : pointerCases)
    {
        SCOPED_TRACE (c.name);

        // Kinds 0, 1 and 2 send the same position as a press, a drag and a release. A fresh slider
        // per kind means each single event on its own must set the value and fire onChange exactly
        // once.
        for (int kind = 0; kind < 3; ++kind)
        {
            CustomSlider slider;
            slider.setBounds (0, 0, c.width, 12);
            int notified = 0;
            slider.onChange = [&] { ++notified; };

            // The last argument is true only for the drag event.
            const auto e = mouseAt (slider, c.x, 6.0f, kind == 1);

            if (kind == 0)
                slider.mouseDown (e);
            if (kind == 1)
                slider.mouseDrag (e);
            if (kind == 2)
                slider.mouseUp (e);

            EXPECT_FLOAT_EQ (slider.getValue(), c.expected);
            EXPECT_EQ (notified, 1);
        }
    }
}

TEST (CustomSliderInput, aClickNotifiesOnPressAndOnRelease)
{
    CustomSlider slider;
    slider.setBounds (0, 0, 100, 5);
    int notified = 0;
    slider.onChange = [&] { ++notified; };

    // A click is a press and a release at x = 40 on a 100-pixel bar, so both land on 0.4 and each
    // one notifies once.
    click (slider, 40.0f, 2.0f);

    EXPECT_EQ (notified, 2);
    EXPECT_FLOAT_EQ (slider.getValue(), 0.4f);
}

TEST (CustomSliderInput, noCallbackSetIsHarmless)
{
    CustomSlider slider;
    slider.setBounds (0, 0, 100, 5);
    // With onChange left empty the click must still set 70 / 100 = 0.7 without failing.
    click (slider, 70.0f, 2.0f);
    EXPECT_FLOAT_EQ (slider.getValue(), 0.7f);
}

TEST (CustomSliderInput, disabledSliderOrParentIgnoresThePointer)
{
    struct Case
    {
        const char* name;
        bool sliderEnabled, parentEnabled;
    };
    const Case cases[] { { "slider disabled", false, true }, { "parent disabled", true, false }, { "both", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CustomSlider slider;
        // Disabling the Holder alone must also block input, so enabled state counts up the parent
        // chain and not only on the slider.
        Holder parent (slider);
        slider.setBounds (0, 0, 100, 5);
        slider.setEnabled (c.sliderEnabled);
        parent.setEnabled (c.parentEnabled);
        int notified = 0;
        slider.onChange = [&] { ++notified; };

        click (slider, 90.0f, 2.0f);
        // Both a click at 90 and a drag to 10 are tried; either one would move the value away from
        // the untouched 0.33.
        slider.mouseDrag (mouseAt (slider, 10.0f, 2.0f, true));

        EXPECT_FLOAT_EQ (slider.getValue(), 0.33f);
        EXPECT_EQ (notified, 0);
    }
}

// A right-click opens the owner's menu; the value stays.
TEST (CustomSliderInput, rightClickLeavesTheValue)
{
    CustomSlider slider;
    slider.setBounds (0, 0, 100, 5);
    int notified = 0;
    slider.onChange = [&] { ++notified; };

    // Builds a JUCE mouse event that carries only the right-button modifier, with the slider as
    // both the event and the originating component and a click count of 1.
    auto rightButton = [&] (float x)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at { x, 2.0f };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &slider, &slider, now, at, now, 1, false);
    };
    slider.mouseDown (rightButton (90.0f));
    slider.mouseDrag (rightButton (10.0f));
    slider.mouseUp (rightButton (10.0f));

    EXPECT_FLOAT_EQ (slider.getValue(), 0.33f);
    EXPECT_EQ (notified, 0);
}

TEST (CustomSliderInput, zeroWidthBarKeepsItsValue)
{
    CustomSlider slider;
    // A zero-width bar has no span to map x onto, so the press must leave the value as it is and
    // send nothing.
    slider.setBounds (0, 0, 0, 5);
    int notified = 0;
    slider.onChange = [&] { ++notified; };

    click (slider, 0.0f, 2.0f);

    EXPECT_FLOAT_EQ (slider.getValue(), 0.33f);
    EXPECT_EQ (notified, 0);
}

TEST (SliderSetValue, clampsAndNeverNotifies)
{
    struct Case
    {
        float in, stored;
    };
    // Out-of-range input clamps to 0..1, NaN is stored as 0 and infinity as 1, and the same rule
    // holds for both slider types.
    const Case cases[] { { 0.5f, 0.5f }, { 1.7f, 1.0f }, { -0.3f, 0.0f }, { std::nanf (""), 0.0f }, { INFINITY, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        CustomSlider bar;
        LumenSlider captioned;
        int notified = 0;
        bar.onChange = [&] { ++notified; };
        captioned.onChange = [&] { ++notified; };

        bar.setValue (c.in);
        captioned.setValue (c.in);

        EXPECT_FLOAT_EQ (bar.getValue(), c.stored);
        EXPECT_FLOAT_EQ (captioned.getValue(), c.stored);
        // setValue is a programmatic change, so neither widget may fire onChange.
        EXPECT_EQ (notified, 0);
    }
}

TEST (CustomSliderPaint, orangeFillUpToTheValueOnADarkTrack)
{
    // The volume widget's bar at the editor's size: 47 x 6.
    CustomSlider slider;
    slider.setBounds (0, 0, 47, 6);
    // At 0.5 the fill ends near x = 23.5, so pixels 5 and 20 fall in the orange part and pixels 30
    // and 44 on the track.
    slider.setValue (0.5f);

    const auto image = render (slider);

    EXPECT_TRUE (pixelIs (image, 5, 3, WidgetLook::orange));
    EXPECT_TRUE (pixelIs (image, 20, 3, WidgetLook::orange));
    EXPECT_TRUE (pixelIs (image, 30, 3, WidgetLook::track));
    EXPECT_TRUE (pixelIs (image, 44, 3, WidgetLook::track));
    // Pill ends: the corner pixels stay (nearly) clear.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128);
    EXPECT_LT (image.getPixelAt (46, 5).getAlpha(), 128);
}

TEST (CustomSliderPaint, disabledSliderShowsOnlyItsTrack)
{
    CustomSlider slider;
    Holder parent (slider);
    slider.setBounds (0, 0, 100, 5);
    slider.setValue (1.0f);
    parent.setEnabled (false);

    const auto image = render (slider);

    // Even at value 1.0, no pixel within tolerance 40 of orange may appear while the parent is
    // disabled.
    EXPECT_TRUE (boundsOfColour (image, WidgetLook::orange, image.getBounds(), 40).isEmpty());
    EXPECT_TRUE (pixelIs (image, 50, 2, WidgetLook::track));
}

//==============================================================================
TEST (LumenSliderText, percentRoundsHalvesAwayFromZero)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The percentage is value × 100 with halves rounded up: 0.125 gives exactly 12.5 and so 13%,
    // 0.335 gives 34%, and 0.994 gives 99.4 and so 99%.
    const Case cases[] { { 0.335f, "Distortion: 34%" }, { 0.994f, "Distortion: 99%" }, { 0.33f, "Distortion: 33%" },
                         { 0.0f, "Distortion: 0%" },    { 1.0f, "Distortion: 100%" },  { 0.125f, "Distortion: 13%" } };

    for (const auto& c : cases)
    {
        LumenSlider slider;
        slider.setCaption ("Distortion");
        slider.setValue (c.value);
        EXPECT_EQ (slider.getCaptionText(), juce::String (c.text)) << c.value;
    }
}

TEST (LumenSliderText, disabledShowsDashes)
{
    LumenSlider slider;
    Holder parent (slider);
    slider.setCaption ("Detail");
    parent.setEnabled (false);
    // Disabling the parent replaces the percentage after the caption with two dashes.
    EXPECT_EQ (slider.getCaptionText(), juce::String ("Detail: --"));
}

TEST (LumenSliderPaint, textColoursAndBarAtTheEditorsSize)
{
    struct Case
    {
        const char* name;
        bool enabled;
        juce::uint32 caption, labels;
        bool orangeShown;
    };
    // The disabled look greys the caption and both labels alike and hides the orange fill.
    const Case cases[] {
        { "enabled", true, WidgetLook::primaryText, WidgetLook::secondaryText, true },
        { "disabled", false, WidgetLook::disabledText, WidgetLook::disabledText, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumenSlider slider;
        Holder parent (slider);
        slider.setBounds (0, 0, 500, 48);
        slider.setCaption ("Distortion");
        slider.setLeftLabel ("Clean");
        slider.setRightLabel ("Hi-gain");
        slider.setValue (0.5f);
        parent.setEnabled (c.enabled);

        const auto image = render (slider);

        // Caption centred on the line (6..26); the labels at the two ends of the same line.
        EXPECT_TRUE (colourNear (brightestIn (image, { 150, 6, 200, 20 }), c.caption));
        EXPECT_TRUE (colourNear (brightestIn (image, { 5, 12, 60, 14 }), c.labels));
        EXPECT_TRUE (colourNear (brightestIn (image, { 435, 12, 60, 14 }), c.labels));

        // The caption is centred: its painted extent is symmetric about the middle within a pixel or two.
        const auto text = boundsOfColour (image, c.caption, { 100, 6, 300, 20 }, 60);
        ASSERT_FALSE (text.isEmpty());
        EXPECT_NEAR ((float) text.getCentreX(), 250.0f, 2.0f);

        // The bar lies at (5, 31, 490, 12).
        EXPECT_TRUE (pixelIs (image, 200, 37, c.orangeShown ? WidgetLook::orange : WidgetLook::track));
        EXPECT_TRUE (pixelIs (image, 400, 37, WidgetLook::track));
        // Rows 30 and 43 and column 3 lie just outside the bar and must stay fully transparent.
        EXPECT_EQ (image.getPixelAt (250, 30).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (250, 43).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (3, 37).getAlpha(), 0);
    }
}

TEST (LumenSliderInput, barInputIsForwardedAndDisabledControlBlocksIt)
{
    LumenSlider slider;
    Holder parent (slider);
    slider.setBounds (0, 0, 500, 48);
    render (slider);
    int notified = 0;
    slider.onChange = [&] { ++notified; };

    auto* bar = dynamic_cast<CustomSlider*> (slider.getChildComponent (0));
    ASSERT_NE (bar, nullptr);
    ASSERT_EQ (bar->getBounds(), juce::Rectangle<int> (5, 31, 490, 12));

    // A press at 245 of the bar's 490 pixels gives 0.5, and the notification reaches the onChange
    // of the outer LumenSlider.
    bar->mouseDown (mouseAt (*bar, 245.0f, 6.0f));
    EXPECT_EQ (notified, 1);
    EXPECT_FLOAT_EQ (slider.getValue(), 0.5f);

    slider.setEnabled (false);
    // Disabling the LumenSlider must also block its child bar; without that, a press at 400 would
    // give about 0.82.
    bar->mouseDown (mouseAt (*bar, 400.0f, 6.0f));
    EXPECT_EQ (notified, 1);
    EXPECT_FLOAT_EQ (slider.getValue(), 0.5f);
}

TEST (WidgetFont, boldArialOrItsMetricCompatibleStandIn)
{
    const auto font = WidgetLook::font (16.0f);
    const auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);

    // On Linux JUCE finds no "Arial"; the widgets must then render in Liberation Sans Bold, never in
    // whatever sans-serif happens to be installed.
    EXPECT_TRUE (typeface->getName() == "Arial" || typeface->getName() == "Liberation Sans") << typeface->getName();
    EXPECT_EQ (typeface->getStyle(), juce::String ("Bold"));
    // fontFamily must name the typeface that was actually found, so callers get the same family
    // the widgets draw with.
    EXPECT_EQ (typeface->getName(), WidgetLook::fontFamily());
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
}

} // namespace timbrix
