/*
 * Tests for the saved-tone format and how an instance uses it. Blobs come from encodeToneState
 * over a ToneState read from an engine. decodeToneState either fills a ToneState and returns ok,
 * or returns a status and leaves its target untouched; installToneState puts a decoded state into
 * an engine. The helpers edit a blob's little-endian header fields, re-sign its checksum, or
 * re-encode a decoded state with one field changed, so each damaged case reaches the check it aims
 * at. Later tests go through the processor and TimbrixInstance: track reloads in the background,
 * states held until a capture ends, newer-version states kept for saving, and restores racing the
 * audio thread.
 */
#include "EngineTestSupport.h"
#include "ProcessorTestSupport.h"
#include "ToneStateTestSupport.h"
#include "analysis/PlayingLevel.h"
#include "engine/VolumeScale.h"
#include "instance/TimbrixInstance.h"
#include "support/AudioFiles.h"
#include "workflow/Capture.h"
#include "workflow/TrackImport.h"

#include "workflow/ModelLoad.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

namespace timbrix
{
using namespace testsupport;

namespace
{
// Reads four bytes at `at` as a little-endian unsigned 32-bit value; the vector must hold at least
// at + 4 bytes.
uint32_t u32At (const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t) b[at] | ((uint32_t) b[at + 1] << 8) | ((uint32_t) b[at + 2] << 16) | ((uint32_t) b[at + 3] << 24);
}

// Writes v little-endian over the four bytes at `at`, the inverse of u32At; the vector must
// already be large enough.
void putU32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

// A damaged blob that still passes the checksum, so that what is behind it gets checked.
void resign (std::vector<uint8_t>& b)
{
    // The CRC-32 covers the header's first 24 bytes and then the payload from
    // TONE_STATE_HEADER_SIZE on. It leaves out the bytes from 24 up to the header's end, which
    // include the checksum's own four bytes at 24, where the result is stored.
    uLong crc = crc32 (0L, nullptr, 0);
    crc = crc32 (crc, b.data(), 24);
    crc = crc32 (crc, b.data() + TONE_STATE_HEADER_SIZE, (uInt) (b.size() - TONE_STATE_HEADER_SIZE));
    putU32 (b, 24, (uint32_t) crc);
}

// Takes its argument by value so that a damaged copy can be re-signed inside an initialiser.
std::vector<uint8_t> resigned (std::vector<uint8_t> b)
{
    resign (b);
    return b;
}

// Decodes an uncompressed encoding of base, applies change, and encodes again at the given level.
// The blob then has a valid header and checksum and can fail only on the changed value.
template <typename Change>
std::vector<uint8_t> encodedWith (const ToneState& base, Change change, int level = 1)
{
    ToneState s;
    std::vector<uint8_t> bytes = encodeToneState (base, 0);
    decodeToneState (bytes.data(), bytes.size(), s);
    change (s);
    return encodeToneState (s, level);
}

// Random bytes of a plausible state size.
std::vector<uint8_t> noiseBytes()
{
    // Each noise value is scaled by 127, offset by 128 and cut to a byte, giving 3,000 bytes that
    // are not a tone state.
    const auto values = noise (3000, 9);
    std::vector<uint8_t> bytes;
    for (float v : values)
        bytes.push_back ((uint8_t) (int) (v * 127.0f + 128.0f));
    return bytes;
}

// A computed-like model with a track of 500,000 samples at `path` and its region.
ToneState computedStateWithTrack (unsigned seed, const char* path, int32_t regionStart, int32_t regionEnd)
{
    // Only the track's path, length and region are set in the state; no track samples exist behind
    // them.
    auto e = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*e, seed);
    ToneState s = readToneState (*e);
    s.trackPath = path;
    s.trackLength = 500000;
    s.regionStart = regionStart;
    s.regionEnd = regionEnd;
    return s;
}

// One damaged blob: a label for the trace, its bytes, and the status decodeToneState must return
// for it.
struct BadBlob
{
    const char* name;
    std::vector<uint8_t> bytes;
    ToneStateStatus expected;
};

// Where the payload's fixed part puts the fine-match option and the tap count: after 5 ints, and
// after 5 ints and 7 floats.
constexpr size_t fineMatchAt = 4 * 4;
// These offsets count bytes into the uncompressed payload; adding TONE_STATE_HEADER_SIZE gives
// their place in a level-0 blob.
constexpr size_t matchLoudnessAt = 5 * 4;
constexpr size_t loudnessMakeUpAt = 6 * 4 + 4 * 4;
// pathLengthAt is the offset of the track path's length; the path's bytes follow that 4-byte
// length, so every field after the path moves with the path's size.
constexpr size_t pathLengthAt = loudnessMakeUpAt + 4 + 3 * 4 + 4 + 4 * IR_LENGTH + 3 * 4;
// The loaded model file and the Input trim, right after the path.
constexpr size_t loadedModelBytes = 4 + 4 + 2 * (4 + 4 * IR_LENGTH) + 4;
// tapCountAt is where the tap count sits; the 'tap count 1023' case writes there in a level-0
// blob.
constexpr size_t tapCountAt = 6 * 4 + 8 * 4;

// Every way a blob can be wrong, made from a valid one with a grid and a track.
std::vector<BadBlob> damagedBlobs (const ToneState& good)
{
    // valid is compressed at the default level, so byte edits to it hit the deflate stream;
    // rawValid, at level 0, is used where a payload field must be changed at a known offset.
    const std::vector<uint8_t> valid = encodeToneState (good);
    const size_t n = valid.size();
    // cut keeps the first `size` bytes of valid, and with applies one edit to a copy of it.
    auto cut = [&] (size_t size) { return std::vector<uint8_t> (valid.begin(), valid.begin() + (std::ptrdiff_t) size); };
    auto with = [&] (auto change)
    {
        std::vector<uint8_t> b = valid;
        change (b);
        return b;
    };
    const std::string xml = "<?xml version=\"1.0\"?><PARAMS gain=\"0.5\"/>";
    const std::vector<uint8_t> rawValid = encodeToneState (good, 0);

    // Cases run from blobs that are no tone state at all, through cut and extended ones and header
    // and checksum damage, to broken compression and layout, and then to well-formed blobs with
    // values outside their ranges. The unsigned newer-version case shows the checksum is checked
    // before the version: the same bytes re-signed give newerVersion.
    return {
        { "empty", {}, ToneStateStatus::foreign },
        { "another plug-in's XML", std::vector<uint8_t> (xml.begin(), xml.end()), ToneStateStatus::foreign },
        { "another plug-in's binary", noiseBytes(), ToneStateStatus::foreign },
        { "magic only", cut (8), ToneStateStatus::truncated },
        { "half a header", cut (TONE_STATE_HEADER_SIZE / 2), ToneStateStatus::truncated },
        { "header only", cut (TONE_STATE_HEADER_SIZE), ToneStateStatus::truncated },
        { "one byte short", cut (n - 1), ToneStateStatus::truncated },
        { "half of it", cut (n / 2), ToneStateStatus::truncated },
        { "one byte more", with ([] (auto& b) { b.push_back (0); }), ToneStateStatus::trailing },
        { "newer version", resigned (with ([] (auto& b) { putU32 (b, 8, TONE_STATE_VERSION + 1); })),
          ToneStateStatus::newerVersion },
        { "newer version, damaged", with ([] (auto& b) { putU32 (b, 8, TONE_STATE_VERSION + 1); }),
          ToneStateStatus::badChecksum },
        { "flipped payload bit", with ([&] (auto& b) { b[n / 2] ^= 0x10; }), ToneStateStatus::badChecksum },
        { "flipped header size bit", with ([] (auto& b) { b[16] ^= 0x01; }), ToneStateStatus::badChecksum },
        { "zeroed checksum", with ([] (auto& b) { putU32 (b, 24, 0); }), ToneStateStatus::badChecksum },
        { "damaged deflate stream", resigned (with ([&] (auto& b) { std::memset (b.data() + n / 3, 0xA5, 64); })),
          ToneStateStatus::badCompression },
        { "raw size larger than the stream", resigned (with ([] (auto& b) { putU32 (b, 16, u32At (b, 16) + 4); })),
          ToneStateStatus::badCompression },
        { "raw size of a gigabyte", resigned (with ([] (auto& b) { putU32 (b, 16, 1u << 30); })), ToneStateStatus::badLayout },
        { "version 0", resigned (with ([] (auto& b) { putU32 (b, 8, 0); })), ToneStateStatus::badLayout },
        { "unknown flag", resigned (with ([] (auto& b) { putU32 (b, 12, u32At (b, 12) | 8u); })), ToneStateStatus::badLayout },
        { "grid said unshuffled",
          resigned (
              [&]
              {
        // All flag bits are cleared on the level-0 blob, which must give badValues once re-signed.
        auto b = rawValid;
        putU32 (b, 12, 0);
        return b;
          }()),
          ToneStateStatus::badValues },
        { "tap count 1023",
          resigned (
              [&]
              {
        // A payload field can only be overwritten in place in the uncompressed blob; resigned then
        // makes the checksum match again.
        auto b = rawValid;
        putU32 (b, TONE_STATE_HEADER_SIZE + tapCountAt, 1023);
        return b;
          }()),
          ToneStateStatus::badLayout },
        { "NaN output gain", encodedWith (good, [] (ToneState& s) { s.outputGain = std::nanf (""); }),
          ToneStateStatus::badValues },
        { "negative playing gain", encodedWith (good, [] (ToneState& s) { s.playingGain = -1.0f; }), ToneStateStatus::badValues },
        { "fine match 2", encodedWith (good, [] (ToneState& s) { s.fineMatch = 2; }), ToneStateStatus::badValues },
        { "match loudness 2", encodedWith (good, [] (ToneState& s) { s.matchLoudness = 2; }), ToneStateStatus::badValues },
        { "NaN make-up", encodedWith (good, [] (ToneState& s) { s.loudnessMakeUp = std::nanf (""); }),
          ToneStateStatus::badValues },
        { "zero make-up", encodedWith (good, [] (ToneState& s) { s.loudnessMakeUp = 0.0f; }), ToneStateStatus::badValues },
        { "loaded 2", encodedWith (good, [] (ToneState& s) { s.modelLoaded = 2; }), ToneStateStatus::badValues },
        { "a loaded file beside a grid", encodedWith (good, [] (ToneState& s) { s.modelLoaded = 1; }),
          ToneStateStatus::badValues },
        { "NaN in a loaded G2", encodedWith (good, [] (ToneState& s) { s.loadedG2[40] = std::nanf (""); }),
          ToneStateStatus::badValues },
        { "infinite loaded nlmix", encodedWith (good, [] (ToneState& s) { s.loadedNlmix = INFINITY; }),
          ToneStateStatus::badValues },
        { "Input trim +80 dB", encodedWith (good, [] (ToneState& s) { s.inputTrim = 1.0e4f; }), ToneStateStatus::badValues },
        { "Input trim 0", encodedWith (good, [] (ToneState& s) { s.inputTrim = 0.0f; }), ToneStateStatus::badValues },
        { "class 7", encodedWith (good, [] (ToneState& s) { s.distortionClass = 7; }), ToneStateStatus::badValues },
        { "drive beyond the grid", encodedWith (good, [] (ToneState& s) { s.drive = 1.0e6f; }), ToneStateStatus::badValues },
        { "a tap in the first block", encodedWith (good, [] (ToneState& s) { s.taps[3] = 0.5f; }), ToneStateStatus::badValues },
        { "infinite grid tap", encodedWith (good, [] (ToneState& s) { s.grid[77].taps[500] = INFINITY; }),
          ToneStateStatus::badValues },
        { "grid drives not rising", encodedWith (good, [] (ToneState& s) { s.grid[5 * GRID_FREQUENCIES].drive = 0.0f; }),
          ToneStateStatus::badValues },
        { "ready without a grid", encodedWith (good, [] (ToneState& s) { s.grid.reset(); }), ToneStateStatus::badValues },
        { "grid without a ready model", encodedWith (good, [] (ToneState& s) { s.modelReady = 0; }), ToneStateStatus::badValues },
        { "region past the capacity", encodedWith (good, [] (ToneState& s) { s.regionEnd = TRACK_CAPACITY + 1; }),
          ToneStateStatus::badValues },
        { "path not UTF-8", encodedWith (good, [] (ToneState& s) { s.trackPath = "/tmp/\xff\xfe.wav"; }),
          ToneStateStatus::badValues },
        // Values beyond what the app produces: each could drive the chain past what it was made for.
        { "playing gain 1e35", encodedWith (good, [] (ToneState& s) { s.playingGain = 1.0e35f; }), ToneStateStatus::badValues },
        { "playing gain of a capture with no playing", encodedWith (good, [] (ToneState& s) { s.playingGain = 8192.0f; }),
          ToneStateStatus::badValues },
        { "output gain +40 dB", encodedWith (good, [] (ToneState& s) { s.outputGain = 100.0f; }), ToneStateStatus::badValues },
        { "track gain -40 dB", encodedWith (good, [] (ToneState& s) { s.trackGain = 0.01f; }), ToneStateStatus::badValues },
        { "drive below the grid", encodedWith (good, [] (ToneState& s) { s.drive = 0.1f; }), ToneStateStatus::badValues },
        { "high-pass 5 kHz", encodedWith (good, [] (ToneState& s) { s.highPassHz = 5000.0f; }), ToneStateStatus::badValues },
        { "low-pass 40 kHz", encodedWith (good, [] (ToneState& s) { s.lowPassHz = 40000.0f; }), ToneStateStatus::badValues },
        { "grid drive axis ending at 1",
          encodedWith (good, [] (ToneState& s) { s.grid[(GRID_DRIVES - 1) * GRID_FREQUENCIES].drive = 1.0f; }),
          ToneStateStatus::badValues },
        { "grid drive off its axis", encodedWith (good, [] (ToneState& s) { s.grid[3 * GRID_FREQUENCIES + 7].drive = 1.0e6f; }),
          ToneStateStatus::badValues },
        { "grid corner off its axis", encodedWith (good, [] (ToneState& s) { s.grid[5].highPassHz *= 1.01f; }),
          ToneStateStatus::badValues },
        { "relative path", encodedWith (good, [] (ToneState& s) { s.trackPath = "takes/reference.wav"; }),
          ToneStateStatus::badValues },
        { "dot path", encodedWith (good, [] (ToneState& s) { s.trackPath = "./reference.wav"; }), ToneStateStatus::badValues },
        { "home path", encodedWith (good, [] (ToneState& s) { s.trackPath = "~/reference.wav"; }), ToneStateStatus::badValues },
        { "a path without a track length", encodedWith (good, [] (ToneState& s) { s.trackLength = 0; }),
          ToneStateStatus::badValues },
        { "empty region", encodedWith (good, [] (ToneState& s) { s.regionEnd = s.regionStart; }), ToneStateStatus::badValues },
        { "reversed region", encodedWith (good, [] (ToneState& s) { std::swap (s.regionStart, s.regionEnd); }),
          ToneStateStatus::badValues },
        { "region past the track", encodedWith (good, [] (ToneState& s) { s.regionEnd = s.trackLength + 1; }),
          ToneStateStatus::badValues },
        };
}
} // namespace

TEST (ToneState, RoundTripInstallsTheSameModelAndGrid)
{
    auto a = std::make_unique<ToneModelEngine>();
    // Every setting the state carries is moved off its default, so the round trip has something to
    // lose.
    installComputedLikeModel (*a, 3, 2);
    setFrequencyNormalised (*a, 0.37f);
    a->setOutputGainNormalised (0.61f);
    a->setTrackGainNormalised (0.3f);
    a->setLoopPlayback (true);
    a->setFineMatch (true);
    a->setMatchLoudness (true);
    a->setLoudnessMakeUp (1.7f);

    const std::vector<uint8_t> blob = encodeToneState (readToneState (*a));
    ToneState decoded;
    ASSERT_EQ (decodeToneState (blob.data(), blob.size(), decoded), ToneStateStatus::ok);
    auto b = std::make_unique<ToneModelEngine>();
    installToneState (*b, decoded);

    // Exported bytes, the whole candidate table and then the processed output check the model, the
    // grid and the playback settings.
    EXPECT_EQ (exportedModel (*b), exportedModel (*a)) << "a re-export gives the same bytes";
    EXPECT_EQ (std::memcmp (b->candidateTable(), a->candidateTable(), sizeof (ModelCandidate) * GRID_DRIVES * GRID_FREQUENCIES),
               0);
    EXPECT_EQ (b->installedPlayingGain(), a->installedPlayingGain());
    EXPECT_EQ (b->getOutputGain(), a->getOutputGain());
    EXPECT_EQ (b->getTrackGain(), a->getTrackGain());
    EXPECT_EQ (b->getDistortionClass(), 2);
    EXPECT_TRUE (b->isModelReady());
    EXPECT_TRUE (b->isLoopPlayback());
    EXPECT_TRUE (b->isFineMatch());
    EXPECT_TRUE (b->isMatchLoudness());
    EXPECT_EQ (b->getLoudnessMakeUp(), 1.7f);

    const auto in = noise (16 * 400, 4, 0.3f);
    EXPECT_EQ (runEngine (*b, in), runEngine (*a, in)) << "the same samples out";

    // The sliders still move across the same grid.
    setDriveNormalised (*a, 0.83f);
    setDriveNormalised (*b, 0.83f);
    EXPECT_EQ (exportedModel (*b), exportedModel (*a));
}

// A loaded model file and the Input trim are saved with the tone: a new instance given the state
// plays the same samples and exports the file's own bytes again.
TEST (ToneState, ALoadedModelFileTravelsWithTheTone)
{
    auto source = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*source, 5, 2);
    const std::vector<uint8_t> file = exportedModel (*source);

    auto a = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*a, 8, 1); // a computed tone first: the file replaces it
    ASSERT_TRUE (loadModelImage (*a, file.data(), file.size(), "friend.krelo").loaded);
    a->setInputTrimNormalised (0.61f);

    const ToneState saved = readToneState (*a);
    // A loaded file is saved as modelLoaded 1 with modelReady 0, since the file comes with no
    // grid.
    EXPECT_EQ (saved.modelLoaded, 1);
    EXPECT_EQ (saved.modelReady, 0);
    const std::vector<uint8_t> blob = encodeToneState (saved);
    ToneState decoded;
    ASSERT_EQ (decodeToneState (blob.data(), blob.size(), decoded), ToneStateStatus::ok);
    auto b = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*b, 11, 0); // whatever the new instance had goes
    installToneState (*b, decoded);

    EXPECT_TRUE (b->isModelLoaded());
    EXPECT_FALSE (b->isModelReady()) << "no grid: the sliders stay disabled";
    EXPECT_EQ (b->getInputTrim(), a->getInputTrim());
    EXPECT_EQ (exportedModel (*b), file) << "the file's own 12,288 bytes";
    const auto in = noise (16 * 400, 4, 0.3f);
    EXPECT_EQ (runEngine (*b, in), runEngine (*a, in)) << "the same samples out";

    // A computed tone saved after it leaves no loaded file behind.
    installToneState (*b,
                      []
                      {
        // A computed tone's state, made in a separate engine, replaces the loaded file.
        auto c = std::make_unique<ToneModelEngine>();
        installComputedLikeModel (*c, 3, 1);
        return readToneState (*c);
    }());
    EXPECT_FALSE (b->isModelLoaded());
    EXPECT_TRUE (b->isModelReady());
}

// Earlier versions lack the options added since: their states still load whole, with those options
// off (and no make-up), so they sound and compute as they did.
TEST (ToneState, EarlierVersionsLoadWithTheLaterOptionsOff)
{
    auto e = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*e, 9, 1);
    e->setFineMatch (true);
    e->setMatchLoudness (true);
    e->setLoudnessMakeUp (2.5f);
    ToneState current = readToneState (*e);
    current.trackPath = "/nowhere/reference.wav";
    current.trackLength = 500000;
    // What the version 4 fields hold when nothing is loaded and the trim is at 0 dB.
    current.inputTrim = 1.0f;
    ASSERT_EQ (current.modelLoaded, 0);
    // The loaded-model fields sit right after the track path, so their offset depends on the
    // path's length.
    const size_t loadedModelAt = pathLengthAt + 4 + current.trackPath.size();

    struct Absent
    {
        size_t at, bytes;
    };
    struct Case
    {
        uint32_t version;
        std::vector<Absent> absent; // the payload's fields the version lacks, last first
    };
    const Absent fine { fineMatchAt, 4 }, loudness { matchLoudnessAt, 4 }, makeUp { loudnessMakeUpAt, 4 },
        loaded { loadedModelAt, loadedModelBytes };
    // Each absent list runs from the highest offset down, so erasing one span leaves the offsets
    // of the spans still to erase unchanged. Version 1 lacks all four spans, and version 3 only
    // the loaded-model fields.
    const Case cases[] = { { 1, { loaded, makeUp, loudness, fine } }, { 2, { loaded, makeUp, loudness } }, { 3, { loaded } } };
    for (const Case& c : cases)
    {
        for (const int level : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "version " << c.version << ", level " << level);
            // The same payload without the later fields, deflated as the writer did.
            std::vector<uint8_t> raw = encodeToneState (current, 0);
            for (const Absent& a : c.absent)
                raw.erase (raw.begin() + (std::ptrdiff_t) (TONE_STATE_HEADER_SIZE + a.at),
                           raw.begin() + (std::ptrdiff_t) (TONE_STATE_HEADER_SIZE + a.at + a.bytes));
            const std::vector<uint8_t> payload (raw.begin() + TONE_STATE_HEADER_SIZE, raw.end());
            // The blob keeps the current header and takes either the payload as is or its
            // compress2 output; flag bit 1 is set for the compressed form.
            std::vector<uint8_t> blob (raw.begin(), raw.begin() + TONE_STATE_HEADER_SIZE);
            if (level == 0)
                blob.insert (blob.end(), payload.begin(), payload.end());
            else
            {
                uLongf stored = compressBound ((uLong) payload.size());
                std::vector<uint8_t> packed (stored);
                ASSERT_EQ (compress2 (packed.data(), &stored, payload.data(), (uLong) payload.size(), level), Z_OK);
                blob.insert (blob.end(), packed.begin(), packed.begin() + (std::ptrdiff_t) stored);
                putU32 (blob, 12, u32At (blob, 12) | 1u);
            }
            // Then the version, the payload's raw size at 16 and the stored size at 20 are
            // rewritten, and the checksum is computed last, over the final bytes.
            putU32 (blob, 8, c.version);
            putU32 (blob, 16, (uint32_t) payload.size());
            putU32 (blob, 20, (uint32_t) (blob.size() - TONE_STATE_HEADER_SIZE));
            resign (blob);

            ToneState decoded;
            // Status names are compared as strings, so a failing case prints which status it got.
            ASSERT_EQ (toneStateStatusName (decodeToneState (blob.data(), blob.size(), decoded)), std::string ("ok"));
            // Fields a version lacks decode as off, with make-up 1.0; fine match is present from
            // version 2, match loudness and make-up from version 3.
            EXPECT_EQ (decoded.fineMatch, c.version >= 2 ? 1 : 0);
            EXPECT_EQ (decoded.matchLoudness, c.version >= 3 ? 1 : 0);
            EXPECT_EQ (decoded.loudnessMakeUp, c.version >= 3 ? 2.5f : 1.0f);
            EXPECT_EQ (decoded.modelLoaded, 0);
            EXPECT_EQ (decoded.inputTrim, 1.0f);
            // With those fields set back to the saved values, re-encoding must match the current
            // state byte for byte, so nothing else shifted.
            decoded.fineMatch = 1;
            decoded.matchLoudness = 1;
            decoded.loudnessMakeUp = 2.5f;
            EXPECT_EQ (encodeToneState (decoded, 0), encodeToneState (current, 0)) << "everything else as saved";

            // Installed, the instance plays the model at its own level.
            auto restored = std::make_unique<ToneModelEngine>();
            // Match loudness is switched on before the install; for versions before 3 the
            // installed state carries it off, and the make-up target must be 1.0.
            restored->setMatchLoudness (true);
            ASSERT_EQ (decodeToneState (blob.data(), blob.size(), decoded), ToneStateStatus::ok);
            installToneState (*restored, decoded);
            if (c.version < 3)
            {
                EXPECT_EQ (makeUpTarget (*restored), 1.0f);
            }
        }
    }
}

TEST (ToneState, WithoutAModelTheStateIsSmallAndHasNoGrid)
{
    auto e = std::make_unique<ToneModelEngine>();
    // With no model no grid is stored, which keeps the blob under 4,096 bytes.
    const std::vector<uint8_t> blob = encodeToneState (readToneState (*e));
    EXPECT_LT (blob.size(), 4096u);
    ToneState decoded;
    ASSERT_EQ (decodeToneState (blob.data(), blob.size(), decoded), ToneStateStatus::ok);
    EXPECT_EQ (decoded.modelReady, 0);
    EXPECT_EQ (decoded.grid, nullptr);
    EXPECT_EQ (decoded.drive, 1.0f);
    EXPECT_EQ (decoded.highPassHz, INITIAL_HIGH_PASS_HZ);
}

TEST (ToneState, StoredUncompressedWhenAskedAndStillRead)
{
    auto e = std::make_unique<ToneModelEngine>();
    installComputedLikeModel (*e, 5);
    const ToneState s = readToneState (*e);
    // Level 0 stores the payload as is and level 6 compresses it; both must decode to states that
    // re-encode at level 0 to the same stored bytes.
    const auto stored = encodeToneState (s, 0);
    const auto packed = encodeToneState (s, 6);
    EXPECT_LT (packed.size(), stored.size());
    ToneState fromStored, fromPacked;
    ASSERT_EQ (decodeToneState (stored.data(), stored.size(), fromStored), ToneStateStatus::ok);
    ASSERT_EQ (decodeToneState (packed.data(), packed.size(), fromPacked), ToneStateStatus::ok);
    EXPECT_EQ (encodeToneState (fromStored, 0), stored);
    EXPECT_EQ (encodeToneState (fromPacked, 0), stored);
}

// Each damaged blob is refused as a whole with its reason, and an instance given it keeps working
// exactly as before: the same state, the same output.
TEST (ToneState, DamagedBlobsAreRejectedWhole)
{
    // The good state has a grid and a track path, so every damaged case finds the fields it edits.
    const ToneState good = computedStateWithTrack (7, "/nowhere/reference.wav", 1000, 400000);

    // The processor holds a different model and a ramp track; its state and export, taken before
    // the loop, are what each refused blob must leave unchanged.
    auto p = preparedProcessor (48000.0, 480);
    installComputedLikeModel (p->engine, 11, 0);
    loadRampTrack (p->engine, 300000);
    juce::MemoryBlock before;
    p->getStateInformation (before);
    const auto exportBefore = exportedModel (p->engine);

    // Each blob is checked twice: directly through decodeToneState, and through
    // setStateInformation on a processor whose saved state must not change.
    for (const BadBlob& blob : damagedBlobs (good))
    {
        SCOPED_TRACE (blob.name);
        ToneState out;
        // distortionClass is set to 2 first as a marker, so any field the decoder wrote before
        // refusing would show.
        out.distortionClass = 2;
        EXPECT_EQ (toneStateStatusName (decodeToneState (blob.bytes.data(), blob.bytes.size(), out)),
                   std::string (toneStateStatusName (blob.expected)));
        EXPECT_EQ (out.distortionClass, 2) << "the target is untouched";

        // No refused blob may leave a state waiting to be installed.
        p->setStateInformation (blob.bytes.data(), (int) blob.bytes.size());
        EXPECT_FALSE (p->instance.savedTone.hasPendingState());
        juce::MemoryBlock after;
        p->getStateInformation (after);
        if (blob.expected == ToneStateStatus::newerVersion)
        {
            // Kept for saving, not installed; loading the earlier state takes its place again.
            EXPECT_TRUE (after == juce::MemoryBlock (blob.bytes.data(), blob.bytes.size()));
            // After the reload finishes, the ramp track is loaded again, so the state and track
            // length compared below are set up as they were before the loop.
            p->setStateInformation (before.getData(), (int) before.getSize());
            ASSERT_TRUE (p->instance.savedTone.waitForTrackReload (20000));
            loadRampTrack (p->engine, 300000);
            p->getStateInformation (after);
        }
        EXPECT_TRUE (after == before);
        EXPECT_EQ (p->engine.trackSampleCount(), 300000);
        EXPECT_EQ (exportedModel (p->engine), exportBefore);
    }
}

// The edges of what the app itself produces still load: the volumes at both ends of their scale,
// the largest playing gain a capture with playing gives, the whole track as the region, no track.
TEST (ToneState, ValuesAtTheEdgesOfWhatTheAppProducesLoad)
{
    // The base path is absolute and holds a space and a multi-byte UTF-8 character, and both must
    // be accepted.
    const ToneState base = computedStateWithTrack (4, "/media/usb drive/Takes/\xc3\xa9tude.flac", 0, 500000);

    struct Case
    {
        const char* name;
        std::function<void (ToneState&)> change;
    };
    // Each case moves one value to the edge of what the app produces, and all must decode ok; the
    // one-sample region, for example, runs from 499,999 to 500,000.
    const Case cases[] = {
        { "volumes at -12 dB", [] (ToneState& s) { s.outputGain = s.trackGain = volumeGainAt (0.0f); } },
        { "volumes at +12 dB", [] (ToneState& s) { s.outputGain = s.trackGain = volumeGainAt (1.0f); } },
        { "largest playing gain", [] (ToneState& s) { s.playingGain = MAX_PLAYING_GAIN; } },
        { "whole track", [] (ToneState&) {} },
        { "one-sample region at the end", [] (ToneState& s) { s.regionStart = s.trackLength - 1; } },
        { "no track", [] (ToneState& s) { s.trackPath.clear(); s.regionStart = 0; s.regionEnd = 1; } },
        { "no model", [] (ToneState& s) { s.grid.reset(); s.modelReady = 0; s.playingGain = 1.0f; } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<uint8_t> blob = encodedWith (base, c.change);
        ToneState decoded;
        EXPECT_EQ (toneStateStatusName (decodeToneState (blob.data(), blob.size(), decoded)), std::string ("ok"));
    }

    // The handles set on one point: the engine holds an empty region, which is saved as the whole
    // track so that the state loads again.
    auto e = std::make_unique<ToneModelEngine>();
    loadRampTrack (*e, 300000);
    e->setTrackSourcePath ("/takes/ramp.wav");
    // Start equal to end is an empty region, which readToneState saves as 0 up to the track
    // length, 300,000.
    e->setRegion (1000, 1000);
    const ToneState saved = readToneState (*e);
    EXPECT_EQ (saved.trackLength, 300000);
    EXPECT_EQ (saved.regionStart, 0);
    EXPECT_EQ (saved.regionEnd, 300000);
    const std::vector<uint8_t> blob = encodeToneState (saved);
    ToneState decoded;
    EXPECT_EQ (decodeToneState (blob.data(), blob.size(), decoded), ToneStateStatus::ok);
}

namespace
{
// Feeds in through p in blocks of `block` samples, the same samples on both channels, and returns
// channel 0; a last partial block is dropped.
std::vector<float> processed (ZentropAudioProcessor& p, const std::vector<float>& in, int block)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t at = 0; at + (size_t) block <= in.size(); at += (size_t) block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + at, block);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return out;
}

// Members are initialised in declaration order, so folder exists before track names a file in it,
// and the processor is prepared before the constructor's body uses it.
struct SavedInstance
{
    TempFolder folder;
    juce::File track = folder / "reference take.wav";
    std::unique_ptr<ZentropAudioProcessor> processor = preparedProcessor (48000.0, 480);
    juce::MemoryBlock state;

    // Writes a 6-second wav at 44.1 kHz, imports it, sets the region to its middle half, installs
    // a computed-like model and moves two host parameters before saving, so the state covers
    // track, region, model and parameters.
    SavedInstance()
    {
        EXPECT_TRUE (writeWav (track, 44100.0, { playingSignal (44100 * 6, 2) }));
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto& e = processor->engine;
        EXPECT_TRUE (importTrackFile (e, formats, track).imported);
        e.setRegionStartFraction (0.25f);
        e.setRegionEndFraction (0.75f);
        installComputedLikeModel (e, 21, 1);
        processor->parameters.setFromEditor (HostParameters::drive, 0.66f);
        processor->parameters.setFromEditor (HostParameters::outputVolume, 0.4f);
        processor->getStateInformation (state);
    }
};
} // namespace

// A new instance given the state plays the same samples, exports the same bytes, and has the
// track back with its region once the background reload is done.
TEST (SavedState, NewInstancePlaysAndExportsTheSame)
{
    SavedInstance saved;
    auto& a = *saved.processor;
    auto b = preparedProcessor (48000.0, 480);
    b->setStateInformation (saved.state.getData(), (int) saved.state.getSize());
    // The track comes back through a background reload, waited on here for up to 20 s.
    ASSERT_TRUE (b->instance.savedTone.waitForTrackReload (20000));

    EXPECT_EQ (exportedModel (b->engine), exportedModel (a.engine));
    EXPECT_EQ (b->engine.trackSampleCount(), a.engine.trackSampleCount());
    EXPECT_EQ (b->engine.regionStartSample(), a.engine.regionStartSample());
    EXPECT_EQ (b->engine.regionEndSample(), a.engine.regionEndSample());
    EXPECT_STREQ (b->engine.getTrackName(), "reference take");
    EXPECT_EQ (b->engine.getTrackSourcePath(), saved.track.getFullPathName().toStdString());
    EXPECT_EQ (b->parameters.parameter (HostParameters::drive).getValue(),
               a.parameters.parameter (HostParameters::drive).getValue());

    const auto in = playingSignal (48000, 5, 48000.0);
    prepare (a, 48000.0, 480);
    // Both processors run the same 48 kHz input in 480-sample blocks, and channel 0 must match
    // exactly.
    EXPECT_EQ (processed (*b, in, 480), processed (a, in, 480));

    juce::MemoryBlock again;
    // Saving the restored instance must give back the original blob exactly, track path and region
    // included.
    b->getStateInformation (again);
    EXPECT_TRUE (again == saved.state) << "saving the restored instance gives the same bytes";
}

TEST (SavedState, MissingTrackFileRestoresEverythingElse)
{
    SavedInstance saved;
    ASSERT_TRUE (saved.track.deleteFile());
    auto b = preparedProcessor (44100.0, 64);
    // b starts with a ramp track of its own; the restore must drop it because the saved file is
    // gone, yet still install the model and the gains.
    loadRampTrack (b->engine, 400000);
    b->setStateInformation (saved.state.getData(), (int) saved.state.getSize());

    // With the file gone, no reload is left running once setStateInformation returns.
    EXPECT_FALSE (b->instance.savedTone.isReloadingTrack());
    EXPECT_FALSE (b->engine.hasTrack()) << "the track panel shows no track";
    EXPECT_STREQ (b->engine.getTrackName(), "");
    EXPECT_EQ (exportedModel (b->engine), exportedModel (saved.processor->engine));
    EXPECT_TRUE (b->engine.isModelReady());
    EXPECT_EQ (b->engine.getOutputGain(), saved.processor->engine.getOutputGain());
}

// A state loaded during a capture is installed when the capture is over, not into its middle.
TEST (SavedState, StateArrivingDuringACaptureWaitsForItsEnd)
{
    SavedInstance saved;
    ASSERT_TRUE (saved.track.deleteFile());
    auto b = preparedProcessor (44100.0, 64);
    b->engine.startCapture();
    // While a capture is active the state is held as pending: no model is installed, and
    // installPending declines.
    b->setStateInformation (saved.state.getData(), (int) saved.state.getSize());
    EXPECT_TRUE (b->instance.savedTone.hasPendingState());
    EXPECT_FALSE (b->engine.isModelReady());
    EXPECT_FALSE (b->instance.savedTone.installPending());

    // Once the capture stops, installPending installs the held state and clears it.
    b->engine.stopCapture();
    EXPECT_TRUE (b->instance.savedTone.installPending());
    EXPECT_FALSE (b->instance.savedTone.hasPendingState());
    EXPECT_EQ (exportedModel (b->engine), exportedModel (saved.processor->engine));
}

// Two different states loaded again and again while the audio thread runs: every block runs one
// whole model (its taps and pre-filter coefficients from the same state), never a mix.
TEST (ThreadedSavedState, RestoreWhileAudioRunsNeverMixesTwoModels)
{
    juce::MemoryBlock states[2];
    float highPassB0[2] = {};
    float tap[2] = {};
    // Each state gets its own seed and class, and its installed high-pass b0 and tap 900 are
    // recorded as fingerprints; the asserts below make sure the two differ.
    for (int k = 0; k < 2; ++k)
    {
        auto source = preparedProcessor (44100.0, 64);
        installComputedLikeModel (source->engine, 30 + (unsigned) k, k * 2);
        source->getStateInformation (states[k]);
        const auto installed = installedModel (source->engine);
        highPassB0[k] = installed->preHighPass.b0;
        tap[k] = installed->taps[900];
    }
    ASSERT_NE (highPassB0[0], highPassB0[1]);
    ASSERT_NE (tap[0], tap[1]);

    auto p = preparedProcessor (44100.0, 64);
    // p starts with states[0] installed, so the first blocks already classify as 0.
    p->setStateInformation (states[0].getData(), (int) states[0].getSize());
    std::atomic<bool> done { false };
    // mixed and switches are written only by the audio thread and read after the join.
    long mixed = 0, switches = 0;
    std::atomic<long> blocks { 0 };

    std::thread audio (
        [&]
        {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        int last = -1;
        while (! done.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            p->processBlock (buffer, midi);
            const auto& rt = p->engine.audioSide();
            // Each block is classified twice, by tap 900 and by the high-pass b0. It counts as
            // mixed if the two disagree or if tap 900 matches neither state.
            const int byTap = juce::exactlyEqual (rt.irFilter.taps[900], tap[0]) ? 0 : 1;
            const int byFilter = juce::exactlyEqual (rt.preHighPass.b0, highPassB0[0]) ? 0 : 1;
            mixed += byTap != byFilter || ! juce::exactlyEqual (rt.irFilter.taps[900], tap[byTap]);
            // A switch is a change of classification between consecutive blocks.
            switches += last != -1 && last != byTap;
            last = byTap;
            ++blocks;
        }
    });

    // Sixty loads alternate between the states, i % 2 giving 1, 0, 1 and so on, ending on
    // states[0] at i = 60.
    for (int i = 1; i <= 60; ++i)
        p->setStateInformation (states[i % 2].getData(), (int) states[i % 2].getSize());
    // The main thread waits for at least 200 blocks in all before stopping the audio thread.
    while (blocks.load() < 200)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ (mixed, 0);
    EXPECT_GT (switches, 0) << "the audio thread saw the states change";
    juce::MemoryBlock last;
    p->getStateInformation (last);
    EXPECT_TRUE (last == states[0]) << "the last state loaded is the one kept";
}

namespace
{
// A job that holds the instance's worker until it is opened, as a long job would.
struct Gate
{
    // The flag is shared with the posted job, so the job can still read it if the Gate goes out of
    // scope first.
    std::shared_ptr<std::atomic<bool>> opened = std::make_shared<std::atomic<bool>> (false);

    // Posts a job that polls every millisecond until the gate is opened or the worker cancels it.
    void post (SerialWorker& worker) const
    {
        worker.post ({ SerialWorker::JobKind::matchFigure,
                       [o = opened] (const std::atomic<bool>& cancelled)
                       {
            while (! o->load() && ! cancelled.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                      },
                       {} },
                     SerialWorker::Queued::keep);
    }
    void open() const { opened->store (true); }
};

// Polls done every millisecond; returns true once it holds, or false if the deadline, 60 s by
// default, passes first.
template <typename Predicate>
bool eventually (Predicate done, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Decodes blob and records a test failure if the status is not ok; the returned state is whatever
// the decoder left in it.
ToneState decoded (const std::vector<uint8_t>& blob)
{
    ToneState s;
    EXPECT_EQ (toneStateStatusName (decodeToneState (blob.data(), blob.size(), s)), std::string ("ok"));
    return s;
}

// Saved tones of a project: `withTrack` names a 20 s take with a region, `missingTrack` a file that
// is not there, `otherTone` another model without a track, `newer` the first as a later version of
// the format would write it.
struct SavedTones
{
    TempFolder folder;
    juce::File track = folder / "long take.wav";
    std::vector<uint8_t> withTrack, missingTrack, otherTone, newer;

    // The same state is encoded three ways. withTrack points at a real 20-second wav, with the
    // region from 3 s to 11 s at 44.1 kHz. missingTrack points at a file never written. newer is
    // withTrack's bytes with the version raised by one and re-signed.
    SavedTones()
    {
        EXPECT_TRUE (writeWav (track, 44100.0, { playingSignal (44100 * 20, 8) }));
        auto e = std::make_unique<ToneModelEngine>();
        installComputedLikeModel (*e, 12, 1);
        ToneState s = readToneState (*e);
        s.trackPath = track.getFullPathName().toStdString();
        s.trackLength = 44100 * 20;
        s.regionStart = 44100 * 3;
        s.regionEnd = 44100 * 11;
        withTrack = encodeToneState (s);
        s.trackPath = (folder / "on a drive not mounted.flac").getFullPathName().toStdString();
        missingTrack = encodeToneState (s);

        auto other = std::make_unique<ToneModelEngine>();
        installComputedLikeModel (*other, 13, 2);
        otherTone = encodeToneState (readToneState (*other));

        newer = withTrack;
        putU32 (newer, 8, TONE_STATE_VERSION + 1);
        resign (newer);
    }
};
} // namespace

// A save at any moment returns what the instance has or is about to have.
TEST (ThreadedSavedState, ASaveAtAnyMomentReturnsWhatTheInstanceHasOrIsAboutToHave)
{
    SavedTones tones;
    struct Case
    {
        const char* moment;
        // Brings the instance to the moment and saves there; returns what the save returned and
        // what the instance should have returned.
        std::function<std::pair<std::vector<uint8_t>, std::vector<uint8_t>> (TimbrixInstance&)> saveAtTheMoment;
    };
    const Case cases[] = {
        { "while the state's track is loaded again",
          [&] (TimbrixInstance& instance)
          {
              // The first gate holds the worker while the restore is made, and the second is
              // posted behind it; opening only the first lets the state install while the track
              // reload stays held.
              Gate before, behind;
              before.post (instance.serialWorker());
              EXPECT_EQ (instance.restoreState (tones.withTrack.data(), tones.withTrack.size()), ToneStateStatus::ok);
              behind.post (instance.serialWorker());
              before.open();
              // The state is installed and its reload waits behind the second gate.
              EXPECT_TRUE (eventually ([&] { return ! instance.savedTone.hasPendingState() && instance.savedTone.isReloadingTrack(); }));
              EXPECT_FALSE (instance.engine.hasTrack());
              // Saved while the reload is held: the save must still return the restored blob,
              // track path included, though the engine has no track yet.
              auto saved = instance.saveState();
              behind.open();
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              EXPECT_TRUE (instance.engine.hasTrack());
              EXPECT_EQ (instance.saveState(), tones.withTrack) << "and once the track is back";
              return std::make_pair (saved, tones.withTrack);
          } },
        { "after the track's file was missing",
          [&] (TimbrixInstance& instance)
          {
              EXPECT_EQ (instance.restoreState (tones.missingTrack.data(), tones.missingTrack.size()), ToneStateStatus::ok);
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              EXPECT_FALSE (instance.engine.hasTrack());
              // trackNotLoaded reports the file as missing, yet the save still returns the blob
              // with that path.
              const auto notLoaded = instance.savedTone.trackNotLoaded();
              EXPECT_TRUE (notLoaded.has_value() && notLoaded->missing);
              EXPECT_EQ (instance.saveState(), tones.missingTrack);
              auto saved = instance.saveState();

              // A track the user chooses takes its place.
              instance.importFile (tones.track.getFullPathName());
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              EXPECT_FALSE (instance.savedTone.trackNotLoaded().has_value());
              EXPECT_EQ (decoded (instance.saveState()).trackPath, tones.track.getFullPathName().toStdString());
              return std::make_pair (saved, tones.missingTrack);
          } },
        { "during a computation",
          [&] (TimbrixInstance& instance)
          {
              instance.restoreState (tones.withTrack.data(), tones.withTrack.size());
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              // A 4-second playing recording is captured so that a computation step has something
              // to work from.
              const auto playing = playingSignal (44100 * 4, 9);
              EXPECT_EQ (captureRecording (instance.engine, playing.data(), (uint32_t) playing.size()).status,
                         CaptureStatus::capturing);
              instance.startComputationStep();
              EXPECT_TRUE (eventually ([&] { return instance.engine.isComputing(); }));
              // Saved while the grid is being computed: the save must return the restored state.
              auto saved = instance.saveState();
              EXPECT_TRUE (instance.engine.isComputing()) << "saved while the grid was computed";
              // Cancelling lets the worker go idle without changing what a save returns.
              instance.engine.requestCancel();
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              EXPECT_EQ (instance.saveState(), tones.withTrack) << "and after the cancel";
              return std::make_pair (saved, tones.withTrack);
          } },
        { "while a state waits for a capture to end",
          [&] (TimbrixInstance& instance)
          {
              instance.restoreState (tones.withTrack.data(), tones.withTrack.size());
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              // With a capture active the second restore is held as pending, so the save returns
              // that pending state, the one the instance is about to have.
              instance.engine.startCapture();
              instance.restoreState (tones.otherTone.data(), tones.otherTone.size());
              EXPECT_TRUE (instance.savedTone.hasPendingState());
              auto saved = instance.saveState();
              instance.engine.stopCapture();
              EXPECT_TRUE (instance.savedTone.installPending());
              EXPECT_EQ (instance.saveState(), tones.otherTone) << "and once it is installed";
              return std::make_pair (saved, tones.otherTone);
          } },
        { "after a state of a newer version",
          [&] (TimbrixInstance& instance)
          {
              instance.restoreState (tones.otherTone.data(), tones.otherTone.size());
              EXPECT_TRUE (instance.waitUntilIdle (30000));
              // The newer blob is not installed, and the engine keeps otherTone's model, checked
              // against a fresh engine given that state; still, the save returns the newer bytes
              // unchanged.
              EXPECT_EQ (instance.restoreState (tones.newer.data(), tones.newer.size()), ToneStateStatus::newerVersion);
              EXPECT_EQ (exportedModel (instance.engine), exportedModel (*[&]
              {
                  auto e = std::make_unique<ToneModelEngine>();
                  installToneState (*e, decoded (tones.otherTone));
                  return e;
              }())) << "the newer state is not installed";
              EXPECT_EQ (instance.saveState(), tones.newer);
              return std::make_pair (instance.saveState(), tones.newer);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.moment);
        // Each case gets a fresh instance, so none inherits another case's pending state, reload
        // or kept blob.
        auto instance = std::make_unique<TimbrixInstance>();
        const auto [saved, expected] = c.saveAtTheMoment (*instance);
        EXPECT_EQ (saved, expected);
        // The sizes are only printed for the log; the EXPECT_EQ above is the check.
        std::printf ("  a save %s: %zu bytes (expected %zu)\n", c.moment, saved.size(), expected.size());
    }
}

// A kept newer state is what a save returns until the user changes the tone; anything else the
// instance is given (a blob it cannot read) leaves it kept.
TEST (ThreadedSavedState, ANewerStateIsKeptUntilTheUserChangesTheTone)
{
    SavedTones tones;
    struct Case
    {
        const char* change;
        bool changesTheTone;
        std::function<void (TimbrixInstance&)> act;
    };
    // Every act that changes the tone must drop the kept newer blob; a blob that fails to decode,
    // or no act at all, must keep it.
    const Case cases[] = {
        { "output volume", true, [] (TimbrixInstance& i) { i.engine.setOutputGainNormalised (0.9f); } },
        { "track volume", true, [] (TimbrixInstance& i) { i.engine.setTrackGainNormalised (0.1f); } },
        { "drive slider", true, [] (TimbrixInstance& i) { setDriveNormalised (i.engine, 0.2f); } },
        { "model switch", true, [] (TimbrixInstance& i) { i.engine.setModelEnabled (0); } },
        { "a chosen track", true,
          [&] (TimbrixInstance& i)
          {
              i.importFile (tones.track.getFullPathName());
              EXPECT_TRUE (i.waitUntilIdle (30000));
          } },
        { "a computation step", true,
          [] (TimbrixInstance& i)
          {
              // The step leaves a capture running, which is checked and then stopped.
              i.startComputationStep();
              EXPECT_TRUE (i.waitUntilIdle (30000));
              EXPECT_TRUE (i.engine.isCaptureActive());
              i.engine.stopCapture();
          } },
        { "a state load", true,
          [&] (TimbrixInstance& i)
          {
              i.restoreState (tones.otherTone.data(), tones.otherTone.size());
              EXPECT_TRUE (i.waitUntilIdle (30000));
          } },
        { "a blob that does not decode", false,
          [&] (TimbrixInstance& i)
          {
              auto damaged = tones.otherTone;
              // Flipping one bit in the middle breaks the checksum.
              damaged[damaged.size() / 2] ^= 1;
              EXPECT_EQ (i.restoreState (damaged.data(), damaged.size()), ToneStateStatus::badChecksum);
          } },
        { "nothing", false, [] (TimbrixInstance&) {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.change);
        auto instance = std::make_unique<TimbrixInstance>();
        // Each instance first holds withTrack and is then given newer, which is kept: before the
        // act, the save returns newer's bytes.
        instance->restoreState (tones.withTrack.data(), tones.withTrack.size());
        ASSERT_TRUE (instance->waitUntilIdle (30000));
        ASSERT_EQ (instance->restoreState (tones.newer.data(), tones.newer.size()), ToneStateStatus::newerVersion);
        ASSERT_EQ (instance->saveState(), tones.newer);

        c.act (*instance);
        const std::vector<uint8_t> saved = instance->saveState();
        // The save equals newer exactly when the act leaves the tone unchanged.
        EXPECT_EQ (saved == tones.newer, ! c.changesTheTone);
        if (c.changesTheTone)
        {
            // A changed tone's save must decode ok, and the kept blob must not come back on a
            // later save.
            decoded (saved);
            EXPECT_FALSE (instance->savedTone.hasNewerState());
            EXPECT_NE (instance->saveState(), tones.newer) << "not back after another save";
        }
    }
}

} // namespace timbrix
