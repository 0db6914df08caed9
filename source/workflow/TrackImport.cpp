#include "workflow/TrackImport.h"

TrackImportReport importTrackFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file)
{
    const TrackLoadResult loaded = loadTrackFile (engine, formats, file);

    TrackImportReport report;
    report.imported = loaded.imported;
    report.status = loaded.status;
    if (! loaded.imported)
        report.error = { TRACK_IMPORT_ERROR_TITLE, TRACK_IMPORT_ERROR_TEXT, loaded.reason };
    return report;
}
