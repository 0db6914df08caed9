// What the user is told about a poor reference: read from the decoded file at import and from the
// selected region afterwards. None of it stops an import.
#include "workflow/ReferenceWarnings.h"
#include "instance/HeadlessSession.h"
#include "support/AudioFiles.h"
#include "support/Signals.h"
#include "workflow/UserMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace timbrix
{
using namespace testsupport;

namespace
{
// Every track here is written and imported at this rate, except the case that writes its own 48
// kHz file.
constexpr int rate = 44100;

// Noise lasting s seconds at the given amplitude. With the default seed every call of the same
// length gives the same samples, so cases built from it share their noise.
std::vector<float> seconds (double s, float amplitude, unsigned seed = 3)
{
    return noise ((size_t) (s * rate), seed, amplitude);
}

// Hard-clips to [-1, 1]. With an amplitude above 1, many samples land exactly at full scale, which
// the clipped cases expect to be reported.
std::vector<float> clipped (std::vector<float> x)
{
    for (auto& v : x)
        v = std::clamp (v, -1.0f, 1.0f);
    return x;
}

// Writes a mono 16-bit Ogg Vorbis file at quality index 5, deleting any earlier file first so each
// case starts from an empty file.
bool writeOgg (const juce::File& file, const std::vector<float>& samples)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::OggVorbisAudioFormat ogg;
    std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (stream.get(), rate, 1, 16, {}, 5));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream, so the unique_ptr lets go of it. If creating the
    // writer failed, the stream stays owned here and is freed on return.
    stream.release();
    const float* channels[1] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

// True if any warning contains the word anywhere in it. Order is ignored here, unlike the import
// test, which checks its warnings in sequence.
bool mentions (const std::vector<std::string>& warnings, const char* word)
{
    return std::any_of (warnings.begin(), warnings.end(),
                        [word] (const std::string& w) { return w.find (word) != std::string::npos; });
}
} // namespace

TEST (ReferenceWarnings, SyntheticTracksGiveTheirWarnings)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> write;
        std::vector<const char*> expected; // a word of each warning, in order
    };
    const auto wav = [] (std::vector<float> x, int bits = 24)
    { return [x, bits] (const juce::File& f) { return writeWav (f, rate, { x }, bits); }; };

    // Three full-scale samples in a row give no warning, but four at -1 do, so the run length that
    // counts as clipping lies between them.
    std::vector<float> peakOfThree = seconds (12.0, 0.5f);
    std::fill_n (peakOfThree.begin() + 1000, 3, 1.0f);
    std::vector<float> peakOfFour = seconds (12.0, 0.5f);
    std::fill_n (peakOfFour.begin() + 1000, 4, -1.0f);
    // 5 s of playing followed by 7 s of zeros is mostly silence and warns; halfPlaying, with 6.5
    // of its 12 s playing, does not.
    std::vector<float> mostlySilent (12 * rate, 0.0f);
    std::copy_n (seconds (5.0, 0.5f).begin(), 5 * rate, mostlySilent.begin());
    std::vector<float> halfPlaying (12 * rate, 0.0f);
    std::copy_n (seconds (6.5, 0.5f).begin(), (size_t) (6.5 * rate), halfPlaying.begin());

    const Case cases[] = {
        { "12 s of clean playing", wav (seconds (12.0, 0.5f)), {} },
        { "clipped all along", wav (clipped (seconds (12.0, 2.0f))), { "clipped" } },
        { "a three-sample peak is no clipping", wav (peakOfThree), {} },
        { "four samples at full scale", wav (peakOfFour), { "clipped" } },
        { "near full scale in 16 bits", wav (clipped (seconds (12.0, 1.5f)), 16), { "clipped" } },
        { "clipped at 48 kHz, resampled",
          [] (const juce::File& f) { return writeWav (f, 48000, { clipped (noise (12 * 48000, 5, 2.0f)) }); },
          { "clipped" } },
        { "quiet but not silent", wav (seconds (12.0, 0.01f)), {} },
        { "6 s", wav (seconds (6.0, 0.5f)), { "6.0 s" } },
        { "7 s of silence after 5 s", wav (mostlySilent), { "silence" } },
        { "more than half playing", wav (halfPlaying), {} },
        { "Ogg Vorbis", [] (const juce::File& f) { return writeOgg (f, seconds (12.0, 0.5f)); }, { "compressed" } },
        { "short clipped Ogg",
          [] (const juce::File& f) { return writeOgg (f, clipped (seconds (6.0, 3.0f))); },
          { "clipped", "compressed", "6.0 s" } },
    };

    TempFolder folder;
    for (const auto& c : cases)
    {
        // Cases whose name mentions Ogg get an .ogg file name and the rest a .wav one. Each case
        // writes over the same file.
        const juce::File file =
            folder / (std::string (c.what).find ("Ogg") != std::string::npos ? "reference.ogg" : "reference.wav");
        ASSERT_TRUE (c.write (file)) << c.what;
        // A fresh session for each case, so no earlier import can affect the warnings.
        HeadlessSession session;
        const TrackImportReport report = session.importTrack (file);
        ASSERT_TRUE (report.imported) << c.what;
        // The count is checked first so that the index loop below stays in range.
        ASSERT_EQ (report.warnings.size(), c.expected.size()) << c.what << ": " << warningLine (report.warnings);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NE (report.warnings[i].find (c.expected[i]), std::string::npos) << c.what << ": " << report.warnings[i];
    }
}

TEST (ReferenceWarnings, FollowTheSelectedRegion)
{
    TempFolder folder;
    std::vector<float> track = seconds (30.0, 0.5f);
    // Seconds 10 to 25 are zeroed: 15 of the 30 s are silent, exactly half, which does not count
    // as mostly silent.
    std::fill (track.begin() + 10 * rate, track.begin() + 25 * rate, 0.0f);
    ASSERT_TRUE (writeWav (folder / "t.wav", rate, { track }));

    HeadlessSession session;
    ASSERT_TRUE (session.importTrack (folder / "t.wav").imported);
    EXPECT_TRUE (regionWarnings (session.engine()).empty()) << "half of 30 s is silence: not mostly";

    struct Case
    {
        double start, end;
        std::vector<const char*> words;
    };
    // 0 to 10 s is 10 s of playing and passes, while 9.9 s is too short. 8 to 26 s is 18 s, 15 of
    // them silent. 20 to 24 s is both short and wholly silent, so it warns twice.
    const Case cases[] = {
        { 0.0, 10.0, {} },
        { 0.0, 9.9, { "9.9 s" } },
        { 8.0, 26.0, { "silence" } },
        { 20.0, 24.0, { "4.0 s", "silence" } },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (session.selectRegion (c.start, c.end).selected);
        const auto warnings = regionWarnings (session.engine());
        ASSERT_EQ (warnings.size(), c.words.size()) << c.start << ".." << c.end << ": " << warningLine (warnings);
        for (auto* w : c.words)
            EXPECT_TRUE (mentions (warnings, w)) << w;
    }

    EXPECT_TRUE (regionWarnings (HeadlessSession().engine()).empty()) << "no track, nothing to say";
}

TEST (ReferenceWarnings, TheQuestionGainsOneLineOnlyWhenThereIsSomethingToSay)
{
    EXPECT_EQ (trackLoadedText ({}), TRACK_LOADED_TEXT);
    // The warnings follow a blank line and are joined by single spaces.
    EXPECT_EQ (trackLoadedText ({ "A.", "B." }), std::string (TRACK_LOADED_TEXT) + "\n\nA. B.");
}

} // namespace timbrix
