#pragma once

#include "widgets/IconButton.h"
#include "widgets/Sliders.h"

#include <functional>

namespace timbrix
{
// A volume control: the speaker icon, a plus and a minus button stacked beside it and a thin bar
// under them. The buttons, the bar and setValue all act on the bar's value.
class VolumeWidget : public juce::Component
{
public:
    VolumeWidget();

    // Fired by the buttons and the bar, never by setValue.
    std::function<void()> onChange;

    void setValue (float newValue);
    float getValue() const noexcept { return volumeSlider.getValue(); }

    // The width the widget needs at its current height, as computed by its last paint.
    float getNaturalWidth() const noexcept { return naturalWidth; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    static constexpr float step = 0.025f;

private:
    void stepBy (float delta);

    IconButton plusButton;
    IconButton minusButton;
    CustomSlider volumeSlider;
    float naturalWidth = 48.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeWidget)
};

} // namespace timbrix
