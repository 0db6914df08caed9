/*
 * Builds the volume control from two icon buttons and a CustomSlider, all of which read and write
 * the slider's one value, and lays the children out inside paint from the component's height.
 * Button clicks go through stepBy and bar drags through the slider's onChange; both forward to
 * onChange and repaint, while setValue only passes the value on. paint also stores naturalWidth,
 * which the owner reads back to size the widget, so that width is only current after a paint.
 */
#include "widgets/VolumeWidget.h"

#include "widgets/EmbeddedImages.h"
#include "widgets/WidgetLook.h"

namespace timbrix
{
VolumeWidget::VolumeWidget()
{
    plusButton.setImage (TimbrixImages::plus_png, TimbrixImages::plus_pngSize);
    plusButton.setCornerSize (3.0f);
    // With step at 0.025, about forty clicks cross the whole 0..1 range.
    plusButton.onClick = [this] { stepBy (step); };

    minusButton.setImage (TimbrixImages::minus_png, TimbrixImages::minus_pngSize);
    minusButton.setCornerSize (3.0f);
    minusButton.onClick = [this] { stepBy (-step); };

    volumeSlider.setValue (0.5f);
    // The bar reports user drags only, so this is the path by which a drag reaches the owner; the
    // whole widget is repainted, not just the bar.
    volumeSlider.onChange = [this]
    {
        if (onChange)
            onChange();

        repaint();
    };

    addAndMakeVisible (plusButton);
    addAndMakeVisible (minusButton);
    addAndMakeVisible (volumeSlider);
}

void VolumeWidget::setValue (float newValue)
{
    volumeSlider.setValue (newValue);
}

void VolumeWidget::stepBy (float delta)
{
    // At either end a click still reports a change, so the owner re-applies the same value.
    volumeSlider.setValue (juce::jlimit (0.0f, 1.0f, volumeSlider.getValue() + delta));

    if (onChange)
        onChange();

    repaint();
}

void VolumeWidget::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    // c is the speaker's height, leaving 6 pixels at the bottom for the bar. Example at height 48:
    // c 42, speaker 28 wide, d 31, s 16.5, so the buttons are 16 pixels square, at y 3 and y 22.
    const float c = (float) (getHeight() - 6);

    g.setOpacity (enabled ? 1.0f : WidgetLook::disabledOpacity);

    // Decoded at every paint: the picture is tiny and this keeps the widget free of cached state.
    const auto speaker = juce::ImageFileFormat::loadFrom (TimbrixImages::speaker_png, (size_t) TimbrixImages::speaker_pngSize);
    g.drawImage (speaker, { 0.0f, 0.0f, 2.0f * c / 3.0f, c }, juce::RectanglePlacement::stretchToFit);

    const float d = 2.0f * c / 3.0f + 3.0f;
    const float s = (c - 9.0f) / 2.0f;
    const int side = (int) s;

    plusButton.setBounds ((int) d, 3, side, side);
    minusButton.setBounds ((int) d, (int) (s + 6.0f), side, side);
    plusButton.setEnabled (enabled);
    minusButton.setEnabled (enabled);

    // The fractional sum (47.5 in that example), while the bar below gets it truncated to 47.
    naturalWidth = s + d;

    volumeSlider.setBounds (0, (int) c, (int) (s + d), 6);
    volumeSlider.setEnabled (enabled);
}

} // namespace timbrix
