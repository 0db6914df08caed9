#include "editor/ZentropAudioProcessorEditor.h"

#include "processor/ZentropAudioProcessor.h"

ZentropAudioProcessorEditor::ZentropAudioProcessorEditor (ZentropAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setSize (650, 282);
}

ZentropAudioProcessorEditor::~ZentropAudioProcessorEditor() = default;

void ZentropAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void ZentropAudioProcessorEditor::resized() {}
