#include "engine/DeviceRateBridge.h"

#include "engine/ToneModelEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace timbrix
{
namespace
{
void runEngineBlock (void* engine, const float* input, float* output) noexcept
{
    processEngineBlock (*static_cast<ToneModelEngine*> (engine), input, output);
}

// LagrangeInterpolator::process takes input samples while its position is at least 1, makes one
// output sample and advances its position by the speed. These two step a copy of that position with
// the same operations on the same doubles, so they agree with the interpolator to the sample.

// How many output samples `available` input samples allow (at most `maxOutputs`); sets `used` to
// the inputs those take.
int outputsAllowedBy (int available, int maxOutputs, double speed, double& position, int& used) noexcept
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
int inputsTakenBy (int outputs, double speed, double& position) noexcept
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

// Counts the zeros at the end of x, added to `run` when x is all zeros.
void countSilence (const float* x, int n, int& run) noexcept
{
    int tail = 0;
    while (tail < n && std::equal_to<float>() (x[n - 1 - tail], 0.0f))
        ++tail;
    run = tail == n ? std::min (run + n, 1 << 30) : tail;
}
} // namespace

DeviceRateBridge::DeviceRateBridge (ToneModelEngine& engine) noexcept : DeviceRateBridge (runEngineBlock, &engine) {}

DeviceRateBridge::DeviceRateBridge (EngineBlock block, void* context) noexcept : engineBlock (block), engineContext (context) {}

void DeviceRateBridge::prepare (double deviceRate) noexcept
{
    rate = deviceRate;
    // Both directions convert at one constant speed; each pass takes or makes whatever whole
    // samples that speed gives, and the fraction carries over in the converters' positions.
    toEngineSpeed = rate / (double) ENGINE_RATE;
    fromEngineSpeed = (double) ENGINE_RATE / rate;
    // The input converter's history and waiting samples, and the device samples behind the engine
    // samples in the input ring (at most two blocks), with room to spare.
    inputHeld = maxPendingInput + 8 + (int) std::ceil ((2 * ENGINE_BLOCK + 8) * toEngineSpeed);
    mix.prepare (rate);
    reset();
}

void DeviceRateBridge::reset() noexcept
{
    std::fill (std::begin (inputFifo), std::end (inputFifo), 0.0f);
    std::fill (std::begin (outputFifo), std::end (outputFifo), 0.0f);
    inputFifoWrite = 0;
    outputFifoWrite = 0;
    samplesPushed = 0;
    restartConversion();
    // Fresh, it holds only silence, but nothing has been heard yet that a restart would change.
    silentInput = silentOutput = 0;
    mix.reset();
}

bool DeviceRateBridge::holdsOnlySilence() const noexcept
{
    return silentInput >= inputHeld && silentOutput >= outputHeld;
}

void DeviceRateBridge::restartConversion() noexcept
{
    toEngineRate.reset();
    fromEngineRate.reset();
    toEnginePosition = 1.0;
    fromEnginePosition = 1.0;
    pendingInput = 0;
    // The silence waiting for a whole engine block is dropped; each ring again queues 16 zeros.
    samplesProcessed = samplesPushed;
    inputFifoRead = (inputFifoWrite - ENGINE_BLOCK) & fifoMask;
    outputFifoRead = (outputFifoWrite - ENGINE_BLOCK) & fifoMask;
    for (uint32_t i = 0; i < ENGINE_BLOCK; ++i)
    {
        inputFifo[(inputFifoRead + i) & fifoMask] = 0.0f;
        outputFifo[(outputFifoRead + i) & fifoMask] = 0.0f;
    }
}

void DeviceRateBridge::process (float* const* channels, int numChannels, int numInputs, int n) noexcept
{
    // Outside these rates (or with none at all) the input passes through unprocessed: the
    // converters' buffers are sized for them.
    if (! convertsAt (rate) || n < 1 || numChannels < 1)
        return;

    const juce::ScopedNoDenormals noDenormals;
    float* channel = channels[0];

    if (numInputs >= 2 && numChannels >= 2)
        mix.process (channel, channels[1], n);

    // A NaN counts as sound here: it is not silence the bridge may restart on.
    const int sound =
        (int) (std::find_if (channel, channel + n, [] (float x) { return ! std::equal_to<float>() (x, 0.0f); }) - channel);
    int start = 0;
    if (sound < n)
    {
        processPieces (channel, sound);
        if (holdsOnlySilence())
            restartConversion();
        start = sound;
    }
    processPieces (channel + start, n - start);

    for (int ch = 1; ch < numChannels; ++ch)
        std::copy (channel, channel + n, channels[ch]);
}

void DeviceRateBridge::processPieces (float* channel, int n) noexcept
{
    for (int offset = 0; offset < n; offset += maxDeviceSamplesPerPass)
        processPiece (channel + offset, std::min (maxDeviceSamplesPerPass, n - offset));
}

void DeviceRateBridge::processPiece (float* channel, int n) noexcept
{
    countSilence (channel, n, silentInput);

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
        engineBlock (engineContext, in, out);
        countSilence (out, ENGINE_BLOCK, silentOutput);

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

} // namespace timbrix
