// The model-file reader behind `timbrix inspect` and "Load model file". Each input is parsed as a
// file, and once more scrambled as the writer scrambles, so that mutations of a plain image reach
// the chunk structure inside the scrambled payload. What parses is loaded into an engine and
// played: the output stays finite, and a file laid out as the writer lays it out is exported again
// byte for byte.

#include "modelfile/ModelFile.h"
#include "workflow/ModelLoad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace timbrix
{
namespace
{
void check (const ModelFileContents& model, size_t size)
{
    const bool holdsModel = model.g1.size() == IR_LENGTH && model.g2.size() == IR_LENGTH && model.chunks.size() >= 4;
    if (model.size != size || model.valid != model.error.empty() || (model.valid && ! holdsModel))
    {
        std::fprintf (stderr, "inconsistent parse: valid %d, error '%s', %zu chunks\n", (int) model.valid, model.error.c_str(),
                      model.chunks.size());
        std::abort();
    }
}

void fail (const char* what)
{
    std::fprintf (stderr, "%s\n", what);
    std::abort();
}

// Loads a parsed file, plays some blocks through it and exports it again.
void loadAndPlay (const uint8_t* image, size_t size)
{
    static const std::unique_ptr<ToneModelEngine> engine (new ToneModelEngine());
    ToneModelEngine& e = *engine;
    const ModelFileContents model = parseModelFile (image, size);
    const ModelLoadReport report = loadModelImage (e, image, size, "fuzz.krelo");
    if (report.loaded != model.valid)
        fail ("the load and the parse disagree");
    if (! report.loaded)
        return;

    float in[ENGINE_BLOCK], out[ENGINE_BLOCK];
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < ENGINE_BLOCK; ++i)
            in[i] = b == 0 && i == 0 ? 1.0f : 0.25f * (float) ((b * 7 + i * 3) % 5 - 2);
        processEngineBlock (e, in, out);
        if (! std::all_of (out, out + ENGINE_BLOCK, [] (float v) { return std::isfinite (v); }))
            fail ("a loaded model file played a value that is not finite");
    }

    const bool writerLayout = model.chunks.size() == 4 && model.chunks[1].name == "G1" && model.chunks[2].name == "G2"
                              && model.chunks[3].name == "nlmix";
    if (writerLayout)
    {
        std::vector<uint8_t> again (MODEL_FILE_SIZE, 0);
        buildModelFile (e, again.data());
        if (std::memcmp (again.data(), image, MODEL_FILE_SIZE) != 0)
            fail ("a loaded model file was exported with other bytes");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    check (parseModelFile (data, size), size);
    loadAndPlay (data, size);

    if (size == MODEL_FILE_SIZE)
    {
        std::vector<uint8_t> image (data, data + size);
        scrambleModelPayload (image.data());
        check (parseModelFile (image.data(), image.size()), size);
        loadAndPlay (image.data(), image.size());
    }
    return 0;
}

} // namespace timbrix
