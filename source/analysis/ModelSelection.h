#pragma once

#include "engine/ToneModelEngine.h"

#include <cstdint>

namespace timbrix
{
// Installs one point of the candidate grid in the real-time chain: the four surrounding
// candidates' taps interpolated bilinearly, the drive, and the two pre-filters. Does nothing
// while no model is ready. Drives are limited to 0.5..70,000 and frequencies to 60..1200 Hz (an
// undefined value counts as the lower limit).
void selectModel (ToneModelEngine& engine, float drive, float highPassHz);

// The two sliders: x (limited to 0..1) mapped onto the drive or the high-pass frequency, the other
// coordinate kept as installed.
void setDriveNormalised (ToneModelEngine& engine, float x);
void setFrequencyNormalised (ToneModelEngine& engine, float x);

// The control side of a host's drive and/or detail (positions; NaN keeps that coordinate) that the
// audio thread selects itself: the installed model as the controls, the match figure and saved
// states see it. Nothing is published. Any thread but the audio thread.
void mirrorSelection (ToneModelEngine& engine, float drivePosition, float detailPosition);

struct DistortionPreset
{
    float drivePosition;
    float frequencyPosition;
};

// Clean (0.1, 0.15), Crunch (0.4, 0.4), and Lead (0.7, 0.5) for 2 and any other value.
DistortionPreset distortionPreset (int32_t distortionClass);

// Drive position first, then frequency position, as after every complete computation.
void applyDistortionPreset (ToneModelEngine& engine, int32_t distortionClass);

} // namespace timbrix
