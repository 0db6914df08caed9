#include "processor/ZentropAudioProcessor.h"

#include "editor/ZentropAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace timbrix
{
ZentropAudioProcessor::ZentropAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

// The parameters' ticks stop first, then the instance cancels its running job and returns.
ZentropAudioProcessor::~ZentropAudioProcessor() = default;

const juce::String ZentropAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void ZentropAudioProcessor::prepareToPlay (double sampleRate, int)
{
    setLatencySamples (modelPathLatency (sampleRate));
    bridge.prepare (sampleRate);
    restartOutputPaths (engine);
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
    const double engineSamples = 2 * ENGINE_BLOCK + 2 + (double) engine.oversamplerLatency() + 1;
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

// Bypassed, the output is the engine's dry path: through the same converters and at the same
// latency as the model, so that the host's compensation holds and the switch glides both ways.
void ZentropAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    engine.setHostBypass (true);
    processBlock (buffer, midi);
    engine.setHostBypass (false);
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
    parameters.takeHostValues();
    const std::vector<uint8_t> bytes = instance.saveState();
    destData.replaceAll (bytes.data(), bytes.size());
}

void ZentropAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    instance.restoreState (data, (size_t) sizeInBytes);
    // A state that waits for the worker reaches the host at the tick after its install.
    parameters.showEngineValues();
}

// A mono or a stereo input; the output is always stereo, both channels carrying the one result.
// No mono output: Ardour hands a VST3 the channel counts it first saw (stereo, stereo) whatever
// arrangement it asks for, and on a Strict-I/O mono track it asks for stereo in, mono out. Refused,
// the framework's wrapper falls back to the nearest layout it can find with a mono output (it
// would pick mono, mono) and then, handed two output channels for one, renders silence. With no
// mono output anywhere the fallback keeps stereo, stereo and the track plays. A host that insists
// on mono gets mono in, stereo out and reads the first output, which is the whole result.
bool ZentropAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

} // namespace timbrix

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new timbrix::ZentropAudioProcessor();
}
