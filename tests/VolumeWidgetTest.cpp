/*
 * Checks the volume widget: its layout follows its height, its buttons step the value by 1/40
 * within [0, 1], its bar sets the value by position, and disabling it dims and mutes it. Its
 * natural width is 48 before the first paint and computed from the height after, so layout tests
 * render first. Children are fetched by index 0 plus, 1 minus, 2 bar, so these helpers depend on
 * the order the widget adds them.
 */
#include "WidgetTestSupport.h"

#include "widgets/IconButton.h"
#include "widgets/Sliders.h"
#include "widgets/VolumeWidget.h"
#include "widgets/WidgetLook.h"

namespace timbrix
{
using namespace widgettest;

namespace
{
// The widget's children in the order it adds them.
IconButton& plusOf (VolumeWidget& w)
{
    // The plus button is child 0; each helper dereferences its cast unchecked.
    return *dynamic_cast<IconButton*> (w.getChildComponent (0));
}
IconButton& minusOf (VolumeWidget& w)
{
    return *dynamic_cast<IconButton*> (w.getChildComponent (1));
}
CustomSlider& barOf (VolumeWidget& w)
{
    return *dynamic_cast<CustomSlider*> (w.getChildComponent (2));
}

void clickButton (IconButton& b)
{
    // (8, 8) is the centre of the 16 × 16 buttons.
    click (b, 8.0f, 8.0f);
}
} // namespace

TEST (VolumeWidgetLayout, editorHeightGivesTheNaturalWidthAndChildBounds)
{
    VolumeWidget widget;
    widget.setBounds (0, 0, 53, 48);
    EXPECT_FLOAT_EQ (widget.getNaturalWidth(), 48.0f); // until the first paint

    const auto image = render (widget);

    // At height 48 the painted layout gives 47.5.
    EXPECT_FLOAT_EQ (widget.getNaturalWidth(), 47.5f);
    EXPECT_EQ (plusOf (widget).getBounds(), juce::Rectangle<int> (31, 3, 16, 16));
    EXPECT_EQ (minusOf (widget).getBounds(), juce::Rectangle<int> (31, 22, 16, 16));
    // The bar is as wide as the natural width rounded down: 47.5 gives 47.
    EXPECT_EQ (barOf (widget).getBounds(), juce::Rectangle<int> (0, 42, 47, 6));

    // The speaker's bars stand inside (0, 0, 28, 42); nothing of it spills right of x = 28.
    EXPECT_GT (paintedPixelsIn (image, { 0, 0, 28, 42 }), 100);
    EXPECT_EQ (paintedPixelsIn (image, { 28, 0, 3, 42 }), 0);
    EXPECT_TRUE (colourNear (brightestIn (image, { 0, 0, 28, 42 }), 0xfff2f2f2));
}

TEST (VolumeWidgetLayout, naturalWidthTracksTheHeight)
{
    struct Case
    {
        int height;
        float natural;
        int barWidth;
    };
    // Heights 38 and 60 give natural widths 35.8333 and 61.5 and bar widths 35 and 61.
    const Case cases[] { { 48, 47.5f, 47 }, { 38, 35.8333f, 35 }, { 60, 61.5f, 61 } };

    for (const auto& c : cases)
    {
        VolumeWidget widget;
        widget.setBounds (0, 0, 100, c.height);
        render (widget);
        EXPECT_NEAR (widget.getNaturalWidth(), c.natural, 1.0e-4f) << c.height;
        EXPECT_EQ (barOf (widget).getWidth(), c.barWidth) << c.height;
    }
}

TEST (VolumeWidgetInput, buttonsStepByOneFortiethAndAlwaysNotify)
{
    struct Case
    {
        const char* name;
        float start;
        int plusClicks, minusClicks;
        float expected;
    };
    // 0.99 + 1/40 clamps to 1 and a second plus stays there, yet each click still notifies;
    // likewise three minuses from 0.01.
    const Case cases[] {
        { "plus from 0.99 stops at 1", 0.99f, 2, 0, 1.0f },
        { "minus from 0.01 stops at 0", 0.01f, 0, 3, 0.0f },
        { "one plus from the middle", 0.5f, 1, 0, 0.525f },
        { "one minus from the middle", 0.5f, 0, 1, 0.475f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VolumeWidget widget;
        widget.setBounds (0, 0, 53, 48);
        render (widget);
        // Set before the handler is attached, so only the clicks are counted.
        widget.setValue (c.start);
        int notified = 0;
        widget.onChange = [&] { ++notified; };

        for (int i = 0; i < c.plusClicks; ++i)
            clickButton (plusOf (widget));
        for (int i = 0; i < c.minusClicks; ++i)
            clickButton (minusOf (widget));

        EXPECT_FLOAT_EQ (widget.getValue(), c.expected);
        EXPECT_EQ (notified, c.plusClicks + c.minusClicks);
    }
}

TEST (VolumeWidgetInput, dragThenStepActsOnTheOneValue)
{
    // At height 38 the bar is 35 pixels wide, so x = 28 is exactly 0.8.
    VolumeWidget widget;
    widget.setBounds (0, 0, 60, 38);
    render (widget);
    int notified = 0;
    widget.onChange = [&] { ++notified; };

    auto& bar = barOf (widget);
    bar.mouseDown (mouseAt (bar, 10.0f, 3.0f));
    // The press at x = 10 already sets a value and notifies, so with the drag to 28 there are two
    // notifications.
    bar.mouseDrag (mouseAt (bar, 28.0f, 3.0f, true));
    EXPECT_FLOAT_EQ (widget.getValue(), 0.8f);
    EXPECT_EQ (notified, 2);

    clickButton (minusOf (widget));
    // 0.8 − 0.025 = 0.775, stepped from the dragged value.
    EXPECT_FLOAT_EQ (widget.getValue(), 0.775f);
    EXPECT_EQ (notified, 3);
}

TEST (VolumeWidgetInput, setValueClampsAndStaysQuiet)
{
    VolumeWidget widget;
    int notified = 0;
    widget.onChange = [&] { ++notified; };

    widget.setValue (1.7f);
    EXPECT_FLOAT_EQ (widget.getValue(), 1.0f);
    widget.setValue (-0.2f);
    EXPECT_FLOAT_EQ (widget.getValue(), 0.0f);
    EXPECT_EQ (notified, 0);
}

TEST (VolumeWidgetInput, disabledWidgetDimsAndIgnoresEverything)
{
    VolumeWidget widget;
    Holder parent (widget);
    widget.setBounds (0, 0, 53, 48);
    const auto enabledImage = render (widget);

    parent.setEnabled (false);
    const auto image = render (widget);
    int notified = 0;
    widget.onChange = [&] { ++notified; };

    clickButton (plusOf (widget));
    clickButton (minusOf (widget));
    barOf (widget).mouseDown (mouseAt (barOf (widget), 40.0f, 3.0f));

    // 0.5 is the default value, untouched by any of the input.
    EXPECT_FLOAT_EQ (widget.getValue(), 0.5f);
    EXPECT_EQ (notified, 0);
    EXPECT_FALSE (plusOf (widget).isEnabled());
    EXPECT_FALSE (barOf (widget).isEnabled());

    // The speaker is drawn at 40 % opacity: same pixels, 0.4 of the alpha.
    const auto p = enabledImage.getPixelAt (23, 20), q = image.getPixelAt (23, 20);
    ASSERT_EQ (p.getAlpha(), 255);
    // 0.4 × 255 = 102, within two steps.
    EXPECT_NEAR ((int) q.getAlpha(), 102, 2);

    // The bar shows no orange.
    EXPECT_TRUE (pixelIs (enabledImage, 10, 45, WidgetLook::orange));
    // (10, 45) lies inside the bar at (0, 42, 47, 6).
    EXPECT_TRUE (pixelIs (image, 10, 45, WidgetLook::track));
}

} // namespace timbrix
