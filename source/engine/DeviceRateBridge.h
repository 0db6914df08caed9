#pragma once

#include "engine/EngineConstants.h"
#include "engine/InputMix.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace timbrix
{
class ToneModelEngine;

// Turns whatever a device delivers (8 kHz to 768 kHz, blocks of any size, one or two input
// channels) into the engine's mono 44.1 kHz blocks of 16 samples and back: the input mix, two
// Lagrange converters at one constant speed each, and two rings that decouple the device's block
// size from the engine's. Both rings start with 16 samples of silence queued. Meters the samples
// entering and leaving the engine.
//
// prepare, reset and process belong to the audio thread (or to whoever renders offline in its
// place); the peaks may be read from any thread.
class DeviceRateBridge
{
public:
    // The engine's part: 16 samples in, 16 out, at 44.1 kHz.
    using EngineBlock = void (*) (void* context, const float* input, float* output) noexcept;

    static constexpr uint32_t fifoSize = 16384;
    static constexpr uint32_t fifoMask = fifoSize - 1;
    // Device rates the bridge converts; at any other rate the input passes through unprocessed.
    static constexpr double minDeviceRate = 8000.0;
    static constexpr double maxDeviceRate = 768000.0;
    // Engine samples one pass may produce: the ring less the 16 queued samples and one partial
    // block. Device blocks are processed in pieces short enough for that at the lowest rate.
    static constexpr int maxEngineSamplesPerPass = (int) fifoSize - 31;
    static constexpr int maxDeviceSamplesPerPass = 2048;
    static_assert (maxDeviceSamplesPerPass * (ENGINE_RATE / minDeviceRate) + 1 < maxEngineSamplesPerPass);
    // Device samples the input converter may leave waiting between passes: fewer than one engine
    // sample's worth, at most 17 at the highest rate.
    static constexpr int maxPendingInput = 32;

    static bool convertsAt (double deviceRate) noexcept { return deviceRate >= minDeviceRate && deviceRate <= maxDeviceRate; }

    // Runs processEngineBlock on the engine.
    explicit DeviceRateBridge (ToneModelEngine& engine) noexcept;
    DeviceRateBridge (EngineBlock engineBlock, void* context) noexcept;

    // A device (re)start at this rate: both converters, both rings and the input mix start afresh.
    // The peaks carry on.
    void prepare (double deviceRate) noexcept;
    void reset() noexcept;
    double deviceRate() const noexcept { return rate; }

    // One device block, in place. Channel 0, and channel 1 when numInputs is 2, are the input; the
    // engine's mono result is written to every one of the numChannels channels. At a rate the
    // bridge does not convert the channels are left as they are.
    //
    // The converters' sub-sample phase would otherwise carry over from every sample since prepare,
    // so the same sound after a different length of silence (a host's pre-roll varies with its
    // timing) would come out slightly different. When sound starts after the bridge has held nothing
    // but silence, the converters and rings restart at its first sample, as after reset: the result
    // depends on the sound alone. Nothing audible is dropped; the engine's time may skip up to 15
    // samples of that silence.
    void process (float* const* channels, int numChannels, int numInputs, int numSamples) noexcept;

    // Peak-hold levels of the samples entering and leaving the engine, for the meters. Written only
    // by process.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

    // Engine samples converted since prepare (wraps at 2^32), those of them still short of a whole
    // engine block, device samples waiting in front of the input converter, and engine output
    // waiting for the output converter.
    uint32_t engineSamplesConverted() const noexcept { return samplesPushed; }
    uint32_t engineSamplesWaiting() const noexcept { return samplesPushed - samplesProcessed; }
    int deviceSamplesWaiting() const noexcept { return pendingInput; }
    uint32_t engineOutputQueued() const noexcept { return (outputFifoWrite - outputFifoRead) & fifoMask; }

private:
    // Rate conversion, engine blocks and conversion back for a stretch of a device block.
    void processPieces (float* channel, int numSamples) noexcept;
    void processPiece (float* channel, int numSamples) noexcept;
    // Whether every sample in the converters, the rings and waiting in front of them is silence.
    bool holdsOnlySilence() const noexcept;
    // Both converters from rest and each ring queueing 16 zeros; what waited is dropped and the
    // counters carry on. Part of reset, and where sound starts after silence.
    void restartConversion() noexcept;

    EngineBlock engineBlock;
    void* engineContext;
    double rate = 0.0;
    double toEngineSpeed = 1.0;
    double fromEngineSpeed = 1.0;

    juce::LagrangeInterpolator toEngineRate;
    juce::LagrangeInterpolator fromEngineRate;
    float inputFifo[fifoSize] = {};
    float outputFifo[fifoSize] = {};
    float rateScratch[fifoSize] = {};
    uint32_t inputFifoWrite = 0;
    uint32_t inputFifoRead = 0;
    uint32_t outputFifoWrite = 0;
    uint32_t outputFifoRead = 0;
    uint32_t samplesPushed = 0;
    uint32_t samplesProcessed = 0;

    // Device input the converter has not taken yet, followed by the current piece.
    float deviceScratch[maxPendingInput + maxDeviceSamplesPerPass] = {};
    int pendingInput = 0;
    // The two interpolators' sub-sample positions, stepped exactly as they step them, so that each
    // pass knows beforehand how many samples the converters will take.
    double toEnginePosition = 1.0;
    double fromEnginePosition = 1.0;

    // Exact zeros in a row: device samples into the input converter, engine samples out of the
    // engine; and how many of each the bridge can hold at this rate.
    int silentInput = 0;
    int silentOutput = 0;
    int inputHeld = 0;
    static constexpr int outputHeld = 3 * ENGINE_BLOCK;

    InputMix mix;

    JUCE_DECLARE_NON_COPYABLE (DeviceRateBridge)
};

} // namespace timbrix
