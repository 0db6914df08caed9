/*
 * Owns an audio processor and the framework's basic audio formats, and renders a file through the
 * processor's engine by opening it and then running it.
 */
#include "workflow/HeadlessSession.h"

HeadlessSession::HeadlessSession() : processor (std::make_unique<ZentropAudioProcessor>())
{
    formats.registerBasicFormats();
}

RenderReport HeadlessSession::render (const juce::File& input, const juce::File& output, int blockSize)
{
    FileRender fileRender;
    const RenderReport opened = fileRender.open (formats, input);
    if (! opened.ok())
        return opened;
    return fileRender.run (engine(), output, blockSize);
}
