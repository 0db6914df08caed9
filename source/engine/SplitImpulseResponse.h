#pragma once

#include "engine/ImpulseResponseFilter.h"

namespace timbrix
{
// processImpulseResponse16 summing the taps in four interleaved runs: faster, equal to it up to
// rounding. For a response that need not match a sequential reference bit for bit (a loaded model
// file's G1). Audio thread; input and output may be the same array.
void processImpulseResponse16Split (ImpulseResponseFilter& filter, const float* input, float* output) noexcept;

} // namespace timbrix
