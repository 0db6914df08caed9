#pragma once

namespace timbrix
{
// Single-precision tanh for whole blocks, vectorisable, within 2 ulp of the exact value
// (checked against double-precision tanh by the tests). The real-time waveshaper and the
// model computation both use it so that they shape identically.

// out[i] = tanh(in[i]) for i < count; in and out may be the same array.
void tanhBlock (const float* in, float* out, int count) noexcept;

// The waveshaper: v = tanh(v); v = (v * mix) * v + v, in place. The computed models use mix 0.5;
// a loaded model file carries its own.
void waveshapeBlock (float* samples, int count, float mix = 0.5f) noexcept;

float fastTanh (float x) noexcept;

} // namespace timbrix
