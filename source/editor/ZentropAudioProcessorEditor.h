#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZentropAudioProcessor;

// The processor's window. For now it shows the window at its final size; the widgets and the
// workflow controls are added on top of it.
class ZentropAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZentropAudioProcessorEditor (ZentropAudioProcessor& processor);
    ~ZentropAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ZentropAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZentropAudioProcessorEditor)
};
