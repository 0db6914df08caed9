#pragma once

#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace timbrix
{
// "Export": the installed model as a model file.

// The file's bytes as of now. The app takes them before its save dialog opens, so that changes
// made while the dialog is open do not reach the file.
std::vector<uint8_t> modelFileImage (const ToneModelEngine& engine);

struct ExportReport
{
    bool written = false;
    juce::File target; // the chosen file with the model-file extension
    WorkflowMessage error;
};

// The file an export to `chosen` writes: its extension replaced by (or given) the model-file one.
juce::File modelFileTarget (const juce::File& chosen);

// Writes the image to modelFileTarget (chosen).
ExportReport writeModelFile (const std::vector<uint8_t>& image, const juce::File& chosen);

ExportReport exportModel (const ToneModelEngine& engine, const juce::File& chosen);

// A file chosen as a saved state that is a model file, by its extension or its bytes: loading it
// as a state would change nothing, so the app says what it is instead (the error's text names it).
// Empty when the file is no model file.
WorkflowMessage modelFileChosenAsState (const juce::File& file, const void* data, size_t size);

} // namespace timbrix
