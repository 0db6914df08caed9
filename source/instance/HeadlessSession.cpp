/*
 * Owns one instance and the basic audio formats, and renders a file through the instance's engine.
 */
#include "instance/HeadlessSession.h"

namespace timbrix
{
HeadlessSession::HeadlessSession() : instance (std::make_unique<TimbrixInstance>())
{
    formats.registerBasicFormats();
}

HeadlessSession::~HeadlessSession() = default;

RenderReport HeadlessSession::render (const juce::File& input, const juce::File& output, int blockSize)
{
    FileRender fileRender;
    const RenderReport opened = fileRender.open (formats, input);
    // A failed open is returned as it is, and the render never runs.
    if (! opened.ok())
        return opened;
    return render (fileRender, output, blockSize);
}

RenderReport HeadlessSession::render (FileRender& fileRender, const juce::File& output, int blockSize)
{
    return fileRender.run (engine(), output, blockSize);
}

} // namespace timbrix
