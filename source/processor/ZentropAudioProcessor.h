#pragma once

#include "engine/ToneModelEngine.h"
#include "instance/TimbrixInstance.h"
#include "processor/HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

// The plug-in's processor, an adapter between a host and the instance: converts whatever the device
// delivers to the engine's mono 44.1 kHz blocks of 16 samples and back, meters the engine's input
// and output, and hands the host's parameters and state calls to the instance. A host may call the
// state calls, prepareToPlay, releaseResources and the destructor from its own thread while the
// message thread runs the instance's and the parameters' callbacks.
class ZentropAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr uint32_t fifoSize = 16384;
    static constexpr uint32_t fifoMask = fifoSize - 1;
    // Device rates the processor converts; at any other rate the input passes through unprocessed.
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

    ZentropAudioProcessor();
    ~ZentropAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The engine, its worker, the messages it posts and the saved tone: they outlive every editor
    // the host opens and closes.
    TimbrixInstance instance;
    ToneModelEngine& engine = instance.engine;
    // Written only by the audio thread; the editor reads them for the meters.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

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

    // Gain of the second input in the mono sum (see mixInputs).
    float secondInputGain = 1.0f;
    bool secondInputGainSet = false;

    // The host's automatable controls over the engine.
    HostParameters parameters { *this, engine };

private:
    int modelPathLatency (double rate) const;
    void mixInputs (float* first, const float* second, int numSamples, double rate);
    // Rate conversion, engine blocks and conversion back for one piece of a device block.
    void processPiece (float* channel, int numSamples, double toEngineSpeed, double fromEngineSpeed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZentropAudioProcessor)
};
