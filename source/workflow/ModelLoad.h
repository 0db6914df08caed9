#pragma once

#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace timbrix
{
// "Load model file": a model file, as Export writes it, plays in place of the computed model.

struct ModelLoadReport
{
    bool loaded = false;
    WorkflowMessage error;
};

// Whether the bytes are meant as a model file: its size and the outer chunk's header, whatever
// the rest holds. A drop on the window tells a model file from a track this way.
bool looksLikeModelFile (const void* data, size_t size);

// A dropped file taken as a model file: the model-file extension, or a model file's size and
// header under any name.
bool isModelFileDrop (const juce::File& file);

// Installs the image when it is a valid model file and no capture or computation runs; otherwise
// changes nothing and says why (`name` is the file's, for the message). Any thread but the audio
// thread.
ModelLoadReport loadModelImage (ToneModelEngine& engine, const void* data, size_t size, const std::string& name);

// The same for a file on disk; a file that cannot be a model file by its size is not read.
ModelLoadReport loadModelFile (ToneModelEngine& engine, const juce::File& file);

} // namespace timbrix
