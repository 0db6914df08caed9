// Draws the program's fourteen icons with juce::Graphics and writes them as PNG files.
//
// Every picture is drawn as a white coverage mask and written as a single grey level with that mask
// as its alpha, so the colour is exact at every pixel (the framework's own writer would round the
// grey through premultiplied alpha). The sparkles are written as a 4-bit palette of one grey at
// sixteen alpha levels, the rest as 8-bit RGBA.
//
// Usage: timbrix_imagegen <output folder>

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <png.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int iconGrey = 242;
constexpr int logoGrey = 192;

// Coverage 0..1 per pixel, row by row.
struct Mask
{
    int width = 0, height = 0;
    std::vector<float> coverage;

    float& at (int x, int y) { return coverage[(size_t) (y * width + x)]; }
};

Mask draw (int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        painter (g);
    }

    Mask mask { width, height, std::vector<float> ((size_t) (width * height)) };
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.at (x, y) = (float) pixels.getPixelColour (x, y).getAlpha() / 255.0f;

    return mask;
}

// a minus b: what a covers where b does not.
Mask subtract (Mask a, const Mask& b)
{
    for (size_t i = 0; i < a.coverage.size(); ++i)
        a.coverage[i] *= 1.0f - b.coverage[i];

    return a;
}

// Box-averages the coverage over (2 * radius + 1) pixels, first along rows, then along columns.
Mask boxBlur (const Mask& in, int radius)
{
    Mask rows = in, out = in;
    const float scale = 1.0f / (float) (2 * radius + 1);

    const auto pass = [&] (const Mask& src, Mask& dst, bool horizontal)
    {
        const int lines = horizontal ? src.height : src.width;
        const int length = horizontal ? src.width : src.height;

        for (int line = 0; line < lines; ++line)
        {
            const auto index = [&] (int i) { return (size_t) (horizontal ? line * src.width + i : i * src.width + line); };
            double sum = 0.0;

            for (int i = -radius - 1; i < length + radius; ++i)
            {
                const int entering = i + radius, leaving = i - radius - 1;

                if (entering >= 0 && entering < length)
                    sum += src.coverage[index (entering)];
                if (leaving >= 0 && leaving < length)
                    sum -= src.coverage[index (leaving)];

                if (i >= 0 && i < length)
                    dst.coverage[index (i)] = juce::jlimit (0.0f, 1.0f, (float) sum * scale);
            }
        }
    };

    pass (in, rows, true);
    pass (rows, out, false);
    return out;
}

Mask unite (Mask a, const Mask& b)
{
    for (size_t i = 0; i < a.coverage.size(); ++i)
        a.coverage[i] = juce::jmax (a.coverage[i], b.coverage[i]);

    return a;
}

//==============================================================================
struct PngFile
{
    explicit PngFile (const juce::File& f) : file (std::fopen (f.getFullPathName().toRawUTF8(), "wb")) {}
    ~PngFile()
    {
        if (file != nullptr)
            std::fclose (file);
    }
    std::FILE* file;
};

bool writePng (const juce::File& target, const Mask& mask, int grey, bool palette4)
{
    PngFile out (target);

    if (out.file == nullptr)
        return false;

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);

    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        return false;
    }

    png_init_io (png, out.file);
    png_set_compression_level (png, 9);

    const auto w = (png_uint_32) mask.width;
    const auto h = (png_uint_32) mask.height;
    std::vector<png_byte> row;

    if (palette4)
    {
        // Sixteen entries of the same grey, transparent to opaque.
        png_color colours[16];
        png_byte alphas[16];

        for (int i = 0; i < 16; ++i)
        {
            colours[i] = { (png_byte) grey, (png_byte) grey, (png_byte) grey };
            alphas[i] = (png_byte) (i * 17);
        }

        png_set_IHDR (png, info, w, h, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                      PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE (png, info, colours, 16);
        png_set_tRNS (png, info, alphas, 16, nullptr);
        png_write_info (png, info);

        row.resize ((size_t) (mask.width + 1) / 2);

        for (int y = 0; y < mask.height; ++y)
        {
            std::fill (row.begin(), row.end(), (png_byte) 0);

            for (int x = 0; x < mask.width; ++x)
            {
                const auto level =
                    (png_byte) juce::jlimit (0, 15, (int) std::lround (mask.coverage[(size_t) (y * mask.width + x)] * 15.0f));
                row[(size_t) x / 2] |= (png_byte) ((x % 2 == 0) ? (level << 4) : level);
            }

            png_write_row (png, row.data());
        }
    }
    else
    {
        png_set_IHDR (png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                      PNG_FILTER_TYPE_DEFAULT);
        png_write_info (png, info);

        row.resize ((size_t) mask.width * 4);

        for (int y = 0; y < mask.height; ++y)
        {
            for (int x = 0; x < mask.width; ++x)
            {
                const auto alpha =
                    (png_byte) juce::jlimit (0, 255, (int) std::lround (mask.coverage[(size_t) (y * mask.width + x)] * 255.0f));
                auto* p = row.data() + (size_t) x * 4;
                // Fully transparent pixels carry no colour, which also compresses best.
                const auto level = (png_byte) (alpha == 0 ? 0 : grey);
                p[0] = p[1] = p[2] = level;
                p[3] = alpha;
            }

            png_write_row (png, row.data());
        }
    }

    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return true;
}

//==============================================================================
// The pictures, in a 48-unit design grid unless noted.

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

juce::Path roundedPolygon (std::initializer_list<juce::Point<float>> points, float radius)
{
    juce::Path p;
    bool first = true;

    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);

        first = false;
    }

    p.closeSubPath();
    return p.createPathWithRoundedCorners (radius);
}

Mask playIcon()
{
    return draw (48, 48,
                 [] (juce::Graphics& g) {
        g.fillPath (roundedPolygon ({ { 17.0f, 13.0f }, { 35.0f, 24.0f }, { 17.0f, 35.0f } }, 2.5f));
    });
}

Mask stopIcon()
{
    return draw (48, 48, [] (juce::Graphics& g) { g.fillRoundedRectangle (16.0f, 16.0f, 16.0f, 16.0f, 2.0f); });
}

Mask resetIcon()
{
    return draw (48, 48,
                 [] (juce::Graphics& g)
                 {
        g.fillPath (roundedPolygon ({ { 24.0f, 15.0f }, { 24.0f, 33.0f }, { 11.0f, 24.0f } }, 2.0f));
        g.fillPath (roundedPolygon ({ { 37.0f, 15.0f }, { 37.0f, 33.0f }, { 24.0f, 24.0f } }, 2.0f));
    });
}

Mask loopIcon()
{
    return draw (48, 48,
                 [] (juce::Graphics& g)
                 {
        // Two arrows chase each other round a rounded rectangle (11..37 x 15..33): one up the left
        // side and along the top, the other down the right side and along the bottom.
        constexpr float left = 11.0f, right = 37.0f, top = 15.0f, bottom = 33.0f, corner = 5.0f;

        juce::Path upper;
        upper.startNewSubPath (left, 29.0f);
        upper.lineTo (left, top + corner);
        upper.quadraticTo (left, top, left + corner, top);
        upper.lineTo (28.0f, top);

        juce::Path lower;
        lower.startNewSubPath (right, 19.0f);
        lower.lineTo (right, bottom - corner);
        lower.quadraticTo (right, bottom, right - corner, bottom);
        lower.lineTo (20.0f, bottom);

        g.strokePath (upper, roundStroke (3.0f));
        g.strokePath (lower, roundStroke (3.0f));

        g.fillPath (roundedPolygon ({ { 27.0f, top - 5.0f }, { 34.0f, top }, { 27.0f, top + 5.0f } }, 1.0f));
        g.fillPath (roundedPolygon ({ { 21.0f, bottom - 5.0f }, { 14.0f, bottom }, { 21.0f, bottom + 5.0f } }, 1.0f));
    });
}

Mask plusIcon()
{
    return draw (48, 48,
                 [] (juce::Graphics& g)
                 {
        g.fillRoundedRectangle (12.0f, 21.0f, 24.0f, 6.0f, 1.5f);
        g.fillRoundedRectangle (21.0f, 12.0f, 6.0f, 24.0f, 1.5f);
    });
}

Mask minusIcon()
{
    return draw (48, 48, [] (juce::Graphics& g) { g.fillRoundedRectangle (12.0f, 21.0f, 24.0f, 6.0f, 1.5f); });
}

Mask speakerIcon()
{
    // 32 x 48: three bars standing on one baseline, rising to the right.
    return draw (32, 48,
                 [] (juce::Graphics& g)
                 {
        constexpr float base = 42.0f;
        const float heights[] { 12.0f, 22.0f, 32.0f };

        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle (4.0f + 9.0f * (float) i, base - heights[i], 6.0f, heights[i], 1.5f);
    });
}

Mask powerIcon()
{
    return draw (48, 48,
                 [] (juce::Graphics& g)
                 {
        constexpr float cx = 24.0f, cy = 25.5f, radius = 11.0f;
        const float gap = juce::degreesToRadians (38.0f);

        juce::Path ring;
        ring.addCentredArc (cx, cy, radius, radius, 0.0f, gap, juce::MathConstants<float>::twoPi - gap, true);
        g.strokePath (ring, roundStroke (3.5f));

        juce::Path stem;
        stem.startNewSubPath (cx, 10.5f);
        stem.lineTo (cx, 24.0f);
        g.strokePath (stem, roundStroke (3.5f));
    });
}

Mask exportIcon()
{
    constexpr float cx = 32.0f, cy = 33.0f, radius = 8.5f;

    // The page: an outline with a folded top-right corner.
    auto page = draw (48, 48,
                      [] (juce::Graphics& g)
                      {
        juce::Path outline;
        outline.startNewSubPath (25.0f, 9.5f);
        outline.lineTo (13.0f, 9.5f);
        outline.lineTo (13.0f, 38.5f);
        outline.lineTo (31.0f, 38.5f);
        outline.lineTo (31.0f, 16.5f);
        outline.lineTo (25.0f, 9.5f);
        outline.lineTo (25.0f, 16.5f);
        outline.lineTo (31.0f, 16.5f);
        g.strokePath (outline, { 2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

        // Two text lines on the page.
        g.fillRoundedRectangle (17.0f, 21.0f, 10.0f, 2.0f, 1.0f);
        g.fillRoundedRectangle (17.0f, 26.0f, 6.0f, 2.0f, 1.0f);
    });

    // The circle stands apart from the page by a clear ring.
    auto halo = draw (48, 48,
                      [] (juce::Graphics& g) {
        g.fillEllipse (cx - radius - 2.5f, cy - radius - 2.5f, 2.0f * (radius + 2.5f), 2.0f * (radius + 2.5f));
    });

    auto disc = draw (48, 48, [] (juce::Graphics& g) { g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius); });

    // The upward arrow is cut out of the disc.
    auto arrow = draw (48, 48,
                       [] (juce::Graphics& g)
                       {
        g.fillPath (roundedPolygon ({ { cx - 1.3f, cy + 5.0f },
                                      { cx - 1.3f, cy - 0.5f },
                                      { cx - 4.5f, cy - 0.5f },
                                      { cx, cy - 5.5f },
                                      { cx + 4.5f, cy - 0.5f },
                                      { cx + 1.3f, cy - 0.5f },
                                      { cx + 1.3f, cy + 5.0f } },
                                    0.6f));
    });

    return unite (subtract (page, halo), subtract (disc, arrow));
}

juce::Path sparkle (float cx, float cy, float radius)
{
    // A four-pointed star with concave sides.
    const float k = radius * 0.14f;
    juce::Path p;
    p.startNewSubPath (cx, cy - radius);
    p.quadraticTo (cx + k, cy - k, cx + radius, cy);
    p.quadraticTo (cx + k, cy + k, cx, cy + radius);
    p.quadraticTo (cx - k, cy + k, cx - radius, cy);
    p.quadraticTo (cx - k, cy - k, cx, cy - radius);
    p.closeSubPath();
    return p;
}

Mask sparklesIcon()
{
    // 1997 x 1998, drawn in a 48-unit grid scaled up.
    constexpr int width = 1997, height = 1998;

    const auto sharp = draw (width, height,
                             [] (juce::Graphics& g)
                             {
        g.addTransform (juce::AffineTransform::scale ((float) width / 48.0f, (float) height / 48.0f));
        g.fillPath (sparkle (20.5f, 26.5f, 11.0f));
        g.fillPath (sparkle (32.5f, 15.5f, 5.5f));
        g.fillPath (sparkle (33.0f, 33.5f, 4.0f));
    });

    // The record button shows this at 48 pixels, about 1/42 of its size, and image scaling samples
    // only the few source pixels nearest each target pixel: with sharp edges the result has no
    // anti-aliasing at all. Averaging over about one target pixel's footprint beforehand gives the
    // scaled-down picture smooth edges; the tips stay sharp enough at up to twice that size.
    return boxBlur (sharp, 16);
}

void waveformMark (juce::Graphics& g)
{
    // Five bars of different heights round the middle line.
    const float heights[] { 10.0f, 21.0f, 28.0f, 17.0f, 11.0f };
    constexpr float barWidth = 3.6f, pitch = 6.1f;
    const float x0 = 24.0f - (4.0f * pitch + barWidth) / 2.0f;

    for (int i = 0; i < 5; ++i)
        g.fillRoundedRectangle (x0 + pitch * (float) i, 24.0f - heights[i] / 2.0f, barWidth, heights[i], barWidth / 2.0f);
}

Mask waveformIcon()
{
    return draw (48, 48, waveformMark);
}

Mask largeWaveformMark()
{
    constexpr int width = 1141, height = 1110;

    return draw (width, height,
                 [] (juce::Graphics& g)
                 {
        const float scale = (float) juce::jmin (width, height) / 48.0f;
        g.addTransform (juce::AffineTransform::scale (scale).translated (((float) width - 48.0f * scale) / 2.0f,
                                                                         ((float) height - 48.0f * scale) / 2.0f));
        waveformMark (g);
    });
}

Mask noteIcon()
{
    // 24 x 48: an eighth note, head at the bottom left, flag to the right. Drawn bold and averaged
    // over a target pixel's footprint (see sparklesIcon): the viewer shows it at a third of its size.
    return boxBlur (draw (24, 48,
                          [] (juce::Graphics& g)
                          {
        juce::Path head;
        head.addEllipse (-6.5f, -4.6f, 13.0f, 9.2f);
        g.fillPath (head, juce::AffineTransform::rotation (-0.4f).translated (9.0f, 36.5f));

        g.fillRect (juce::Rectangle<float> (12.2f, 8.0f, 3.6f, 29.0f));

        juce::Path flag;
        flag.startNewSubPath (14.0f, 9.5f);
        flag.cubicTo (15.0f, 16.0f, 22.5f, 16.5f, 20.0f, 27.0f);
        g.strokePath (flag, roundStroke (3.6f));
                    }),
                    1);
}

struct Picture
{
    const char* fileName;
    std::function<Mask()> draw;
    int grey;
    bool palette4;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const Picture pictures[] {
        { "play.png", playIcon, iconGrey, false },       { "stop.png", stopIcon, iconGrey, false },
        { "reset.png", resetIcon, iconGrey, false },     { "loop.png", loopIcon, iconGrey, false },
        { "plus.png", plusIcon, iconGrey, false },       { "minus.png", minusIcon, iconGrey, false },
        { "speaker.png", speakerIcon, iconGrey, false }, { "onOff.png", powerIcon, iconGrey, false },
        { "export.png", exportIcon, iconGrey, false },   { "tx.png", sparklesIcon, iconGrey, true },
        { "select.png", waveformIcon, iconGrey, false }, { "track.png", noteIcon, iconGrey, false },
        { "logo.png", waveformIcon, logoGrey, false },   { "logoOriginal.png", largeWaveformMark, logoGrey, false },
    };

    for (const auto& picture : pictures)
    {
        const auto target = folder.getChildFile (picture.fileName);

        if (! writePng (target, picture.draw(), picture.grey, picture.palette4))
        {
            std::fprintf (stderr, "cannot write %s\n", target.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%-18s %8lld bytes\n", picture.fileName, (long long) target.getSize());
    }

    return 0;
}
