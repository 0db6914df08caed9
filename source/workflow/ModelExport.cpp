/*
 * Builds the model-file image from the engine and writes it through writeFileChecked under the
 * model-file extension, turning any failure into a user message. It also spots a model file that
 * was picked where a saved state was expected.
 */
#include "workflow/ModelExport.h"

#include "modelfile/ModelFile.h"
#include "workflow/CheckedFile.h"
#include "workflow/UserMessages.h"

namespace timbrix
{
std::vector<uint8_t> modelFileImage (const ToneModelEngine& engine)
{
    // The image is zero-filled at the full file size before buildModelFile fills it in.
    std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
    buildModelFile (engine, image.data());
    return image;
}

juce::File modelFileTarget (const juce::File& chosen)
{
    return chosen.withFileExtension (MODEL_FILE_EXTENSION);
}

ExportReport writeModelFile (const std::vector<uint8_t>& image, const juce::File& chosen)
{
    ExportReport report;
    report.target = modelFileTarget (chosen);
    const std::string failure = writeFileChecked (report.target, image.data(), image.size());
    report.written = failure.empty();
    if (! report.written)
    {
        const std::string path = report.target.getFullPathName().toStdString();
        report.error = { MODEL_EXPORT_ERROR_TITLE, modelExportErrorText (path), failure };
    }
    return report;
}

ExportReport exportModel (const ToneModelEngine& engine, const juce::File& chosen)
{
    return writeModelFile (modelFileImage (engine), chosen);
}

WorkflowMessage modelFileChosenAsState (const juce::File& file, const void* data, size_t size)
{
    // The extension alone settles it, so the bytes are parsed only for a file with a different
    // extension.
    const bool byName = file.hasFileExtension (MODEL_FILE_EXTENSION);
    if (! byName && ! parseModelFile (static_cast<const uint8_t*> (data), size).valid)
        return {};
    const std::string name = file.getFileName().toStdString();
    return { STATE_LOAD_ERROR_TITLE, modelFileIsNotAStateText (name), "a model file, not a saved state" };
}

} // namespace timbrix
