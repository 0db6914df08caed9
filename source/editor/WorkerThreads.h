#pragma once

#include "editor/WorkflowStatus.h"
#include "engine/ToneModelEngine.h"
#include "workflow/ModelFit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

// Imports the chosen track file; posts the class question or the import error.
class LoadTrackThread : public juce::Thread
{
public:
    explicit LoadTrackThread (WorkflowStatus& statusToPostTo);
    ~LoadTrackThread() override;

    void run() override;

    juce::String trackPath;
    juce::AudioFormatManager formatManager;
    std::atomic<ToneModelEngine*> engine { nullptr };

private:
    WorkflowStatus& status;
};

// Drives the model computation: the first run starts the capture, the next one computes; applies
// the distortion-class preset after a complete computation; posts computation errors.
class TimbrixThread : public juce::Thread
{
public:
    explicit TimbrixThread (WorkflowStatus& statusToPostTo);
    ~TimbrixThread() override;

    void run() override;

    std::atomic<ToneModelEngine*> engine { nullptr };
    std::atomic<ModelFit*> fit { nullptr }; // the instance's fine-match option and figures, when set

private:
    WorkflowStatus& status;
};
