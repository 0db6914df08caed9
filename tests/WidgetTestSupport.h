#pragma once

// Headless rendering and synthesised mouse input for the widget tests.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace timbrix
{
namespace widgettest
{
// Paints the component and its children into a transparent image of its own size, the way the
// window would (children after their parent's paint, which lays them out).
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// The same, painted twice: widgets whose layout depends on a child's previous paint settle.
inline juce::Image renderSettled (juce::Component& c)
{
    render (c);
    return render (c);
}

inline juce::MouseEvent mouseAt (juce::Component& target, float x, float y, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position { x, y };
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, dragged);
}

// Press and release at one point of the target.
template <typename Target>
void click (Target& target, float x, float y)
{
    target.mouseDown (mouseAt (target, x, y));
    target.mouseUp (mouseAt (target, x, y));
}

inline juce::String hex (juce::Colour c)
{
    return "0x" + c.toDisplayString (true).toLowerCase();
}

// Exact for opaque pixels; translucent ones go through premultiplication and may be off by a step.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::uint32 expectedArgb, int tolerance = 0)
{
    const juce::Colour expected (expectedArgb);
    const auto off = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };

    if (off (actual.getAlpha(), expected.getAlpha()) <= tolerance && off (actual.getRed(), expected.getRed()) <= tolerance
        && off (actual.getGreen(), expected.getGreen()) <= tolerance && off (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << hex (actual) << ", expected " << hex (expected) << " (tolerance "
                                         << tolerance << ")";
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::uint32 expectedArgb, int tolerance = 0)
{
    return colourNear (image.getPixelAt (x, y), expectedArgb, tolerance) << " at (" << x << ", " << y << ")";
}

// The brightest pixel of an area: the solid colour of any text drawn there.
inline juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best (0x00000000);
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (c.getAlpha() == 255 && c.getBrightness() > best.getBrightness())
                best = c;
        }

    return best;
}

// Pixels of an area that carry any paint.
inline int paintedPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return count;
}

// Summed coverage of one column between two rows: the painted height there, anti-aliasing included.
inline float columnCoverage (const juce::Image& image, int x, int fromY = 0, int toY = -1)
{
    if (toY < 0)
        toY = image.getHeight();

    float sum = 0.0f;

    for (int y = fromY; y < toY; ++y)
        sum += image.getPixelAt (x, y).getFloatAlpha();

    return sum;
}

// Bounding box of the pixels that are (nearly) exactly one opaque colour.
inline juce::Rectangle<int> boundsOfColour (const juce::Image& image, juce::uint32 argb, juce::Rectangle<int> area,
                                            int tolerance = 0)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourNear (image.getPixelAt (x, y), argb, tolerance))
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x + 1);
                bottom = juce::jmax (bottom, y + 1);
            }

    if (left == INT_MAX)
        return {};

    return { left, top, right - left, bottom - top };
}

// A parent that can be disabled around a widget.
struct Holder : juce::Component
{
    explicit Holder (juce::Component& child)
    {
        addAndMakeVisible (child);
        setSize (1000, 1000);
    }
};
} // namespace widgettest

} // namespace timbrix
