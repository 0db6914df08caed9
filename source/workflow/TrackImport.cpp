/*
 * Wraps loadTrackFile in the report that the app and the tools read. On success it stores the
 * file's path in the engine and attaches the reference warnings, computed from whatever region the
 * engine holds after the load. On failure it fills the error message with the loader's reason.
 * trackLoadedText builds the question shown after a successful import.
 */
#include "workflow/TrackImport.h"

#include "workflow/ReferenceWarnings.h"
#include "workflow/UserMessages.h"

namespace timbrix
{
TrackImportReport importTrackFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file,
                                   std::atomic<float>* progress, const std::atomic<bool>* cancel)
{
    const TrackLoadResult loaded = loadTrackFile (engine, formats, file, progress, TRACK_CAPACITY, cancel);

    TrackImportReport report;
    report.imported = loaded.imported;
    report.status = loaded.status;
    report.source = loaded.source;
    if (loaded.imported)
    {
        // Set only after a successful load, so a failed or cancelled import leaves the stored path
        // as it was.
        engine.setTrackSourcePath (file.getFullPathName().toStdString());
        report.warnings = referenceWarnings (loaded.source, engine);
    }
    if (! loaded.imported)
        report.error = { TRACK_IMPORT_ERROR_TITLE, TRACK_IMPORT_ERROR_TEXT, loaded.reason };
    return report;
}

std::string trackLoadedText (const std::vector<std::string>& warnings)
{
    const std::string line = warningLine (warnings);
    // A blank line separates the question from the warnings; with no warnings the text is the
    // question alone.
    return line.empty() ? std::string (TRACK_LOADED_TEXT) : std::string (TRACK_LOADED_TEXT) + "\n\n" + line;
}

} // namespace timbrix
