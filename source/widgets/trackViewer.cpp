/*
 * Implements the busy bar and the track strip. The strip lays out its children and records the
 * timeline width inside paint, and the mouse handlers read that width back, so a press before the
 * first paint uses the initial 48. Each child's callback is relayed to the matching owner
 * callback, only if that is set. Selection dragging runs as mouseDown choosing a handle, mouseDrag
 * moving, clamping and reporting it, and mouseUp releasing it.
 */
#include "widgets/trackViewer.h"

#include "widgets/EmbeddedImages.h"
#include "widgets/WidgetLook.h"

#include <cmath>

namespace timbrix
{
LinearProgressIndicator::LinearProgressIndicator()
{
    // 20 ms ticks advancing 0.02 each give about one sweep per second.
    startTimer (20);
}

LinearProgressIndicator::~LinearProgressIndicator()
{
    stopTimer();
}

void LinearProgressIndicator::timerCallback()
{
    sweepPosition += 0.02f;

    // Past 1 the sweep restarts at 0; the overshoot is not carried over.
    if (sweepPosition > 1.0f)
        sweepPosition = 0.0f;

    // Held at the left edge while hidden, so every showing starts a fresh sweep.
    if (! isVisible())
        sweepPosition = 0.0f;

    repaint();
}

void LinearProgressIndicator::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int segment = juce::jmin (w / 2, 96);
    const int x = (int) ((float) w * sweepPosition);

    // The segment shrinks as it leaves on the right; nothing wraps round to the left.
    const int width = x + segment <= w ? segment : w - x;

    g.setColour (juce::Colour (WidgetLook::orange));
    // A radius of half the height rounds both ends.
    g.fillRoundedRectangle ((float) x, 0.0f, (float) juce::jmax (0, width), (float) h, (float) (h / 2));
}

//==============================================================================
trackViewer::trackViewer()
{
    addAndMakeVisible (positionSlider);

    positionSlider.onChange = [this]
    {
        if (onPositionChange)
            onPositionChange();
    };

    rewindButton.setImage (TimbrixImages::reset_png, TimbrixImages::reset_pngSize);
    rewindButton.onClick = [this]
    {
        if (onRewind)
            onRewind();
    };
    addAndMakeVisible (rewindButton);

    playStopButton.onClick = [this]
    {
        if (onPlayStop)
            onPlayStop();
    };
    addAndMakeVisible (playStopButton);

    loopButton.setImage (TimbrixImages::loop_png, TimbrixImages::loop_pngSize);
    loopButton.onClick = [this]
    {
        if (onLoopToggle)
            onLoopToggle();
    };
    addAndMakeVisible (loopButton);

    volumeWidget.onChange = [this]
    {
        if (onVolumeChange)
            onVolumeChange();
    };
    addAndMakeVisible (volumeWidget);
    addAndMakeVisible (busyBar);

    // The note picture is decoded once here, while the speaker in VolumeWidget is decoded at each
    // paint.
    noteIcon = juce::ImageFileFormat::loadFrom (TimbrixImages::track_png, (size_t) TimbrixImages::track_pngSize);
}

void trackViewer::setPlayPosition (float fraction)
{
    // CustomSlider::setValue clamps and repaints the bar alone.
    positionSlider.setValue (fraction);
}

void trackViewer::setBusy (bool isBusy)
{
    busy = isBusy;
    repaint();
}

juce::String trackViewer::getTimesText() const
{
    // The negated test also rejects a NaN length.
    if (! isTrackShown() || ! (trackSeconds > 0.0))
        return {};
    // The absolute difference keeps the length positive when the start lies right of the end.
    // Example: 185 s with selection 0.2 to 0.33 gives 24.05 s, "0:24 of 3:05".
    const double selected = trackSeconds * std::abs ((double) selectionEnd - (double) selectionStart);
    return WidgetLook::minutesSeconds (selected) + " of " + WidgetLook::minutesSeconds (trackSeconds);
}

void trackViewer::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int volumeWidth = (int) volumeWidget.getNaturalWidth();
    // The right part runs from W + 8 (rewind) to the volume widget ending at W + 145 +
    // volumeWidth, leaving a 4-pixel margin; on a narrow strip W goes negative.
    const int W = w - volumeWidth - 149;
    const bool shown = isTrackShown();

    timelineWidth = (float) W;

    g.setOpacity (1.0f);
    g.drawImage (noteIcon, { 0.0f, 4.0f, 8.0f, 16.0f }, juce::RectanglePlacement::stretchToFit);

    // The selected part's length and the track's at the right end of the title row.
    const juce::String times = getTimesText();
    const juce::Font timesFont = WidgetLook::font (14.0f);
    const int timesWidth =
        times.isEmpty() ? 0 : juce::jmin (W / 2, juce::GlyphArrangement::getStringWidthInt (timesFont, times) + 8);
    if (timesWidth > 0)
    {
        g.setColour (juce::Colour (WidgetLook::secondaryText));
        g.setFont (timesFont);
        g.drawFittedText (times, { W - timesWidth, 4, timesWidth, 16 }, juce::Justification::bottomRight, 1);
    }

    g.setColour (juce::Colour (shown ? WidgetLook::secondaryText : WidgetLook::disabledText));
    g.setFont (WidgetLook::font (16.0f));
    g.drawFittedText (shown ? trackTitle : juce::String ("--"), { 13, 4, W - 13 - timesWidth, 16 },
                      juce::Justification::bottomLeft, 1);

    busyBar.setBounds (13, 22, W - 13, 2);
    // setBusy only stores the flag and repaints; the bar's visibility catches up here.
    busyBar.setVisible (busy);

    positionSlider.setBounds (0, h - 11, W, 5);
    positionSlider.setEnabled (shown);

    g.setColour (juce::Colour (WidgetLook::track));
    g.fillRect (0, h - 19, juce::jmax (0, W), 1);

    float a = juce::jmin (selectionStart, selectionEnd);
    float b = juce::jmax (selectionStart, selectionEnd);

    // With no track shown, the whole timeline is drawn in the disabled grey.
    if (! shown)
    {
        a = 0.0f;
        b = 1.0f;
    }

    const auto fw = (float) W;
    // The stored fractions are unclamped, so the marks can land outside the timeline;
    // truncateToPixel keeps large or NaN products inside an int.
    const int xs = WidgetLook::truncateToPixel (fw * a);
    const int xe = WidgetLook::truncateToPixel (fw * b);
    const juce::Colour accent (shown ? WidgetLook::orange : WidgetLook::disabledText);

    g.setColour (accent);
    g.fillRect (xs, h - 19, juce::jmax (0, xe - xs), 1);

    g.setColour (juce::Colour (0x662b2b2b)); // the track grey at opacity 0.4
    // The shading uses the unrounded float positions, so it can start up to a pixel off the
    // truncated baseline marks.
    g.fillRect (juce::Rectangle<float> (fw * a, (float) (h - 18), juce::jmax (0.0f, fw * (b - a)), 18.0f));

    // Right-angled handles hanging below the baseline, pointing inward.
    const auto baseline = (float) (h - 19);
    juce::Path handles;
    // Each triangle's right angle sits on its handle's x: the start's points right, the end's
    // left.
    handles.addTriangle ((float) xs, baseline, (float) xs, baseline + 6.0f, (float) xs + 6.0f, baseline);
    handles.addTriangle ((float) xe, baseline, (float) xe, baseline + 6.0f, (float) xe - 6.0f, baseline);
    g.setColour (accent);
    g.fillPath (handles);

    rewindButton.setBounds (W + 8, (h - 32) / 2, 32, 32);
    playStopButton.setBounds (W + 48, (h - 40) / 2, 40, 40);
    loopButton.setBounds (W + 96, (h - 32) / 2, 32, 32);

    // The stop picture appears only while enabled and playing, otherwise play.
    if (isEnabled() && playing)
        playStopButton.setImage (TimbrixImages::stop_png, TimbrixImages::stop_pngSize);
    else
        playStopButton.setImage (TimbrixImages::play_png, TimbrixImages::play_pngSize);

    loopButton.setBackgroundColour (juce::Colour (looping ? 0x54ffa500 : WidgetLook::track)); // orange at alpha 0.33

    // The controls' enabled state follows whether a track is shown, reset at each paint.
    rewindButton.setEnabled (shown);
    playStopButton.setEnabled (shown);
    loopButton.setEnabled (shown);
    volumeWidget.setEnabled (shown);

    g.setColour (juce::Colour (WidgetLook::separator));
    g.fillRect (W + 136, 0, 1, h);

    volumeWidget.setBounds (W + 145, 0, volumeWidth, h);
}

void trackViewer::mouseDown (const juce::MouseEvent& e)
{
    if (! isTrackShown())
        return;

    // Cleared first, so a press away from both handles leaves nothing to drag.
    draggingStart = false;
    draggingEnd = false;

    const float W = timelineWidth;
    const float x = e.getEventRelativeTo (this).position.x;

    if (W < 0.0f)
        return;

    // The stored fractions decide, not their ordered pair, so the start handle wins a tie.
    if (std::abs (x - W * selectionStart) < handleReach)
        draggingStart = true;
    else if (std::abs (x - W * selectionEnd) < handleReach)
        draggingEnd = true;
}

void trackViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (! isTrackShown())
        return;

    const float W = timelineWidth;

    // Also rejects a zero width, which would divide by zero, and NaN.
    if (! (W > 0.0f))
        return;

    const float x = e.getEventRelativeTo (this).position.x;

    // Nothing orders the handles: dragging the start past the end just swaps their roles on
    // screen.
    if (draggingStart)
        selectionStart = x / W;
    else if (draggingEnd)
        selectionEnd = x / W;

    // The clamp applies to both stored fractions, so a setter's out-of-range value is pulled into
    // 0..1 by any drag, with or without a grabbed handle.
    if (selectionStart > 1.0f)
        selectionStart = 1.0f;
    if (selectionEnd > 1.0f)
        selectionEnd = 1.0f;
    if (selectionStart < 0.0f)
        selectionStart = 0.0f;
    if (selectionEnd < 0.0f)
        selectionEnd = 0.0f;

    // Fired on every drag while a track is shown, whether or not a handle was grabbed.
    if (onSelectionChange)
        onSelectionChange();

    repaint();
}

void trackViewer::mouseUp (const juce::MouseEvent&)
{
    if (! isTrackShown())
        return;

    draggingStart = false;
    draggingEnd = false;
}

} // namespace timbrix
