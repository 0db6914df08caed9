#pragma once

#include "instance/TimbrixInstance.h"
#include "workflow/Capture.h"
#include "workflow/Compute.h"
#include "workflow/FileRender.h"
#include "workflow/ModelExport.h"
#include "workflow/ModelLoad.h"
#include "workflow/ModelSettings.h"
#include "workflow/RegionSelection.h"
#include "workflow/TrackImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace timbrix
{
// The app's workflow without a window or an audio device: one instance with its engine and the
// formats the app reads, and the user's road through them as calls on the calling thread (the
// instance's worker stays idle). Each call is one of the workflow operations; callers that hold an
// engine of their own use those directly. Needs the framework initialised (ScopedJuceInitialiser_GUI).
class HeadlessSession
{
public:
    HeadlessSession();
    ~HeadlessSession();

    TimbrixInstance& timbrixInstance() { return *instance; }
    ToneModelEngine& engine() { return instance->engine; }
    juce::AudioFormatManager& audioFormats() { return formats; }

    TrackImportReport importTrack (const juce::File& file, std::atomic<float>* progress = nullptr)
    {
        return importTrackFile (engine(), formats, file, progress);
    }

    RegionReport selectRegion (std::optional<double> startSeconds, std::optional<double> endSeconds)
    {
        return selectRegionSeconds (engine(), startSeconds, endSeconds);
    }

    CaptureReport capture (const juce::File& recording) { return captureRecordingFile (engine(), formats, recording); }

    ComputeReport compute (const ComputeOptions& options = {}) { return computeStep (engine(), options); }

    void apply (const ModelSettings& settings) { applyModelSettings (engine(), settings); }

    RenderReport render (const juce::File& input, const juce::File& output, int blockSize);
    // The same with an input opened beforehand (checked before a long computation).
    RenderReport render (FileRender& opened, const juce::File& output, int blockSize);

    ExportReport exportModelFile (const juce::File& chosen) { return exportModel (engine(), chosen); }
    ModelLoadReport loadModelFile (const juce::File& file) { return timbrix::loadModelFile (engine(), file); }

private:
    std::unique_ptr<TimbrixInstance> instance;
    juce::AudioFormatManager formats;
};

} // namespace timbrix
