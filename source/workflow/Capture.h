#pragma once

#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

// The record button's rules, and "capture this recording" for running without an audio device.

enum class RecordPress
{
    cancelRequested,       // a computation was running: it has been asked to stop
    startComputationWorker // the caller starts the worker's next step (capture or computation)
};

// A press of the record button: cancels a running computation; otherwise stops the track preview
// when the press starts a capture (not when it ends one).
RecordPress pressRecord (ToneModelEngine& engine);

// A capture that has counted more samples than it can hold ends by itself.
bool captureIsFull (const ToneModelEngine& engine);

enum class CaptureStatus
{
    capturing,  // the recording went in and the capture still runs
    unreadable, // the file could not be decoded
    notStarted  // no capture could be started (no usable track)
};

struct CaptureReport
{
    CaptureStatus status = CaptureStatus::notStarted;
    uint32_t samplesFed = 0;
    WorkflowMessage error;
};

// Starts a capture unless one runs, then feeds `count` samples at the engine rate through the
// engine in whole blocks, as the audio thread hands the input over. The calling thread takes the
// audio thread's place, so no audio device may run this engine meanwhile. The capture is left
// running for the computation to end.
CaptureReport captureRecording (ToneModelEngine& engine, const float* samples, uint32_t count);

// The same with a file, decoded and resampled as a track is.
CaptureReport captureRecordingFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file);
