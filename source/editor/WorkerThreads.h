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
