// The built (or installed) bundles and the framework's host format for each.

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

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
