#include "processor/ZentropAudioProcessor.h"

#include "editor/ZentropAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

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
    return "Corvane Timbrix";
}

void ZentropAudioProcessor::prepareToPlay (double sampleRate, int)
{
    setLatencySamples (modelPathLatency (sampleRate));
    toEngineRate.reset();
    fromEngineRate.reset();
    toEnginePosition = 1.0;
    fromEnginePosition = 1.0;
    pendingInput = 0;
    std::fill (std::begin (inputFifo), std::end (inputFifo), 0.0f);
    std::fill (std::begin (outputFifo), std::end (outputFifo), 0.0f);
    inputFifoWrite = 0;
    inputFifoRead = fifoSize - ENGINE_BLOCK;
    outputFifoWrite = 0;
    outputFifoRead = fifoSize - ENGINE_BLOCK;
    samplesPushed = 0;
    samplesProcessed = 0;
    secondInputGain = 1.0f;
    secondInputGainSet = false;
}

void ZentropAudioProcessor::releaseResources() {}

// Hosts compensate one fixed figure: the model's path (the dry path, model off, is 44 engine
// samples shorter). The input converter's history delays by 2 device samples; then, at the engine
// rate, the two rings (16 + 16), the output converter's history (2), the oversampler and the impulse
// response's unit lag. Rounded to the nearest device sample.
int ZentropAudioProcessor::modelPathLatency (double rate) const
{
    if (! (rate >= minDeviceRate && rate <= maxDeviceRate))
        return 0;
    const double engineSamples = 2 * ENGINE_BLOCK + 2 + (double) engine.oversampling.getLatencyInSamples() + 1;
    return (int) std::lround (2.0 + engineSamples * rate / ENGINE_RATE);
}

void ZentropAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    parameters.applyOnAudioThread();

    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    const int numChannels = buffer.getNumChannels();

    for (int ch = numIn; ch < numOut && ch < numChannels; ++ch)
        buffer.clear (ch, 0, n);

    // Outside these rates (or with none at all) the input passes through unprocessed: the
    // converters' buffers are sized for them.
    const double rate = getSampleRate();
    if (! (rate >= minDeviceRate && rate <= maxDeviceRate) || n < 1 || numChannels < 1)
        return;

    float* channel = buffer.getWritePointer (0);

    if (numIn >= 2 && numChannels >= 2 && ! buffer.hasBeenCleared())
        mixInputs (channel, buffer.getReadPointer (1), n, rate);

    // Both directions convert at one constant speed; each pass takes or makes whatever whole
    // samples that speed gives, and the fraction carries over in the converters' positions.
    const double toEngineSpeed = rate / (double) ENGINE_RATE;
    const double fromEngineSpeed = (double) ENGINE_RATE / rate;
    for (int offset = 0; offset < n; offset += maxDeviceSamplesPerPass)
        processPiece (channel + offset, std::min (maxDeviceSamplesPerPass, n - offset), toEngineSpeed, fromEngineSpeed);

    for (int ch = 1; ch < numOut && ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);
}

// One source often reaches both inputs: the stand-alone player copies a device's only active input
// onto every input of the processor, and hosts feed a mono track to both channels of a stereo
// plug-in. Summed, it would enter 6 dB hot. So the second input is added only while it differs from
// the first somewhere in the block: two different inputs still sum (x and -x cancel, a silent input
// changes nothing), an identical copy is taken once. A block where both are silent decides nothing.
// When the decision changes, the second input's gain glides over 10 ms instead of jumping.
void ZentropAudioProcessor::mixInputs (float* first, const float* second, int n, double rate)
{
    const bool identical = std::equal (first, first + n, second);
    if (identical && std::all_of (first, first + n, [] (float x) { return juce::exactlyEqual (x, 0.0f); }))
        return;

    const float target = identical ? 0.0f : 1.0f;
    if (! secondInputGainSet)
    {
        secondInputGain = target;
        secondInputGainSet = true;
    }

    if (juce::exactlyEqual (secondInputGain, target))
    {
        if (! identical)
            juce::FloatVectorOperations::add (first, second, n);
        return;
    }

    const auto step = (float) (100.0 / rate);
    float gain = secondInputGain;
    for (int i = 0; i < n; ++i)
    {
        gain = target > gain ? std::min (target, gain + step) : std::max (target, gain - step);
        first[i] += gain * second[i];
    }
    secondInputGain = gain;
}

namespace
{
// LagrangeInterpolator::process takes input samples while its position is at least 1, makes one
// output sample and advances its position by the speed. These two step a copy of that position with
// the same operations on the same doubles, so they agree with the interpolator to the sample.

// How many output samples `available` input samples allow (at most `maxOutputs`); sets `used` to
// the inputs those take.
int outputsAllowedBy (int available, int maxOutputs, double speed, double& position, int& used)
{
    int outputs = 0;
    used = 0;
    while (outputs < maxOutputs)
    {
        double pos = position;
        int taken = used;
        while (pos >= 1.0)
        {
            if (taken == available)
                return outputs;
            ++taken;
            pos -= 1.0;
        }
        position = pos + speed;
        used = taken;
        ++outputs;
    }
    return outputs;
}

// How many input samples making `outputs` output samples takes.
int inputsTakenBy (int outputs, double speed, double& position)
{
    int taken = 0;
    for (int i = 0; i < outputs; ++i)
    {
        while (position >= 1.0)
        {
            ++taken;
            position -= 1.0;
        }
        position += speed;
    }
    return taken;
}
} // namespace

void ZentropAudioProcessor::processPiece (float* channel, int n, double toEngineSpeed, double fromEngineSpeed)
{
    // Device input the converter cannot use yet (less than one engine sample's worth, or all of a
    // block too short to make one) waits for the next pass; the converter keeps its state.
    std::copy (channel, channel + n, deviceScratch + pendingInput);
    const int available = pendingInput + n;
    int used = 0;
    const int m = outputsAllowedBy (available, maxEngineSamplesPerPass, toEngineSpeed, toEnginePosition, used);
    used = toEngineRate.process (toEngineSpeed, deviceScratch, rateScratch, m, available, 0);
    pendingInput = available - used;
    jassert (pendingInput >= 0 && pendingInput <= maxPendingInput);
    std::copy (deviceScratch + used, deviceScratch + available, deviceScratch);

    for (int i = 0; i < m; ++i)
    {
        inputFifo[inputFifoWrite] = rateScratch[i];
        inputFifoWrite = (inputFifoWrite + 1) & fifoMask;
    }
    samplesPushed += (uint32_t) m;

    const uint32_t k = (samplesPushed - samplesProcessed) & ~(uint32_t) (ENGINE_BLOCK - 1);
    samplesProcessed += k;

    float inPeak = inputPeak.load (std::memory_order_relaxed);
    float outPeak = outputPeak.load (std::memory_order_relaxed);

    for (uint32_t block = 0; block < k / ENGINE_BLOCK; ++block)
    {
        float in[ENGINE_BLOCK];
        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            const float x = inputFifo[inputFifoRead];
            inputFifoRead = (inputFifoRead + 1) & fifoMask;
            in[i] = x;
            // The engine takes a NaN or an infinity as silence; so does the meter, which could
            // never decay from an infinite peak.
            const float ax = std::isfinite (x) ? std::abs (x) : 0.0f;
            inPeak = ax > inPeak ? ax : inPeak * 0.9999f;
        }

        float* out = rateScratch + block * ENGINE_BLOCK;
        processEngineBlock (engine, in, out);

        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            const float ay = std::abs (out[i]);
            outPeak = ay > outPeak ? ay : outPeak * 0.9999f;
        }
    }

    inputPeak.store (inPeak, std::memory_order_relaxed);
    outputPeak.store (outPeak, std::memory_order_relaxed);

    for (uint32_t i = 0; i < k; ++i)
    {
        outputFifo[outputFifoWrite] = rateScratch[i];
        outputFifoWrite = (outputFifoWrite + 1) & fifoMask;
    }

    // Over the stream the converter never takes more samples than the engine has been given, and at
    // most 15 of those wait unprocessed: the 16 queued samples cover it. The limit only guards the ring.
    const int queued = (int) ((outputFifoWrite - outputFifoRead) & fifoMask);
    const int c = std::min (inputsTakenBy (n, fromEngineSpeed, fromEnginePosition), queued);
    for (int i = 0; i < c; ++i)
    {
        rateScratch[i] = outputFifo[outputFifoRead];
        outputFifoRead = (outputFifoRead + 1) & fifoMask;
    }

    fromEngineRate.process (fromEngineSpeed, rateScratch, channel, n, c, 0);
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
    const std::vector<uint8_t> bytes = instance.saveState();
    destData.replaceAll (bytes.data(), bytes.size());
}

void ZentropAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    instance.restoreState (data, (size_t) sizeInBytes);
    // From another thread the parameters' next tick shows the restored values to the host.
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
