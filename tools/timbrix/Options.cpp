/*
 * Turns argv into an Options value or throws a UsageError. parseOptions takes the command from
 * argv[1] and walks the remaining arguments once. Each one goes to the shared --json case, to
 * parseComputeOption for match and render, or into the positional list. It then checks option
 * combinations and the file count. Numeric options all pass through parseNumber, and the range
 * checks for positions, blocks and decibels build on it. A bad argument throws at once, so no
 * partly filled Options is ever returned.
 */
#include "Options.h"

#include "engine/VolumeScale.h"
#include "workflow/ModelSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace timbrix
{
// Printed whole: to stdout for --help, and to stderr after each usage message through
// printUsageError.
const char* const usageText =
    "usage:\n"
    "  timbrix match TRACK PLAYING [--class clean|crunch|lead] [--region-start S] [--region-end E]\n"
    "                [--drive X] [--detail Y] [--fine] [--match-loudness] [--out FILE] [--json] [--quiet]\n"
    "  timbrix render TRACK PLAYING INPUT OUTPUT [match options] [--block N] [--model-off] [--volume V]\n"
    "  timbrix render --model MODEL INPUT OUTPUT [--input-gain DB] [--block N] [--model-off] [--volume V]\n"
    "  timbrix inspect MODEL [--json]\n"
    "\n"
    "match    computes a model that makes PLAYING sound like TRACK (WAV, MP3 and the other\n"
    "         formats the app reads; channel 0, resampled to 44,100 Hz). --class picks the\n"
    "         distortion preset (default clean), --drive and --detail then move the two\n"
    "         sliders (0..1), --region-start/--region-end select the track region in seconds,\n"
    "         --fine smooths the track spectrum as the simulated ones before fitting (a\n"
    "         closer match), --out writes the model file (extension .krelo), --json prints\n"
    "         the result with the match error: the level-normalised RMS difference in dB of\n"
    "         the 1/3-octave spectra of the modelled (matchDistanceDb) and the dry playing\n"
    "         (dryDistanceDb) from the track's, and the loudness make-up (loudnessMakeUpDb): the\n"
    "         gain that brings the model's output on PLAYING to the K-weighted loudness of the\n"
    "         dry PLAYING. --match-loudness applies it to the model path (render's output; the\n"
    "         model file never holds it); without it the model plays at its own level.\n"
    "         Without --json a short summary ends the run; warnings about the reference\n"
    "         go to stderr. --quiet prints neither (errors only).\n"
    "render   computes the model as match does and runs INPUT through the processor at INPUT's\n"
    "         rate (8000 to 768000 Hz) in blocks of N samples (default 512); OUTPUT, which must\n"
    "         not be one of the files read, is a stereo 32-bit float WAV replaced when complete.\n"
    "         --model-off passes the dry signal, at the model's delay (the latency the\n"
    "         plug-in reports: 80 samples at 44100 Hz, 87 at 48000 Hz); --volume sets the\n"
    "         output volume (0..1);\n"
    "         --json prints the computation's result as match does.\n"
    "         With --model it computes nothing: INPUT runs through the model file MODEL (as\n"
    "         Export and match --out write it) at an input level of --input-gain dB (default\n"
    "         0, from -24 to +60; the playing gain of the computation that made the file\n"
    "         gives what that model played).\n"
    "inspect  checks a model file and prints its chunks; --json adds G1, G2 and nlmix.\n"
    "\n"
    "exit status: 0 done, 1 failed, 2 usage error, 130 cancelled (Ctrl-C or SIGTERM while computing;\n"
    "at any other moment either ends the run by the signal, and no output file is left half written)\n";

void printUsageError (const std::string& message)
{
    // The message comes first, on its own line and prefixed with the tool name, so the reason
    // stays above the long usage text.
    std::fprintf (stderr, "timbrix: %s\n%s", message.c_str(), usageText);
}

juce::File fileArgument (const std::string& path)
{
    // Relative paths resolve against the directory the tool was started in; JUCE's getChildFile
    // returns an absolute path unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

namespace
{
double parseNumber (const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    // The whole text must be a finite number. In "1.5x", strtod stops at 'x', so it is refused, as
    // are "", "inf" and "nan". "1e3" reads as 1000, and since strtod skips leading spaces, " 2"
    // passes.
    if (text.empty() || end == nullptr || *end != '\0' || ! std::isfinite (value))
        throw UsageError { option + " needs a number, not '" + text + "'" };
    return value;
}

float parsePosition (const std::string& option, const std::string& text)
{
    const double value = parseNumber (option, text);
    // Bounds are inclusive: 0 and 1 pass, while 1.2 or -0.1 throw.
    if (value < 0.0 || value > 1.0)
        throw UsageError { option + " takes a position from 0 to 1" };
    return (float) value;
}

// The class names in lower case, numbered as the app numbers the question's answers.
int32_t parseClass (const std::string& text)
{
    // The class index is the name's position in DISTORTION_CLASS_NAMES. The argument itself is not
    // lower-cased, so "Clean" is refused while "clean" gives 0.
    for (int32_t c = 0; c < 3; ++c)
        if (juce::String (DISTORTION_CLASS_NAMES[c]).toLowerCase().toStdString() == text)
            return c;
    throw UsageError { "--class is clean, crunch or lead, not '" + text + "'" };
}

int parseBlock (const std::string& option, const std::string& text)
{
    const double n = parseNumber (option, text);
    // Fractions fail the floor test: 2.5 > 2 throws, while 512 and "1e3" (1000) pass. The upper
    // bound keeps the int cast in range.
    if (n < 1.0 || n > 1048576.0 || n > std::floor (n))
        throw UsageError { "--block takes a whole number of samples from 1 to 1048576" };
    return (int) n;
}

// The options of the computing commands (match, and render with its own); false for any other.
bool parseComputeOption (Options& o, const std::string& arg, const std::function<std::string()>& value)
{
    // value() consumes the next argument and throws when there is none; flags such as --quiet
    // never call it. Options meant for render only match when the command is render, so on match
    // they return false and are reported as unknown.
    if (arg == "--class")
        o.distortionClass = parseClass (value());
    else if (arg == "--region-start")
        o.regionStart = parseNumber (arg, value());
    else if (arg == "--region-end")
        o.regionEnd = parseNumber (arg, value());
    else if (arg == "--drive")
        o.drive = parsePosition (arg, value());
    else if (arg == "--detail")
        o.detail = parsePosition (arg, value());
    else if (arg == "--out")
        o.out = value();
    else if (arg == "--quiet")
        o.quiet = true;
    else if (arg == "--fine")
        o.fine = true;
    else if (arg == "--match-loudness")
        o.matchLoudness = true;
    else if (o.command == "render" && arg == "--block")
        o.block = parseBlock (arg, value());
    else if (o.command == "render" && arg == "--model-off")
        o.modelOff = true;
    else if (o.command == "render" && arg == "--volume")
        o.volume = parsePosition (arg, value());
    else if (o.command == "render" && arg == "--model")
        o.model = value();
    else if (o.command == "render" && arg == "--input-gain")
    {
        const double db = parseNumber (arg, value());
        // Both limits are inclusive and come from the trim range constants.
        if (db < (double) INPUT_TRIM_MIN_DB || db > (double) INPUT_TRIM_MAX_DB)
            throw UsageError { "--input-gain takes decibels from -24 to 60" };
        o.inputGainDb = (float) db;
    }
    else
        return false;
    return true;
}

size_t fileArgumentsOf (const Options& o)
{
    // The counts follow the usage lines: render --model takes INPUT OUTPUT, a full render takes
    // TRACK PLAYING INPUT OUTPUT, match takes TRACK PLAYING, and inspect takes MODEL.
    if (o.command == "render")
        return o.model.has_value() ? 2 : 4;
    return o.command == "match" ? 2 : 1;
}

// A model file is rendered as it is: nothing of a computation applies to it.
void checkModelRender (const Options& o)
{
    // An optional counts as given even with a zero value, so --drive 0 still counts. The class
    // counts only when it differs from the default 0.
    const bool matchOptions =
        o.distortionClass != 0 || o.regionStart || o.regionEnd || o.drive || o.detail || o.out || o.fine || o.json;
    if (o.model.has_value() && matchOptions)
        throw UsageError { "render --model computes nothing: the match options and --json do not apply" };
    // --input-gain is parsed only for render, so this catches a render without --model.
    if (! o.model.has_value() && o.inputGainDb.has_value())
        throw UsageError { "--input-gain sets the level into a model file: it needs --model" };
}
} // namespace

Options parseOptions (int argc, char** argv)
{
    if (argc < 2)
        throw UsageError { "no command given" };

    Options o;
    // Options placed before the command are not accepted: "timbrix --json match" is reported as an
    // unknown command.
    o.command = argv[1];
    if (o.command != "match" && o.command != "render" && o.command != "inspect")
        throw UsageError { "unknown command '" + o.command + "'" };

    // inspect takes only --json; every compute option reaches the unknown-option error for it.
    const bool computes = o.command != "inspect";
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value moves the loop past it: "--drive 0.5 a.wav"
        // leaves only a.wav positional. A dash-led value such as "--input-gain -6" is taken as the
        // value rather than read as an option.
        const std::function<std::string()> value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw UsageError { arg + " needs a value" };
            return argv[++i];
        };

        if (arg == "--json")
            o.json = true;
        else if (computes && parseComputeOption (o, arg, value))
            continue;
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError { "unknown option '" + arg + "' for " + o.command };
        else
            o.positional.push_back (arg);
    }

    // Combination checks run before the count, so a --model render with match options reports that
    // conflict first.
    checkModelRender (o);
    const size_t wanted = fileArgumentsOf (o);
    if (o.positional.size() != wanted)
        throw UsageError { o.command + " takes " + std::to_string (wanted) + " file argument" + (wanted == 1 ? "" : "s") };
    return o;
}

} // namespace timbrix
