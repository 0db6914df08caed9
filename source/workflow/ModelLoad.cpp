/*
 * Recognises model files and installs one into the engine, refusing with a user message otherwise.
 * loadModelFile checks that the path exists and has the exact size before reading it. It then
 * hands the bytes to loadModelImage, which parses them and installs them only when no capture or
 * computation runs. Every refusal leaves the engine unchanged.
 */
#include "workflow/ModelLoad.h"

#include "modelfile/ModelFile.h"
#include "workflow/UserMessages.h"

#include <cstring>

namespace timbrix
{
namespace
{
ModelLoadReport refused (const std::string& text, const std::string& reason)
{
    return { false, { MODEL_LOAD_ERROR_TITLE, text, reason } };
}

// The first bytes of every model file: the outer chunk's length, reserved field and name.
const uint8_t modelHeader[MODEL_PAYLOAD_START] = { 0x40, 0x20, 0,   0,   0,   0,   0,   0, 'A', 'm',
                                                   'p',  ' ',  'm', 'o', 'd', 'e', 'l', 0, 0,   0 };
} // namespace

bool looksLikeModelFile (const void* data, size_t size)
{
    // The size must match exactly and the header bytes must be identical; the rest of the file is
    // not examined.
    return data != nullptr && size == MODEL_FILE_SIZE && std::memcmp (data, modelHeader, sizeof (modelHeader)) == 0;
}

bool isModelFileDrop (const juce::File& file)
{
    if (file.hasFileExtension (MODEL_FILE_EXTENSION))
        return true;
    // The size is checked first, so a file of any other size is never opened, and only the header
    // is read.
    if (file.getSize() != (juce::int64) MODEL_FILE_SIZE)
        return false;
    uint8_t head[MODEL_PAYLOAD_START] = {};
    juce::FileInputStream in (file);
    return in.openedOk() && in.read (head, (int) sizeof (head)) == (int) sizeof (head)
           && std::memcmp (head, modelHeader, sizeof (head)) == 0;
}

ModelLoadReport loadModelImage (ToneModelEngine& e, const void* data, size_t size, const std::string& name)
{
    const ModelFileContents model = parseModelFile (static_cast<const uint8_t*> (data), size);
    if (! model.valid)
        return refused (notAModelFileText (name, model.error), model.error);

    // Parsing comes first, so a broken file is reported as broken even while a capture or
    // computation runs.
    if (e.isCaptureActive() || e.isComputing())
        return refused (MODEL_LOAD_WHILE_BUSY_TEXT, "a capture or computation runs");

    installModelFile (e, model);
    return { true, {} };
}

ModelLoadReport loadModelFile (ToneModelEngine& e, const juce::File& file)
{
    const std::string name = file.getFileName().toStdString();
    if (! file.existsAsFile())
        return refused (noSuchModelFileText (file.getFullPathName().toStdString()), "no such file");

    // A size mismatch is refused before loadFileAsData, so a large track chosen by mistake is
    // never read into memory. The message quotes both sizes.
    const juce::int64 size = file.getSize();
    if (size != (juce::int64) MODEL_FILE_SIZE)
    {
        const std::string why =
            "size is " + std::to_string (size) + " bytes, a model file has " + std::to_string (MODEL_FILE_SIZE);
        return refused (notAModelFileText (name, why), why);
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return refused (unreadableModelFileText (name), "the file could not be read");
    return loadModelImage (e, bytes.getData(), bytes.getSize(), name);
}

} // namespace timbrix
