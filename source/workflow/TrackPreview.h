#pragma once

#include "engine/ToneModelEngine.h"

namespace timbrix
{
// The track preview's transport as the track viewer drives it. The play position stays inside the
// region; none of these does anything without a track, except the loop switch.

// Starts or stops the preview; returns whether it plays now.
bool togglePreview (ToneModelEngine& engine);

// Back to the start of the region.
void rewindPreview (ToneModelEngine& engine);

// To a fraction of the track, limited to the region.
void seekPreview (ToneModelEngine& engine, float fraction);

void toggleLoop (ToneModelEngine& engine);

// Moves a play position that lies outside the region to the nearer end of it.
void keepPlayPositionInRegion (ToneModelEngine& engine);

} // namespace timbrix
