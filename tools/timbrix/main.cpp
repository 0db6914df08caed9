// timbrix: the model computation, rendering and model-file inspection on the command line.
// A thin layer over the library the app is built from: the commands are the app's workflow
// operations, driven headless.

#include "Commands.h"
#include "Progress.h"

#include "instance/HeadlessSession.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

namespace timbrix
{
namespace
{
int runTool (int argc, char** argv)
{
    if (argc == 2 && (std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0))
    {
        std::fputs (usageText, stdout);
        return 0;
    }

    Options options;
    try
    {
        options = parseOptions (argc, argv);
    }
    catch (const UsageError& error)
    {
        printUsageError (error.message);
        return EXIT_USAGE;
    }

    if (options.command == "inspect")
        return runInspect (options);

    const InterruptHandlers interrupts;
    const juce::ScopedJuceInitialiser_GUI juce;
    HeadlessSession session;
    return options.command == "render" ? runRender (session, options) : runMatch (session, options);
}
} // namespace
} // namespace timbrix

int main (int argc, char** argv)
{
    return timbrix::runTool (argc, argv);
}
