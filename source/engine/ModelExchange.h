#pragma once

#include "engine/EngineConstants.h"

#include <atomic>
#include <cstdint>

namespace timbrix
{
// The part of the real-time chain that the controls and the model computation change together:
// the input gain of the playing, drive, the two pre-filter coefficient sets and the 1024 taps.
struct ModelSnapshot
{
    // Counts the models that start the running filter states from rest (a computed or restored one,
    // not a drive or detail change). A count rather than a flag: the reader may skip a snapshot.
    uint32_t restGeneration = 0;
    float playingGain = 1.0f;
    float drive = 1.0f;
    float highPassHz = INITIAL_HIGH_PASS_HZ;
    float highPass[5] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }; // b0 b1 b2 a1 a2
    float lowPass[5] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float taps[IR_LENGTH] = {};

    // A loaded model file plays instead of the pre-filters: its G1 as a direct weight and taps for
    // lags 1..1008 (the FIR's reverse order), and its waveshaper weight. The input level is the
    // engine's inputTrim, not playingGain. A G1 that is the writer's pre-filters (g1PreFilters)
    // plays as those instead, through drive, highPass and lowPass above.
    bool loadedFile = false;
    bool g1PreFilters = false;
    float g1Direct = 0.0f;
    float g1Taps[IR_LENGTH] = {};
    float nlmix = 0.5f;
};

// Lock-free triple buffer: one writer publishes whole snapshots, the audio thread picks up the
// newest one at a block boundary. Neither side ever waits, and the reader never sees a snapshot
// that is still being written. Writers must be serialised by the caller.
class ModelExchange
{
public:
    ModelExchange();

    // Writer side: fill the slot returned by beginWrite, then publish it.
    ModelSnapshot& beginWrite() { return slots[backIndex]; }
    void publish() noexcept;

    // Reader side (audio thread): returns the newest snapshot; `changed` tells whether it is
    // different from the one returned by the previous call.
    const ModelSnapshot& acquire (bool& changed) noexcept;

private:
    static constexpr uint32_t freshBit = 4;

    ModelSnapshot slots[3];
    uint32_t backIndex = 0;             // writer only
    uint32_t frontIndex = 1;            // reader only
    std::atomic<uint32_t> middle { 2 }; // index of the spare slot, plus freshBit when unread

    static_assert (std::atomic<uint32_t>::is_always_lock_free);
};

} // namespace timbrix
