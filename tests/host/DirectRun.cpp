// Runs the processor directly, in-process, the reference the hosted bundles are compared with:
//   timbrix_direct_run RATE BLOCK INPUT OUTPUT
// INPUT and OUTPUT hold two planar channels of 32-bit floats (channel 0, then channel 1).

#include "processor/ZentropAudioProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: timbrix_direct_run RATE BLOCK INPUT OUTPUT\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const double rate = std::atof (argv[1]);
    const int block = std::atoi (argv[2]);

    juce::MemoryBlock data;
    if (block < 1 || ! juce::File (argv[3]).loadFileAsData (data) || data.getSize() % (2 * sizeof (float)) != 0)
        return 1;
    const auto n = (int) (data.getSize() / (2 * sizeof (float)));
    auto* samples = static_cast<float*> (data.getData());

    ZentropAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min (block, n - start);
        buffer.setSize (2, len, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, samples + ch * n + start, len);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + len, samples + ch * n + start);
    }
    return juce::File (argv[4]).replaceWithData (data.getData(), data.getSize()) ? 0 : 1;
}
