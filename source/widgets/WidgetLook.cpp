/*
 * Implements the shared font and numeric helpers. The typeface scan in fontFamily runs once, on
 * the first call, inside a function-local static; every later font() call reuses the chosen name.
 */
#include "widgets/WidgetLook.h"

#include <cmath>

namespace timbrix
{
namespace WidgetLook
{
const juce::String& fontFamily()
{
    static const juce::String family = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();

        for (const char* candidate : { "Arial", "Liberation Sans" })
            if (installed.contains (candidate))
                return juce::String (candidate);

        return juce::String ("Arial");
    }();

    return family;
}

juce::Font font (float height)
{
    return juce::Font (juce::FontOptions (fontFamily(), height, juce::Font::bold));
}

float clampUnit (float x) noexcept
{
    // The negated test also catches NaN, since every comparison with NaN is false.
    if (! (x >= 0.0f))
        return 0.0f;

    return x > 1.0f ? 1.0f : x;
}

int truncateToPixel (float x) noexcept
{
    constexpr float limit = 1.0e6f;

    if (std::isnan (x))
        return 0;

    // NaN has already returned 0; infinities clamp to plus or minus a million before the cast.
    return (int) juce::jlimit (-limit, limit, x);
}

juce::String minutesSeconds (double seconds)
{
    constexpr double longest = 1.0e7; // keeps absurd inputs inside an int
    // Example: 9.9995 s floors from 10.0005 to 10, giving "0:10"; 754.2 gives 754, "12:34". NaN
    // fails the >= test and becomes 0.
    const int whole = seconds >= 0.0 ? (int) std::floor (juce::jmin (seconds, longest) + 0.001) : 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace WidgetLook

} // namespace timbrix
