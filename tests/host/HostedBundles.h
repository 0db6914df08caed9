// The built (or installed) bundles and the framework's host format for each.

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

namespace timbrix
{
struct Format
{
    const char* name;
    const char* bundleVariable; // overrides the built bundle, e.g. to host an installed copy
    const char* builtBundle;
};

inline const Format formats[] = {
    { "VST3", "TIMBRIX_VST3_BUNDLE", TIMBRIX_VST3_BUNDLE },
    { "LV2", "TIMBRIX_LV2_BUNDLE", TIMBRIX_LV2_BUNDLE },
};

inline std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

inline juce::String bundlePath (const Format& f)
{
    const char* overridden = std::getenv (f.bundleVariable);
    return overridden != nullptr && *overridden != 0 ? overridden : f.builtBundle;
}

// The figure modes (HostFigures.cpp): the exit status, or -1 when the arguments name none.
int runHostFigures (int argc, char** argv);

// The hosted editor driven as a user drives it, with xdotool (HostFigures.cpp). The editor is
// opened at the screen's top left; every wait pumps the message loop, on which the editor lives.
namespace hostDriving
{
void pump (int milliseconds);
bool xdotool (const juce::StringArray& arguments);
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance);
bool writeTrack (const juce::File& file, double seconds);
bool importTrack (const juce::File& track);
// The record button's face near its bottom left corner turns this colour within the time.
bool recordButtonShows (long colour, int milliseconds);
constexpr long recordingGreen = 0x002000, trainingRed = 0x400000;
} // namespace hostDriving

// One pixel of the screen as the display shows it, as 0xRRGGBB; -1 when it cannot be read
// (ScreenPixel.cpp).
long screenPixel (int x, int y);

} // namespace timbrix
