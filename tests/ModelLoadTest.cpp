// A model file loaded back: it plays what the model it came from plays, leaves a bad file out
// without touching anything, and goes out again byte for byte.

#include "AnalysisTestSupport.h"
#include "ProcessorTestSupport.h"
#include "support/AudioFiles.h"
#include "support/Models.h"
#include "support/Signals.h"

#include "engine/ModelGrid.h"
#include "engine/VolumeScale.h"
#include "modelfile/ModelFile.h"
#include "workflow/Capture.h"
#include "workflow/Compute.h"
#include "workflow/ModelExport.h"
#include "workflow/ModelLoad.h"
#include "workflow/ModelSettings.h"
#include "workflow/RegionSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace timbrix
{
using namespace testsupport;

namespace
{
// The processor's output (first channel) for a mono input fed to both channels.
std::vector<float> processedBy (ZentropAudioProcessor& p, const std::vector<float>& input, int blockSize)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, blockSize);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, out.begin() + (long) start);
    }
    return out;
}

// The level of (b * bScale - a) against a, in dB, from sample `from` on.
double differenceDb (const std::vector<float>& a, const std::vector<float>& b, double bScale, size_t from)
{
    double signal = 0.0, difference = 0.0;
    for (size_t i = from; i < a.size(); ++i)
    {
        signal += (double) a[i] * a[i];
        const double d = (double) b[i] * bScale - (double) a[i];
        difference += d * d;
    }
    return 10.0 * std::log10 (difference / signal);
}

// The image with G1, G2 and nlmix replaced through `edit` on the plain payload, scrambled again.
std::vector<uint8_t> edited (std::vector<uint8_t> image, const std::function<void (uint8_t* plain)>& edit)
{
    scrambleModelPayload (image.data());
    edit (image.data());
    scrambleModelPayload (image.data());
    return image;
}

void putFloat (uint8_t* at, float v)
{
    std::memcpy (at, &v, 4); // the file is little-endian, as is every machine this runs on
}

constexpr size_t g1Payload = 32, g2Payload = 4140, nlmixPayload = 8252;
} // namespace

// One computation, each class preset exported, loaded into a fresh processor with the capture's
// playing gain as its Input trim and played through processBlock next to the original. The file's
// G2 carries the reference region's inverse RMS level, which the computed model does not apply: the
// loaded model plays that constant gain louder, and the comparison takes it out.
TEST (ModelLoad, ExportedModelLoadedBackPlaysLikeTheOriginalAtEveryClassPreset)
{
    TempFolder folder;
    auto original = preparedProcessor (ENGINE_RATE, 256);
    ToneModelEngine& e = original->engine;
    ASSERT_TRUE (importSignal (e, distortedSignal (4 * (int) ENGINE_RATE)));
    ASSERT_TRUE (selectRegionSeconds (e, 0.5, 3.5).selected);
    setCapture (e, playingSignal (4 * (int) ENGINE_RATE, 3));
    const ComputeReport computed = computeStep (e);
    ASSERT_EQ (computed.outcome, ComputationOutcome::complete) << computed.error.text;
    e.stopCapture();

    const std::vector<float> guitar = playingSignal (3 * (int) ENGINE_RATE, 11);
    const char* classes[] = { "clean", "crunch", "lead" };
    for (int32_t c = 0; c < 3; ++c)
    {
        SCOPED_TRACE (classes[c]);
        applyModelSettings (e, { c });
        ASSERT_TRUE (exportModel (e, folder / classes[c]).written);
        const juce::File file = (folder / classes[c]).withFileExtension (MODEL_FILE_EXTENSION);

        auto loaded = preparedProcessor (ENGINE_RATE, 256);
        const ModelLoadReport report = loadModelFile (loaded->engine, file);
        ASSERT_TRUE (report.loaded) << report.error.text;
        EXPECT_FALSE (loaded->engine.isModelReady()) << "no grid";
        EXPECT_TRUE (loaded->engine.loadedFileFit().preFilters) << "G1 recognised as the pre-filters";
        auto& trim = loaded->parameters.parameter (HostParameters::inputTrim);
        trim.setValueNotifyingHost (inputTrimPositionOfDecibels (20.0f * std::log10 (e.installedPlayingGain())));

        {
            // Both chains from rest, as the loaded one starts.
            e.restartModelFromRest();
        }
        prepare (*original, ENGINE_RATE, 256);
        prepare (*loaded, ENGINE_RATE, 256);
        const std::vector<float> expected = processedBy (*original, guitar, 256);
        const std::vector<float> played = processedBy (*loaded, guitar, 256);

        const double db = differenceDb (expected, played, 1.0 / (double) e.installedTrackRmsInverse(), 4096);
        std::printf ("[ figure ] %s: loaded file vs original %.1f dB (file gain %.1f dB)\n", classes[c], db,
                     20.0 * std::log10 ((double) e.installedTrackRmsInverse()));
        EXPECT_LT (db, -30.0);

        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        const std::vector<uint8_t> again = modelFileImage (loaded->engine);
        EXPECT_TRUE (written == juce::MemoryBlock (again.data(), again.size())) << "exported again: the same bytes";
    }
}

namespace
{
// The engine's output for a mono input, block by block.
std::vector<float> playedBy (ToneModelEngine& e, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t b = 0; b + ENGINE_BLOCK <= input.size(); b += ENGINE_BLOCK)
        processEngineBlock (e, input.data() + b, out.data() + b);
    return out;
}

// The typical model at a point of the drive and detail ranges, its G2 carrying a reference level.
void selectPoint (ToneModelEngine& e, float drivePosition, float detailPosition)
{
    testsupport::installTypicalModel (e);
    testsupport::changeInstalledModel (
        e,
        [&] (ToneModelEngine::InstalledModel& m)
        {
        m.drive = driveAtPosition (drivePosition);
        m.preHighPass = designedSection (BiquadType::highPass, highPassAtPosition (detailPosition));
        m.preLowPass = designedSection (BiquadType::lowPass, lowPassCornerForDrive (m.drive));
        m.playingGain = 0.8f;
        m.trackRmsInverse = 3.5f;
        },
        ModelStart::fromRest);
}
} // namespace

// Files the system writes, across the detail range and the low-pass's three stretches (held at
// 19,845 Hz, following the drive, held at 5000 Hz): the loader finds the corners and the drive they
// were written with, and the loaded model, at the source's playing gain as its Input trim, plays what
// the source plays (the file's G2 gain taken out), not G1 cut at 1024 samples. A G1 that no pair of
// pre-filters gives (another writer's, here one sample changed) keeps the FIR and still plays like
// the source up to that change.
TEST (ModelLoad, AWrittenFilesPreFiltersAreRecoveredAndPlayAsTheSourceModel)
{
    struct Case
    {
        float drivePosition, detailPosition;
        bool perturbed;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, false },  { 0.3f, 1.0f, false },  { 0.6f, 0.35f, false }, { 0.65f, 0.8f, false },
        { 0.8f, 0.55f, false }, { 1.0f, 0.15f, false }, { 0.3f, 0.5f, true },   { 0.8f, 0.2f, true },
    };
    const std::vector<float> guitar = playingSignal (2 * (int) ENGINE_RATE, 5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "drive " << c.drivePosition << ", detail " << c.detailPosition
                                           << (c.perturbed ? ", perturbed" : ""));
        auto source = makeEngine();
        selectPoint (*source, c.drivePosition, c.detailPosition);
        std::vector<uint8_t> image = modelFileImage (*source);
        if (c.perturbed)
            image = edited (image,
                            [] (uint8_t* p)
                            {
                float first = 0.0f, v = 0.0f;
                std::memcpy (&first, p + g1Payload, 4);
                std::memcpy (&v, p + g1Payload + 4 * 300, 4);
                putFloat (p + g1Payload + 4 * 300, v + 1.0e-3f * first);
            });

        auto loaded = makeEngine();
        ASSERT_TRUE (loadModelImage (*loaded, image.data(), image.size(), "tone.krelo").loaded);
        loaded->setInputTrim (source->installedPlayingGain());
        const auto fit = loaded->loadedFileFit();
        EXPECT_EQ (fit.preFilters, ! c.perturbed);
        if (! c.perturbed)
        {
            // Corners some floats apart design the same coefficients: G1 tells them apart no further.
            EXPECT_NEAR (fit.drive / source->installedDrive(), 1.0f, 1.0e-6f);
            EXPECT_NEAR (fit.highPassHz / source->installedHighPassHz(), 1.0f, 2.0e-5f);
            EXPECT_NEAR (fit.lowPassHz / source->installedLowPassHz(), 1.0f, 2.0e-5f);
        }

        const std::vector<float> expected = playedBy (*source, guitar);
        const std::vector<float> played = playedBy (*loaded, guitar);
        const double db = differenceDb (expected, played, 1.0 / 3.5, 4096); // past the glide from the dry path
        std::printf ("[ figure ] drive %.0f, high-pass %.0f Hz%s: loaded vs source %.1f dB\n", source->installedDrive(),
                     source->installedHighPassHz(), c.perturbed ? " (G1 changed, FIR)" : "", db);
        // Filters that reproduce G1 leave rounding (the coefficients' where they are some floats off);
        // the FIR, G1's cut at 1024 samples and the change.
        EXPECT_LT (db, c.perturbed ? -30.0 : -70.0);
        EXPECT_EQ (modelFileImage (*loaded), image) << "exported again as it came";
    }
}

TEST (ModelLoad, AFileThatIsNoModelFileIsRefusedAndChangesNothing)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    testsupport::installTypicalModel (e);
    const std::vector<uint8_t> good = modelFileImage (e);
    ASSERT_TRUE (parseModelFile (good.data(), good.size()).valid);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<uint8_t> shorter (good.begin(), good.end() - 1), longer (good);
    longer.push_back (0);
    std::vector<uint8_t> badHeader (good), badTail (good);
    badHeader[9] = 'X';
    badTail[MODEL_FILE_SIZE - 1] = 1;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
        const char* reason;
    };
    const Case cases[] = {
        { "empty", {}, "size is 0 bytes" },
        { "one byte short", shorter, "size is 12287 bytes" },
        { "one byte long", longer, "size is 12289 bytes" },
        { "another header", badHeader, "the header" },
        { "a byte after the model", badTail, "after the model is not zero" },
        { "G1 length off by four", edited (good, [] (uint8_t* p) { p[20] = 0x10; }), "invalid length" },
        { "G2 renamed", edited (good, [] (uint8_t* p) { p[4137] = '3'; }), "lacks one of the chunks" },
        { "NaN in G1", edited (good, [nan] (uint8_t* p) { putFloat (p + g1Payload + 40, nan); }), "not a finite number" },
        { "infinity in G2", edited (good, [inf] (uint8_t* p) { putFloat (p + g2Payload + 400, -inf); }), "not a finite number" },
        { "NaN nlmix", edited (good, [nan] (uint8_t* p) { putFloat (p + nlmixPayload, nan); }), "not a finite number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ModelLoadReport report = loadModelImage (e, c.image.data(), c.image.size(), "tone.krelo");
        EXPECT_FALSE (report.loaded);
        EXPECT_EQ (report.error.title, "Model load error");
        EXPECT_NE (report.error.text.find ("\"tone.krelo\" is not a model file"), std::string::npos) << report.error.text;
        EXPECT_NE (report.error.reason.find (c.reason), std::string::npos) << report.error.reason;
        EXPECT_FALSE (e.isModelLoaded());
        EXPECT_TRUE (e.isModelReady());
        EXPECT_EQ (modelFileImage (e), good) << "the model is the one before";
    }

    // A valid file is not taken while a computation runs either.
    e.beginComputation();
    const ModelLoadReport busy = loadModelImage (e, good.data(), good.size(), "tone.krelo");
    EXPECT_FALSE (busy.loaded);
    EXPECT_FALSE (e.isModelLoaded());
    e.endComputation();
}

// Values no computation writes (another nlmix, G2 past lag 1008) are kept for export as they came.
TEST (ModelLoad, ALoadedFileIsExportedWithTheBytesItCameWith)
{
    auto engine = makeEngine();
    testsupport::installTypicalModel (*engine);
    const std::vector<uint8_t> image = edited (modelFileImage (*engine),
                                               [] (uint8_t* p)
                                               {
        putFloat (p + nlmixPayload, 0.3f);
        putFloat (p + g2Payload + 4 * 1020, 0.125f);
    });
    auto fresh = makeEngine();
    ASSERT_TRUE (loadModelImage (*fresh, image.data(), image.size(), "tone.krelo").loaded);
    EXPECT_EQ (modelFileImage (*fresh), image);
    EXPECT_TRUE (fresh->isModelLoaded());
    EXPECT_FALSE (fresh->isModelReady());
}

TEST (ModelLoad, ADropTellsAModelFileFromATrackByContent)
{
    TempFolder folder;
    auto engine = makeEngine();
    const std::vector<uint8_t> image = modelFileImage (*engine);
    struct Case
    {
        const char* name;
        bool modelFile;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "tone.krelo", true, image },
        { "renamed.wav", true, image },
        { "broken.krelo", true, { 1, 2, 3 } },
        { "sound.wav", false, std::vector<uint8_t> (MODEL_FILE_SIZE, 0) },
        { "short.bin", false, std::vector<uint8_t> (image.begin(), image.begin() + 100) },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE ((folder / c.name).replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (isModelFileDrop (folder / c.name), c.modelFile) << c.name;
    }
}

} // namespace timbrix
