#pragma once

#include "engine/ToneModelEngine.h"
#include "modelfile/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace timbrix
{
// The exported model: a 12,288-byte image of nested named chunks ("Amp model" holding "G1", "G2"
// and "nlmix"), the outer chunk's payload scrambled. docs/model-file.md describes the layout.

constexpr size_t MODEL_FILE_SIZE = 12288;
constexpr size_t MODEL_PAYLOAD_START = 20; // first scrambled byte
constexpr size_t MODEL_PAYLOAD_END = 8256; // one past the last scrambled byte
constexpr const char* MODEL_FILE_EXTENSION = ".krelo";

// Key and multiplier of the scramble: byte w of the payload is XORed with (K[w % 32] - c*w) mod 256.
extern const char MODEL_SCRAMBLE_KEY[33];
constexpr uint32_t MODEL_SCRAMBLE_MULTIPLIER = 109;

// Serialises the installed model into `image` (12,288 bytes the caller has zeroed): "G1" the
// impulse response of the two pre-filters times the drive, "G2" the taps in time order times
// trackRmsInverse, "nlmix" 0.5; a loaded model file, the values it was loaded with. Reads the
// engine only.
void buildModelFile (const ToneModelEngine& engine, uint8_t* image);

// XORs the payload bytes 20..8255 with the key stream; applying it twice restores them.
void scrambleModelPayload (uint8_t* image);

// Writes one chunk (name, NUL, padding to a multiple of four, payload) into an image, nested
// under the chunks that are open.
class ChunkWriter
{
public:
    ChunkWriter (uint8_t* image, size_t capacity);

    // Opens a chunk at the current end; its children follow until closeChunk.
    bool openChunk (const char* name);
    void closeChunk();

    // A complete chunk with a payload, added at the current end of the innermost open chunk.
    bool addChunk (const char* name, const void* payload, size_t payloadBytes);

    size_t end() const { return out.written(); }

private:
    void writeHeader (const char* name, size_t headerBytes, size_t length);
    void growParents();

    ByteWriter out;
    size_t capacity;
    std::vector<size_t> openStarts;
};

// A model file read back. `valid` false means `error` says why.
struct ModelFileContents
{
    bool valid = false;
    std::string error;
    size_t size = 0;

    struct Chunk
    {
        std::string name;
        int32_t length = 0;
        size_t payloadOffset = 0; // from the start of the image
        size_t payloadBytes = 0;
    };
    std::vector<Chunk> chunks; // "Amp model", then its children in file order
    std::vector<float> g1, g2;
    float nlmix = 0.0f;
};

// Checks size, header, chunk structure and zero tail, unscrambles and extracts the three values,
// which must be finite. Never reads outside `data`.
ModelFileContents parseModelFile (const uint8_t* data, size_t size);

// Installs a model file's values (IR_LENGTH floats each for g1 and g2) as the playing model, in
// place of the grid (modelReady 0, modelLoaded 1), starting the chain from rest. The values are
// kept as they came, for export and saved states; a G1 that is the writer's pre-filter response
// plays through those filters (fitPreFilters), any other through a FIR. Both the file loader and a
// state restore install this way. Any thread but the audio thread, while no computation runs.
void installLoadedModel (ToneModelEngine& engine, const float* g1, const float* g2, float nlmix);

// installLoadedModel for a valid parsed file; an invalid one changes nothing.
void installModelFile (ToneModelEngine& engine, const ModelFileContents& model);

} // namespace timbrix
