#pragma once

// Single-precision tanh for whole blocks, vectorisable, within 2 ulp of the exact value
// (checked against double-precision tanh by the tests). The real-time waveshaper and the
// model computation both use it so that they shape identically.

// out[i] = tanh(in[i]) for i < count; in and out may be the same array.
void tanhBlock (const float* in, float* out, int count) noexcept;

// The waveshaper: v = tanh(v); v = (v * 0.5) * v + v, in place.
void waveshapeBlock (float* samples, int count) noexcept;

float fastTanh (float x) noexcept;
