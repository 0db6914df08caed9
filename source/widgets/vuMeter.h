#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace timbrix
{
// A vertical level meter: a pill-shaped bar on a dark track, its height following the level over a
// 60 dB range, green up to -12 dB, blending through dark olive to red at -3 dB and above.
class vuMeter : public juce::Component
{
public:
    vuMeter() = default;

    // A linear amplitude, stored unclamped: levels over 1 overshoot the top edge.
    void setLevel (float newLevel);
    float getLevel() const noexcept { return level; }

    // The bar colour for a level in decibels.
    static juce::Colour barColourForDecibels (float decibels) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (vuMeter)
};

} // namespace timbrix
