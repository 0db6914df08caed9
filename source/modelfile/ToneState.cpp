#include "modelfile/ToneState.h"

#include "analysis/ModelGrid.h"

#include <juce_core/juce_core.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
constexpr uint32_t flagDeflate = 1;
constexpr uint32_t flagShuffled = 2;
constexpr int gridSize = GRID_DRIVES * GRID_FREQUENCIES;

// Fixed part: 4 ints (5 from version 2, which adds the fine-match option), 7 floats, the tap count
// and the taps, 3 ints and the path length; then the path; then the grid's two dimensions, its tap
// count and its floats.
constexpr size_t fixedBytes (uint32_t version)
{
    return (version >= 2 ? 5 : 4) * 4 + 7 * 4 + 4 + IR_LENGTH * 4 + 3 * 4 + 4;
}
constexpr size_t gridHeaderBytes = 3 * 4;
constexpr size_t gridFloats = (size_t) gridSize * (2 + IR_LENGTH);
constexpr size_t maxRawBytes = fixedBytes (TONE_STATE_VERSION) + TONE_STATE_MAX_PATH_BYTES + gridHeaderBytes + gridFloats * 4;

class Writer
{
public:
    void u32 (uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((uint8_t) (v >> (8 * i)));
    }
    void i32 (int32_t v) { u32 ((uint32_t) v); }
    void f32 (float v)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        u32 (bits);
    }
    void raw (const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*> (data);
        bytes.insert (bytes.end(), p, p + n);
    }

    std::vector<uint8_t> bytes;
};

class Reader
{
public:
    Reader (const uint8_t* data, size_t size) : p (data), end (data + size) {}

    bool u32 (uint32_t& v)
    {
        if (end - p < 4)
            return false;
        v = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        p += 4;
        return true;
    }
    bool i32 (int32_t& v)
    {
        uint32_t u;
        if (! u32 (u))
            return false;
        v = (int32_t) u;
        return true;
    }
    bool f32 (float& v)
    {
        uint32_t u;
        if (! u32 (u))
            return false;
        std::memcpy (&v, &u, 4);
        return true;
    }
    bool raw (void* out, size_t n)
    {
        if ((size_t) (end - p) < n)
            return false;
        std::memcpy (out, p, n);
        p += n;
        return true;
    }
    bool atEnd() const { return p == end; }

private:
    const uint8_t* p;
    const uint8_t* end;
};

uint32_t readU32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

void writeU32 (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (v >> (8 * i));
}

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

bool finite (float v)
{
    return std::isfinite (v);
}
bool flag (int32_t v)
{
    return v == 0 || v == 1;
}
bool within (float v, float low, float high)
{
    return v >= low && v <= high;
}

bool valuesAreSane (const ToneState& s)
{
    if (! flag (s.modelReady) || ! flag (s.modelEnabled) || ! flag (s.loopPlayback) || ! flag (s.fineMatch))
        return false;
    if (s.distortionClass < 0 || s.distortionClass > 2)
        return false;
    for (float gain : { s.outputGain, s.trackGain, s.playingGain, s.trackRmsInverse })
        if (! finite (gain) || ! (gain > 0.0f))
            return false;
    if (! within (s.drive, MIN_DRIVE, MAX_DRIVE) || ! within (s.highPassHz, MIN_HIGH_PASS_HZ, MAX_HIGH_PASS_HZ)
        || ! within (s.lowPassHz, 5000.0f, INITIAL_LOW_PASS_HZ))
        return false;
    for (int i = 0; i < IR_LENGTH; ++i)
        if (! finite (s.taps[i]) || (i < ENGINE_BLOCK && ! juce::exactlyEqual (s.taps[i], 0.0f)))
            return false;
    if (s.trackLength < 0 || s.trackLength > TRACK_CAPACITY || s.regionStart < 0 || s.regionStart > TRACK_CAPACITY
        || s.regionEnd < 0 || s.regionEnd > TRACK_CAPACITY)
        return false;
    if (s.trackPath.find ('\0') != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (s.trackPath.c_str(), (int) s.trackPath.size()))
        return false;

    if ((s.modelReady == 1) != (s.grid != nullptr))
        return false;
    if (s.grid == nullptr)
        return true;

    // Selection divides by the steps between neighbouring axis values.
    const auto at = [&] (int n, int p) -> const ModelCandidate& { return s.grid[(size_t) (n * GRID_FREQUENCIES + p)]; };
    for (int n = 1; n < GRID_DRIVES; ++n)
        if (! (at (n, 0).drive > at (n - 1, 0).drive))
            return false;
    for (int p = 1; p < GRID_FREQUENCIES; ++p)
        if (! (at (0, p).highPassHz > at (0, p - 1).highPassHz))
            return false;
    for (int i = 0; i < gridSize; ++i)
    {
        const ModelCandidate& c = s.grid[(size_t) i];
        if (! finite (c.drive) || ! finite (c.highPassHz))
            return false;
        for (float t : c.taps)
            if (! finite (t))
                return false;
    }
    return true;
}

ToneStateStatus parsePayload (const uint8_t* data, size_t size, uint32_t version, ToneState& s)
{
    Reader r (data, size);
    uint32_t tapCount = 0, pathBytes = 0;
    bool ok = r.i32 (s.modelReady) && r.i32 (s.distortionClass) && r.i32 (s.modelEnabled) && r.i32 (s.loopPlayback)
              && (version < 2 || r.i32 (s.fineMatch)) && r.f32 (s.outputGain) && r.f32 (s.trackGain) && r.f32 (s.playingGain)
              && r.f32 (s.trackRmsInverse) && r.f32 (s.drive) && r.f32 (s.highPassHz) && r.f32 (s.lowPassHz) && r.u32 (tapCount);
    if (! ok || tapCount != IR_LENGTH)
        return ToneStateStatus::badLayout;
    for (float& t : s.taps)
        r.f32 (t);
    ok = r.i32 (s.trackLength) && r.i32 (s.regionStart) && r.i32 (s.regionEnd) && r.u32 (pathBytes);
    if (! ok || pathBytes > TONE_STATE_MAX_PATH_BYTES)
        return ToneStateStatus::badLayout;
    s.trackPath.assign (pathBytes, '\0');
    uint32_t drives = 0, frequencies = 0, candidateTaps = 0;
    if (! r.raw (s.trackPath.data(), pathBytes) || ! r.u32 (drives) || ! r.u32 (frequencies) || ! r.u32 (candidateTaps))
        return ToneStateStatus::badLayout;

    if (drives == 0 && frequencies == 0 && candidateTaps == 0)
        return r.atEnd() ? ToneStateStatus::ok : ToneStateStatus::badLayout;
    if (drives != GRID_DRIVES || frequencies != GRID_FREQUENCIES || candidateTaps != IR_LENGTH)
        return ToneStateStatus::badLayout;

    s.grid.reset (new (std::nothrow) ModelCandidate[(size_t) gridSize]);
    if (s.grid == nullptr)
        return ToneStateStatus::badLayout;
    for (int i = 0; i < gridSize; ++i)
    {
        ModelCandidate& c = s.grid[(size_t) i];
        if (! r.f32 (c.drive) || ! r.f32 (c.highPassHz) || ! r.raw (c.taps, sizeof (c.taps)))
            return ToneStateStatus::badLayout;
    }
    return r.atEnd() ? ToneStateStatus::ok : ToneStateStatus::badLayout;
}

size_t gridOffset (size_t pathBytes, uint32_t version)
{
    return fixedBytes (version) + pathBytes + gridHeaderBytes;
}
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
    const std::string path = s.trackPath.size() <= TONE_STATE_MAX_PATH_BYTES ? s.trackPath : std::string();

    Writer w;
    w.bytes.reserve (maxRawBytes);
    w.i32 (s.modelReady);
    w.i32 (s.distortionClass);
    w.i32 (s.modelEnabled);
    w.i32 (s.loopPlayback);
    w.i32 (s.fineMatch);
    for (float v : { s.outputGain, s.trackGain, s.playingGain, s.trackRmsInverse, s.drive, s.highPassHz, s.lowPassHz })
        w.f32 (v);
    w.u32 (IR_LENGTH);
    for (float t : s.taps)
        w.f32 (t);
    w.i32 (path.empty() ? 0 : s.trackLength);
    w.i32 (s.regionStart);
    w.i32 (s.regionEnd);
    w.u32 ((uint32_t) path.size());
    w.raw (path.data(), path.size());

    const bool withGrid = s.grid != nullptr;
    w.u32 (withGrid ? GRID_DRIVES : 0);
    w.u32 (withGrid ? GRID_FREQUENCIES : 0);
    w.u32 (withGrid ? IR_LENGTH : 0);
    if (withGrid)
        for (int i = 0; i < gridSize; ++i)
        {
            const ModelCandidate& c = s.grid[(size_t) i];
            w.f32 (c.drive);
            w.f32 (c.highPassHz);
            for (float t : c.taps)
                w.f32 (t);
        }

    std::vector<uint8_t>& raw = w.bytes;
    uint32_t flags = 0;
    if (withGrid)
    {
        const size_t at = gridOffset (path.size(), TONE_STATE_VERSION);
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

    std::memcpy (out.data(), TONE_STATE_MAGIC, 8);
    writeU32 (out.data() + 8, TONE_STATE_VERSION);
    writeU32 (out.data() + 12, flags);
    writeU32 (out.data() + 16, (uint32_t) raw.size());
    writeU32 (out.data() + 20, (uint32_t) (out.size() - TONE_STATE_HEADER_SIZE));
    writeU32 (out.data() + 24, checksum (out.data(), out.data() + TONE_STATE_HEADER_SIZE, out.size() - TONE_STATE_HEADER_SIZE));
    return out;
}

ToneStateStatus decodeToneState (const void* data, size_t size, ToneState& state)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || size < sizeof (TONE_STATE_MAGIC) || std::memcmp (bytes, TONE_STATE_MAGIC, 8) != 0)
        return ToneStateStatus::foreign;
    if (size < TONE_STATE_HEADER_SIZE)
        return ToneStateStatus::truncated;

    const uint32_t version = readU32 (bytes + 8);
    const uint32_t flags = readU32 (bytes + 12);
    const uint32_t rawSize = readU32 (bytes + 16);
    const uint32_t storedSize = readU32 (bytes + 20);
    if (version > TONE_STATE_VERSION)
        return ToneStateStatus::newerVersion;
    if (size - TONE_STATE_HEADER_SIZE < storedSize)
        return ToneStateStatus::truncated;
    if (size - TONE_STATE_HEADER_SIZE > storedSize)
        return ToneStateStatus::trailing;
    const uint8_t* stored = bytes + TONE_STATE_HEADER_SIZE;
    if (checksum (bytes, stored, storedSize) != readU32 (bytes + 24))
        return ToneStateStatus::badChecksum;
    if (version == 0 || (flags & ~(flagDeflate | flagShuffled)) != 0 || rawSize > maxRawBytes || rawSize < fixedBytes (version))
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

    // The path length sits just before the path, at the end of the fixed part.
    const uint32_t pathBytes = readU32 (raw.data() + fixedBytes (version) - 4);
    if ((flags & flagShuffled) != 0)
    {
        const size_t at = gridOffset (pathBytes, version);
        if (pathBytes > TONE_STATE_MAX_PATH_BYTES || rawSize != at + gridFloats * 4)
            return ToneStateStatus::badLayout;
        std::vector<uint8_t> grid (raw.begin() + (std::ptrdiff_t) at, raw.end());
        unshuffle (grid.data(), raw.data() + at, gridFloats);
    }

    ToneState parsed;
    const ToneStateStatus status = parsePayload (raw.data(), raw.size(), version, parsed);
    if (status != ToneStateStatus::ok)
        return status;
    if (((flags & flagShuffled) != 0) != (parsed.grid != nullptr) || ! valuesAreSane (parsed))
        return ToneStateStatus::badValues;

    state = std::move (parsed);
    return ToneStateStatus::ok;
}

ToneState readToneState (const ToneModelEngine& e)
{
    ToneState s;
    s.distortionClass = e.distortionClass.load();
    s.modelEnabled = e.modelEnabled.load();
    s.loopPlayback = e.loopPlayback.load();
    s.fineMatch = e.fineMatch.load();
    s.outputGain = e.outputGain.load();
    s.trackGain = e.trackGain.load();

    {
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        // A computation swaps its finished table in under this lock and sets modelReady with it.
        s.modelReady = e.modelReady.load() != 0 && e.computing.load() == 0 ? 1 : 0;
        s.playingGain = e.playingGain.load();
        s.trackRmsInverse = e.trackRmsInverse.load();
        s.drive = e.drive;
        s.highPassHz = e.preHighPass.frequency;
        s.lowPassHz = e.preLowPass.frequency;
        std::memcpy (s.taps, e.irFilter.taps, sizeof (s.taps));
        if (s.modelReady == 1)
        {
            s.grid.reset (new ModelCandidate[(size_t) gridSize]);
            std::copy (e.candidates.get(), e.candidates.get() + gridSize, s.grid.get());
        }
    }

    {
        const std::lock_guard<std::mutex> lock (e.trackSourceMutex);
        if (! e.trackSourcePath.empty() && e.trackLength.load() > 0)
        {
            s.trackPath = e.trackSourcePath;
            s.trackLength = e.trackLength.load();
        }
    }
    s.regionStart = e.regionStart.load();
    s.regionEnd = e.regionEnd.load();
    return s;
}

void installToneState (ToneModelEngine& e, const ToneState& s)
{
    {
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        if (s.grid != nullptr)
            std::copy (s.grid.get(), s.grid.get() + gridSize, e.candidates.get());
        else
            clearCandidateTable (e);
        e.modelReady.store (s.modelReady);
        e.trackRmsInverse.store (s.trackRmsInverse);
        e.playingGain.store (s.playingGain);
        e.drive = s.drive;
        e.preHighPass.frequency = s.highPassHz;
        e.preLowPass.frequency = s.lowPassHz;
        designBiquad (e.preHighPass);
        designBiquad (e.preLowPass);
        loadTaps (e.irFilter, s.taps);
        publishModel (e, ModelStart::fromRest);
    }

    e.distortionClass.store (s.distortionClass);
    e.outputGain.store (s.outputGain);
    e.trackGain.store (s.trackGain);
    e.modelEnabled.store (s.modelEnabled);
    e.loopPlayback.store (s.loopPlayback);
    e.fineMatch.store (s.fineMatch);
}
