#pragma once

#include "engine/ToneModelEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

// Decodes the chosen track file, resamples it to 44.1 kHz and imports it; posts the class question
// or the import error.
class LoadTrackThread : public juce::Thread
{
public:
    LoadTrackThread();
    ~LoadTrackThread() override;

    void run() override;

    juce::String trackPath;
    juce::AudioFormatManager formatManager;
    std::atomic<ToneModelEngine*> engine { nullptr };
};

// Drives the model computation: the first run starts the capture, the next one computes; applies
// the distortion-class preset after a complete computation; posts computation errors.
class TimbrixThread : public juce::Thread
{
public:
    TimbrixThread();
    ~TimbrixThread() override;

    void run() override;

    std::atomic<ToneModelEngine*> engine { nullptr };
};

namespace workflowtext
{
inline const char* const trackLoadedTitle = "Track Loaded!";
inline const char* const trackLoadedText = "Provide a rough estimate of the track's level of distortion for Timbrix. "
                                           "This is just a suggestion to help the model, but it won't restrict its range.";
inline const char* const computationErrorTitle = "Model computation error";
inline const char* const computationFailedText = "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.";
inline const char* const computationNotStartedText = "Unknown error in starting the playing-analysis phase.";
} // namespace workflowtext
