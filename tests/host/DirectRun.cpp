// Runs the processor directly, in-process, the reference the hosted bundles are compared with:
//   timbrix_direct_run RATE BLOCK INPUT OUTPUT [STATE FOLDER]
//   timbrix_direct_run RATE BLOCK INPUT OUTPUT --automated STATE
//   timbrix_direct_run RATE BLOCK INPUT OUTPUT --loaded-file STATE SAVED
// INPUT and OUTPUT hold two planar channels of 32-bit floats (channel 0, then channel 1).
// With STATE and FOLDER a model is computed first, as the app computes one (a track and a
// recording of the playing, written into FOLDER, imported and captured), the processor's state is
// written to STATE and INPUT then goes through the model. With --automated the state in STATE is
// restored and Drive and Detail follow automatedPoint, set before each block as a host sets them.
// With --loaded-file the state in STATE is restored, its model exported as a model file and loaded
// back ("Load model file…"), the Input trim set to +9 dB, the state then written to SAVED, and
// INPUT goes through the loaded file.

#include "Automation.h"
#include "engine/VolumeScale.h"
#include "modelfile/ModelFile.h"
#include "processor/ZentropAudioProcessor.h"
#include "support/AudioFiles.h"
#include "support/Signals.h"
#include "workflow/Capture.h"
#include "workflow/Compute.h"
#include "workflow/ModelLoad.h"
#include "workflow/TrackImport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace timbrix
{
namespace
{
// The reference: plucked notes through a hard drive and a gentle roll-off; the playing: the same
// notes clean. 6 s each at the engine rate.
bool computeModel (ZentropAudioProcessor& processor, const juce::File& folder)
{
    const auto clean = testsupport::playingSignal (6 * ENGINE_RATE, 9);
    std::vector<float> driven (clean.size());
    float state = 0.0f;
    for (size_t i = 0; i < clean.size(); ++i)
    {
        state += 0.3f * (std::tanh (30.0f * clean[i]) - state);
        driven[i] = 0.7f * state;
    }
    const auto track = folder.getChildFile ("track.wav"), playing = folder.getChildFile ("playing.wav");
    if (! testsupport::writeWav (track, ENGINE_RATE, { driven }) || ! testsupport::writeWav (playing, ENGINE_RATE, { clean }))
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (! importTrackFile (processor.engine, formats, track).imported)
        return false;
    if (captureRecordingFile (processor.engine, formats, playing).status != CaptureStatus::capturing)
        return false;
    const ComputeReport report = computeStep (processor.engine);
    if (report.outcome != ComputationOutcome::complete)
    {
        std::fprintf (stderr, "the computation did not complete: %s\n", report.error.reason.c_str());
        return false;
    }
    return true;
}
} // namespace

int runProgram (int argc, char** argv)
{
    if (argc != 5 && argc != 7 && ! (argc == 8 && juce::String (argv[5]) == "--loaded-file"))
    {
        std::fprintf (stderr, "usage: timbrix_direct_run RATE BLOCK INPUT OUTPUT [STATE FOLDER]\n");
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

    const bool automated = argc == 7 && juce::String (argv[5]) == "--automated";
    if (automated)
    {
        juce::MemoryBlock state;
        if (! juce::File (argv[6]).loadFileAsData (state))
            return 1;
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }
    else if (argc == 8)
    {
        juce::MemoryBlock state;
        if (! juce::File (argv[6]).loadFileAsData (state))
            return 1;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        std::vector<uint8_t> image (MODEL_FILE_SIZE);
        buildModelFile (processor.engine, image.data());
        const ModelLoadReport loaded = loadModelImage (processor.engine, image.data(), image.size(), "exported.krelo");
        if (! loaded.loaded)
        {
            std::fprintf (stderr, "the exported file did not load: %s\n", loaded.error.text.c_str());
            return 1;
        }
        processor.getParameters()[loadedFileTrimIndex]->setValueNotifyingHost (inputTrimPositionOfDecibels (9.0f));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        processor.getStateInformation (state);
        if (! juce::File (argv[7]).replaceWithData (state.getData(), state.getSize()))
            return 1;
        processor.prepareToPlay (rate, block);
    }
    else if (argc == 7)
    {
        if (! computeModel (processor, juce::File (argv[6])))
            return 1;
        // The host parameters follow the new model on the message thread, as in the app before
        // any save.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! juce::File (argv[5]).replaceWithData (state.getData(), state.getSize()))
            return 1;
        // The recording went through the dry path's delay; the input is played from a fresh start,
        // as a host prepares the plug-in again before playing.
        processor.prepareToPlay (rate, block);
    }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const long blocks = (n + block - 1) / block;
    auto& parameters = processor.getParameters();
    for (int start = 0; start < n; start += block)
    {
        if (automated)
        {
            const AutomatedPoint point = automatedPoint (start / block, blocks);
            parameters[automatedDriveIndex]->setValue (point.drive);
            parameters[automatedDetailIndex]->setValue (point.detail);
        }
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

} // namespace timbrix

int main (int argc, char** argv)
{
    return timbrix::runProgram (argc, argv);
}
