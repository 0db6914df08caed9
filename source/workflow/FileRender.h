#pragma once

#include "workflow/WorkflowMessage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace timbrix
{
class ToneModelEngine;

// "Render this file through the plug-in": an audio file played into the engine as a device would
// deliver it, at the file's own rate, through the same rate bridge as the plug-in, and the output
// written as a stereo 32-bit float WAV.
// Opening comes first so that a caller can refuse a bad input before any long work.

enum class RenderStatus
{
    done,
    unreadableInput,  // missing, not a file, or not audio the formats can read
    unsupportedRate,  // a sample rate the plug-in does not convert
    undecodableInput, // the audio data broke off while rendering
    unwritableOutput, // the output could not be written completely; a previous output file stays
    outputIsAnInput   // the output names the input file (also through a link)
};

struct RenderReport
{
    RenderStatus status = RenderStatus::done;
    WorkflowMessage error;

    bool ok() const { return status == RenderStatus::done; }
};

// Whether two paths name the same existing file, through links too.
bool isSameFile (const juce::File& a, const juce::File& b);

class FileRender
{
public:
    RenderReport open (juce::AudioFormatManager& formats, const juce::File& input);

    // Runs the whole input through a fresh bridge on the engine in device blocks of `blockSize`,
    // as a device at the input's rate would. A mono input feeds the first device channel. Nothing
    // else may run the engine's blocks meanwhile. The output replaces an existing file only once it
    // is completely written.
    RenderReport run (ToneModelEngine& engine, const juce::File& output, int blockSize);

    double inputRate() const { return reader != nullptr ? reader->sampleRate : 0.0; }

private:
    juce::File inputFile;
    std::unique_ptr<juce::AudioFormatReader> reader;
};

} // namespace timbrix
