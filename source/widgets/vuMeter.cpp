#include "widgets/vuMeter.h"

#include "widgets/WidgetLook.h"

#include <cmath>

namespace timbrix
{
void vuMeter::setLevel (float newLevel)
{
    level = newLevel;
    repaint();
}

juce::Colour vuMeter::barColourForDecibels (float d) noexcept
{
    if (d > -3.0f)
        return juce::Colour (WidgetLook::red);

    if (d <= -12.0f)
        return juce::Colour (WidgetLook::green);

    const float t = (d + 12.0f) / 9.0f;
    const float a = 1.0f - t * t;
    const auto red = (juce::uint8) (int) (255.0f * (1.0f - a));
    const auto green = (juce::uint8) (int) (128.0f * a);
    return juce::Colour (red, green, (juce::uint8) 0);
}

void vuMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const float d = level > 0.0f ? 20.0f * std::log10 (level) : -WidgetLook::meterRangeDb;

    // Past twice the height the visible part no longer changes (the bar's rounded top is already
    // above the meter), so the cap only keeps infinite levels drawable.
    const float n = juce::jmin (juce::jmax ((d + WidgetLook::meterRangeDb) / WidgetLook::meterRangeDb, 0.0f), 2.0f);
    const float radius = juce::jmin (w, h) / 2.0f;

    g.setColour (juce::Colour (WidgetLook::panel));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, radius);

    g.setColour (barColourForDecibels (d));
    const auto y = (float) WidgetLook::truncateToPixel ((1.0f - n) * h);
    g.fillRoundedRectangle (0.0f, y, w, h * n, radius);
}

} // namespace timbrix
