#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace timbrix
{
// The panel shown while the playing is captured (sixteen animated level bars over a fill that grows
// with the captured fraction) and while the model is trained (full-scale bars, a "Training Model.."
// box with a progress bar). The right end holds the length of the playing recorded, "0:12". It takes
// no input; the owner feeds every value.
class ReraZizRecordUI : public juce::Component, private juce::Timer
{
public:
    static constexpr int numBars = 16;
    // The right-hand column that holds the recorded length; the bars share the rest.
    static constexpr int timeColumnWidth = 44;

    ReraZizRecordUI();
    ~ReraZizRecordUI() override;

    void setLevel (float newLevel);
    void setFraction (float newFraction);
    void setTraining (bool shouldShowTraining) { training = shouldShowTraining ? 1 : 0; }
    void setRecordedSeconds (double seconds);

    float getLevel() const noexcept { return level; }
    float getFraction() const noexcept { return fraction; }
    bool isTraining() const noexcept { return training != 0; }
    double getRecordedSeconds() const noexcept { return recordedSeconds; }
    const std::array<float, numBars>& getHistory() const noexcept { return history; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    // One animation step; the timer calls it every 50 ms. It does not repaint: the owner's setters do.
    void timerCallback() override;

private:
    float level = 0.0f;
    float fraction = 0.0f;
    std::array<float, numBars> history {};
    float phase = 0.0f;
    int training = 0;
    double recordedSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReraZizRecordUI)
};

} // namespace timbrix
