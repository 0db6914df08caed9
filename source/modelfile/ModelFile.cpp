/*
 * Writes and reads the exported model image. ChunkWriter lays out nested, length-prefixed named
 * chunks through a ByteWriter and patches each open parent's length as children are added.
 * buildModelFile derives G1, G2 and nlmix from the engine's installed model, writes them as three
 * chunks inside the outer one and scrambles that chunk's payload in place. parseModelFile runs the
 * steps backwards on a copy: it checks the frame, unscrambles, walks the inner chunks, then
 * extracts the three values and checks them, turning each failure into a message in
 * ModelFileContents.error. installModelFile hands only a valid result to the engine.
 */
#include "modelfile/ModelFile.h"

#include "modelfile/ByteStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace timbrix
{
// Its 32 characters cycle over the payload in scrambleModelPayload; the terminating NUL is never
// used.
const char MODEL_SCRAMBLE_KEY[33] = "kR3lo/Corvane-Timbrix:amp#model!";
static_assert (sizeof (MODEL_SCRAMBLE_KEY) == 33, "the key is 32 ASCII bytes");

namespace
{
// Longer names are cut to this length by both headerSize and writeHeader, so the two agree; the
// reader rejects any longer name.
constexpr size_t MAX_NAME_CHARS = 23;

// The little-endian bytes of the floats, for a chunk's payload.
void floatsToBytes (const float* values, size_t count, uint8_t* out)
{
    // The writer is sized to exactly 4 * count bytes, so no write fails; out must hold that many.
    ByteWriter w (out, 4 * count);
    for (size_t i = 0; i < count; ++i)
        w.f32 (values[i]);
}

// Bytes from a chunk's start at p to its payload: length, reserved, name, NUL, padding to a
// multiple of four counted from the start of the image.
size_t headerSize (size_t p, const char* name)
{
    // Example: a chunk at byte 20 named "G1" has its name end at 20 + 8 + 2 + 1 = 31, rounded up
    // to 32, giving a 12-byte header. Alignment counts from the image start, as the reader's
    // padding check does.
    const size_t nameEnd = p + 8 + std::min (std::strlen (name), MAX_NAME_CHARS) + 1;
    return ((nameEnd + 3) & ~(size_t) 3) - p;
}

BiquadSection freshCopy (const BiquadSection& source)
{
    // Rebuilt through designedSection from type, frequency, q and gain, so the impulse response
    // below runs on sections of its own.
    return designedSection (source.type, source.frequency, source.q, source.gainDb);
}
} // namespace

ChunkWriter::ChunkWriter (uint8_t* imageToFill, size_t imageCapacity) : out (imageToFill, imageCapacity), capacity (imageCapacity)
{
}

// Length, reserved, the name and its NUL and padding.
void ChunkWriter::writeHeader (const char* name, size_t headerBytes, size_t length)
{
    // The headerBytes - 8 - nameLength zeros written below give the NUL and the padding; length
    // counts the whole chunk, header included.
    const size_t nameLength = std::min (std::strlen (name), MAX_NAME_CHARS);
    out.u32 ((uint32_t) length);
    out.u32 (0);
    out.bytes (name, nameLength);
    out.zeros (headerBytes - 8 - nameLength);
}

void ChunkWriter::growParents()
{
    // Rewrites every open chunk's length to reach the current end, so each ancestor covers all its
    // descendants. Example: with "Amp model" open at 0, adding "G1" at 20 sets the outer length to
    // 32 + 4 * IR_LENGTH.
    for (const size_t start : openStarts)
        out.u32At (start, (uint32_t) (out.written() - start));
}

bool ChunkWriter::openChunk (const char* name)
{
    const size_t start = out.written();
    const size_t h = headerSize (start, name);
    // Nothing is written when the header would not fit, so a false return leaves the image and the
    // open list unchanged.
    if (start + h > capacity)
        return false;

    // The new chunk starts as its header alone. growParents runs before the push, so it extends
    // the ancestors over this header but not the chunk itself.
    writeHeader (name, h, h);
    growParents();
    openStarts.push_back (start);
    return true;
}

void ChunkWriter::closeChunk()
{
    // Closing only stops later chunks from growing this one, whose length is already final; with
    // nothing open it does nothing.
    if (! openStarts.empty())
        openStarts.pop_back();
}

bool ChunkWriter::addChunk (const char* name, const void* payload, size_t payloadBytes)
{
    const size_t start = out.written();
    const size_t h = headerSize (start, name);
    if (start + h + payloadBytes > capacity)
        return false;

    writeHeader (name, h, h + payloadBytes);
    out.bytes (payload, payloadBytes);
    growParents();
    return true;
}

void scrambleModelPayload (uint8_t* image)
{
    // Covers the outer chunk's payload only; its header before MODEL_PAYLOAD_START and the tail
    // from MODEL_PAYLOAD_END stay plain.
    for (uint32_t w = 0; w < (uint32_t) (MODEL_PAYLOAD_END - MODEL_PAYLOAD_START); ++w)
    {
        // Key byte w is key character w % 32 minus MODEL_SCRAMBLE_MULTIPLIER * w, truncated to 8
        // bits; because it is an XOR, the same call undoes it.
        const auto key = (uint8_t) ((uint32_t) (uint8_t) MODEL_SCRAMBLE_KEY[w % 32] - MODEL_SCRAMBLE_MULTIPLIER * w);
        image[MODEL_PAYLOAD_START + w] ^= key;
    }
}

namespace
{
// The three chunks with these values, as the writer lays them out.
void writeModelChunks (uint8_t* image, const float* g1, const float* g2, float nlmix)
{
    ChunkWriter writer (image, MODEL_FILE_SIZE);
    // Layout: outer header 20 bytes, then G1 and G2 each 12 + 4 * IR_LENGTH and nlmix 16 + 4,
    // ending at 64 + 8 * IR_LENGTH.
    writer.openChunk ("Amp model");
    // One buffer serves all three payloads; each addChunk copies it before it is refilled, and
    // nlmix fills only its first four bytes.
    uint8_t bytes[4 * IR_LENGTH];
    floatsToBytes (g1, IR_LENGTH, bytes);
    writer.addChunk ("G1", bytes, sizeof (bytes));
    floatsToBytes (g2, IR_LENGTH, bytes);
    writer.addChunk ("G2", bytes, sizeof (bytes));
    floatsToBytes (&nlmix, 1, bytes);
    writer.addChunk ("nlmix", bytes, 4);
    writer.closeChunk();
    scrambleModelPayload (image);
}
} // namespace

void buildModelFile (const ToneModelEngine& e, uint8_t* image)
{
    // If either allocation fails, the function returns with the image untouched.
    const std::unique_ptr<float[]> scratch (new (std::nothrow) float[2 * IR_LENGTH]);
    const auto installed = std::unique_ptr<ToneModelEngine::InstalledModel> (new (std::nothrow) ToneModelEngine::InstalledModel);
    if (scratch == nullptr || installed == nullptr)
        return;
    float* g1 = scratch.get();
    float* g2 = g1 + IR_LENGTH;
    e.readInstalledModel (*installed);
    // The nlmix every computed (not loaded) model exports.
    float nlmix = 0.5f;

    if (installed->loadedFile)
    {
        // A loaded model file goes out as it came in.
        std::copy (installed->loadedG1, installed->loadedG1 + IR_LENGTH, g1);
        std::copy (installed->loadedG2, installed->loadedG2 + IR_LENGTH, g2);
        nlmix = installed->loadedNlmix;
    }
    else
    {
        BiquadSection highPassCopy = freshCopy (installed->preHighPass);
        BiquadSection lowPassCopy = freshCopy (installed->preLowPass);
        std::fill (g1, g1 + IR_LENGTH, 0.0f);
        // A unit impulse, so after both filters g1 holds their impulse response.
        g1[0] = 1.0f;
        // Filtered in place in blocks of 16 samples, high-pass before low-pass, over IR_LENGTH /
        // 16 whole blocks.
        for (int b = 0; b < IR_LENGTH / 16; ++b)
        {
            processBiquad16 (g1 + 16 * b, highPassCopy, g1 + 16 * b);
            processBiquad16 (g1 + 16 * b, lowPassCopy, g1 + 16 * b);
        }
        for (int i = 0; i < IR_LENGTH; ++i)
            g1[i] *= installed->drive;

        const float rmsInverse = e.installedTrackRmsInverse();
        // Reversed: g2[0] is the last tap and g2[IR_LENGTH - 1] the first, each scaled by
        // trackRmsInverse.
        for (int i = 0; i < IR_LENGTH; ++i)
            g2[i] = rmsInverse * installed->taps[IR_LENGTH - 1 - i];
    }
    writeModelChunks (image, g1, g2, nlmix);
}

namespace
{
using Chunk = ModelFileContents::Chunk;

std::string atByte (size_t p)
{
    return "chunk at byte " + std::to_string (p);
}

// Why the image cannot be a model file (empty when it can): its size, the outer chunk's header
// and the zero tail after the payload.
std::string frameError (const uint8_t* data, size_t size)
{
    // A null pointer is reported as a size mismatch, so nothing below reads data unless it holds
    // exactly MODEL_FILE_SIZE bytes.
    if (data == nullptr || size != MODEL_FILE_SIZE)
        return "size is " + std::to_string (size) + " bytes, a model file has " + std::to_string (MODEL_FILE_SIZE);

    // The first 20 bytes, which are not scrambled, must equal the outer chunk's header as the
    // writer lays it out, length field included.
    static const uint8_t header[20] = { 0x40, 0x20, 0, 0, 0, 0, 0, 0, 'A', 'm', 'p', ' ', 'm', 'o', 'd', 'e', 'l', 0, 0, 0 };
    if (std::memcmp (data, header, sizeof (header)) != 0)
        return "the header is not that of an \"Amp model\" chunk of 8256 bytes";

    // Every byte from MODEL_PAYLOAD_END to the end of the image must be zero, as the caller-zeroed
    // image leaves it.
    for (size_t i = MODEL_PAYLOAD_END; i < size; ++i)
        if (data[i] != 0)
            return "byte " + std::to_string (i) + " after the model is not zero";
    return {};
}

// One chunk of the unscrambled payload starting at p: length, zero reserved field, a printable
// name ending at the first NUL and zero padding to the next multiple of four.
std::string readChunk (const std::vector<uint8_t>& plain, size_t p, Chunk& chunk)
{
    // Twelve bytes hold the length, the reserved field and the shortest name field. Checking them
    // first keeps the two reads below inside the payload.
    if (MODEL_PAYLOAD_END - p < 12)
        return atByte (p) + " is cut off";

    ByteReader in (plain.data(), MODEL_PAYLOAD_END);
    int32_t length = 0, reserved = 0;
    in.seek (p);
    in.i32 (length);
    in.i32 (reserved);
    // The length must cover those 12 bytes, keep four-byte alignment and end at or before
    // MODEL_PAYLOAD_END.
    if (length < 12 || length % 4 != 0 || (size_t) length > MODEL_PAYLOAD_END - p)
        return atByte (p) + " has an invalid length " + std::to_string (length);
    if (reserved != 0)
        return atByte (p) + " has a non-zero reserved field";

    size_t q = p + 8;
    const size_t chunkEnd = p + (size_t) length;
    // The scan for the NUL stays within this chunk, so reaching chunkEnd means the name never
    // ended.
    while (q < chunkEnd && plain[q] != 0)
        ++q;
    if (q == chunkEnd || q - (p + 8) > MAX_NAME_CHARS)
        return atByte (p) + " has no valid name";
    std::string name (reinterpret_cast<const char*> (&plain[p + 8]), q - (p + 8));
    ++q;
    // Padding runs to the next multiple of four counted from the image start, matching headerSize.
    // Each padding byte must be zero and lie inside the chunk.
    while (q % 4 != 0)
    {
        if (q >= chunkEnd || plain[q] != 0)
            return "chunk \"" + name + "\" has a malformed name field";
        ++q;
    }
    for (char ch : name)
        if ((unsigned char) ch < 0x20 || (unsigned char) ch > 0x7e)
            return atByte (p) + " has a name that is not printable ASCII";

    // The payload is whatever follows the padding up to the chunk's end, and may be empty.
    chunk = { std::move (name), length, q, chunkEnd - q };
    return {};
}

// The chunks inside the outer one, in file order, appended to `chunks`.
std::string readInnerChunks (const std::vector<uint8_t>& plain, std::vector<Chunk>& chunks)
{
    // Each chunk starts where the previous one ends. Since every length is at least 12 and stays
    // inside the payload, the loop always advances and stops exactly at MODEL_PAYLOAD_END: the
    // chunks must tile the payload with no gap.
    for (size_t p = MODEL_PAYLOAD_START; p < MODEL_PAYLOAD_END;)
    {
        Chunk chunk;
        std::string error = readChunk (plain, p, chunk);
        if (! error.empty())
            return error;
        p = chunk.payloadOffset + chunk.payloadBytes;
        chunks.push_back (std::move (chunk));
    }
    return {};
}

// G1, G2 and nlmix from the first chunks of those names.
std::string extractModel (const std::vector<uint8_t>& plain, ModelFileContents& out)
{
    auto find = [&out] (const char* name) -> const Chunk*
    {
        // Starts at 1 to skip the outer chunk. The first chunk of a name wins; later duplicates
        // and chunks of other names are ignored.
        for (size_t i = 1; i < out.chunks.size(); ++i)
            if (out.chunks[i].name == name)
                return &out.chunks[i];
        return nullptr;
    };

    const auto* g1 = find ("G1");
    const auto* g2 = find ("G2");
    const auto* nlmix = find ("nlmix");
    if (g1 == nullptr || g2 == nullptr || nlmix == nullptr)
        return "the model lacks one of the chunks \"G1\", \"G2\", \"nlmix\"";
    if (g1->payloadBytes != 4 * IR_LENGTH || g2->payloadBytes != 4 * IR_LENGTH || nlmix->payloadBytes != 4)
        return "a chunk has the wrong size (\"G1\" and \"G2\" hold 4096 bytes, \"nlmix\" 4)";

    ByteReader in (plain.data(), plain.size());
    auto floatsOf = [&in] (const Chunk& chunk, float* values, size_t count)
    {
        // The size checks above keep every read inside its chunk.
        in.seek (chunk.payloadOffset);
        for (size_t i = 0; i < count; ++i)
            in.f32 (values[i]);
    };
    out.g1.resize (IR_LENGTH);
    out.g2.resize (IR_LENGTH);
    floatsOf (*g1, out.g1.data(), IR_LENGTH);
    floatsOf (*g2, out.g2.data(), IR_LENGTH);
    floatsOf (*nlmix, &out.nlmix, 1);

    auto finite = [] (const std::vector<float>& v)
    { return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); }); };
    if (! finite (out.g1) || ! finite (out.g2) || ! std::isfinite (out.nlmix))
        return "a value in \"G1\", \"G2\" or \"nlmix\" is not a finite number";
    return {};
}
} // namespace

ModelFileContents parseModelFile (const uint8_t* data, size_t size)
{
    ModelFileContents out;
    out.size = size;

    std::string error = frameError (data, size);
    if (error.empty())
    {
        // Unscrambles a copy, since applying the scramble again restores the payload; data itself
        // is only read.
        std::vector<uint8_t> plain (data, data + size);
        scrambleModelPayload (plain.data());
        // The outer chunk's record is fixed because frameError matched its header: length
        // MODEL_PAYLOAD_END, payload from MODEL_PAYLOAD_START, 8256 - 20 = 8236 bytes.
        out.chunks.push_back ({ "Amp model", 8256, 20, 8236 });
        error = readInnerChunks (plain, out.chunks);
        if (error.empty())
            error = extractModel (plain, out);
    }

    // On failure, chunks, g1 and g2 may still hold what was read before the error; only valid says
    // whether they may be used.
    out.valid = error.empty();
    out.error = std::move (error);
    return out;
}

void installLoadedModel (ToneModelEngine& e, const float* g1, const float* g2, float nlmix)
{
    e.installLoadedFile (g1, g2, nlmix);
}

void installModelFile (ToneModelEngine& e, const ModelFileContents& model)
{
    // The size checks also turn away contents marked valid whose vectors hold another number of
    // values.
    if (model.valid && model.g1.size() == IR_LENGTH && model.g2.size() == IR_LENGTH)
        installLoadedModel (e, model.g1.data(), model.g2.data(), model.nlmix);
}

} // namespace timbrix
