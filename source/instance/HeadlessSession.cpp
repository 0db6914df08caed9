#include "instance/HeadlessSession.h"

// DEVICE-RATE BRIDGE SEAM: until FileRender runs an engine through the device-rate bridge, a render
// goes through a processor that is given this session's tone as a saved state (a restored state
// plays the same samples). Once FileRender::run takes the engine, render becomes
// `fileRender.run (engine(), output, blockSize)` and this include, the one that runs up from the
// instance to the processor, goes.
#include "processor/ZentropAudioProcessor.h"

HeadlessSession::HeadlessSession() : instance (std::make_unique<TimbrixInstance>())
{
    formats.registerBasicFormats();
}

HeadlessSession::~HeadlessSession() = default;

RenderReport HeadlessSession::render (const juce::File& input, const juce::File& output, int blockSize)
{
    FileRender fileRender;
    const RenderReport opened = fileRender.open (formats, input);
    if (! opened.ok())
        return opened;
    return render (fileRender, output, blockSize);
}

RenderReport HeadlessSession::render (FileRender& fileRender, const juce::File& output, int blockSize)
{
    // DEVICE-RATE BRIDGE SEAM (see the include above).
    // The track plays no part in a render: the state names none, so nothing reloads it.
    ToneState tone = readToneState (engine());
    tone.trackPath.clear();
    const std::vector<uint8_t> state = encodeToneState (tone, 0);
    ZentropAudioProcessor processor;
    processor.setStateInformation (state.data(), (int) state.size());
    return fileRender.run (processor, output, blockSize);
}
