#pragma once

#include "engine/DeviceRateBridge.h"
#include "engine/ToneModelEngine.h"
#include "instance/TimbrixInstance.h"
#include "processor/HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace timbrix
{
// The plug-in's processor, an adapter between a host and the instance: hands each device block to
// the bridge, which converts it to the engine's mono 44.1 kHz blocks of 16 samples and back and
// meters the engine's input and output, and hands the host's parameters and state calls to the
// instance. A host may call the state calls, prepareToPlay, releaseResources and the destructor
// from its own thread while the message thread runs the instance's and the parameters' callbacks.
class ZentropAudioProcessor : public juce::AudioProcessor
{
public:
    ZentropAudioProcessor();
    ~ZentropAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    using juce::AudioProcessor::processBlockBypassed;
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
    TimbrixInstance instance { TimbrixInstance::StartingLoudness::matched };
    ToneModelEngine& engine = instance.engine;
    // Rate conversion, rings and input mix on the audio thread.
    DeviceRateBridge bridge { engine };
    // The editor reads them for the meters.
    std::atomic<float>& inputPeak = bridge.inputPeak;
    std::atomic<float>& outputPeak = bridge.outputPeak;

    // The host's automatable controls over the engine.
    HostParameters parameters { *this, engine };

private:
    int modelPathLatency (double rate) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZentropAudioProcessor)
};

} // namespace timbrix
