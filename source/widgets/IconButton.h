#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace timbrix
{
// A rounded button with an embedded PNG icon in a square at its right end and an optional text to
// the left of it. Hover and press shrink the background slightly; the click fires on release.
class IconButton : public juce::Component
{
public:
    IconButton() = default;

    // Called on release when the pointer is still over the button and the button (with all its
    // parents) is enabled.
    std::function<void()> onClick;

    // The setters only store: the owner repaints (it sets them from its own paint).
    void setBackgroundColour (juce::Colour colour) { backgroundColour = colour; }
    void setCornerSize (float newCornerSize) { cornerSize = newCornerSize; }
    void setText (const juce::String& newText) { text = newText; }
    void setImage (const void* data, int sizeInBytes);

    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    float getCornerSize() const noexcept { return cornerSize; }
    const juce::String& getText() const noexcept { return text; }
    const void* getImageData() const noexcept { return imageData; }
    int getImageSize() const noexcept { return imageSize; }
    bool isHovered() const noexcept { return hovered; }
    bool isPressed() const noexcept { return pressed; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::Colour backgroundColour { 0xff2b2b2b };
    bool hovered = false;
    bool pressed = false;
    float cornerSize = 9.0f;
    juce::String text;
    const void* imageData = nullptr;
    int imageSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace timbrix
