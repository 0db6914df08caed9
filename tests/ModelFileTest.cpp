/*
 * Tests the model file image an engine exports: a fixed 20-byte header, nested chunks whose
 * payload is scrambled by a self-inverse XOR, and the zero tail after the payload. exportModel
 * zero-fills an image of MODEL_FILE_SIZE bytes and has buildModelFile write into it.
 * parseModelFile reads the image back into chunk names, lengths and payload offsets plus decoded
 * g1, g2 and nlmix values, or gives an error text. preFilterResponse recomputes in double the
 * response g1 is checked against. ChunkWriter is tested alone for name padding, truncation and
 * overflow.
 */
#include "AnalysisTestSupport.h"

#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"
#include "modelfile/ModelFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace timbrix
{
using namespace testsupport;

namespace
{
std::vector<uint8_t> exportModel (const ToneModelEngine& e)
{
    // Zero-filled first, so any byte buildModelFile leaves alone reads as zero; the first test
    // requires every byte from MODEL_PAYLOAD_END on to stay zero.
    std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
    buildModelFile (e, image.data());
    return image;
}

// Impulse response of an RBJ high-pass followed by an RBJ low-pass, in double precision.
std::vector<double> preFilterResponse (double highPassHz, double lowPassHz, double q)
{
    auto coefficients = [q] (double f, bool high, double* b, double* a)
    {
        // Each section uses the RBJ cookbook form at a fixed 44100 Hz rate, with every coefficient
        // divided by a0 so the recursion needs no leading divisor.
        const double w0 = 2.0 * M_PI * f / 44100.0, cs = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = high ? (1.0 + cs) / 2.0 : (1.0 - cs) / 2.0;
        b[0] = b0 / a0;
        // The middle numerator term is -2·b0 for the high-pass and +2·b0 for the low-pass, written
        // out directly.
        b[1] = (high ? -(1.0 + cs) : 1.0 - cs) / a0;
        b[2] = b0 / a0;
        a[0] = -2.0 * cs / a0;
        a[1] = (1.0 - alpha) / a0;
    };
    double hb[3], ha[2], lb[3], la[2];
    coefficients (highPassHz, true, hb, ha);
    coefficients (lowPassHz, false, lb, la);
    auto run = [] (const std::vector<double>& x, const double* b, const double* a)
    {
        std::vector<double> y (x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t n = 0; n < x.size(); ++n)
        {
            y[n] = b[0] * x[n] + b[1] * x1 + b[2] * x2 - a[0] * y1 - a[1] * y2;
            x2 = x1;
            x1 = x[n];
            y2 = y1;
            y1 = y[n];
        }
        return y;
    };
    // 1024 samples, the same length as the g1 and g2 arrays the parsed file holds.
    std::vector<double> impulse (1024, 0.0);
    impulse[0] = 1.0;
    // High-pass first, then low-pass. Both stages are linear, so swapping them would change only
    // rounding.
    return run (run (impulse, hb, ha), lb, la);
}
} // namespace

TEST (ModelFile, InitialEngineExportsThePreFiltersAndAnIdentityImpulse)
{
    // A fresh engine's installed model is drive 1.0, 400 Hz high-pass, 20000 Hz low-pass and a
    // single tap at index 1023 (see SelectModel.DoesNothingWithoutAReadyModel). That is why g1
    // matches the plain filter response and g2 is a unit impulse.
    auto engine = makeEngine();
    const auto image = exportModel (*engine);

    static const uint8_t header[20] = { 0x40, 0x20, 0, 0, 0, 0, 0, 0, 'A', 'm', 'p', ' ', 'm', 'o', 'd', 'e', 'l', 0, 0, 0 };
    EXPECT_EQ (std::memcmp (image.data(), header, 20), 0);
    for (size_t i = MODEL_PAYLOAD_END; i < MODEL_FILE_SIZE; ++i)
        ASSERT_EQ (image[i], 0) << i;

    const ModelFileContents file = parseModelFile (image.data(), image.size());
    ASSERT_TRUE (file.valid) << file.error;
    ASSERT_EQ (file.chunks.size(), 4u);
    // Lengths include the 8-byte chunk header. G1 is 8 + "G1\0" padded to 4 + 4096 payload = 4108.
    // nlmix is 8 + "nlmix\0" padded to 8 + 4 = 20. The outer chunk spans everything up to the end
    // of nlmix's payload, 8252 + 4 = 8256.
    const std::pair<const char*, int32_t> expected[] = { { "Amp model", 8256 }, { "G1", 4108 }, { "G2", 4108 }, { "nlmix", 20 } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (file.chunks[i].name, expected[i].first);
        EXPECT_EQ (file.chunks[i].length, expected[i].second);
    }
    // Offsets follow from the lengths: G1 starts at 20, so its payload is at 32. G2 starts at 20 +
    // 4108 = 4128, so its payload is at 4140. nlmix starts at 8236, so its payload is at 8252.
    EXPECT_EQ (file.chunks[1].payloadOffset, 32u);
    EXPECT_EQ (file.chunks[2].payloadOffset, 4140u);
    EXPECT_EQ (file.chunks[3].payloadOffset, 8252u);

    const auto g1 = preFilterResponse (400.0, 20000.0, 0.707);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (file.g1[(size_t) i], g1[(size_t) i], 1.0e-5) << i;
    // g2 is the installed taps in reverse order, so the initial engine's tap at 1023 lands at
    // index 0.
    EXPECT_EQ (file.g2[0], 1.0f);
    for (int i = 1; i < 1024; ++i)
        ASSERT_EQ (file.g2[(size_t) i], 0.0f) << i;
    EXPECT_EQ (file.nlmix, 0.5f);
}

TEST (ModelFile, ScrambleFollowsTheDocumentedKeyStreamAndUndoesItself)
{
    auto engine = makeEngine();
    const auto image = exportModel (*engine);

    // Payload byte w is XORed with (K[w % 32] - 109 w) mod 256; the first payload bytes are the
    // little-endian length of "G1", 4108 = 0x100C.
    EXPECT_EQ (image[20], (uint8_t) (0x0C ^ (uint8_t) 'k'));
    // Byte w = 1 of the payload: the plain 0x10, XORed with the key stream for w = 1.
    EXPECT_EQ (image[21], (uint8_t) (0x10 ^ (uint8_t) ('R' - 109)));
    EXPECT_EQ (image[24], (uint8_t) ((uint32_t) 'o' - 109u * 4u)); // reserved field of "G1", zero

    // Descrambling a copy must bring back the plain layout. Payload offset 0 holds G1's length,
    // and offsets 8 and 9 hold its name.
    auto twice = image;
    scrambleModelPayload (twice.data());
    EXPECT_NE (twice, image);
    EXPECT_EQ (twice[20], 0x0C);
    EXPECT_EQ (twice[28], 'G');
    EXPECT_EQ (twice[29], '1');
    // The scramble is a pure XOR with a position-dependent stream, so applying it twice restores
    // the scrambled image exactly.
    scrambleModelPayload (twice.data());
    EXPECT_EQ (twice, image);
}

TEST (ModelFile, SlidersChangeG1AndG2ButNotNlmix)
{
    auto engine = makeEngine();
    // Every grid cell gets distinct, finite taps and its grid coordinates, so the table can stand
    // in for a computed one without running a computation.
    for (int i = 0; i < GRID_DRIVES * GRID_FREQUENCIES; ++i)
    {
        ModelCandidate& c = engine->candidate (i / GRID_FREQUENCIES, i % GRID_FREQUENCIES);
        c.drive = gridDrive (i / 16);
        c.highPassHz = gridHighPass (i % 16);
        for (int j = 0; j < 1024; ++j)
            c.taps[j] = std::sin (0.01f * (float) (i + 1) * (float) j) / (float) (j + 1);
    }
    changeInstalledModel (*engine,
                          [] (ToneModelEngine::InstalledModel& m)
                          {
        m.modelReady = true;
        // trackRmsInverse of 2 makes the scaling of g2 visible in the exact comparison below.
        m.trackRmsInverse = 2.0f;
    });

    applyDistortionPreset (*engine, 0);
    const auto first = parseModelFile (exportModel (*engine).data(), MODEL_FILE_SIZE);
    setDriveNormalised (*engine, 0.8f);
    setFrequencyNormalised (*engine, 0.3f);
    const auto second = parseModelFile (exportModel (*engine).data(), MODEL_FILE_SIZE);
    ASSERT_TRUE (first.valid && second.valid);
    EXPECT_NE (first.g1, second.g1);
    EXPECT_NE (first.g2, second.g2);
    // Moving the sliders changes the installed filters and taps, while nlmix must not depend on
    // them.
    EXPECT_EQ (first.nlmix, second.nlmix);

    // G2 is the installed taps in time order, scaled by trackRmsInverse.
    const auto installed = installedModel (*engine);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (second.g2[(size_t) i], 2.0f * installed->taps[1023 - i]) << i;
    // G1 carries the drive.
    const auto unitDrive = preFilterResponse (installed->preHighPass.frequency, installed->preLowPass.frequency, 0.707);
    // Only the first sample is divided by the drive. At index 0 the filter response is just the
    // product of the two b0 coefficients, so this checks the drive factor alone.
    EXPECT_NEAR (second.g1[0] / installed->drive, unitDrive[0], 1.0e-5);
}

TEST (ChunkWriter, NamesArePaddedFromTheImageStartAndCutAt23Characters)
{
    std::vector<uint8_t> image (256, 0xAA);
    ChunkWriter writer (image.data(), image.size());
    // The payload is aligned to 4 bytes counted from the image start. 8 + 6 name bytes = 14,
    // padded to 16.
    ASSERT_TRUE (writer.openChunk ("outer"));                     // 8 + "outer\0" + 2 = 16
    ASSERT_TRUE (writer.addChunk ("abc", "\x01\x02\x03\x04", 4)); // 8 + "abc\0" = 12, + 4
    ASSERT_TRUE (writer.addChunk ("a-name-of-thirty-characters!!", nullptr, 0));
    writer.closeChunk();

    // The outer length covers its own 16 bytes plus both children: 16 + 16 + 32 = 64.
    EXPECT_EQ (image[0], 16 + 16 + 32);
    EXPECT_EQ (image[16], 16);
    EXPECT_EQ (std::memcmp (&image[24], "abc\0\x01\x02\x03\x04", 8), 0);
    EXPECT_EQ (image[32], 32); // 8 + 23 characters + NUL
    EXPECT_EQ (std::memcmp (&image[40], "a-name-of-thirty-charac\0", 24), 0);
    EXPECT_EQ (writer.end(), 64u);

    std::vector<uint8_t> tiny (16, 0);
    ChunkWriter small (tiny.data(), tiny.size());
    // 8 + "G1\0" padded to 12 + 8 payload = 20, which exceeds the 16-byte buffer, so the write is
    // refused.
    EXPECT_FALSE (small.addChunk ("G1", "12345678", 8));
}

TEST (ModelFileReader, RejectsDamagedFilesWithoutReadingOutside)
{
    auto engine = makeEngine();
    const auto good = exportModel (*engine);

    // Zero, header only, one byte short and one byte long: each size other than MODEL_FILE_SIZE
    // must be refused with a reason.
    for (size_t size : { (size_t) 0, (size_t) 20, MODEL_FILE_SIZE - 1, MODEL_FILE_SIZE + 1 })
    {
        std::vector<uint8_t> data (good.begin(), good.begin() + (std::ptrdiff_t) std::min (size, good.size()));
        data.resize (size, 0);
        const auto result = parseModelFile (data.data(), data.size());
        EXPECT_FALSE (result.valid) << size;
        EXPECT_FALSE (result.error.empty());
    }

    auto tail = good;
    // Offset 12000 lies in the tail, which must be all zero.
    tail[12000] = 1;
    EXPECT_FALSE (parseModelFile (tail.data(), tail.size()).valid);
    auto head = good;
    // Offset 9 is inside the header's fixed name text.
    head[9] = 'X';
    EXPECT_FALSE (parseModelFile (head.data(), head.size()).valid);

    // Flipping any single byte of the scrambled part yields a valid file or a reason.
    int rejected = 0;
    for (size_t i = MODEL_PAYLOAD_START; i < MODEL_PAYLOAD_END; ++i)
    {
        auto damaged = good;
        // The test demands no particular verdict per byte, only that a refusal always comes with a
        // reason. At least one flip must be caught.
        damaged[i] ^= 0x5A;
        const auto result = parseModelFile (damaged.data(), damaged.size());
        if (! result.valid)
        {
            ++rejected;
            ASSERT_FALSE (result.error.empty());
        }
    }
    EXPECT_GT (rejected, 0);

    // A fixed seed keeps the 200 trials repeatable.
    std::mt19937 rng (11);
    for (int trial = 0; trial < 200; ++trial)
    {
        std::vector<uint8_t> noise (MODEL_FILE_SIZE);
        for (auto& b : noise)
            b = (uint8_t) rng();
        if (trial % 2 == 0)
            std::copy (good.begin(), good.begin() + 20, noise.begin());
        EXPECT_FALSE (parseModelFile (noise.data(), noise.size()).valid);
    }
}

} // namespace timbrix
