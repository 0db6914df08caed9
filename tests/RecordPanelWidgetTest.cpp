/*
 * Renders the record panel offscreen at the editor's size and checks its pixels: sixteen bars left
 * of the recorded-length column, the translucent capture fill, the training box with its progress
 * bar, and the recorded time. Bar heights come from the level and from a history that
 * timerCallback shifts and refills from a sum of sines. The helpers recompute the bar positions
 * and the expected history the same way, so the tests can set the panel's drawing against known
 * numbers.
 */
#include "WidgetTestSupport.h"

#include "widgets/ReraZizRecordUI.h"
#include "widgets/WidgetLook.h"

namespace timbrix
{
using namespace widgettest;

namespace
{
// The editor's bounds for the panel; the bars share what the recorded length's column leaves.
constexpr int panelWidth = 261, panelHeight = 28;
// The columns left of the recorded-length column; barPitch spreads the sixteen bars over this
// width.
constexpr int barsWidth = panelWidth - ReraZizRecordUI::timeColumnWidth;

float barPitch()
{
    // Sixteen 8-pixel bars take 128 pixels, and what is left of barsWidth is split over the 15
    // gaps between them. Adding one bar's width back gives the distance from one bar's left edge
    // to the next.
    return ((float) barsWidth - 128.0f) / 15.0f + 8.0f;
}

// The pixel column nearest the middle of bar i, where the rounded ends take least off its height.
int barCentre (int i)
{
    float x = 0.0f;

    for (int k = 0; k < i; ++k)
        x += barPitch();

    // For bar 0 at x = 0, lround (3.5) rounds away from zero to 4, one of the two columns that
    // touch the middle (4.0) of an 8-pixel bar.
    return (int) std::lround (x + 3.5f);
}

// Coverage lost to the rounded ends in a column up to half a pixel off the middle.
constexpr float heightTolerance = 0.25f;

std::array<float, 16> expectedHistoryAfter (int ticks)
{
    // All zeros before any tick, so with no ticks every bar sits at its minimum height.
    std::array<float, 16> history {};
    float phase = 0.0f;

    // Each tick drops the entry at index 0, moves the rest down one and appends at 15, so after 16
    // ticks every entry comes from the animation.
    for (int n = 0; n < ticks; ++n)
    {
        for (int k = 0; k < 15; ++k)
            history[(size_t) k] = history[(size_t) k + 1];

        // Four sines, each mapped from [-1, 1] into [0, 1] and then averaged, keep the value
        // within [0, 1]. At the first tick the phase is 0, every term is 0.5 and the value is 0.5;
        // the phase then grows by 0.05 per tick.
        const float a = phase * 6.28f;
        history[15] = ((std::sin (1.16f * a) + 1.0f) / 2.0f + (std::sin (0.78f * a) + 1.0f) / 2.0f
                       + (std::sin (1.832f * a) + 1.0f) / 2.0f + (std::sin (2.36f * a) + 1.0f) / 2.0f)
                      / 4.0f;
        phase += 0.05f;
    }

    return history;
}
} // namespace

// With no ticks the whole history is zero, so each bar is 10 pixels tall. In the 28-pixel panel
// that is rows 9 to 18, centred since (28 - 10) / 2 = 9, with rows 8 and 19 empty.
TEST (RecordPanel, startsWithSixteenTenPixelBarsCentred)
{
    ReraZizRecordUI panel;
    panel.setBounds (0, 0, panelWidth, panelHeight);

    const auto image = render (panel);

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const int x = barCentre (i);
        EXPECT_NEAR (columnCoverage (image, x), 10.0f, heightTolerance);
        EXPECT_GT (image.getPixelAt (x, 9).getAlpha(), 200);
        EXPECT_GT (image.getPixelAt (x, 18).getAlpha(), 200);
        EXPECT_EQ (image.getPixelAt (x, 8).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (x, 19).getAlpha(), 0);
    }

    // Bar 15 ends where the time column begins.
    EXPECT_TRUE (pixelIs (image, barsWidth - 3, 14, WidgetLook::primaryText));
    // One pixel past barsWidth is already empty at mid height, so the last bar does not spill into
    // the time column.
    EXPECT_EQ (image.getPixelAt (barsWidth + 1, 14).getAlpha(), 0);
}

TEST (RecordPanel, timerShiftsTheHistoryAndAppendsTheAnimation)
{
    ReraZizRecordUI panel;

    for (int n = 0; n < 40; ++n)
        panel.timerCallback();

    const auto expected = expectedHistoryAfter (40);

    // EXPECT_FLOAT_EQ allows only a few ulps, so expectedHistoryAfter has to repeat the same float
    // steps, in the same order, as the panel's tick.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (panel.getHistory()[i], expected[i]) << i;

    // The tick itself stores values only.
    EXPECT_FLOAT_EQ (panel.getLevel(), 0.0f);
}

TEST (RecordPanel, barHeightsFollowLevelAndHistory)
{
    struct Case
    {
        const char* name;
        float level;
        bool training;
        float scale;
    };
    // scale is the share of the space above the 10-pixel minimum that the level opens. The floor
    // at 0.001 (-60 dB) gives none, -30 dB gives half and 0 dB all of it, so the scale runs
    // linearly in decibels over those 60 dB.
    const Case cases[] {
        { "silence", 0.0f, false, 0.0f },
        { "at the silence floor", 0.001f, false, 0.0f },
        { "-30 dB", 0.0316227766f, false, 0.5f },
        { "0 dB", 1.0f, false, 1.0f },
        { "training ignores level", 0.0f, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReraZizRecordUI panel;
        panel.setBounds (0, 0, panelWidth, panelHeight);

        // 23 ticks fill all sixteen entries with animation values of different sizes, so each bar
        // checked has its own height.
        for (int n = 0; n < 23; ++n)
            panel.timerCallback();

        panel.setLevel (c.level);
        panel.setTraining (c.training);
        panel.setFraction (0.0f);

        const auto image = render (panel);

        // Bars under the training box are hidden by it; the outer ones show their height.
        for (int i : { 0, 1, 2, 3, 4, 14, 15 })
        {
            const float value = panel.getHistory()[(size_t) i];
            // The height runs from 10 pixels up to panelHeight * scale as the bar's history value
            // goes from 0 to 1. For example, at -30 dB with a value of 0.6: (28 * 0.5 - 10) * 0.6
            // + 10 = 12.4 pixels.
            const float t = ((float) panelHeight * c.scale - 10.0f) * value + 10.0f;
            EXPECT_NEAR (columnCoverage (image, barCentre (i)), t, heightTolerance) << "bar " << i;
        }
    }
}

TEST (RecordPanel, settersClampAndOnlyTheRecordingViewShowsTheFill)
{
    ReraZizRecordUI panel;
    panel.setBounds (0, 0, panelWidth, panelHeight);

    // Fraction and level are clamped to [0, 1], and a NaN fraction reads back as 0.
    panel.setFraction (1.7f);
    EXPECT_FLOAT_EQ (panel.getFraction(), 1.0f);
    panel.setFraction (std::nanf (""));
    EXPECT_FLOAT_EQ (panel.getFraction(), 0.0f);
    panel.setLevel (-2.0f);
    EXPECT_FLOAT_EQ (panel.getLevel(), 0.0f);
    panel.setLevel (3.0f);
    EXPECT_FLOAT_EQ (panel.getLevel(), 1.0f);

    // Half the capture: the translucent fill covers the left half, between the bars.
    panel.setLevel (0.0f);
    panel.setFraction (0.5f);
    auto image = render (panel);
    // Eight pixels right of a bar's centre falls in the gap between bars, where only the fill can
    // draw.
    const int gapX = barCentre (3) + 8;
    EXPECT_TRUE (pixelIs (image, gapX, 14, 0x2bffa500, 2));
    // Checked at mid height and again at row 1, so the fill covers the panel's height and not just
    // the bars. The gap by bar 12, past the half, stays empty.
    EXPECT_TRUE (pixelIs (image, gapX, 1, 0x2bffa500, 2));
    EXPECT_EQ (image.getPixelAt (barCentre (12) + 8, 14).getAlpha(), 0);
    // The training box is drawn in WidgetLook::panel, so no pixel of that colour means the box is
    // absent in the recording view.
    EXPECT_TRUE (boundsOfColour (image, WidgetLook::panel, image.getBounds()).isEmpty()); // no training box

    panel.setTraining (true);
    image = render (panel);
    // In the training view the same gap is empty at row 1, so the fill is not drawn there.
    EXPECT_EQ (image.getPixelAt (gapX, 1).getAlpha(), 0);
}

TEST (RecordPanel, trainingBoxAtTheEditorsBounds)
{
    // x0 = 70.5, y0 = 1: frame (68.5, -1, 124, 30), box (70.5, 1, 120, 26), bar (74.5, 21, 112, 2).
    struct Case
    {
        float fraction;
        int orangeEnd;
    };
    // orangeEnd is the last orange column of the bar that starts at 74.5 and is 112 wide. At 0.5
    // the end is 74.5 + 56 = 130.5, so column 130; at 1.0 it is 186.5, so column 186. -1 means no
    // orange at all.
    const Case cases[] { { 0.0f, -1 }, { 0.5f, 130 }, { 1.0f, 186 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fraction);
        ReraZizRecordUI panel;
        panel.setBounds (0, 0, panelWidth, panelHeight);
        panel.setTraining (true);
        panel.setFraction (c.fraction);

        const auto image = render (panel);

        EXPECT_TRUE (pixelIs (image, 69, 14, WidgetLook::primaryText));  // frame, left side
        EXPECT_TRUE (pixelIs (image, 191, 14, WidgetLook::primaryText)); // frame, right side
        EXPECT_TRUE (pixelIs (image, 72, 14, WidgetLook::panel));        // inside the box
        EXPECT_TRUE (colourNear (brightestIn (image, { 71, 2, 119, 17 }), WidgetLook::secondaryText));

        // The search rectangle covers rows 19 to 23, around the 2-pixel bar at row 21, with a
        // colour tolerance of 20 for antialiased edges.
        const auto orange = boundsOfColour (image, WidgetLook::orange, { 70, 19, 122, 5 }, 20);

        if (c.orangeEnd < 0)
        {
            EXPECT_TRUE (orange.isEmpty());
        }
        else
        {
            // getRight is one past the last orange column, hence the + 1. The left edge lies at
            // column 75, next to the bar's start at 74.5.
            EXPECT_NEAR (orange.getRight(), c.orangeEnd + 1, 1);
            EXPECT_NEAR (orange.getX(), 75, 1);
        }

        // The grey rail runs the full 112 pixels whatever the progress.
        EXPECT_TRUE (pixelIs (image, 184, 21, c.orangeEnd >= 185 ? WidgetLook::orange : WidgetLook::disabledText, 20));
    }
}

TEST (RecordPanel, recordedLengthInTheRightColumnInBothViews)
{
    struct Case
    {
        double seconds;
        const char* shown;
    };
    // Minutes and whole seconds, truncated: 12.7 s shows as 0:12, not 0:13.
    const Case cases[] { { 0.0, "0:00" }, { 12.7, "0:12" }, { 120.0, "2:00" } };
    for (const bool training : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.shown);
            EXPECT_EQ (WidgetLook::minutesSeconds (c.seconds), c.shown);

            ReraZizRecordUI panel;
            panel.setBounds (0, 0, panelWidth, panelHeight);
            panel.setTraining (training);
            panel.setRecordedSeconds (c.seconds);
            const auto image = render (panel);

            // Light text, right-aligned in the column, over nothing else.
            const juce::Rectangle<int> column (barsWidth, 0, ReraZizRecordUI::timeColumnWidth, panelHeight);
            const auto text = boundsOfColour (image, WidgetLook::primaryText, column, 60);
            EXPECT_FALSE (text.isEmpty());
            // A right edge within 2 pixels of the panel's edge and a left edge beyond barsWidth +
            // 6 mean the text is right-aligned and keeps clear of the bars.
            EXPECT_NEAR (text.getRight(), panelWidth, 2);
            EXPECT_GT (text.getX(), barsWidth + 6);
        }
    }
}

} // namespace timbrix
