#include "widgets/IconButton.h"

#include "widgets/WidgetLook.h"

namespace timbrix
{
void IconButton::setImage (const void* data, int sizeInBytes)
{
    imageData = data;
    imageSize = sizeInBytes;
}

void IconButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool enabled = isEnabled();

    // Hover and press are shown only while the button can be used.
    const float inset = ! enabled ? 0.0f : pressed ? 1.0f : hovered ? 0.5f : 0.0f;

    g.setColour (enabled ? backgroundColour : juce::Colour (WidgetLook::track));
    g.fillRoundedRectangle (inset, inset, w - 2.0f * inset, h - 2.0f * inset, cornerSize);

    g.setOpacity (enabled ? 1.0f : WidgetLook::disabledOpacity);

    if (imageData != nullptr && imageSize > 0)
    {
        const auto image = juce::ImageCache::getFromMemory (imageData, imageSize);
        g.drawImage (image, { w - h, 0.0f, h, h }, juce::RectanglePlacement::stretchToFit);
    }

    g.setColour (juce::Colour (enabled ? WidgetLook::primaryText : WidgetLook::disabledText));
    g.setFont (WidgetLook::font (18.0f));
    g.drawFittedText (text, { 0, 0, getWidth() - getHeight(), getHeight() }, juce::Justification::centredRight, 1);
}

void IconButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void IconButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void IconButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();

    // Releasing away from the button cancels the click. The event's own position decides, so
    // children (there are none) never count as "over".
    const bool releasedOver = getLocalBounds().toFloat().contains (e.position);

    if (onClick && releasedOver && isEnabled())
        onClick();
}

} // namespace timbrix
