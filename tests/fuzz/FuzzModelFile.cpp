// The model-file parser behind `timbrix inspect`. Each input is parsed as a file, and once more
// scrambled as the writer scrambles, so that mutations of a plain image reach the chunk structure
// inside the scrambled payload.

#include "modelfile/ModelFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    check (parseModelFile (data, size), size);

    if (size == MODEL_FILE_SIZE)
    {
        std::vector<uint8_t> image (data, data + size);
        scrambleModelPayload (image.data());
        check (parseModelFile (image.data(), image.size()), size);
    }
    return 0;
}
