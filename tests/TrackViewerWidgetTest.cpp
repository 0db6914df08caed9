/*
 * Checks the track viewer strip by painting it into images and feeding it synthesised mouse events
 * through the widgettest helpers. The expected numbers fit timeline width W = viewer width − 149 −
 * volume width, so at 516 wide W is 319 until the volume widget has painted and 320 after; most
 * tests therefore use renderSettled. Selection, play position and volume are fractions of W, so
 * 0.25 lands at x = 80 and 0.75 at x = 240. Child lookups go by index, so they depend on the order
 * in which the viewer adds its children.
 */
#include "WidgetTestSupport.h"

#include "widgets/EmbeddedImages.h"
#include "widgets/WidgetLook.h"
#include "widgets/trackViewer.h"

namespace timbrix
{
using namespace widgettest;

namespace
{
// The viewer's children in the order it adds them.
enum Child
{
    // Each value is used directly as a child index: positionBar is 0 and busyBar is 5.
    positionBar,
    rewindKey,
    playStop,
    loop,
    volume,
    busyBar
};

// Dereferences the child at that index without a check, so the index must exist.
juce::Component& childOf (trackViewer& v, Child c)
{
    return *v.getChildComponent ((int) c);
}
// Only meant for the IconButton children (rewindKey, playStop, loop); the cast result is
// dereferenced unchecked.
IconButton& buttonOf (trackViewer& v, Child c)
{
    return *dynamic_cast<IconButton*> (v.getChildComponent ((int) c));
}

// A viewer at the editor's bounds (516 x 48), settled so that W = 320.
struct ViewerFixture : ::testing::Test
{
    trackViewer viewer;
    // Declared after viewer so the viewer already exists when the Holder adds it as a child;
    // disabling parent disables the viewer too.
    Holder parent { viewer };
    // Counts every onSelectionChange call; tests that count per case reset it themselves.
    int selectionEvents = 0;

    void SetUp() override
    {
        viewer.setBounds (0, 0, 516, 48);
        viewer.setTrackTitle ("Lead take 3");
        viewer.onSelectionChange = [this] { ++selectionEvents; };
        renderSettled (viewer);
        // ASSERT stops the test here, because every pixel coordinate in the fixture tests assumes
        // W = 320.
        ASSERT_FLOAT_EQ (viewer.getTimelineWidth(), 320.0f);
    }

    // y = 35 falls in the band rows 30..47 below the baseline on row 29, where the handles hang.
    void press (float x) { viewer.mouseDown (mouseAt (viewer, x, 35.0f)); }
    // Passes dragged = true so the event counts as a drag.
    void drag (float x) { viewer.mouseDrag (mouseAt (viewer, x, 35.0f, true)); }
    void release (float x) { viewer.mouseUp (mouseAt (viewer, x, 35.0f)); }
};
} // namespace

TEST (TrackViewerLayout, settlesAtTheEditorsWidthOnceTheVolumeHasPainted)
{
    trackViewer viewer;
    viewer.setBounds (0, 0, 516, 48);

    render (viewer);
    // 516 − 149 − 48 = 319.
    EXPECT_FLOAT_EQ (viewer.getTimelineWidth(), 319.0f); // the volume widget's width before its first paint is 48
    render (viewer);
    // 516 − 149 − 47 = 320 once the volume widget reports 47.5 and lays out 47 wide.
    EXPECT_FLOAT_EQ (viewer.getTimelineWidth(), 320.0f);

    // Offsets from W = 320: rewind at W + 8, play/stop at W + 48, loop at W + 96; the busy bar
    // runs from x = 13 to W.
    const struct
    {
        Child child;
        juce::Rectangle<int> bounds;
    } expected[] {
        { positionBar, { 0, 37, 320, 5 } }, { rewindKey, { 328, 8, 32, 32 } }, { playStop, { 368, 4, 40, 40 } },
        { loop, { 416, 8, 32, 32 } },       { volume, { 465, 0, 47, 48 } },    { busyBar, { 13, 22, 307, 2 } },
    };

    for (const auto& e : expected)
        EXPECT_EQ (childOf (viewer, e.child).getBounds(), e.bounds) << (int) e.child;
}

TEST_F (ViewerFixture, timelineBaselineBandAndHandles)
{
    viewer.setSelectionStart (0.75f); // unordered on purpose
    viewer.setSelectionEnd (0.25f);
    // Drawing orders the pair: 0.25 × 320 = 80 and 0.75 × 320 = 240, whichever field holds which.
    const auto image = render (viewer);

    // Baseline on row 29: orange from xs = 80 to xe = 240, the track grey elsewhere.
    EXPECT_TRUE (pixelIs (image, 40, 29, WidgetLook::track));
    EXPECT_TRUE (pixelIs (image, 160, 29, WidgetLook::orange));
    // Column 239 is the last orange one, so the span covers [80, 240).
    EXPECT_TRUE (pixelIs (image, 239, 29, WidgetLook::orange));
    EXPECT_TRUE (pixelIs (image, 300, 29, WidgetLook::track));

    // Band rows 30..47 between 80 and 240 at 0x662b2b2b; outside it nothing (above the position bar).
    EXPECT_TRUE (pixelIs (image, 160, 33, 0x662b2b2b, 2));
    EXPECT_EQ (image.getPixelAt (40, 33).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (300, 33).getAlpha(), 0);

    // Handles hang 6 pixels below the baseline and point inward.
    EXPECT_TRUE (pixelIs (image, 80, 31, WidgetLook::orange, 8));
    EXPECT_TRUE (pixelIs (image, 239, 31, WidgetLook::orange, 8));
    // Between the two handles row 31 shows only the band, so handles sit at the ends only.
    EXPECT_TRUE (pixelIs (image, 160, 31, 0x662b2b2b, 2));

    // Separator at W + 136.
    EXPECT_TRUE (pixelIs (image, 456, 10, WidgetLook::separator));
    // The separator runs from row 10 to the bottom row 47.
    EXPECT_TRUE (pixelIs (image, 456, 47, WidgetLook::separator));
}

TEST (TrackViewerLayout, noTrackGreysEverythingOut)
{
    // No title is set, which the viewer treats as no track.
    trackViewer viewer;
    Holder parent (viewer);
    viewer.setBounds (0, 0, 516, 48);
    viewer.setSelectionStart (0.3f);
    viewer.setSelectionEnd (0.6f);
    // Selection and playing are set so the test can show they are overridden while there is no
    // track.
    viewer.setPlaying (true);
    const auto image = renderSettled (viewer);

    // "--" in the disabled grey.
    EXPECT_TRUE (colourNear (brightestIn (image, { 13, 4, 100, 16 }), WidgetLook::disabledText));
    // Only the first 30 columns are checked, enough to hold the short placeholder.
    EXPECT_GT (paintedPixelsIn (image, { 13, 4, 30, 16 }), 5);

    // Whole baseline selected in grey with handles at both ends; the band covers the timeline.
    for (int x : { 0, 100, 319 })
        EXPECT_TRUE (pixelIs (image, x, 29, WidgetLook::disabledText)) << x;

    // With no track the handles sit at x = 1 and x = 318, at the two ends of the timeline.
    EXPECT_TRUE (pixelIs (image, 1, 31, WidgetLook::disabledText, 8));
    EXPECT_TRUE (pixelIs (image, 318, 31, WidgetLook::disabledText, 8));
    EXPECT_TRUE (pixelIs (image, 100, 33, 0x662b2b2b, 2));
    // Tolerance 30 over the whole image: no near-orange pixel anywhere.
    EXPECT_TRUE (boundsOfColour (image, WidgetLook::orange, image.getBounds(), 30).isEmpty());

    // busyBar is left out of this enablement check.
    for (auto c : { positionBar, rewindKey, playStop, loop, volume })
        EXPECT_FALSE (childOf (viewer, c).isEnabled()) << (int) c;

    // The image follows the viewer's own enablement, not the title: the (greyed) stop icon.
    EXPECT_EQ (buttonOf (viewer, playStop).getImageData(), (const void*) TimbrixImages::stop_png);
}

TEST (TrackViewerLayout, titleInTheSecondaryGrey)
{
    trackViewer viewer;
    viewer.setBounds (0, 0, 516, 48);
    viewer.setTrackTitle ("Crunch rhythm");
    const auto image = renderSettled (viewer);

    EXPECT_TRUE (colourNear (brightestIn (image, { 13, 4, 307, 16 }), WidgetLook::secondaryText));
    // Bottom-left: the text starts at x = 13 and sits on row 19 or just above it.
    const auto text = boundsOfColour (image, WidgetLook::secondaryText, { 10, 0, 310, 22 }, 60);
    // The text's first covered column is 14 within 1, just right of x = 13.
    EXPECT_NEAR (text.getX(), 14, 1);
    EXPECT_LE (text.getBottom(), 20);
    EXPECT_GE (text.getBottom(), 17);
    // The note icon stands in (0, 4, 8, 16).
    EXPECT_GT (paintedPixelsIn (image, { 0, 4, 8, 16 }), 10);
    // Nothing is painted above row 4 in the icon's columns.
    EXPECT_EQ (paintedPixelsIn (image, { 0, 0, 8, 4 }), 0);
}

TEST_F (ViewerFixture, playStopImageAndLoopHighlight)
{
    struct Case
    {
        bool playing, looping, parentEnabled;
        const void* image;
        juce::uint32 loopBackground;
    };
    // One viewer runs all cases in turn; each case sets all three inputs, so their order does not
    // matter. The last case shows a disabled parent brings back the play image while playing.
    const Case cases[] {
        { false, false, true, TimbrixImages::play_png, WidgetLook::track },
        { true, false, true, TimbrixImages::stop_png, WidgetLook::track },
        { true, true, true, TimbrixImages::stop_png, 0x54ffa500 },
        { true, true, false, TimbrixImages::play_png, 0x54ffa500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.playing ? "playing" : "stopped") + (c.looping ? ", looping" : "")
                      + (c.parentEnabled ? "" : ", parent disabled"));
        viewer.setPlaying (c.playing);
        viewer.setLooping (c.looping);
        // In JUCE, disabling the parent makes the viewer report itself disabled too.
        parent.setEnabled (c.parentEnabled);

        const auto image = render (viewer);

        EXPECT_EQ (buttonOf (viewer, playStop).getImageData(), c.image);
        EXPECT_EQ (buttonOf (viewer, loop).getBackgroundColour(), juce::Colour (c.loopBackground));

        // A background pixel of the loop button, clear of its icon.
        if (c.parentEnabled)
        {
            // (432, 11) is offset (16, 3) inside the loop button at (416, 8, 32, 32); only enabled
            // cases are checked by pixel.
            EXPECT_TRUE (pixelIs (image, 432, 11, c.loopBackground, 2));
        }
    }
}

TEST_F (ViewerFixture, pressPicksTheHandleWithinReach)
{
    struct Case
    {
        const char* name;
        float start, end, x;
        bool expectStart, expectEnd;
    };
    // The cases place the reach between 2 and 6 pixels: 82 is 2 from the start handle at 80 and
    // grabs, 86 is 6 away and does not. With 0.50 and 0.51 (x = 160 and 163.2) both are in reach
    // and start is chosen; with start stored at 0.75 the handle at 240 is the start handle.
    const Case cases[] {
        { "on the start handle", 0.25f, 0.75f, 82.0f, true, false },
        { "on the end handle", 0.25f, 0.75f, 236.0f, false, true },
        { "just out of reach", 0.25f, 0.75f, 86.0f, false, false },
        { "between the handles", 0.25f, 0.75f, 160.0f, false, false },
        { "both in reach: start wins", 0.50f, 0.51f, 162.0f, true, false },
        { "stored order, not sorted", 0.75f, 0.25f, 238.0f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        viewer.setSelectionStart (c.start);
        viewer.setSelectionEnd (c.end);

        press (c.x);
        EXPECT_EQ (viewer.isDraggingStart(), c.expectStart);
        EXPECT_EQ (viewer.isDraggingEnd(), c.expectEnd);

        // Releasing ends whichever drag was held, or none.
        release (c.x);
        EXPECT_FALSE (viewer.isDraggingStart());
        EXPECT_FALSE (viewer.isDraggingEnd());
    }
}

TEST_F (ViewerFixture, dragsMoveTheHeldHandleAndClamp)
{
    struct Case
    {
        const char* name;
        float pressAt, dragTo;
        float start, end;
    };
    // Positions map back by x / 320: 160 gives 0.5, 288 gives 0.9 with end left at 0.75, so no
    // ordering is enforced; −50 and 400 clamp to 0 and 1. Pressing at 160 holds nothing and leaves
    // both values.
    const Case cases[] {
        { "start to the middle", 80.0f, 160.0f, 0.5f, 0.75f },       { "start past the end handle", 80.0f, 288.0f, 0.9f, 0.75f },
        { "start beyond the left end", 80.0f, -50.0f, 0.0f, 0.75f }, { "end beyond the right end", 240.0f, 400.0f, 0.25f, 1.0f },
        { "away from both handles", 160.0f, 10.0f, 0.25f, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        viewer.setSelectionStart (0.25f);
        viewer.setSelectionEnd (0.75f);
        selectionEvents = 0;

        press (c.pressAt);
        // A midway drag first, so each case sends exactly two drag events.
        drag ((c.pressAt + c.dragTo) / 2.0f);
        drag (c.dragTo);
        release (c.dragTo);

        EXPECT_FLOAT_EQ (viewer.getSelectionStart(), c.start);
        EXPECT_FLOAT_EQ (viewer.getSelectionEnd(), c.end);
        EXPECT_EQ (selectionEvents, 2); // every drag event, held handle or not
    }
}

TEST_F (ViewerFixture, crossedHandlesStillDrawTheBandBetweenThem)
{
    viewer.setSelectionStart (0.25f);
    viewer.setSelectionEnd (0.75f);
    press (80.0f);
    drag (288.0f);
    release (288.0f);
    // Start is now 0.9 (x = 288) and end 0.75 (x = 240).
    ASSERT_GT (viewer.getSelectionStart(), viewer.getSelectionEnd());

    const auto image = render (viewer);
    // x = 260 lies between 240 and 288, so it is selected although the handles are crossed.
    EXPECT_TRUE (pixelIs (image, 260, 29, WidgetLook::orange));
    EXPECT_TRUE (pixelIs (image, 260, 33, 0x662b2b2b, 2));
    EXPECT_TRUE (pixelIs (image, 200, 29, WidgetLook::track));
    EXPECT_EQ (image.getPixelAt (200, 33).getAlpha(), 0);
}

TEST_F (ViewerFixture, clampsAllFourWaysAfterADrag)
{
    // Values stored out of range by the setters are pulled back by the next drag, held or not.
    viewer.setSelectionStart (1.4f);
    viewer.setSelectionEnd (-0.2f);
    // The setters keep these values unclamped.
    EXPECT_FLOAT_EQ (viewer.getSelectionStart(), 1.4f);
    EXPECT_FLOAT_EQ (viewer.getSelectionEnd(), -0.2f);

    // 160 is far from both handles (1.4 maps to 448 and −0.2 to −64), so no handle is held.
    press (160.0f);
    drag (170.0f);

    EXPECT_FLOAT_EQ (viewer.getSelectionStart(), 1.0f);
    // Each value is clamped on its own; they are not swapped into order.
    EXPECT_FLOAT_EQ (viewer.getSelectionEnd(), 0.0f);
}

TEST (TrackViewerInput, noTrackMeansTheMouseDoesNothing)
{
    trackViewer viewer;
    viewer.setBounds (0, 0, 516, 48);
    // No title is set, so there is no track.
    renderSettled (viewer);
    int events = 0;
    viewer.onSelectionChange = [&] { ++events; };

    // x = 1 is where the start handle would be grabbed if there were a track.
    viewer.mouseDown (mouseAt (viewer, 1.0f, 35.0f));
    EXPECT_FALSE (viewer.isDraggingStart());
    viewer.mouseDrag (mouseAt (viewer, 100.0f, 35.0f, true));

    EXPECT_EQ (events, 0);
    EXPECT_FLOAT_EQ (viewer.getSelectionStart(), 0.0f);
    // The viewer's defaults are a selection from 0 to 1.
    EXPECT_FLOAT_EQ (viewer.getSelectionEnd(), 1.0f);
}

TEST (TrackViewerInput, noTimelineWidthMeansNoDrags)
{
    // V = 47, so a viewer 196 wide has W = 0 and one 150 wide has W = -46.
    struct Case
    {
        int width;
        float W;
        bool pressGrabs;
    };
    // At W = 0 a press at x = 0 is within reach of both handles, and start is chosen, yet the drag
    // changes nothing; at W = −46 the press grabs nothing.
    const Case cases[] { { 196, 0.0f, true }, { 150, -46.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        trackViewer viewer;
        viewer.setBounds (0, 0, c.width, 48);
        viewer.setTrackTitle ("Clean intro");
        renderSettled (viewer);
        ASSERT_FLOAT_EQ (viewer.getTimelineWidth(), c.W);
        int events = 0;
        viewer.onSelectionChange = [&] { ++events; };

        viewer.mouseDown (mouseAt (viewer, 0.0f, 35.0f));
        EXPECT_EQ (viewer.isDraggingStart(), c.pressGrabs);
        viewer.mouseDrag (mouseAt (viewer, 20.0f, 35.0f, true));

        EXPECT_EQ (events, 0);
        EXPECT_FLOAT_EQ (viewer.getSelectionStart(), 0.0f);
    }
}

TEST_F (ViewerFixture, childrenForwardToTheViewersCallbacks)
{
    int playStopCalls = 0, loopCalls = 0, rewindCalls = 0, positionCalls = 0, volumeCalls = 0;
    viewer.onPlayStop = [&] { ++playStopCalls; };
    viewer.onLoopToggle = [&] { ++loopCalls; };
    viewer.onRewind = [&] { ++rewindCalls; };
    viewer.onPositionChange = [&] { ++positionCalls; };
    viewer.onVolumeChange = [&] { ++volumeCalls; };

    click (buttonOf (viewer, playStop), 20.0f, 20.0f);
    click (buttonOf (viewer, loop), 16.0f, 16.0f);
    click (buttonOf (viewer, rewindKey), 16.0f, 16.0f);
    click (buttonOf (viewer, rewindKey), 16.0f, 16.0f);

    auto& bar = dynamic_cast<CustomSlider&> (childOf (viewer, positionBar));
    // x = 160 on the 320-wide position bar gives 0.5.
    bar.mouseDown (mouseAt (bar, 160.0f, 2.0f));
    EXPECT_FLOAT_EQ (viewer.getPlayPosition(), 0.5f);

    auto& volumeWidget = dynamic_cast<VolumeWidget&> (childOf (viewer, volume));
    // Child 0 of the volume widget is its plus button.
    auto& plus = *dynamic_cast<IconButton*> (volumeWidget.getChildComponent (0));
    click (plus, 8.0f, 8.0f);
    // The default 0.5 plus one step of 1/40 is 0.525.
    EXPECT_FLOAT_EQ (viewer.getVolume(), 0.525f);

    EXPECT_EQ (playStopCalls, 1);
    EXPECT_EQ (loopCalls, 1);
    EXPECT_EQ (rewindCalls, 2);
    EXPECT_EQ (positionCalls, 1);
    EXPECT_EQ (volumeCalls, 1);

    // The viewer never changes its own state on these.
    EXPECT_FALSE (viewer.isPlaying());
    EXPECT_FALSE (viewer.isLooping());
}

TEST (TrackViewerSetters, playPositionClampsSelectionDoesNot)
{
    struct Case
    {
        float in, position;
    };
    // The same inputs go to every setter; play position and volume clamp to [0, 1], the selection
    // keeps 1.5 and −0.2 as given.
    const Case cases[] { { 0.4f, 0.4f }, { 1.5f, 1.0f }, { -0.2f, 0.0f } };

    for (const auto& c : cases)
    {
        trackViewer viewer;
        int positionCalls = 0;
        viewer.onPositionChange = [&] { ++positionCalls; };

        viewer.setPlayPosition (c.in);
        viewer.setSelectionStart (c.in);
        viewer.setSelectionEnd (c.in);
        viewer.setVolume (c.in);

        EXPECT_FLOAT_EQ (viewer.getPlayPosition(), c.position);
        EXPECT_FLOAT_EQ (viewer.getSelectionStart(), c.in);
        EXPECT_FLOAT_EQ (viewer.getSelectionEnd(), c.in);
        // Volume clamps like the play position, so it shares the expected column.
        EXPECT_FLOAT_EQ (viewer.getVolume(), c.position);
        // Setting the play position programmatically never fires onPositionChange.
        EXPECT_EQ (positionCalls, 0);
    }
}

TEST (TrackViewerSetters, outlandishSelectionStillPaints)
{
    trackViewer viewer;
    viewer.setBounds (0, 0, 516, 48);
    viewer.setTrackTitle ("x");
    viewer.setSelectionStart (1.0e30f);
    viewer.setSelectionEnd (std::nanf (""));
    // The values themselves are not checked; reaching the end of the paint is the test.
    renderSettled (viewer); // no overflow on the way to whole pixels
    SUCCEED();
}

//==============================================================================
TEST (BusyBar, visibleExactlyWhileBusy)
{
    trackViewer viewer;
    viewer.setBounds (0, 0, 516, 48);
    viewer.setTrackTitle ("x");

    // true, false, true covers hiding the bar and showing it again.
    for (bool busy : { true, false, true })
    {
        viewer.setBusy (busy);
        const auto image = renderSettled (viewer);
        EXPECT_EQ (childOf (viewer, busyBar).isVisible(), busy);
        EXPECT_EQ (viewer.isBusy(), busy);
        // Rows 20..25 contain the busy bar at y = 22, height 2.
        EXPECT_EQ (boundsOfColour (image, WidgetLook::orange, { 0, 20, 516, 6 }, 10).isEmpty(), ! busy);
    }
}

TEST (BusyBar, sweepsOncePerSecondAndRestartsWhenShown)
{
    LinearProgressIndicator bar;
    bar.setVisible (true);

    for (int i = 0; i < 25; ++i)
        bar.timerCallback();

    // 25 ticks reach 0.5, so each tick advances 0.02, a sweep in 50 ticks.
    EXPECT_NEAR (bar.getSweepPosition(), 0.5f, 1.0e-5f);

    // Past the right edge it starts again at the left: 50 ticks a sweep (the 51st resets).
    for (int i = 0; i < 26; ++i)
        bar.timerCallback();

    // After 51 ticks in all the position has wrapped back to at most one step.
    EXPECT_LT (bar.getSweepPosition(), 0.02f + 1.0e-5f);

    for (int i = 0; i < 10; ++i)
        bar.timerCallback();

    bar.setVisible (false);
    bar.timerCallback();
    // Hidden, a tick leaves the sweep at 0.
    EXPECT_FLOAT_EQ (bar.getSweepPosition(), 0.0f);
}

TEST (BusyBar, segmentShrinksAsItLeavesOnTheRight)
{
    // The viewer's bar is 307 x 2: segment min(153, 96) = 96.
    struct Case
    {
        int ticks;
        int x;
        int width;
    };
    // Left edge = ticks × 0.02 × 307, rounded down: 10 ticks give 61; 45 ticks give 276, leaving
    // only 307 − 276 = 31 columns, so the segment is cut at the right edge.
    const Case cases[] { { 0, 0, 96 }, { 10, 61, 96 }, { 45, 276, 31 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ticks);
        LinearProgressIndicator bar;
        bar.setBounds (0, 0, 307, 2);
        bar.setVisible (true);

        for (int i = 0; i < c.ticks; ++i)
            bar.timerCallback();

        const auto image = render (bar);
        const auto painted = boundsOfColour (image, WidgetLook::orange, image.getBounds(), 0);
        // Rounded ends with radius 1 leave the end columns partly covered.
        EXPECT_NEAR (painted.getX(), c.x + 1, 1);
        EXPECT_NEAR (painted.getRight(), c.x + c.width - 1, 1);
        // Nothing is painted past the segment's end.
        EXPECT_EQ (paintedPixelsIn (image, { c.x + c.width + 1, 0, 307, 2 }), 0);
    }
}

TEST (TrackViewerTimes, selectedPartAndTrackLengthEndTheTitleRow)
{
    struct Case
    {
        const char* title;
        double seconds;
        float start, end;
        const char* shown;
    };
    // Text is "selected of total" in m:ss: 0.1 × 100 s is 10 s, 0.4 × 60 s is 24 s, 9.99 s
    // truncates to 0:09, and 3725 s stays in minutes as 62:05. A zero length or an empty title
    // gives no text.
    const Case cases[] {
        { "Riff", 185.0, 0.0f, 1.0f, "3:05 of 3:05" },
        { "Riff", 100.0, 0.2f, 0.3f, "0:10 of 1:40" }, // 0.3f - 0.2f falls short of 0.1: still ten seconds
        { "Riff", 60.0, 0.6f, 0.2f, "0:24 of 1:00" },  // a reversed selection measures the same
        { "Riff", 9.99, 0.0f, 1.0f, "0:09 of 0:09" },  // never rounded up past a guide's limit
        { "Riff", 3725.0, 0.0f, 0.5f, "31:02 of 62:05" },
        { "Riff", 0.0, 0.0f, 1.0f, "" },
        { "", 185.0, 0.0f, 1.0f, "" }, // no track shown
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        trackViewer viewer;
        viewer.setBounds (0, 0, 516, 48);
        viewer.setTrackTitle (c.title);
        viewer.setTrackSeconds (c.seconds);
        viewer.setSelectionStart (c.start);
        viewer.setSelectionEnd (c.end);
        EXPECT_EQ (viewer.getTimesText(), c.shown);

        // Right-aligned at the timeline's end, in the title's grey; the title keeps clear of them.
        const auto image = renderSettled (viewer);
        // The area ends at x = 320, the timeline's right end at W.
        const juce::Rectangle<int> timesArea (240, 4, 80, 17);
        if (juce::String (c.shown).isEmpty())
        {
            EXPECT_EQ (paintedPixelsIn (image, timesArea), 0);
            continue;
        }
        EXPECT_TRUE (colourNear (brightestIn (image, timesArea), WidgetLook::secondaryText));
        const auto text = boundsOfColour (image, WidgetLook::secondaryText, { 10, 0, 310, 22 }, 60);
        EXPECT_NEAR (text.getRight(), 320, 2);
    }
}

TEST (TrackViewerTimes, aLongTitleStopsShortOfTheTimes)
{
    trackViewer viewer;
    viewer.setBounds (0, 0, 516, 48);
    viewer.setTrackTitle ("A very long title for a track, longer than the strip has room for");
    viewer.setTrackSeconds (185.0);
    const auto image = renderSettled (viewer);
    // A gap of a few pixels without text between the fitted title and "3:05 of 3:05".
    const int timesLeft = 320 - juce::GlyphArrangement::getStringWidthInt (WidgetLook::font (14.0f), viewer.getTimesText());
    // Columns timesLeft − 4 to timesLeft − 2 must stay empty across the text rows.
    EXPECT_EQ (paintedPixelsIn (image, { timesLeft - 4, 4, 3, 17 }), 0);
}

} // namespace timbrix
