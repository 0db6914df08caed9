// Figures taken in a real host process rather than tests: the plug-in's editor pictured in a host
// window, and the process's resident memory with instances loaded. They need a display (Xvfb will
// do), ImageMagick's `import`, `xdotool` (it drives the editor as a user would) and `sox`.
//   timbrix_plugin_host_tests --screenshot VST3|LV2 OUT.png [TRACK]
//   timbrix_plugin_host_tests --memory VST3|LV2 [SECONDS]

#include "HostedBundles.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace timbrix
{
namespace hostDriving
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Programs are run to their end while the message loop goes on: the editor lives on this thread.
bool runToEnd (juce::ChildProcess& child)
{
    for (int waited = 0; child.isRunning() && waited < 20000; waited += 20)
        pump (20);
    return ! child.isRunning();
}

juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start (command) && runToEnd (child) ? child.readAllProcessOutput().trim() : juce::String();
}

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess child;
    return child.start (command, 0) && runToEnd (child) && child.getExitCode() == 0;
}

juce::String findWindow (const juce::String& title, bool present = true)
{
    for (int waited = 0; waited < 10000; waited += 100)
    {
        const auto ids = run ({ "xdotool", "search", "--name", title });
        if (ids.isNotEmpty() == present)
            return present ? ids.upToFirstOccurrenceOf ("\n", false, false) : "gone";
        pump (100);
    }
    return {};
}

// The editor in a window of its own at the screen's top left, as a host shows it, once the
// plug-in's own window shows its track panel: clicks sent before then can be lost. Should the
// plug-in's window stay blank, a second editor is opened in the first one's place.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance)
{
    // The framework's LV2 host, not the plug-in, can leave it blank: an X event it has already queued
    // (the plug-in window's creation) waits for the next to arrive, so its embedding window stays 1x1.
    // A property written on the host's window from another connection is such an event; it changes
    // nothing else. A real host embeds with its own code.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;
        editor->setOpaque (true);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const juce::String window = "0x" + juce::String::toHexString ((juce::pointer_sized_int) editor->getWindowHandle());
        for (int waited = 0; waited < 10000; waited += 50)
        {
            if (screenPixel (300, 14) == 0x141414)
            {
                if (waited >= 1000)
                    std::fprintf (stderr, "the %s editor drew after %d ms, woken\n",
                                  instance.getPluginDescription().pluginFormatName.toRawUTF8(), waited);
                pump (500);
                return editor;
            }
            if (waited % 1000 == 950)
                run ({ "xprop", "-id", window, "-f", "_TIMBRIX_WAKE", "32c", "-set", "_TIMBRIX_WAKE", juce::String (waited) });
            pump (50);
        }
        std::fprintf (stderr, "the %s editor was still blank after 10 s (attempt %d)\n",
                      instance.getPluginDescription().pluginFormatName.toRawUTF8(), attempt);
    }
    return nullptr;
}

// A driven riff, as the app's end-to-end run imports one.
bool writeTrack (const juce::File& file, double seconds)
{
    auto command = juce::StringArray::fromTokens ("sox -n -r 44100 -c 2 -b 16", false);
    command.add (file.getFullPathName());
    command.addTokens ("synth " + juce::String (seconds) + " sawtooth A2 overdrive 20 gain -6 tremolo 3 80", false);
    run (command);
    return file.getSize() > (juce::int64) (seconds * 44100.0 * 4.0);
}

// The import button, the framework's own chooser with the path typed into its file name box, and
// the class question answered with Escape (Lead). The editor sits at the screen's top left.
bool importTrack (const juce::File& track)
{
    juce::String chooser;
    // A second click if the first was lost; one landing while the chooser is open goes nowhere.
    for (int click = 0; click < 2 && chooser.isEmpty(); ++click)
        if (xdotool ({ "mousemove", "62", "44", "click", "1" }))
            chooser = findWindow ("Please select the track");
    if (chooser.isEmpty())
    {
        std::fprintf (stderr, "the import chooser did not open\n");
        return false;
    }
    pump (500);
    juce::StringPairArray geometry;
    for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", chooser })))
        geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    const int x = geometry["X"].getIntValue() + geometry["WIDTH"].getIntValue() / 2 + 10;
    const int y = geometry["Y"].getIntValue() + geometry["HEIGHT"].getIntValue() - 64;
    xdotool ({ "mousemove", juce::String (x), juce::String (y), "click", "1" });
    xdotool ({ "type", "--delay", "2", track.getFullPathName() });
    xdotool ({ "key", "Return" });
    pump (500);
    xdotool ({ "key", "Return" });
    if (findWindow ("Track Loaded!").isEmpty())
    {
        std::fprintf (stderr, "the track was not loaded\n");
        return false;
    }
    pump (500);
    xdotool ({ "key", "Escape" });
    return findWindow ("Track Loaded!", false).isNotEmpty();
}

// Read as the app's end-to-end run reads it (the editor sits at the screen's top left).
bool recordButtonShows (long colour, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        if (screenPixel (449, 262) == colour)
            return true;
        pump (5);
    }
    return false;
}

} // namespace hostDriving

namespace
{
using namespace hostDriving;

long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, block, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load: %s\n", error.toRawUTF8());
        return nullptr;
    }
    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);
    // A second of a tone, so whatever the audio path touches lazily is touched.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < (int) rate; start += block)
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, i, 0.2f * (float) std::sin (2.0 * M_PI * 196.0 * (start + i) / rate));
        buffer.copyFrom (1, 0, buffer, 0, 0, block);
        instance->processBlock (buffer, midi);
    }
    return instance;
}

struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

bool find (const juce::String& formatName, Hosted& hosted)
{
    for (const auto& f : formats)
        if (formatName == f.name)
        {
            hosted.format = makeFormat (f.name);
            juce::OwnedArray<juce::PluginDescription> found;
            hosted.format->findAllTypesForFile (found, bundlePath (f));
            if (found.size() != 1)
                break;
            hosted.description = *found[0];
            return true;
        }
    std::fprintf (stderr, "no %s bundle found\n", formatName.toRawUTF8());
    return false;
}

int screenshot (const juce::String& formatName, const juce::File& picture, const juce::String& track)
{
    Hosted hosted;
    if (! find (formatName, hosted))
        return 1;
    auto instance = load (*hosted.format, hosted.description);
    if (instance == nullptr)
        return 1;
    auto editor = openEditor (*instance);
    if (editor == nullptr)
        return 1;
    if (track.isNotEmpty() && ! importTrack (juce::File::getCurrentWorkingDirectory().getChildFile (track)))
        return 1;
    pump (1500);
    auto* peer = editor->getPeer();
    if (peer == nullptr)
        return 1;
    // The window, with the plug-in's own window inside it, as the screen shows it.
    const auto window = juce::String ((juce::pointer_sized_uint) peer->getNativeHandle());
    run ({ "import", "-window", window, picture.getFullPathName() });
    std::printf ("%s editor, %dx%d, in %s\n", formatName.toRawUTF8(), editor->getWidth(), editor->getHeight(),
                 picture.getFullPathName().toRawUTF8());
    return picture.existsAsFile() ? 0 : 1;
}

int memory (const juce::String& formatName, double trackSeconds)
{
    auto report = [] (const char* what)
    {
        pump (500);
        std::printf ("%-52s %7.1f MB\n", what, (double) residentKilobytes() / 1024.0);
        std::fflush (stdout);
    };
    std::printf ("%s: resident memory (VmRSS) of this host process\n", formatName.toRawUTF8());
    report ("host started, nothing loaded");
    Hosted hosted;
    if (! find (formatName, hosted))
        return 1;
    report ("plug-in found (its bundle scanned)");

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int count : { 1, 4 })
    {
        while ((int) instances.size() < count)
            if (auto instance = load (*hosted.format, hosted.description))
                instances.push_back (std::move (instance));
            else
                return 1;
        report (count == 1 ? "1 instance, prepared, 1 s of audio run" : "4 instances");
    }

    auto editor = openEditor (*instances[0]);
    if (editor == nullptr)
        return 1;
    report ("4 instances, the first one's editor open");

    const juce::TemporaryFile track (".wav");
    if (! writeTrack (track.getFile(), trackSeconds) || ! importTrack (track.getFile()))
        return 1;
    pump (3000); // the import's background work
    const auto label = juce::String (trackSeconds, 0) + " s track imported into the first";
    report (label.toRawUTF8());
    editor.reset();
    report ("its editor closed");
    return 0;
}
} // namespace

int runHostFigures (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (mode == "--screenshot" && (argc == 4 || argc == 5))
        return screenshot (argv[2], juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]), argc == 5 ? argv[4] : "");
    if (mode == "--memory" && (argc == 3 || argc == 4))
        return memory (argv[2], argc == 4 ? std::atof (argv[3]) : 60.0);
    if (mode == "--screenshot" || mode == "--memory")
    {
        std::fprintf (stderr, "usage: %s --screenshot VST3|LV2 OUT.png [TRACK] | --memory VST3|LV2 [SECONDS]\n", argv[0]);
        return 2;
    }
    return -1;
}

} // namespace timbrix
