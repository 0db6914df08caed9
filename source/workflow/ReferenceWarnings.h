#pragma once

#include "analysis/TrackDecoding.h"
#include "engine/ToneModelEngine.h"

#include <string>
#include <vector>

namespace timbrix
{
// What makes a reference a poor one to match, said to the guitarist in plain sentences. Nothing
// here refuses a track: the warnings are shown beside the import's own messages.

constexpr double SHORT_REGION_SECONDS = 10.0;

// A region block (0.1 s) counts as silence below this RMS, relative to the track's peak.
constexpr float SILENT_BLOCK_DECIBELS = -50.0f;

// From the decoded file: clipping and a lossy format.
std::vector<std::string> sourceWarnings (const TrackSourceTraits& source);

// From the engine's selected region: too short, or mostly silence. None without a track.
std::vector<std::string> regionWarnings (const ToneModelEngine& engine);

// Both, in that order.
std::vector<std::string> referenceWarnings (const TrackSourceTraits& source, const ToneModelEngine& engine);

// The warnings as one line of text (empty for none).
std::string warningLine (const std::vector<std::string>& warnings);

} // namespace timbrix
