#pragma once

#include "engine/ToneModelEngine.h"
#include "workflow/WorkflowMessage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace timbrix
{
// The record button's rules, and "capture this recording" for running without an audio device.

// What the record button offers: "Start Recording", "Stop Recording" or "Cancel Training".
enum class RecordAction
{
    start,
    stop,
    cancel
};

// The action the button offers in the engine's present state.
RecordAction recordActionFor (const ToneModelEngine& engine);

enum class RecordPress
{
    ignored,               // the engine has left the state the button showed: nothing happens
    cancelRequested,       // a computation was running: it has been asked to stop
    startComputationWorker // the caller starts the worker's next step (capture or computation)
};

// A press of the record button that showed `shown`. It acts only while the engine is still in the
// state the button showed, so a "Cancel Training" landing just after the computation ended does
// not start a capture, and a "Stop Recording" landing after the capture ended by itself does not
// cancel the computation. Starting a capture stops the track preview; ending one leaves it.
RecordPress pressRecord (ToneModelEngine& engine, RecordAction shown);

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

} // namespace timbrix
