#include "modelfile/ToneState.h"

#include "analysis/PlayingLevel.h"
#include "engine/ModelGrid.h"
#include "engine/VolumeScale.h"
#include "modelfile/ByteStream.h"
#include "modelfile/ModelFile.h"

#include <juce_core/juce_core.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <type_traits>

namespace timbrix
{
namespace
{
constexpr uint32_t flagDeflate = 1;
constexpr uint32_t flagShuffled = 2;
constexpr int gridSize = GRID_DRIVES * GRID_FREQUENCIES;
constexpr size_t gridFloats = (size_t) gridSize * (2 + IR_LENGTH);

using Grid = std::unique_ptr<ModelCandidate[]>;

// The grid's floats grouped by byte: exponents and high mantissa bytes of neighbouring taps are
// alike, which the compressor finds only when they sit together.
void shuffle (const uint8_t* in, uint8_t* out, size_t floats)
{
    for (size_t i = 0; i < floats; ++i)
        for (size_t b = 0; b < 4; ++b)
            out[b * floats + i] = in[i * 4 + b];
}

void unshuffle (const uint8_t* in, uint8_t* out, size_t floats)
{
    for (size_t i = 0; i < floats; ++i)
        for (size_t b = 0; b < 4; ++b)
            out[i * 4 + b] = in[b * floats + i];
}

uint32_t checksum (const uint8_t* header, const uint8_t* payload, size_t payloadSize)
{
    uLong crc = crc32 (0L, nullptr, 0);
    crc = crc32 (crc, header, 24);
    crc = crc32 (crc, payload, (uInt) payloadSize);
    return (uint32_t) crc;
}

// The checks of single values: each passes every value a running instance holds, and no more, so
// that a crafted or damaged state cannot drive the chain where the app never takes it.
bool isFlag (int32_t v)
{
    return v == 0 || v == 1;
}
bool isDistortionClass (int32_t v)
{
    return v >= 0 && v <= 2;
}
bool isGain (float v)
{
    return std::isfinite (v) && v > 0.0f;
}
bool within (float v, float low, float high)
{
    return v >= low && v <= high;
}
// The two volume controls' range, -12 to +12 dB, with room for the rounding of their scale.
bool isVolumeGain (float v)
{
    return within (v, volumeGainAt (0.0f) * 0.999f, volumeGainAt (1.0f) * 1.001f);
}
// 1.0 before any computation; at most what a capture that holds playing gives.
bool isPlayingGain (float v)
{
    return isGain (v) && v <= MAX_PLAYING_GAIN * 1.001f;
}
bool isDrive (float v)
{
    return within (v, MIN_DRIVE, MAX_DRIVE);
}
bool isHighPass (float v)
{
    return within (v, MIN_HIGH_PASS_HZ, MAX_HIGH_PASS_HZ);
}
bool isLowPass (float v)
{
    return within (v, 5000.0f, INITIAL_LOW_PASS_HZ);
}
bool isTrackPosition (int32_t v)
{
    return v >= 0 && v <= TRACK_CAPACITY;
}
// The engine's taps start with a block of zeros (the latency the chain reports).
bool areInstalledTaps (const float (&taps)[IR_LENGTH])
{
    for (int i = 0; i < IR_LENGTH; ++i)
        if (! std::isfinite (taps[i]) || (i < ENGINE_BLOCK && ! juce::exactlyEqual (taps[i], 0.0f)))
            return false;
    return true;
}
// A loaded model file's responses: the file reader takes any finite values.
bool areFinite (const float (&values)[IR_LENGTH])
{
    for (float v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}
bool isFinite (float v)
{
    return std::isfinite (v);
}
// The Input trim's range, with room for the rounding of its scale.
bool isInputTrim (float v)
{
    return within (v, inputTrimGainAt (0.0f) * 0.999f, inputTrimGainAt (1.0f) * 1.001f);
}
// Only an absolute path names the same file wherever the host runs; a relative one (or one that
// starts with ~) would be resolved against the host's working directory or user.
bool isPath (const std::string& path)
{
    if (path.find ('\0') != std::string::npos || ! juce::CharPointer_UTF8::isValidString (path.c_str(), (int) path.size()))
        return false;
    return path.empty() || (juce::File::isAbsolutePath (juce::String::fromUTF8 (path.c_str())) && path[0] != '~');
}
// Close to the value the grid computation gives (the same expression; another maths library may
// round its last bits differently).
bool isNear (float v, float expected)
{
    return std::abs (v - expected) <= expected * 1.0e-4f;
}
// The grid's axes are the computation's own: selection interpolates between neighbouring axis
// values, and axes of other values would extrapolate the taps far beyond the grid.
bool isGrid (const Grid& grid)
{
    if (grid == nullptr)
        return true;
    for (int n = 0; n < GRID_DRIVES; ++n)
        for (int p = 0; p < GRID_FREQUENCIES; ++p)
        {
            const ModelCandidate& c = grid[(size_t) (n * GRID_FREQUENCIES + p)];
            if (! isNear (c.drive, gridDrive (n)) || ! isNear (c.highPassHz, gridHighPass (p)))
                return false;
            for (float t : c.taps)
                if (! std::isfinite (t))
                    return false;
        }
    return true;
}

// The checks across fields: a path comes with its track's length, and the region lies inside the
// track (inside the buffer without one) and is not empty.
bool fitsTogether (const ToneState& s)
{
    if ((s.modelReady == 1) != (s.grid != nullptr) || (s.modelLoaded == 1 && s.modelReady == 1))
        return false;
    if (! s.trackPath.empty() && s.trackLength <= 0)
        return false;
    const int32_t limit = s.trackLength > 0 ? s.trackLength : TRACK_CAPACITY;
    return s.regionStart >= 0 && s.regionStart < s.regionEnd && s.regionEnd <= limit;
}

// What the writer keeps of the track (walking a const state): a path longer than the format holds
// is dropped, and with no path no track length is kept. The reader and the checks walk the decoded
// state, not const, and see the fields as they are.
const std::string& keptPath (const ToneState& s)
{
    static const std::string none;
    return s.trackPath.size() <= TONE_STATE_MAX_PATH_BYTES ? s.trackPath : none;
}
std::string& keptPath (ToneState& s)
{
    return s.trackPath;
}
int32_t keptTrackLength (const ToneState& s)
{
    return keptPath (s).empty() ? 0 : s.trackLength;
}
int32_t& keptTrackLength (ToneState& s)
{
    return s.trackLength;
}

// The payload, field by field in the order of its bytes, each with the version that added it and
// the check its value passes. A new version of the format adds its fields here (and to ToneState);
// the writer, the reader, the sizes and the checks all walk this list. The taps are written as
// their count and the floats, the path as its length and its bytes, the grid as its three sizes
// (all 0 without a grid) and the candidates; the grid comes last, so that it can be shuffled.
template <typename State, typename Visit>
void forEachField (State& s, Visit&& field)
{
    field (1, s.modelReady, isFlag);
    field (1, s.distortionClass, isDistortionClass);
    field (1, s.modelEnabled, isFlag);
    field (1, s.loopPlayback, isFlag);
    field (2, s.fineMatch, isFlag);
    field (3, s.matchLoudness, isFlag);
    field (1, s.outputGain, isVolumeGain);
    field (1, s.trackGain, isVolumeGain);
    field (1, s.playingGain, isPlayingGain);
    field (1, s.trackRmsInverse, isGain);
    field (3, s.loudnessMakeUp, isGain);
    field (1, s.drive, isDrive);
    field (1, s.highPassHz, isHighPass);
    field (1, s.lowPassHz, isLowPass);
    field (1, s.taps, areInstalledTaps);
    field (1, keptTrackLength (s), isTrackPosition);
    field (1, s.regionStart, isTrackPosition);
    field (1, s.regionEnd, isTrackPosition);
    field (1, keptPath (s), isPath);
    field (4, s.modelLoaded, isFlag);
    field (4, s.inputTrim, isInputTrim);
    field (4, s.loadedG1, areFinite);
    field (4, s.loadedG2, areFinite);
    field (4, s.loadedNlmix, isFinite);
    field (1, s.grid, isGrid);
}

// Where the variable parts sit in a version's payload: the path's length at pathLengthAt, its bytes
// right after it; the grid's candidates at fixedBytes + the path's length, to the end.
struct Layout
{
    size_t pathLengthAt = 0;
    size_t fixedBytes = 0; // everything but the path's bytes and the candidates
};

struct Sizer
{
    uint32_t version;
    Layout layout;

    template <typename T, typename Check>
    void operator() (uint32_t since, const T&, Check)
    {
        if (since > version)
            return;
        if constexpr (std::is_same_v<T, std::string>)
            layout.pathLengthAt = layout.fixedBytes;
        layout.fixedBytes += bytesOf<T>();
    }

    template <typename T>
    static constexpr size_t bytesOf()
    {
        if constexpr (std::is_same_v<T, float[IR_LENGTH]>)
            return 4 + 4 * IR_LENGTH;
        else if constexpr (std::is_same_v<T, Grid>)
            return 3 * 4;
        else
        {
            static_assert (sizeof (T) == 4 || std::is_same_v<T, std::string>, "a field of a size the list does not know");
            return 4; // the scalars, and the path's length
        }
    }
};

Layout layoutOf (uint32_t version)
{
    ToneState shape;
    Sizer sizer { version, {} };
    forEachField (shape, sizer);
    return sizer.layout;
}

size_t maxRawBytes()
{
    static const size_t bytes = layoutOf (TONE_STATE_VERSION).fixedBytes + TONE_STATE_MAX_PATH_BYTES + gridFloats * 4;
    return bytes;
}

struct FieldWriter
{
    ByteWriter& w;

    template <typename T, typename Check>
    void operator() (uint32_t, const T& value, Check)
    {
        write (value);
    }

    void write (int32_t v) { w.i32 (v); }
    void write (float v) { w.f32 (v); }
    void write (const float (&taps)[IR_LENGTH])
    {
        w.u32 (IR_LENGTH);
        for (float t : taps)
            w.f32 (t);
    }
    void write (const std::string& path)
    {
        w.u32 ((uint32_t) path.size());
        w.bytes (path.data(), path.size());
    }
    void write (const Grid& grid)
    {
        const bool withGrid = grid != nullptr;
        w.u32 (withGrid ? GRID_DRIVES : 0);
        w.u32 (withGrid ? GRID_FREQUENCIES : 0);
        w.u32 (withGrid ? IR_LENGTH : 0);
        for (int i = 0; withGrid && i < gridSize; ++i)
        {
            const ModelCandidate& c = grid[(size_t) i];
            w.f32 (c.drive);
            w.f32 (c.highPassHz);
            for (float t : c.taps)
                w.f32 (t);
        }
    }
};

// Reads the fields a version has; any size other than the format's ends the reading.
struct FieldReader
{
    ByteReader& r;
    uint32_t version;
    bool ok = true;

    template <typename T, typename Check>
    void operator() (uint32_t since, T& value, Check)
    {
        if (ok && since <= version)
            ok = read (value);
    }

    bool read (int32_t& v) { return r.i32 (v); }
    bool read (float& v) { return r.f32 (v); }
    bool read (float (&taps)[IR_LENGTH])
    {
        uint32_t count = 0;
        if (! r.u32 (count) || count != IR_LENGTH)
            return false;
        for (float& t : taps)
            r.f32 (t);
        return r.ok();
    }
    bool read (std::string& path)
    {
        uint32_t bytes = 0;
        if (! r.u32 (bytes) || bytes > TONE_STATE_MAX_PATH_BYTES)
            return false;
        path.assign (bytes, '\0');
        return r.bytes (path.data(), bytes);
    }
    bool read (Grid& grid)
    {
        uint32_t drives = 0, frequencies = 0, candidateTaps = 0;
        if (! r.u32 (drives) || ! r.u32 (frequencies) || ! r.u32 (candidateTaps))
            return false;
        if (drives == 0 && frequencies == 0 && candidateTaps == 0)
            return true;
        if (drives != GRID_DRIVES || frequencies != GRID_FREQUENCIES || candidateTaps != IR_LENGTH)
            return false;
        grid.reset (new (std::nothrow) ModelCandidate[(size_t) gridSize]);
        for (int i = 0; grid != nullptr && r.ok() && i < gridSize; ++i)
        {
            ModelCandidate& c = grid[(size_t) i];
            r.f32 (c.drive);
            r.f32 (c.highPassHz);
            r.bytes (c.taps, sizeof (c.taps));
        }
        return grid != nullptr && r.ok();
    }
};

struct FieldChecker
{
    bool ok = true;

    template <typename T, typename Check>
    void operator() (uint32_t, const T& value, Check check)
    {
        ok = ok && check (value);
    }
};
} // namespace

const char* toneStateStatusName (ToneStateStatus status)
{
    switch (status)
    {
        case ToneStateStatus::ok:
            return "ok";
        case ToneStateStatus::foreign:
            return "foreign";
        case ToneStateStatus::truncated:
            return "truncated";
        case ToneStateStatus::trailing:
            return "trailing";
        case ToneStateStatus::newerVersion:
            return "newer version";
        case ToneStateStatus::badChecksum:
            return "bad checksum";
        case ToneStateStatus::badCompression:
            return "bad compression";
        case ToneStateStatus::badLayout:
            return "bad layout";
        case ToneStateStatus::badValues:
            return "bad values";
    }
    return "?";
}

std::vector<uint8_t> encodeToneState (const ToneState& s, int compressionLevel)
{
    const size_t gridAt = layoutOf (TONE_STATE_VERSION).fixedBytes + keptPath (s).size();
    std::vector<uint8_t> raw (gridAt + (s.grid != nullptr ? gridFloats * 4 : 0));
    ByteWriter w (raw.data(), raw.size());
    forEachField (s, FieldWriter { w });
    jassert (w.ok() && w.written() == raw.size());

    uint32_t flags = 0;
    if (s.grid != nullptr)
    {
        const size_t at = gridAt;
        std::vector<uint8_t> grid (raw.begin() + (std::ptrdiff_t) at, raw.end());
        shuffle (grid.data(), raw.data() + at, gridFloats);
        flags |= flagShuffled;
    }

    std::vector<uint8_t> out (TONE_STATE_HEADER_SIZE);
    if (compressionLevel > 0)
    {
        uLongf stored = compressBound ((uLong) raw.size());
        out.resize (TONE_STATE_HEADER_SIZE + stored);
        if (compress2 (out.data() + TONE_STATE_HEADER_SIZE, &stored, raw.data(), (uLong) raw.size(), compressionLevel) == Z_OK
            && stored < raw.size())
        {
            out.resize (TONE_STATE_HEADER_SIZE + stored);
            flags |= flagDeflate;
        }
    }
    if ((flags & flagDeflate) == 0)
    {
        out.resize (TONE_STATE_HEADER_SIZE);
        out.insert (out.end(), raw.begin(), raw.end());
    }

    ByteWriter header (out.data(), TONE_STATE_HEADER_SIZE);
    header.bytes (TONE_STATE_MAGIC, sizeof (TONE_STATE_MAGIC));
    header.u32 (TONE_STATE_VERSION);
    header.u32 (flags);
    header.u32 ((uint32_t) raw.size());
    header.u32 ((uint32_t) (out.size() - TONE_STATE_HEADER_SIZE));
    header.u32 (checksum (out.data(), out.data() + TONE_STATE_HEADER_SIZE, out.size() - TONE_STATE_HEADER_SIZE));
    jassert (header.ok());
    return out;
}

ToneStateStatus decodeToneState (const void* data, size_t size, ToneState& state)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || size < sizeof (TONE_STATE_MAGIC) || std::memcmp (bytes, TONE_STATE_MAGIC, 8) != 0)
        return ToneStateStatus::foreign;
    if (size < TONE_STATE_HEADER_SIZE)
        return ToneStateStatus::truncated;

    uint32_t version = 0, flags = 0, rawSize = 0, storedSize = 0, storedChecksum = 0;
    ByteReader header (bytes, TONE_STATE_HEADER_SIZE);
    header.seek (sizeof (TONE_STATE_MAGIC));
    header.u32 (version);
    header.u32 (flags);
    header.u32 (rawSize);
    header.u32 (storedSize);
    header.u32 (storedChecksum);
    // The header is every version's envelope: a newer state is known whole before it is kept.
    if (size - TONE_STATE_HEADER_SIZE < storedSize)
        return ToneStateStatus::truncated;
    if (size - TONE_STATE_HEADER_SIZE > storedSize)
        return ToneStateStatus::trailing;
    const uint8_t* stored = bytes + TONE_STATE_HEADER_SIZE;
    if (checksum (bytes, stored, storedSize) != storedChecksum)
        return ToneStateStatus::badChecksum;
    if (version > TONE_STATE_VERSION)
        return ToneStateStatus::newerVersion;
    const Layout layout = layoutOf (version);
    if (version == 0 || (flags & ~(flagDeflate | flagShuffled)) != 0 || rawSize > maxRawBytes()
        || rawSize < layout.pathLengthAt + 4)
        return ToneStateStatus::badLayout;

    std::vector<uint8_t> raw;
    if ((flags & flagDeflate) != 0)
    {
        raw.resize (rawSize);
        uLongf produced = rawSize;
        if (uncompress (raw.data(), &produced, stored, storedSize) != Z_OK || produced != rawSize)
            return ToneStateStatus::badCompression;
    }
    else
    {
        if (storedSize != rawSize)
            return ToneStateStatus::badLayout;
        raw.assign (stored, stored + storedSize);
    }

    uint32_t pathBytes = 0;
    ByteReader pathLength (raw.data(), raw.size());
    pathLength.seek (layout.pathLengthAt);
    pathLength.u32 (pathBytes);
    if ((flags & flagShuffled) != 0)
    {
        const size_t at = layout.fixedBytes + pathBytes;
        if (pathBytes > TONE_STATE_MAX_PATH_BYTES || rawSize != at + gridFloats * 4)
            return ToneStateStatus::badLayout;
        std::vector<uint8_t> grid (raw.begin() + (std::ptrdiff_t) at, raw.end());
        unshuffle (grid.data(), raw.data() + at, gridFloats);
    }

    ToneState parsed;
    ByteReader r (raw.data(), raw.size());
    FieldReader reader { r, version };
    forEachField (parsed, reader);
    if (! reader.ok || ! r.atEnd())
        return ToneStateStatus::badLayout;
    FieldChecker checker;
    forEachField (parsed, checker);
    if (! checker.ok || ! fitsTogether (parsed) || ((flags & flagShuffled) != 0) != (parsed.grid != nullptr))
        return ToneStateStatus::badValues;

    state = std::move (parsed);
    return ToneStateStatus::ok;
}

ToneState readToneState (const ToneModelEngine& e, bool modelBeforeComputation)
{
    ToneState s;
    s.distortionClass = e.getDistortionClass();
    s.modelEnabled = e.isModelEnabled() ? 1 : 0;
    s.loopPlayback = e.isLoopPlayback() ? 1 : 0;
    s.fineMatch = e.isFineMatch() ? 1 : 0;
    s.matchLoudness = e.isMatchLoudness() ? 1 : 0;
    s.loudnessMakeUp = e.getLoudnessMakeUp();
    s.outputGain = e.getOutputGain();
    s.trackGain = e.getTrackGain();
    s.inputTrim = e.getInputTrim();

    {
        const auto installed = std::make_unique<ToneModelEngine::InstalledModel>();
        e.readInstalledModel (*installed, s.grid, modelBeforeComputation);
        s.modelReady = s.grid != nullptr ? 1 : 0;
        s.playingGain = installed->playingGain;
        s.trackRmsInverse = installed->trackRmsInverse;
        s.drive = installed->drive;
        s.highPassHz = installed->preHighPass.frequency;
        s.lowPassHz = installed->preLowPass.frequency;
        std::memcpy (s.taps, installed->taps, sizeof (s.taps));
        s.modelLoaded = installed->loadedFile && s.modelReady == 0 ? 1 : 0;
        if (s.modelLoaded == 1)
        {
            std::memcpy (s.loadedG1, installed->loadedG1, sizeof (s.loadedG1));
            std::memcpy (s.loadedG2, installed->loadedG2, sizeof (s.loadedG2));
            s.loadedNlmix = installed->loadedNlmix;
        }
    }

    if (std::string path = e.getTrackSourcePath(); ! path.empty() && e.hasTrack())
    {
        s.trackPath = std::move (path);
        s.trackLength = e.trackSampleCount();
    }
    s.regionStart = e.regionStartSample();
    s.regionEnd = e.regionEndSample();
    // The reader refuses an empty region: the handles set on one point are saved as the whole track.
    const int32_t limit = s.trackLength > 0 ? s.trackLength : TRACK_CAPACITY;
    if (! (s.regionStart >= 0 && s.regionStart < s.regionEnd && s.regionEnd <= limit))
    {
        s.regionStart = 0;
        s.regionEnd = s.trackLength > 0 ? s.trackLength : 1;
    }
    return s;
}

void installToneState (ToneModelEngine& e, const ToneState& s)
{
    if (s.modelLoaded == 1)
    {
        // A loaded model file goes back in as a load of the same file does.
        installLoadedModel (e, s.loadedG1, s.loadedG2, s.loadedNlmix);
        e.keepPlayingGain (s.playingGain);
    }
    else
    {
        ToneModelEngine::SavedModel model;
        model.modelReady = s.modelReady == 1;
        model.grid = s.grid.get();
        model.playingGain = s.playingGain;
        model.trackRmsInverse = s.trackRmsInverse;
        model.drive = s.drive;
        model.highPassHz = s.highPassHz;
        model.lowPassHz = s.lowPassHz;
        model.taps = s.taps;
        e.installSavedModel (model);
    }

    e.setDistortionClass (s.distortionClass);
    e.setOutputGain (s.outputGain);
    e.setTrackGain (s.trackGain);
    e.setInputTrim (s.inputTrim);
    e.setModelEnabled (s.modelEnabled);
    e.setLoopPlayback (s.loopPlayback != 0);
    e.setFineMatch (s.fineMatch != 0);
    e.setLoudnessMakeUp (s.loudnessMakeUp);
    e.setMatchLoudness (s.matchLoudness != 0);
}

} // namespace timbrix
