#pragma once

#include <cstdint>

namespace timbrix
{
// The engine runs mono at one fixed rate and block size, whatever the audio device does.
constexpr int ENGINE_RATE = 44100;
constexpr int ENGINE_BLOCK = 16;

constexpr int32_t TRACK_CAPACITY = 39690000;  // 900 s
constexpr int32_t CAPTURE_CAPACITY = 5292000; // 120 s
// The capture count runs on past the capacity, which is how a full capture is noticed and ended,
// but stops a second further: a capture nobody ends must not overflow it.
constexpr int32_t CAPTURE_COUNT_LIMIT = CAPTURE_CAPACITY + ENGINE_RATE;

constexpr int GRID_DRIVES = 32;
constexpr int GRID_FREQUENCIES = 16;
constexpr int IR_LENGTH = 1024;
constexpr int SPECTRUM_BINS = 4096;

// The fixed high-pass after the waveshaper, and the pre-filter corners before a model is selected.
constexpr float POST_HIGH_PASS_HZ = 40.0f;
constexpr float INITIAL_HIGH_PASS_HZ = 400.0f;
constexpr float INITIAL_LOW_PASS_HZ = 20000.0f;

} // namespace timbrix
