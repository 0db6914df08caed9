#include "processor/ZentropAudioProcessor.h"

#include "editor/ZentropAudioProcessorEditor.h"

#include <cmath>

ZentropAudioProcessor::ZentropAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

ZentropAudioProcessor::~ZentropAudioProcessor() = default;

const juce::String ZentropAudioProcessor::getName() const { return "Corvane Timbrix"; }

void ZentropAudioProcessor::prepareToPlay (double, int)
{
    toEngineRate.reset();
    fromEngineRate.reset();
    std::fill (std::begin (inputFifo), std::end (inputFifo), 0.0f);
    std::fill (std::begin (outputFifo), std::end (outputFifo), 0.0f);
    inputFifoWrite = 0;
    inputFifoRead = fifoSize - ENGINE_BLOCK;
    outputFifoWrite = 0;
    outputFifoRead = fifoSize - ENGINE_BLOCK;
    samplesPushed = 0;
    samplesProcessed = 0;
}

void ZentropAudioProcessor::releaseResources() {}

void ZentropAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    const int numChannels = buffer.getNumChannels();

    for (int ch = numIn; ch < numOut && ch < numChannels; ++ch)
        buffer.clear (ch, 0, n);

    const double rate = getSampleRate();
    if (rate <= 0.0 || n < 1 || numChannels < 1)
        return;

    float* channel = buffer.getWritePointer (0);

    if (numIn >= 2 && numChannels >= 2 && ! buffer.hasBeenCleared())
        juce::FloatVectorOperations::add (channel, buffer.getReadPointer (1), n);

    const auto ratio = (float) (rate / 44100.0);
    const auto m = (int) ((float) n / ratio);

    if (m <= maxEngineSamplesPerPass)
    {
        processPiece (channel, n, ratio);
    }
    else
    {
        // Too many engine samples for the rings in one pass: split the device block evenly.
        const int pieces = (m + 8191) / 8192;
        int offset = 0;
        for (int p = 0; p < pieces; ++p)
        {
            const int length = n / pieces + (p < n % pieces ? 1 : 0);
            processPiece (channel + offset, length, ratio);
            offset += length;
        }
    }

    for (int ch = 1; ch < numOut && ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);
}

void ZentropAudioProcessor::processPiece (float* channel, int n, float ratio)
{
    // A piece so short that it converts to no engine sample still yields one: the engine then
    // runs slightly fast for that callback instead of the output dropping out.
    const int m = std::max (1, (int) ((float) n / ratio));
    const float speed = (float) n / (float) m;

    toEngineRate.process ((double) speed, channel, rateScratch, m, n, 0);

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
            const float ax = std::abs (x);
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

    for (int i = 0; i < m; ++i)
    {
        rateScratch[i] = outputFifo[outputFifoRead];
        outputFifoRead = (outputFifoRead + 1) & fifoMask;
    }

    fromEngineRate.process ((double) (1.0f / speed), rateScratch, channel, n, m, 0);
}

double ZentropAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZentropAudioProcessor::acceptsMidi() const { return false; }
bool ZentropAudioProcessor::producesMidi() const { return false; }
bool ZentropAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* ZentropAudioProcessor::createEditor()
{
    return new ZentropAudioProcessorEditor (*this);
}

bool ZentropAudioProcessor::hasEditor() const { return true; }
int ZentropAudioProcessor::getNumPrograms() { return 1; }
int ZentropAudioProcessor::getCurrentProgram() { return 0; }
void ZentropAudioProcessor::setCurrentProgram (int) {}
const juce::String ZentropAudioProcessor::getProgramName (int) { return {}; }
void ZentropAudioProcessor::changeProgramName (int, const juce::String&) {}
void ZentropAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void ZentropAudioProcessor::setStateInformation (const void*, int) {}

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
