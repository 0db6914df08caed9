/*
 * Tests IconButton input and painting by calling its mouse handlers directly and then checking
 * clicks, pressed or hovered state, or pixels of a rendered image. Most cases put the button
 * inside a Holder and disable that parent to show that the button follows its parent's enabled
 * state. The painting checks read single pixels or the bounds of a colour to follow the background
 * inset, the disabled colours, icon dimming and text placement.
 */
#include "WidgetTestSupport.h"

#include "widgets/EmbeddedImages.h"
#include "widgets/IconButton.h"
#include "widgets/WidgetLook.h"

namespace timbrix
{
using namespace widgettest;

TEST (IconButtonInput, clickFiresOnReleaseOverAnEnabledButton)
{
    struct Case
    {
        const char* name;
        juce::Point<float> press, release;
        bool buttonEnabled, parentEnabled;
        int expectedClicks;
    };

    // A release at x = 40 counts as outside, so the right edge is exclusive, while x = -1 lies
    // just left of the button. Either press position inside clicks if the release is inside too.
    const Case cases[] {
        { "inside", { 20, 20 }, { 20, 20 }, true, true, 1 },
        { "released elsewhere inside", { 5, 5 }, { 35, 35 }, true, true, 1 },
        { "released outside", { 20, 20 }, { 60, 20 }, true, true, 0 },
        { "released left of it", { 20, 20 }, { -1, 20 }, true, true, 0 },
        { "released on the right edge", { 20, 20 }, { 40, 20 }, true, true, 0 },
        { "button disabled", { 20, 20 }, { 20, 20 }, false, true, 0 },
        { "parent disabled", { 20, 20 }, { 20, 20 }, true, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IconButton button;
        // Every case builds a fresh button and parent, so no pressed or hover state carries over
        // from the previous case.
        Holder parent (button);
        button.setBounds (0, 0, 40, 40);
        button.setEnabled (c.buttonEnabled);
        parent.setEnabled (c.parentEnabled);
        int clicks = 0;
        button.onClick = [&] { ++clicks; };

        button.mouseDown (mouseAt (button, c.press.x, c.press.y));
        // A press sets the pressed state even when the button or its parent is disabled, and any
        // release clears it. Only the click count depends on being enabled.
        EXPECT_TRUE (button.isPressed());
        button.mouseUp (mouseAt (button, c.release.x, c.release.y));
        EXPECT_FALSE (button.isPressed());

        EXPECT_EQ (clicks, c.expectedClicks);
    }
}

TEST (IconButtonInput, withoutCallbackAClickIsHarmless)
{
    // No onClick is set here, yet a click must still end with the button released.
    IconButton button;
    button.setBounds (0, 0, 40, 40);
    click (button, 10.0f, 10.0f);
    EXPECT_FALSE (button.isPressed());
}

TEST (IconButtonPaint, hoverAndPressShrinkTheBackground)
{
    // The top edge's middle pixel shows the inset: 0 -> full, 0.5 -> half covered, 1 -> clear.
    struct Case
    {
        const char* name;
        bool hover, press, enabled;
        int minAlpha, maxAlpha;
    };
    // Alpha bands at the top edge: idle stays near 255, hover lands around half, and a press
    // clears it almost fully. A disabled parent keeps the full background despite both hover and
    // press.
    const Case cases[] {
        { "idle", false, false, true, 250, 255 },
        { "hovered", true, false, true, 100, 160 },
        { "pressed", false, true, true, 0, 5 },
        { "hovered and pressed", true, true, true, 0, 5 },
        { "pressed, disabled", true, true, false, 250, 255 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IconButton button;
        Holder parent (button);
        button.setBounds (0, 0, 40, 40);
        parent.setEnabled (c.enabled);

        if (c.hover)
            button.mouseEnter (mouseAt (button, 20, 20));
        if (c.press)
            button.mouseDown (mouseAt (button, 20, 20));

        // Pixel (20, 0) is the middle of the top edge of the 40-pixel button, the point the inset
        // reaches first.
        const auto alpha = render (button).getPixelAt (20, 0).getAlpha();
        EXPECT_GE (alpha, c.minAlpha);
        EXPECT_LE (alpha, c.maxAlpha);
    }

    IconButton button;
    button.setBounds (0, 0, 40, 40);
    button.mouseEnter (mouseAt (button, 20, 20));
    // A mouse exit at x = 60, outside the button, must clear the hover.
    button.mouseExit (mouseAt (button, 60, 20));
    EXPECT_FALSE (button.isHovered());
}

TEST (IconButtonPaint, disabledButtonIgnoresItsColourAndDimsTheIcon)
{
    IconButton button;
    Holder parent (button);
    button.setBounds (0, 0, 48, 48);
    button.setBackgroundColour (juce::Colour (0x66ffa500));
    button.setImage (TimbrixImages::stop_png, TimbrixImages::stop_pngSize);
    button.mouseDown (mouseAt (button, 20, 20));

    // The stop icon's square covers (16..32) of 48 pixels.
    const auto enabled = render (button);
    EXPECT_TRUE (pixelIs (enabled, 24, 24, 0xfff2f2f2));
    // Pixel (4, 24) lies left of the icon square, so it shows the translucent background colour.
    EXPECT_TRUE (pixelIs (enabled, 4, 24, 0x66ffa500, 2));

    parent.setEnabled (false);
    const auto disabled = render (button);
    EXPECT_TRUE (pixelIs (disabled, 4, 24, WidgetLook::track));
    // While enabled and pressed, this pixel would be inset; once disabled, the track colour
    // reaches the top edge.
    EXPECT_TRUE (pixelIs (disabled, 20, 0, WidgetLook::track)); // no inset while disabled

    // Icon at 40 % over the dark background: 0.4 * 242 + 0.6 * 43.
    const int expectedGrey = (int) std::lround (0.4 * 242.0 + 0.6 * 43.0);
    // Worked: 0.4 * 242 + 0.6 * 43 = 96.8 + 25.8 = 122.6, which rounds to 123, within 2.
    const auto icon = disabled.getPixelAt (24, 24);
    EXPECT_NEAR ((int) icon.getRed(), expectedGrey, 2);
    EXPECT_EQ (icon.getAlpha(), 255);
}

TEST (IconButtonPaint, noImageMeansNoIcon)
{
    struct Case
    {
        const char* name;
        const void* data;
        int size;
    };
    // Null data, a zero size and a negative size must each leave the icon area showing only the
    // track colour.
    const Case cases[] { { "null data", nullptr, 1234 },
                         { "zero size", TimbrixImages::stop_png, 0 },
                         { "negative size", TimbrixImages::stop_png, -5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IconButton button;
        button.setBounds (0, 0, 48, 48);
        button.setImage (c.data, c.size);

        const auto image = render (button);
        EXPECT_TRUE (pixelIs (image, 24, 24, WidgetLook::track));
    }
}

TEST (IconButtonPaint, textEndsAtTheIconSquare)
{
    // The editor's export button: 109 x 48, text right-aligned in the 61 pixels left of the icon.
    struct Case
    {
        const char* name;
        bool enabled;
        juce::uint32 colour;
    };
    const Case cases[] { { "enabled", true, WidgetLook::primaryText }, { "disabled", false, WidgetLook::disabledText } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IconButton button;
        Holder parent (button);
        button.setBounds (0, 0, 109, 48);
        button.setText ("Export");
        button.setCornerSize (19.0f);
        parent.setEnabled (c.enabled);

        const auto image = render (button);
        const auto text = boundsOfColour (image, c.colour, image.getBounds(), 40);

        ASSERT_FALSE (text.isEmpty());
        // The text's right edge must lie between 57 and 61, ending at most 4 pixels before the
        // icon square. Its vertical centre must be within 2 of 24, half the 48-pixel height.
        EXPECT_LE (text.getRight(), 61);
        EXPECT_GE (text.getRight(), 57);
        EXPECT_NEAR ((float) text.getCentreY(), 24.0f, 2.0f);
        // The brightest pixel left of x = 61 must be the text colour, so nothing brighter than the
        // text is drawn there.
        EXPECT_TRUE (colourNear (brightestIn (image, { 0, 0, 61, 48 }), c.colour));
    }
}

} // namespace timbrix
