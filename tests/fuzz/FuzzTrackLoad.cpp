// The whole track load of one file, as the import worker runs it: the framework's reader, the
// decode, the resampling and importTrack, into an engine whose track store is limited to 1.5 s so
// that a run stays short. The first input byte picks the file's extension, and with it the reader
// (WAV, AIFF, FLAC, Ogg-Vorbis, MP3); the rest is the file.
//
// Besides crashes, hangs and leaks, a run fails when the engine breaks the import's promises: a
// refused file leaves the previous track, name, region and model as they were, and an imported
// one is normalised, within the store, with the region covering it.

#include "analysis/TrackAnalysis.h"
#include "analysis/TrackDecoding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace timbrix
{
namespace
{
constexpr int32_t STORE = 1 << 16;
const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };

struct TrackState
{
    int32_t length, regionStart, regionEnd, modelReady;
    char name[48];
    uint64_t samplesHash;

    static TrackState of (const ToneModelEngine& e)
    {
        TrackState s {};
        s.length = e.trackSampleCount();
        s.regionStart = e.regionStartSample();
        s.regionEnd = e.regionEndSample();
        s.modelReady = (e.isModelReady() ? 1 : 0);
        std::memcpy (s.name, e.getTrackName(), sizeof (s.name));
        s.samplesHash = 1469598103934665603ull;
        for (int32_t i = 0; i < STORE; ++i)
        {
            uint32_t bits;
            std::memcpy (&bits, &e.trackData()[(size_t) i], 4);
            s.samplesHash = (s.samplesHash ^ bits) * 1099511628211ull;
        }
        return s;
    }

    bool operator== (const TrackState& o) const
    {
        return length == o.length && regionStart == o.regionStart && regionEnd == o.regionEnd && modelReady == o.modelReady
               && std::memcmp (name, o.name, sizeof (name)) == 0 && samplesHash == o.samplesHash;
    }
};

[[noreturn]] void broken (const char* what)
{
    std::fprintf (stderr, "track load broke its promise: %s\n", what);
    std::abort();
}

struct Fixture
{
    Fixture()
    {
        formats.registerBasicFormats();
        const juce::File shm ("/dev/shm");
        const juce::File base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = base.getNonexistentChildFile ("timbrix-fuzz-track", "", false);
        folder.createDirectory();

        // A track is loaded from the start, so that every refused file has one to keep.
        std::vector<float> tone (20000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * (float) std::sin (0.05 * (double) i);
        importTrackWithPeak (*engine, tone.data(), (uint32_t) tone.size(), trackPeak (tone.data(), (uint32_t) tone.size()),
                             "previous", STORE);
        state = TrackState::of (*engine);
    }

    ~Fixture() { folder.deleteRecursively(); }

    juce::AudioFormatManager formats;
    std::unique_ptr<ToneModelEngine> engine = std::make_unique<ToneModelEngine>();
    juce::File folder;
    TrackState state {};
};

void checkImported (const ToneModelEngine& e)
{
    const int32_t length = e.trackSampleCount();
    if (length < (int32_t) MIN_TRACK_SAMPLES || length > STORE)
        broken ("length outside 16,384 .. store");
    if (e.regionStartSample() != 0 || e.regionEndSample() != length)
        broken ("region is not the whole track");
    if (e.getTrackName()[47] != 0)
        broken ("name not terminated");
    float peak = 0.0f;
    for (int32_t i = 0; i < STORE; ++i)
    {
        const float x = e.trackData()[(size_t) i];
        if (! std::isfinite (x) || (i >= length && x != 0.0f))
            broken ("samples not finite, or not silent after the track");
        peak = std::max (peak, std::abs (x));
    }
    if (peak > 0.25f)
    {
        std::fprintf (stderr, "peak %.9g\n", (double) peak);
        broken ("peak above 0.25");
    }
}

// Built once before the first input (the engine's buffers take a while to clear under the sanitizers).
Fixture* fixtureInstance = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static Fixture fixture;
    fixtureInstance = &fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Fixture& fixture = *fixtureInstance;
    if (size < 1)
        return 0;

    const juce::File file = fixture.folder.getChildFile (juce::String ("input") + extensions[data[0] % 5]);
    if (! file.replaceWithData (data + 1, size - 1))
        broken ("cannot write the input file");

    const TrackLoadResult result = loadTrackFile (*fixture.engine, fixture.formats, file, nullptr, STORE);
    if (result.imported)
    {
        checkImported (*fixture.engine);
        fixture.state = TrackState::of (*fixture.engine);
    }
    else
    {
        if (result.reason.empty())
            broken ("refused without a reason");
        if (! (TrackState::of (*fixture.engine) == fixture.state))
            broken ("a refused file changed the engine's track");
    }
    return 0;
}

} // namespace timbrix
