/*
 * Checks the PNG pictures compiled into the program. For each picture it checks the bit depth and
 * colour type bytes of the header, the decoded size, transparent corners, one grey shared by every
 * fully opaque sampled pixel, and a nearly opaque spot inside the shape. A second test checks that
 * the image cache hands out one decoded image for repeated requests at the same address.
 */
#include "WidgetTestSupport.h"

#include "widgets/EmbeddedImages.h"

namespace timbrix
{
using namespace widgettest;

namespace
{
// One picture's expected facts: grey is the value shared by red, green and blue of its opaque
// pixels, and mustBeLit is given as x, y, width, height.
struct ImageCase
{
    const char* name;
    const char* data;
    int size;
    int width, height;
    int grey;
    int pngColourType; // 3 palette, 6 RGBA
    int pngBitDepth;
    juce::Rectangle<int> mustBeLit; // a spot inside the picture's own shape (nearly opaque), in its pixels
};

// Reads the IHDR fields every PNG starts with.
int pngByte (const char* data, int offset)
{
    // The byte is cast through unsigned char, so header bytes of 128 and above come out as 128 to
    // 255 rather than negative. Offsets 24 and 25 are the IHDR bit depth and colour type, which
    // follow the 8-byte signature and the chunk's length, type, width and height.
    return (int) (unsigned char) data[offset];
}
} // namespace

TEST (EmbeddedImages, fourteenPicturesWithTheirSizesAndColours)
{
    const ImageCase cases[] {
        { "play", TimbrixImages::play_png, TimbrixImages::play_pngSize, 48, 48, 242, 6, 8, { 20, 22, 4, 4 } },
        { "stop", TimbrixImages::stop_png, TimbrixImages::stop_pngSize, 48, 48, 242, 6, 8, { 18, 18, 12, 12 } },
        { "reset", TimbrixImages::reset_png, TimbrixImages::reset_pngSize, 48, 48, 242, 6, 8, { 20, 22, 3, 4 } },
        { "loop", TimbrixImages::loop_png, TimbrixImages::loop_pngSize, 48, 48, 242, 6, 8, { 18, 14, 6, 2 } },
        { "plus", TimbrixImages::plus_png, TimbrixImages::plus_pngSize, 48, 48, 242, 6, 8, { 22, 14, 4, 20 } },
        { "minus", TimbrixImages::minus_png, TimbrixImages::minus_pngSize, 48, 48, 242, 6, 8, { 14, 22, 20, 4 } },
        { "speaker", TimbrixImages::speaker_png, TimbrixImages::speaker_pngSize, 32, 48, 242, 6, 8, { 23, 12, 4, 28 } },
        { "onOff", TimbrixImages::onOff_png, TimbrixImages::onOff_pngSize, 48, 48, 242, 6, 8, { 23, 12, 2, 10 } },
        { "export", TimbrixImages::export_png, TimbrixImages::export_pngSize, 48, 48, 242, 6, 8, { 13, 12, 1, 10 } },
        { "tx", TimbrixImages::tx_png, TimbrixImages::tx_pngSize, 1997, 1998, 242, 3, 4, { 800, 1050, 100, 100 } },
        { "select", TimbrixImages::select_png, TimbrixImages::select_pngSize, 48, 48, 242, 6, 8, { 23, 12, 2, 24 } },
        { "track", TimbrixImages::track_png, TimbrixImages::track_pngSize, 24, 48, 242, 6, 8, { 13, 12, 2, 20 } },
        { "logo", TimbrixImages::logo_png, TimbrixImages::logo_pngSize, 48, 48, 192, 6, 8, { 23, 12, 2, 24 } },
        { "logoOriginal",
          TimbrixImages::logoOriginal_png,
          TimbrixImages::logoOriginal_pngSize,
          1141,
          1110,
          192,
          6,
          8,
          { 560, 300, 20, 500 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NE (c.data, nullptr);
        // A PNG signature plus a complete IHDR chunk takes 33 bytes, so this also keeps the reads
        // at offsets 24 and 25 inside the data.
        ASSERT_GT (c.size, 33);

        EXPECT_EQ (pngByte (c.data, 24), c.pngBitDepth);
        EXPECT_EQ (pngByte (c.data, 25), c.pngColourType);

        const auto image = juce::ImageFileFormat::loadFrom (c.data, (size_t) c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // Transparent margins round the picture.
        for (auto corner : { juce::Point<int> (0, 0), { c.width - 1, 0 }, { 0, c.height - 1 }, { c.width - 1, c.height - 1 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0);

        // Every solid pixel is the one grey.
        const juce::Colour grey ((juce::uint8) c.grey, (juce::uint8) c.grey, (juce::uint8) c.grey);
        // Large pictures are sampled on a grid of about 96 columns and rows: a width of 48 gives
        // step 1 (every pixel), and a width of 1997 gives step 20.
        const int step = juce::jmax (1, c.width / 96);
        int solid = 0;

        for (int y = 0; y < c.height; y += step)
            for (int x = 0; x < c.width; x += step)
            {
                const auto p = image.getPixelAt (x, y);

                if (p.getAlpha() == 255)
                {
                    ++solid;
                    ASSERT_TRUE (colourNear (p, grey.getARGB())) << x << ", " << y;
                }
            }

        // Fails a picture that has no fully opaque pixel on the sampled grid, where the grey check
        // would otherwise pass with nothing checked.
        EXPECT_GT (solid, 0);

        // Rectangle bottom and right are exclusive, so every pixel of the spot is checked at full
        // resolution, not on the sampling grid.
        for (int y = c.mustBeLit.getY(); y < c.mustBeLit.getBottom(); ++y)
            for (int x = c.mustBeLit.getX(); x < c.mustBeLit.getRight(); ++x)
                ASSERT_GE (image.getPixelAt (x, y).getAlpha(), 200) << x << ", " << y;
    }
}

TEST (EmbeddedImages, iconCacheHandsOutOneDecodedImagePerAddress)
{
    const auto a = juce::ImageCache::getFromMemory (TimbrixImages::play_png, TimbrixImages::play_pngSize);
    const auto b = juce::ImageCache::getFromMemory (TimbrixImages::play_png, TimbrixImages::play_pngSize);
    EXPECT_TRUE (a.isValid());
    // juce::Image equality compares the shared pixel data, so this passes only when the cache
    // returned the same decoded image both times.
    EXPECT_EQ (a, b);
}

} // namespace timbrix
