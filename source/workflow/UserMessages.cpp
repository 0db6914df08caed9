/*
 * Builds the user-facing texts that need a number, a path, a name or a reason put into them; the
 * fixed texts are constants in the header. Each function returns a new std::string.
 */
#include "workflow/UserMessages.h"

#include <cstdio>

namespace timbrix
{
std::string shortRegionWarning (double seconds, double shortestSeconds)
{
    // snprintf stops at the 160-byte buffer and always terminates the text, so an overlong result
    // is cut off instead of overrunning the buffer.
    char text[160];
    // For example, 7.42 and 10.0 give "only 7.4 s long: choose at least 10 s".
    std::snprintf (text, sizeof (text),
                   "The selected part is only %.1f s long: choose at least %.0f s of guitar for a good match.", seconds,
                   shortestSeconds);
    return text;
}

std::string modelExportErrorText (const std::string& path)
{
    return "The model file could not be written to " + path
           + ". Check that the folder exists, that you may write to it and that the disk has room.";
}

std::string notAModelFileText (const std::string& name, const std::string& why)
{
    // The name is set in quotes and why sits between a colon and the closing full stop.
    return "\"" + name + "\" is not a model file as Export writes: " + why + ". Nothing was loaded.";
}

std::string noSuchModelFileText (const std::string& path)
{
    return "\"" + path + "\" does not exist. Nothing was loaded.";
}

std::string unreadableModelFileText (const std::string& name)
{
    return "\"" + name + "\" could not be read. Nothing was loaded.";
}

std::string modelFileIsNotAStateText (const std::string& name)
{
    return "\"" + name
           + "\" is a model file, as Export writes, not a saved state: nothing was loaded. A saved state is a file "
             "written by Options > Save current state...";
}

std::string renderErrorText (const std::string& reason)
{
    return "The file could not be rendered: " + reason + ".";
}

} // namespace timbrix
