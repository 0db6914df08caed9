/*
 * Draws the capture and training panel from values its owner pushes in. A 50 ms timer scrolls a
 * private history of sixteen heights in 0..1 but never repaints. The owner's setters trigger each
 * repaint, which draws the newest history. The level scales every bar height. The captured
 * fraction drives either the background fill or, while training, the progress line inside the
 * centred box.
 */
#include "widgets/ReraZizRecordUI.h"

#include "widgets/WidgetLook.h"

#include <cmath>

namespace timbrix
{
ReraZizRecordUI::ReraZizRecordUI()
{
    // Each tick moves the bars one step, so with no repaint the bars jump several steps at the
    // next setter call.
    startTimer (50);
}

ReraZizRecordUI::~ReraZizRecordUI()
{
    stopTimer();
}

void ReraZizRecordUI::setLevel (float newLevel)
{
    // Level and fraction are kept in the unit range by clampUnit; the recorded seconds are stored
    // as given.
    level = WidgetLook::clampUnit (newLevel);
    repaint();
}

void ReraZizRecordUI::setFraction (float newFraction)
{
    fraction = WidgetLook::clampUnit (newFraction);
    repaint();
}

void ReraZizRecordUI::setRecordedSeconds (double seconds)
{
    recordedSeconds = seconds;
    repaint();
}

void ReraZizRecordUI::timerCallback()
{
    // The history scrolls left one slot; slot numBars - 1 takes the new value, so the oldest is
    // dropped.
    for (int k = 0; k < numBars - 1; ++k)
        history[(size_t) k] = history[(size_t) k + 1];

    // Four unrelated rates so the motion never visibly repeats.
    const float a = phase * 6.28f;
    // Each sine is mapped from -1..1 to 0..1, so their mean also stays within 0..1.
    const float mean = ((std::sin (1.16f * a) + 1.0f) / 2.0f + (std::sin (0.78f * a) + 1.0f) / 2.0f
                        + (std::sin (1.832f * a) + 1.0f) / 2.0f + (std::sin (2.36f * a) + 1.0f) / 2.0f)
                       / 4.0f;
    history[numBars - 1] = mean;

    phase += 0.05f;
}

void ReraZizRecordUI::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // While training the fraction is drawn as the box's progress line, not as the background fill.
    const bool showTraining = training != 0;

    if (! showTraining)
    {
        g.setColour (juce::Colour (0x2bffa500)); // orange at alpha 0.167
        g.fillRoundedRectangle (0.0f, 0.0f, w * fraction, h, 9.0f);
    }

    // Levels at or below -60 dB (0.001) show the bars at their least height.
    const float d = level > 0.001f ? 20.0f * std::log10 (level) : -WidgetLook::meterRangeDb;
    // A level at or below 0.001 gives e = 0, so each bar is 10 * (1 - value) px tall, 10 px at
    // most.
    const float e = showTraining ? 1.0f : (d + WidgetLook::meterRangeDb) / WidgetLook::meterRangeDb;

    g.setColour (juce::Colour (WidgetLook::primaryText));
    const float barsWidth = w - (float) timeColumnWidth;
    // Sixteen 8 px bars take 128 px and the fifteen gaps share the rest. For w = 300, barsWidth is
    // 256 and pitch is about 16.53, so the last bar starts at 248 and ends at 256.
    const float pitch = (barsWidth - 128.0f) / 15.0f + 8.0f;
    float x = 0.0f;

    for (const auto value : history)
    {
        // A value of 0 gives 10 px and a value of 1 gives h * e; the bar is centred vertically.
        const float t = (h * e - 10.0f) * value + 10.0f;
        g.fillRoundedRectangle (x, (h - t) / 2.0f, 8.0f, t, 4.0f);
        x += pitch;
    }

    g.setFont (WidgetLook::font (16.0f));
    g.drawFittedText (WidgetLook::minutesSeconds (recordedSeconds),
                      { WidgetLook::truncateToPixel (barsWidth), 0, timeColumnWidth, WidgetLook::truncateToPixel (h) },
                      juce::Justification::centredRight, 1);

    if (! showTraining)
        return;

    // The box is 120 x 26, centred in the panel, and drawn over the bars.
    const float x0 = (w - 120.0f) / 2.0f;
    const float y0 = (h - 26.0f) / 2.0f;

    g.setColour (juce::Colour (WidgetLook::primaryText));
    // A primaryText rectangle 2 px larger on each side shows as a border around the panel-coloured
    // box.
    g.fillRoundedRectangle (x0 - 2.0f, y0 - 2.0f, 124.0f, 30.0f, 5.0f);

    g.setColour (juce::Colour (WidgetLook::panel));
    g.fillRoundedRectangle (x0, y0, 120.0f, 26.0f, 3.0f);

    g.setColour (juce::Colour (WidgetLook::secondaryText));
    g.setFont (WidgetLook::font (16.0f));
    g.drawFittedText ("Training Model..", { WidgetLook::truncateToPixel (x0), WidgetLook::truncateToPixel (y0 + 1.0f), 120, 26 },
                      juce::Justification::centredTop, 1);

    g.setColour (juce::Colour (WidgetLook::disabledText));
    g.fillRoundedRectangle (x0 + 4.0f, y0 + 20.0f, 112.0f, 2.0f, 1.0f);

    g.setColour (juce::Colour (WidgetLook::orange));
    g.fillRoundedRectangle (x0 + 4.0f, y0 + 20.0f, 112.0f * fraction, 2.0f, 1.0f);
}

} // namespace timbrix
