#pragma once

#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <cstdint>
#include <optional>

namespace timbrix
{
// "Select this region": the part of the track the model is fitted to. Either way the play
// position is then kept inside the region.

struct RegionReport
{
    bool selected = false;
    int32_t startSample = 0; // the region asked for (the engine keeps its old one when refused)
    int32_t endSample = 0;
    WorkflowMessage error;
};

// Seconds at the engine rate, floored and limited to the track; an end not given stays as it is.
// A region that would not end after it starts is refused and the engine left unchanged.
RegionReport selectRegionSeconds (ToneModelEngine& engine, std::optional<double> startSeconds, std::optional<double> endSeconds);

// The track viewer's two handles, as fractions of the track in either order: the region runs from
// the smaller to the larger, as the viewer draws it. Nothing happens without a track.
void selectRegionFractions (ToneModelEngine& engine, float handleA, float handleB);

} // namespace timbrix
