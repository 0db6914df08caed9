#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testsupport;

namespace
{
// How far an input's energy moves through the processor, in device samples: the difference of the
// energy centroids of output and input. The input is a 2 kHz tone burst with a Gaussian envelope
// (1 ms), well inside the model's pass band, so its centroid is not tied to the sample grid the way
// an impulse's peak is after rate conversion.
double burstDelay (ZentropAudioProcessor& p, double rate, int block, double centre)
{
    const int n = (int) (centre + 0.05 * rate);
    const double sigma = 0.001 * rate;
    std::vector<float> input ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i - centre;
        input[(size_t) i] =
            (float) (0.25 * std::exp (-0.5 * t * t / (sigma * sigma)) * std::sin (2.0 * M_PI * 2000.0 * t / rate));
    }

    std::vector<float> output;
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min (block, n - start);
        juce::AudioBuffer<float> buffer (2, len);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, len);
        p.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
    }

    const auto centroid = [] (const std::vector<float>& x)
    {
        double moment = 0.0, energy = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            moment += (double) i * x[i] * x[i];
            energy += (double) x[i] * x[i];
        }
        return moment / energy;
    };
    return centroid (output) - centroid (input);
}

// A model whose filters pass everything: what is left of the model's path is its delay (and the
// waveshaper, which at this level bends the burst without moving it).
void installAllPassModel (ZentropAudioProcessor& p)
{
    {
        const std::lock_guard<std::mutex> lock (p.engine.modelWriteMutex);
        p.engine.preHighPass = BiquadSection();
        p.engine.preLowPass = BiquadSection();
        publishModel (p.engine);
    }
    p.engine.postHighPass = BiquadSection();
}
} // namespace

// The latency hosts compensate is the model's path, whatever the block size or where the signal
// falls in a block: 80 samples at the engine's own rate, the nearest device sample elsewhere.
TEST (ReportedLatency, MatchesTheMeasuredDelay)
{
    struct Case
    {
        double rate;
        int block;
        double centre;
        int expected;
    };
    const Case cases[] = {
        { 44100.0, 64, 3205.0, 80 },    { 44100.0, 1, 1000.0, 80 },    { 44100.0, 4096, 5000.3, 80 },
        { 48000.0, 480, 2407.0, 87 },   { 48000.0, 1, 1203.5, 87 },    { 48000.0, 333, 4001.0, 87 },
        { 96000.0, 4096, 9000.0, 172 }, { 96000.0, 128, 3333.7, 172 }, { 96000.0, 7, 2000.0, 172 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block << ", burst at " << c.centre);
        auto p = preparedProcessor (c.rate, c.block);
        installAllPassModel (*p);
        EXPECT_EQ (p->getLatencySamples(), c.expected);
        const double delay = burstDelay (*p, c.rate, c.block, c.centre);
        EXPECT_LT (std::abs (delay - c.expected), 0.5) << "measured " << delay;
    }
}

// A device restart at another rate reports that rate's figure; a rate the processor leaves
// unprocessed reports none.
TEST (ReportedLatency, FollowsTheDeviceRate)
{
    auto p = preparedProcessor (96000.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 172);
    prepare (*p, 44100.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 80);
    prepare (*p, 4000.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 0);
}
