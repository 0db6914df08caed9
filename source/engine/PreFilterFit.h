#pragma once

#include "engine/BiquadSection.h"

namespace timbrix
{
// A model file's G1 told apart: the system writes it as the impulse response of its two pre-filters
// times the drive, cut at 1024 samples. When the file's G1 is that response for some high-pass
// corner, low-pass corner and drive, the chain can play those filters instead of a FIR: cheaper,
// and without the cut.

struct PreFilterFit
{
    bool found = false;
    float drive = 1.0f;
    BiquadSection highPass; // designed from rest, as the engine designs its pre-filters
    BiquadSection lowPass;
    double relativeError = 1.0; // RMS of the difference over RMS of G1
};

// Fits the corners and the drive to the IR_LENGTH samples of g1; `found` when the filters designed
// from them reproduce g1 to float precision (relative error below 1e-5; for the files the system
// writes mostly exactly, else to some 1e-7). Some milliseconds: never on the audio thread.
PreFilterFit fitPreFilters (const float* g1);

// G1 as the model file's writer forms it from these filters and drive (IR_LENGTH samples).
void preFilterResponse (const BiquadSection& highPass, const BiquadSection& lowPass, float drive, float* g1);

} // namespace timbrix
