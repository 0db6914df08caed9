#include "processor/ZentropAudioProcessor.h"

#include "editor/ZentropAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

ZentropAudioProcessor::ZentropAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The import and a saved state's track reload both write the track: each waits for the other.
    workers.otherTrackLoaderRunning = [this] { return savedTone.isReloadingTrack(); };
    savedTone.importRunning = [this] { return workers.loadTrackThread.isThreadRunning(); };
}

ZentropAudioProcessor::~ZentropAudioProcessor()
{
    // The saved tone goes first (members in reverse order); nothing may ask it afterwards.
    workers.otherTrackLoaderRunning = nullptr;
}

const juce::String ZentropAudioProcessor::getName() const
{
    return "Corvane Timbrix";
}

void ZentropAudioProcessor::prepareToPlay (double sampleRate, int)
{
    setLatencySamples (modelPathLatency (sampleRate));
    bridge.prepare (sampleRate);
}

void ZentropAudioProcessor::releaseResources() {}

// Hosts compensate one fixed figure: the model's path (the dry path, model off, is 44 engine
// samples shorter). The input converter's history delays by 2 device samples; then, at the engine
// rate, the two rings (16 + 16), the output converter's history (2), the oversampler and the impulse
// response's unit lag. Rounded to the nearest device sample.
int ZentropAudioProcessor::modelPathLatency (double rate) const
{
    if (! DeviceRateBridge::convertsAt (rate))
        return 0;
    const double engineSamples = 2 * ENGINE_BLOCK + 2 + (double) engine.oversampling.getLatencyInSamples() + 1;
    return (int) std::lround (2.0 + engineSamples * rate / ENGINE_RATE);
}

void ZentropAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    parameters.applyOnAudioThread();

    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    const int numChannels = buffer.getNumChannels();
    for (int ch = numIn; ch < numOut && ch < numChannels; ++ch)
        buffer.clear (ch, 0, n);

    // A buffer flagged as cleared carries silence on every input: the second one adds nothing.
    const int inputs = numIn >= 2 && ! buffer.hasBeenCleared() ? 2 : 1;
    bridge.process (buffer.getArrayOfWritePointers(), std::min (numOut, numChannels), inputs, n);
}

double ZentropAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool ZentropAudioProcessor::acceptsMidi() const
{
    return false;
}
bool ZentropAudioProcessor::producesMidi() const
{
    return false;
}
bool ZentropAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* ZentropAudioProcessor::createEditor()
{
    return new ZentropAudioProcessorEditor (*this);
}

bool ZentropAudioProcessor::hasEditor() const
{
    return true;
}
int ZentropAudioProcessor::getNumPrograms()
{
    return 1;
}
int ZentropAudioProcessor::getCurrentProgram()
{
    return 0;
}
void ZentropAudioProcessor::setCurrentProgram (int) {}
// The VST3 validator rejects a program without a name.
const juce::String ZentropAudioProcessor::getProgramName (int)
{
    return "Default";
}
void ZentropAudioProcessor::changeProgramName (int, const juce::String&) {}
void ZentropAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::vector<uint8_t> bytes = savedTone.save();
    destData.replaceAll (bytes.data(), bytes.size());
}

void ZentropAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    savedTone.load (data, (size_t) sizeInBytes);
    if (juce::MessageManager::existsAndIsCurrentThread())
        parameters.synchronise();
}

bool ZentropAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZentropAudioProcessor();
}
