#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace timbrix
{
// Colours, font and small numeric helpers shared by the drawn widgets. The widgets lay themselves out
// in paint with fixed pixel sizes (docs/images shows the results): the bare numbers there are
// positions and sizes in pixels and font heights in points.
namespace WidgetLook
{
// Greys are white with its lightness set; the accents are the only saturated colours.
constexpr juce::uint32 panel = 0xff141414;
constexpr juce::uint32 track = 0xff2b2b2b;
constexpr juce::uint32 separator = 0xff333333;
constexpr juce::uint32 disabledText = 0xff666666;
constexpr juce::uint32 secondaryText = 0xff808080;
constexpr juce::uint32 primaryText = 0xffcccccc;
constexpr juce::uint32 orange = 0xffffa500;
constexpr juce::uint32 red = 0xffff0000;
constexpr juce::uint32 green = 0xff008000;

// A disabled widget draws its pictures at this opacity.
constexpr float disabledOpacity = 0.4f;

// The level meters span the top 60 dB below full scale.
constexpr float meterRangeDb = 60.0f;

// Bold "Arial" at the given height. Where the system has no Arial (Linux), the framework would
// fall back to whatever sans-serif it finds first and measure the text with an empty typeface;
// asking for the metric-compatible Liberation Sans instead keeps layout and rendering identical
// on every machine that has it.
juce::Font font (float height);

// The family font() resolved to: "Arial", "Liberation Sans" or, failing both, "Arial" left to
// the framework's fallback.
const juce::String& fontFamily();

// Limits to 0..1; NaN becomes 0 so a stored fraction is always drawable.
float clampUnit (float x) noexcept;

// Float to whole pixels by truncation, saturated so that absurd inputs cannot overflow an int.
int truncateToPixel (float x) noexcept;

// A duration as the widgets show it, "m:ss" ("0:09", "12:34"), in whole seconds rounded down, so
// that "0:10" means at least ten. A millisecond short of a second counts as the second: lengths
// arrive as fractions of the track. Negative or NaN shows as "0:00".
juce::String minutesSeconds (double seconds);
} // namespace WidgetLook

} // namespace timbrix
