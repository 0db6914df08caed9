#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timbrix
{
// The tool's command line: one command, its file arguments and its options.

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;

extern const char* const usageText;

struct UsageError
{
    std::string message;
};

struct Options
{
    std::string command;
    std::vector<std::string> positional;
    int32_t distortionClass = 0;
    std::optional<double> regionStart, regionEnd;
    std::optional<float> drive, detail, volume;
    std::optional<std::string> out;
    bool json = false;
    bool quiet = false; // no summary, warnings or progress: only errors
    bool fine = false;
    bool matchLoudness = false;
    int block = 512;
    bool modelOff = false;
    // render --model: a model file in place of the computation, and the level into it in dB.
    std::optional<std::string> model;
    std::optional<float> inputGainDb;
};

// Throws UsageError.
Options parseOptions (int argc, char** argv);

void printUsageError (const std::string& message);

// A path as given, relative to the working directory.
juce::File fileArgument (const std::string& path);

} // namespace timbrix
