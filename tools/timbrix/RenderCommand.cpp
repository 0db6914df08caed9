// render: match (or load a model file), then an input file through the plug-in's audio path with
// the model in place.

#include "Commands.h"

#include "engine/VolumeScale.h"
#include "instance/HeadlessSession.h"
#include "workflow/ModelLoad.h"

#include <cstdio>

namespace timbrix
{
namespace
{
// The positions of INPUT and OUTPUT among the file arguments.
size_t inputIndex (const Options& o)
{
    return o.model.has_value() ? 0 : 2;
}

void printRenderError (const RenderReport& report, const Options& o)
{
    const char* input = o.positional[inputIndex (o)].c_str();
    switch (report.status)
    {
        case RenderStatus::unreadableInput:
            std::fprintf (stderr, "timbrix: cannot read the input %s: %s\n", input, report.error.reason.c_str());
            break;
        case RenderStatus::unsupportedRate:
            std::fprintf (stderr, "timbrix: cannot render the input %s: %s\n", input, report.error.reason.c_str());
            break;
        case RenderStatus::undecodableInput:
            std::fprintf (stderr, "timbrix: the input %s could not be decoded\n", input);
            break;
        case RenderStatus::unwritableOutput:
            std::fprintf (stderr, "timbrix: %s\n", report.error.reason.c_str());
            break;
        case RenderStatus::outputIsAnInput:
            printUsageError (o.model.has_value() ? "OUTPUT must not be INPUT or MODEL"
                                                 : "OUTPUT must not be INPUT, TRACK or PLAYING");
            break;
        case RenderStatus::done:
            break;
    }
}

// The model switch and the volume set, then the opened input through the processor: the exit status.
int renderWithSettings (HeadlessSession& session, FileRender& render, const juce::File& output, const Options& o)
{
    ModelSettings settings;
    if (o.modelOff)
        settings.modelEnabled = false;
    settings.outputVolume = o.volume;
    session.apply (settings);

    const RenderReport rendered = session.render (render, output, o.block);
    printRenderError (rendered, o);
    if (rendered.status == RenderStatus::outputIsAnInput)
        return EXIT_USAGE;
    return rendered.ok() ? 0 : 1;
}

// render --model: the file installed as the app's "Load model file" does, at the given input level.
int runModelRender (HeadlessSession& session, const Options& o)
{
    const juce::File model = fileArgument (*o.model);
    const juce::File output = fileArgument (o.positional[1]);
    if (isSameFile (output, model) || isSameFile (output, fileArgument (o.positional[0])))
    {
        printUsageError ("OUTPUT must not be INPUT or MODEL");
        return EXIT_USAGE;
    }

    FileRender render;
    const RenderReport opened = render.open (session.audioFormats(), fileArgument (o.positional[0]));
    if (! opened.ok())
    {
        printRenderError (opened, o);
        return 1;
    }

    const ModelLoadReport loaded = session.loadModelFile (model);
    if (! loaded.loaded)
    {
        std::fprintf (stderr, "timbrix: cannot load the model %s: %s\n", o.model->c_str(), loaded.error.reason.c_str());
        return 1;
    }
    session.engine().setInputTrimNormalised (inputTrimPositionOfDecibels (o.inputGainDb.value_or (0.0f)));

    const int status = renderWithSettings (session, render, output, o);
    if (status == 0 && ! o.quiet)
        std::printf ("Rendered: %s\n", output.getFullPathName().toRawUTF8());
    return status;
}
} // namespace

int runRender (HeadlessSession& session, const Options& o)
{
    if (o.model.has_value())
        return runModelRender (session, o);

    // The output is replaced at the end: it must not be one of the files read.
    const juce::File output = fileArgument (o.positional[3]);
    for (int i = 0; i < 3; ++i)
    {
        if (isSameFile (output, fileArgument (o.positional[(size_t) i])))
        {
            printUsageError ("OUTPUT must not be INPUT, TRACK or PLAYING");
            return EXIT_USAGE;
        }
    }

    // The input is checked before the long computation.
    FileRender render;
    const RenderReport opened = render.open (session.audioFormats(), fileArgument (o.positional[2]));
    if (! opened.ok())
    {
        printRenderError (opened, o);
        return 1;
    }

    RunSummary summary;
    const int matched = matchModel (session, o, summary);
    if (matched != 0)
        return matched;

    const int status = renderWithSettings (session, render, output, o);
    if (status != 0)
        return status;
    summary.renderedFile = output.getFullPathName().toStdString();
    printSummary (session, o, summary);
    return 0;
}

} // namespace timbrix
