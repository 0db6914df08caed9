#pragma once

#include <string>

namespace timbrix
{
// Every title and text the system shows a user, in a message box or as a line of a question, and
// the texts made from a file's name, a path or a reason. The labels of controls live with them.

// The question after every successful import; its buttons are the distortion classes in order
// (DISTORTION_CLASS_NAMES). The track's warnings follow the text as one more line.
constexpr const char* TRACK_LOADED_TITLE = "Track Loaded!";
constexpr const char* TRACK_LOADED_TEXT = "Provide a rough estimate of the track's level of distortion for Timbrix. "
                                          "This is just a suggestion to help the model, but it won't restrict its range.";

// What the track's question warns about: the file, and the part of it that is the reference.
constexpr const char* CLIPPED_TRACK_WARNING = "The track is clipped in places: its harshness may end up in your tone.";
constexpr const char* LOSSY_TRACK_WARNING =
    "The track is a compressed (MP3 or Ogg) file: a WAV or FLAC copy gives a truer match.";
std::string shortRegionWarning (double seconds, double shortestSeconds);
constexpr const char* SILENT_REGION_WARNING = "The selected part is mostly silence: choose a part where the guitar plays.";

// A track that could not be imported.
constexpr const char* TRACK_IMPORT_ERROR_TITLE = "Track import error";
constexpr const char* TRACK_IMPORT_ERROR_TEXT =
    "Error in importing the selected track. Format must be wav or mp3 and lenght must be at least 5 seconds.";

// What "Start Recording" says instead of recording when the stand-alone app's input is muted.
constexpr const char* INPUT_MUTED_TITLE = "Input is muted";
constexpr const char* INPUT_MUTED_TEXT =
    "The audio input is muted, so a recording would hold only silence. Click \"Settings...\" in the yellow bar above "
    "(or Options > Audio/MIDI Settings...), untick \"Mute audio input\", then start recording again. Play through "
    "headphones so that the speakers do not feed back into the input.";

// A computation step that failed: after a capture (or a capture with no playing), or with none to end.
constexpr const char* MODEL_ERROR_TITLE = "Model computation error";
constexpr const char* MODEL_ERROR_AFTER_CAPTURE =
    "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.";
constexpr const char* MODEL_ERROR_NO_CAPTURE = "Unknown error in starting the playing-analysis phase.";
inline const char* modelErrorText (bool afterCapture)
{
    return afterCapture ? MODEL_ERROR_AFTER_CAPTURE : MODEL_ERROR_NO_CAPTURE;
}

// A recording given as a file that could not be decoded.
constexpr const char* RECORDING_ERROR_TITLE = "Recording error";
constexpr const char* RECORDING_ERROR_TEXT = "The recording could not be read.";

// A region whose end is not after its start.
constexpr const char* REGION_ERROR_TITLE = "Region error";
constexpr const char* REGION_ERROR_TEXT = "The region must end after it starts.";

// A model file that could not be written.
constexpr const char* MODEL_EXPORT_ERROR_TITLE = "Model export error";
std::string modelExportErrorText (const std::string& path);

// A model file that could not be loaded; every text ends by saying that nothing was loaded.
constexpr const char* MODEL_LOAD_ERROR_TITLE = "Model load error";
std::string notAModelFileText (const std::string& name, const std::string& why);
constexpr const char* MODEL_LOAD_WHILE_BUSY_TEXT =
    "A model file cannot be loaded while the playing is recorded or a model is computed. Nothing was loaded.";
std::string noSuchModelFileText (const std::string& path);
std::string unreadableModelFileText (const std::string& name);

// A model file given where a saved state was expected (the stand-alone app's Load a saved state).
constexpr const char* STATE_LOAD_ERROR_TITLE = "State load error";
std::string modelFileIsNotAStateText (const std::string& name);

// A saved state the stand-alone app could not read, in the framework's own words.
constexpr const char* STATE_FILE_ERROR_TITLE = "Error whilst loading";
constexpr const char* STATE_FILE_ERROR_TEXT = "Couldn't read from the specified file!";

// A file the tool could not render; `reason` says why in a few words.
constexpr const char* RENDER_ERROR_TITLE = "Render error";
std::string renderErrorText (const std::string& reason);

} // namespace timbrix
