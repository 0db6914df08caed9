#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace timbrix
{
// A bare horizontal bar holding a fraction 0..1: dark rounded track, orange fill up to the value.
// Pressing, dragging and releasing all set the value to the pointer's position.
class CustomSlider : public juce::Component
{
public:
    CustomSlider() = default;

    // Fired by user input only, never by setValue.
    std::function<void()> onChange;

    void setValue (float newValue);
    float getValue() const noexcept { return value; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void takeValueFromPointer (const juce::MouseEvent& e);

    float value = 0.33f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSlider)
};

// The captioned model control: "Caption: 33%" centred above the bar, a label at each end.
class LumenSlider : public juce::Component
{
public:
    LumenSlider();

    // Called whenever the user moves the bar. The percentage text is not repainted here; it catches
    // up at the owner's next repaint.
    std::function<void()> onChange;

    void setValue (float newValue);
    float getValue() const noexcept { return valueBar.getValue(); }

    void setCaption (const juce::String& text) { caption = text; }
    void setLeftLabel (const juce::String& text) { leftLabel = text; }
    void setRightLabel (const juce::String& text) { rightLabel = text; }

    // The caption line as drawn: "Caption: 34%", or "Caption: --" while disabled.
    juce::String getCaptionText() const;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    CustomSlider valueBar;
    juce::String leftLabel, rightLabel, caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumenSlider)
};

} // namespace timbrix
