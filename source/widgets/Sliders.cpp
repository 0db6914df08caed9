/*
 * Draws the value bars and their captioned wrapper. CustomSlider stores a value in 0..1 taken from
 * the pointer's x over its width on press, drag and release, then calls onChange. LumenSlider owns
 * one CustomSlider and forwards its onChange. It places the bar from its own paint and draws a
 * caption with the percentage and two end labels above the bar.
 */
#include "widgets/Sliders.h"

#include "widgets/WidgetLook.h"

#include <cmath>

namespace timbrix
{
void CustomSlider::setValue (float newValue)
{
    value = WidgetLook::clampUnit (newValue);
    repaint();
}

void CustomSlider::mouseDown (const juce::MouseEvent& e)
{
    takeValueFromPointer (e);
}
void CustomSlider::mouseDrag (const juce::MouseEvent& e)
{
    takeValueFromPointer (e);
}
void CustomSlider::mouseUp (const juce::MouseEvent& e)
{
    takeValueFromPointer (e);
}

void CustomSlider::takeValueFromPointer (const juce::MouseEvent& e)
{
    // A right-click belongs to the owner's menu, not to the value.
    if (e.mods.isPopupMenu())
        return;

    // isEnabled() also answers for every parent.
    if (! isEnabled())
        return;

    // A bar without width has no position to point at (and x / 0 would store NaN or infinity).
    if (getWidth() <= 0)
        return;

    // The value is the pointer's share of the width: x = 50 on a 200 px bar gives 0.25. Dragging
    // past either end is clamped.
    value = WidgetLook::clampUnit ((float) e.x / (float) getWidth());

    if (onChange)
        onChange();

    repaint();
}

void CustomSlider::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto radius = h / 2.0f;

    g.setColour (juce::Colour (WidgetLook::track));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, radius);

    // A disabled bar shows an empty track whatever its value.
    const auto fillWidth = isEnabled() ? w * value : 0.0f;
    g.setColour (juce::Colour (WidgetLook::orange));
    g.fillRoundedRectangle (0.0f, 0.0f, fillWidth, h, radius);
}

//==============================================================================
LumenSlider::LumenSlider()
{
    // The owner reads the new value from valueBar, which has already stored it before this is
    // called.
    valueBar.onChange = [this]
    {
        if (onChange)
            onChange();
    };

    addAndMakeVisible (valueBar);
}

void LumenSlider::setValue (float newValue)
{
    valueBar.setValue (newValue);
    repaint();
}

juce::String LumenSlider::getCaptionText() const
{
    // A disabled slider hides its value as "--".
    if (! isEnabled())
        return caption + ": --";

    // Halves round away from zero: 0.335 reads 34%.
    const auto percent = std::lround (valueBar.getValue() * 100.0f);
    return caption + ": " + juce::String (percent) + "%";
}

void LumenSlider::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto enabled = isEnabled();

    // The bar gets its bounds only when paint runs, so it has zero width before the first paint;
    // the zero-width guard covers that case.
    valueBar.setBounds (5, h - 17, w - 10, 12);

    g.setColour (juce::Colour (enabled ? WidgetLook::primaryText : WidgetLook::disabledText));
    g.setFont (WidgetLook::font (20.0f));
    g.drawFittedText (getCaptionText(), { 5, h - 42, w - 10, 20 }, juce::Justification::centred, 1);

    g.setColour (juce::Colour (enabled ? WidgetLook::secondaryText : WidgetLook::disabledText));
    g.setFont (WidgetLook::font (14.0f));
    // The label strip ends where the caption ends, so both labels share the caption's bottom edge,
    // one at the left end and one at the right.
    const juce::Rectangle<int> labelArea { 5, h - 36, w - 10, 14 };
    g.drawFittedText (leftLabel, labelArea, juce::Justification::bottomLeft, 1);
    g.drawFittedText (rightLabel, labelArea, juce::Justification::bottomRight, 1);
}

} // namespace timbrix
