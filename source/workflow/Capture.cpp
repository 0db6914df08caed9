/*
 * Implements the record button's rules and device-free capture on top of ToneModelEngine.
 * recordActionFor checks capture before computation, so an active capture always offers stop.
 * pressRecord recomputes that action and acts only when it still matches what the button showed.
 * captureRecording starts a capture through one computation step when none runs, then feeds whole
 * engine blocks; captureRecordingFile decodes a file first.
 */
#include "workflow/Capture.h"

#include "analysis/ComputationStep.h"
#include "analysis/TrackDecoding.h"
#include "workflow/UserMessages.h"

#include <algorithm>

namespace timbrix
{
RecordAction recordActionFor (const ToneModelEngine& engine)
{
    if (engine.isCaptureActive())
        return RecordAction::stop;
    if (engine.isComputing())
        return RecordAction::cancel;
    return RecordAction::start;
}

RecordPress pressRecord (ToneModelEngine& engine, RecordAction shown)
{
    if (recordActionFor (engine) != shown)
        return RecordPress::ignored;
    if (shown == RecordAction::cancel)
    {
        engine.requestCancel();
        return RecordPress::cancelRequested;
    }
    // A matching stop press changes nothing here: the worker's next step is left to end the
    // capture.
    if (shown == RecordAction::start)
        engine.stopTrackPlayback();
    return RecordPress::startComputationWorker;
}

bool captureIsFull (const ToneModelEngine& engine)
{
    return engine.isCaptureActive() && engine.captureProgress() > 1.0f;
}

CaptureReport captureRecording (ToneModelEngine& engine, const float* samples, uint32_t count)
{
    CaptureReport report;
    if (! engine.isCaptureActive())
    {
        // One step is expected to start the capture; any other outcome returns the error with the
        // status still notStarted.
        const ComputationStepResult start = runComputationStep (engine);
        if (start.outcome != ComputationOutcome::captureStarted)
        {
            report.error = { MODEL_ERROR_TITLE, modelErrorText (start.failedAfterCapture), "no capture could be started" };
            return report;
        }
    }

    // The engine's output is not needed; this buffer only receives it.
    float discarded[ENGINE_BLOCK];
    // A trailing partial block is dropped, and a count under one block feeds nothing yet still
    // reports capturing.
    for (uint32_t b = 0; b + ENGINE_BLOCK <= count; b += ENGINE_BLOCK)
        processEngineBlock (engine, samples + b, discarded);

    report.status = CaptureStatus::capturing;
    report.samplesFed = count - count % ENGINE_BLOCK;
    return report;
}

CaptureReport captureRecordingFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file)
{
    DecodedTrack playing;
    const TrackDecodeResult decoded = decodeTrackFile (formats, file, playing);
    if (decoded.status != TrackDecodeStatus::ok)
    {
        CaptureReport report;
        report.status = CaptureStatus::unreadable;
        report.error = { RECORDING_ERROR_TITLE, RECORDING_ERROR_TEXT, decoded.reason };
        return report;
    }
    // The smaller of the two counts, so only samples actually stored are read.
    return captureRecording (engine, playing.samples.get(), std::min (playing.count, playing.stored));
}

} // namespace timbrix
