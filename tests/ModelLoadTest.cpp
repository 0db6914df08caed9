// A model file loaded back: it plays what the model it came from plays, leaves a bad file out
// without touching anything, and goes out again byte for byte.

#include "AnalysisTestSupport.h"
#include "ProcessorTestSupport.h"
#include "support/AudioFiles.h"
#include "support/Models.h"
#include "support/Signals.h"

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
    ASSERT_EQ (computed.outcome, ComputationStepOutcome::complete) << computed.error.text;
    e.captureActive = 0;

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
        EXPECT_EQ (loaded->engine.modelReady, 0) << "no grid";
        auto& trim = loaded->parameters.parameter (HostParameters::inputTrim);
        trim.setValueNotifyingHost (inputTrimPositionOfDecibels (20.0f * std::log10 (e.playingGain.load())));

        {
            // Both chains from rest, as the loaded one starts.
            const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
            publishModel (e, ModelStart::fromRest);
        }
        prepare (*original, ENGINE_RATE, 256);
        prepare (*loaded, ENGINE_RATE, 256);
        const std::vector<float> expected = processedBy (*original, guitar, 256);
        const std::vector<float> played = processedBy (*loaded, guitar, 256);

        const double db = differenceDb (expected, played, 1.0 / (double) e.trackRmsInverse.load(), 4096);
        std::printf ("[ figure ] %s: loaded file vs original %.1f dB (file gain %.1f dB)\n", classes[c], db,
                     20.0 * std::log10 ((double) e.trackRmsInverse.load()));
        EXPECT_LT (db, -30.0);

        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        const std::vector<uint8_t> again = modelFileImage (loaded->engine);
        EXPECT_TRUE (written == juce::MemoryBlock (again.data(), again.size())) << "exported again: the same bytes";
    }
}

TEST (ModelLoad, AFileThatIsNoModelFileIsRefusedAndChangesNothing)
{
    auto engine = makeEngine();
    ToneModelEngine& e = *engine;
    testsupport::installTypicalModel (e);
    e.modelReady = 1;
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
        EXPECT_EQ (e.modelLoaded, 0);
        EXPECT_EQ (e.modelReady, 1);
        EXPECT_EQ (modelFileImage (e), good) << "the model is the one before";
    }

    // A valid file is not taken while a computation runs either.
    e.computing = 1;
    const ModelLoadReport busy = loadModelImage (e, good.data(), good.size(), "tone.krelo");
    EXPECT_FALSE (busy.loaded);
    EXPECT_EQ (e.modelLoaded, 0);
    e.computing = 0;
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
