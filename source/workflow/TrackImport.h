#pragma once

#include "analysis/TrackDecoding.h"
#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

namespace timbrix
{
// "Import this file": decode, channel 0 resampled to the engine rate, importTrack.

struct TrackImportReport
{
    bool imported = false;
    TrackDecodeStatus status = TrackDecodeStatus::noReader;
    WorkflowMessage error; // the import error message, with why
    TrackSourceTraits source;
    std::vector<std::string> warnings; // about the file and the whole track as the region
};

// `progress`, when given, follows the decoding from 0 to 1. `cancel`, when given, stops the decode
// within a few ms of being set: status `cancelled`, the engine as it was.
TrackImportReport importTrackFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file,
                                   std::atomic<float>* progress = nullptr, const std::atomic<bool>* cancel = nullptr);

// The question's text, with the warnings as one more line when there are any.
std::string trackLoadedText (const std::vector<std::string>& warnings);

} // namespace timbrix
