#pragma once

#include "widgets/IconButton.h"
#include "widgets/Sliders.h"
#include "widgets/VolumeWidget.h"

#include <functional>

namespace timbrix
{
// The busy bar: an orange segment sweeping left to right once a second. Its timer runs for the
// bar's whole life; while hidden the sweep is held at the left edge.
class LinearProgressIndicator : public juce::Component, private juce::Timer
{
public:
    LinearProgressIndicator();
    ~LinearProgressIndicator() override;

    float getSweepPosition() const noexcept { return sweepPosition; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    // One 20 ms step of the sweep.
    void timerCallback() override;

private:
    float sweepPosition = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinearProgressIndicator)
};

// The strip that stands for the loaded track: title, busy bar, timeline with the selected region
// and its two handles, play-position bar, transport buttons and the track's volume. It holds no
// audio: the owner writes the state in before each repaint and acts on the callbacks. Positions are
// fractions of the track's length. With an empty title no track is shown: everything is greyed
// out and the mouse does nothing.
class trackViewer : public juce::Component
{
public:
    trackViewer();

    // Each is called only when set, without arguments; read the new state back through the getters.
    std::function<void()> onPlayStop;
    std::function<void()> onLoopToggle;
    std::function<void()> onRewind;
    std::function<void()> onSelectionChange;
    std::function<void()> onPositionChange;
    std::function<void()> onVolumeChange;

    void setTrackTitle (const juce::String& title) { trackTitle = title; }
    const juce::String& getTrackTitle() const noexcept { return trackTitle; }

    // The track's length; the title row shows it with the selected part's, "0:24 of 3:05".
    void setTrackSeconds (double seconds) { trackSeconds = seconds; }
    double getTrackSeconds() const noexcept { return trackSeconds; }
    // What the title row shows at its right end; empty while no track (or no length) is shown.
    juce::String getTimesText() const;

    // Stored as given, unclamped and unordered: the start may lie right of the end.
    void setSelectionStart (float fraction) { selectionStart = fraction; }
    void setSelectionEnd (float fraction) { selectionEnd = fraction; }
    float getSelectionStart() const noexcept { return selectionStart; }
    float getSelectionEnd() const noexcept { return selectionEnd; }

    void setPlayPosition (float fraction);
    float getPlayPosition() const noexcept { return positionSlider.getValue(); }

    void setVolume (float value) { volumeWidget.setValue (value); }
    float getVolume() const noexcept { return volumeWidget.getValue(); }

    void setLooping (bool shouldLoop) { looping = shouldLoop; }
    void setPlaying (bool isPlaying) { playing = isPlaying; }
    bool isLooping() const noexcept { return looping; }
    bool isPlaying() const noexcept { return playing; }

    void setBusy (bool isBusy);
    bool isBusy() const noexcept { return busy; }

    // The timeline's width in whole pixels, as laid out by the last paint.
    float getTimelineWidth() const noexcept { return timelineWidth; }

    bool isDraggingStart() const noexcept { return draggingStart; }
    bool isDraggingEnd() const noexcept { return draggingEnd; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // How close, in pixels, a press must be to a handle to grab it.
    static constexpr float handleReach = 6.0f;

private:
    bool isTrackShown() const noexcept { return trackTitle.isNotEmpty(); }

    CustomSlider positionSlider;
    IconButton rewindButton, playStopButton, loopButton;
    VolumeWidget volumeWidget;
    LinearProgressIndicator busyBar;

    float selectionStart = 0.0f;
    float selectionEnd = 1.0f;
    bool draggingStart = false, draggingEnd = false, looping = false, playing = false;
    float timelineWidth = 48.0f;
    double trackSeconds = 0.0;
    bool busy = false;
    juce::String trackTitle;

    // The note beside the title, decoded once rather than at every paint.
    juce::Image noteIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (trackViewer)
};

} // namespace timbrix
