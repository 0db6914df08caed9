// timbrix: the model computation, rendering and model-file inspection on the command line.
// A thin layer over the library the app is built from: the decoding, the computation, the
// presets and the model file are the app's own code.

#include "analysis/ComputationStep.h"
#include "analysis/ModelGrid.h"
#include "analysis/ModelSelection.h"
#include "analysis/TrackDecoding.h"
#include "modelfile/ModelFile.h"
#include "processor/ZentropAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;

const char* const usageText =
    "usage:\n"
    "  timbrix match TRACK PLAYING [--class clean|crunch|lead] [--region-start S] [--region-end E]\n"
    "                [--drive X] [--detail Y] [--out FILE] [--json]\n"
    "  timbrix render TRACK PLAYING INPUT OUTPUT [match options] [--block N] [--model-off] [--volume V]\n"
    "  timbrix inspect MODEL [--json]\n"
    "\n"
    "match    computes a model that makes PLAYING sound like TRACK (WAV, MP3 and the other\n"
    "         formats the app reads; channel 0, resampled to 44,100 Hz). --class picks the\n"
    "         distortion preset (default clean), --drive and --detail then move the two\n"
    "         sliders (0..1), --region-start/--region-end select the track region in seconds,\n"
    "         --out writes the model file (extension .krelo), --json prints the result.\n"
    "render   computes the model as match does and runs INPUT through the processor at INPUT's\n"
    "         rate in blocks of N samples (default 512); OUTPUT is a stereo 32-bit float WAV.\n"
    "         --model-off passes the dry signal, --volume sets the output volume (0..1);\n"
    "         --json prints the computation's result as match does.\n"
    "inspect  checks a model file and prints its chunks; --json adds G1, G2 and nlmix.\n"
    "\n"
    "exit status: 0 done, 1 failed, 2 usage error, 130 cancelled (Ctrl-C while computing)\n";

struct UsageError
{
    std::string message;
};

void printUsageError (const std::string& message)
{
    std::fprintf (stderr, "timbrix: %s\n%s", message.c_str(), usageText);
}

// ---- Options -------------------------------------------------------------------------------

struct Options
{
    std::string command;
    std::vector<std::string> positional;
    int distortionClass = 0;
    std::optional<double> regionStart, regionEnd;
    std::optional<float> drive, detail, volume;
    std::optional<std::string> out;
    bool json = false;
    int block = 512;
    bool modelOff = false;
};

double parseNumber (const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || ! std::isfinite (value))
        throw UsageError { option + " needs a number, not '" + text + "'" };
    return value;
}

float parsePosition (const std::string& option, const std::string& text)
{
    const double value = parseNumber (option, text);
    if (value < 0.0 || value > 1.0)
        throw UsageError { option + " takes a position from 0 to 1" };
    return (float) value;
}

Options parseOptions (int argc, char** argv)
{
    if (argc < 2)
        throw UsageError { "no command given" };

    Options o;
    o.command = argv[1];
    if (o.command != "match" && o.command != "render" && o.command != "inspect")
        throw UsageError { "unknown command '" + o.command + "'" };

    const bool computes = o.command != "inspect";
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw UsageError { arg + " needs a value" };
            return argv[++i];
        };

        if (arg == "--json")
            o.json = true;
        else if (computes && arg == "--class")
        {
            const std::string c = value();
            if (c == "clean")
                o.distortionClass = 0;
            else if (c == "crunch")
                o.distortionClass = 1;
            else if (c == "lead")
                o.distortionClass = 2;
            else
                throw UsageError { "--class is clean, crunch or lead, not '" + c + "'" };
        }
        else if (computes && arg == "--region-start")
            o.regionStart = parseNumber (arg, value());
        else if (computes && arg == "--region-end")
            o.regionEnd = parseNumber (arg, value());
        else if (computes && arg == "--drive")
            o.drive = parsePosition (arg, value());
        else if (computes && arg == "--detail")
            o.detail = parsePosition (arg, value());
        else if (computes && arg == "--out")
            o.out = value();
        else if (o.command == "render" && arg == "--block")
        {
            const double n = parseNumber (arg, value());
            if (n < 1.0 || n > 1048576.0 || n != std::floor (n))
                throw UsageError { "--block takes a whole number of samples from 1 to 1048576" };
            o.block = (int) n;
        }
        else if (o.command == "render" && arg == "--model-off")
            o.modelOff = true;
        else if (o.command == "render" && arg == "--volume")
            o.volume = parsePosition (arg, value());
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError { "unknown option '" + arg + "' for " + o.command };
        else
            o.positional.push_back (arg);
    }

    const size_t wanted = o.command == "match" ? 2 : o.command == "render" ? 4 : 1;
    if (o.positional.size() != wanted)
        throw UsageError { o.command + " takes " + std::to_string (wanted) + " file argument"
                           + (wanted == 1 ? "" : "s") };
    return o;
}

juce::File fileArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// ---- JSON --------------------------------------------------------------------------------------

std::string jsonNumber (double value)
{
    if (! std::isfinite (value))
        return "null";
    char text[40];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

std::string jsonString (const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s)
    {
        if (ch == '"' || ch == '\\')
            out += std::string ("\\") + ch;
        else if ((unsigned char) ch < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) (unsigned char) ch);
            out += escaped;
        }
        else
            out += ch;
    }
    return out + "\"";
}

// ---- Cancel and progress -------------------------------------------------------------------

std::atomic<ToneModelEngine*> engineToCancel { nullptr };
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt (int)
{
    interrupted = 1;
    if (ToneModelEngine* e = engineToCancel.load())
        e->requestCancel(); // a lock-free atomic store
}

// While the computation runs: keeps a Ctrl-C's cancel request standing (the computation clears
// the flag when it starts) and draws the progress bar when stderr is a terminal.
class ProgressWatcher
{
public:
    explicit ProgressWatcher (ToneModelEngine& e) : engine (e), thread ([this] { run(); }) {}

    ~ProgressWatcher()
    {
        done.store (true);
        thread.join();
        if (drawn)
            std::fprintf (stderr, "\r%60s\r", "");
    }

private:
    void run()
    {
        const bool terminal = isatty (STDERR_FILENO) != 0;
        while (! done.load())
        {
            if (interrupted != 0)
                engine.requestCancel();
            if (terminal)
            {
                const float fraction = std::clamp (engine.getProgress() / 1.042f, 0.0f, 1.0f);
                const int filled = (int) (fraction * 30.0f);
                std::fprintf (stderr, "\r[%s%s] %3d%% computing the model", std::string ((size_t) filled, '#').c_str(),
                              std::string ((size_t) (30 - filled), ' ').c_str(), (int) (fraction * 100.0f));
                std::fflush (stderr);
                drawn = true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    ToneModelEngine& engine;
    std::atomic<bool> done { false };
    bool drawn = false;
    std::thread thread;
};

// ---- match ---------------------------------------------------------------------------------

struct MatchResult
{
    int exitCode = 1;
    bool computed = false; // a computation was attempted
};

const char* outcomeName (ComputationStepOutcome outcome)
{
    switch (outcome)
    {
        case ComputationStepOutcome::complete: return "complete";
        case ComputationStepOutcome::cancelled: return "cancelled";
        case ComputationStepOutcome::failed:
        case ComputationStepOutcome::captureStarted: break;
    }
    return "failed";
}

void printMatchJson (ToneModelEngine& e, const char* outcome, const char* message, double seconds)
{
    float lowPassHz;
    {
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        lowPassHz = e.preLowPass.frequency;
    }
    std::printf ("{\"outcome\": %s, \"message\": %s, \"trackLength\": %d, \"regionStart\": %d, \"regionEnd\": %d, "
                 "\"capturedCount\": %d, \"playingGain\": %s, \"trackRmsInverse\": %s, \"drive\": %s, "
                 "\"highPassHz\": %s, \"lowPassHz\": %s, \"progress\": %s, \"seconds\": %s}\n",
                 jsonString (outcome).c_str(), jsonString (message).c_str(), e.trackLength.load(),
                 e.regionStart.load(), e.regionEnd.load(), e.capturedCount.load(),
                 jsonNumber (e.playingGain.load()).c_str(), jsonNumber (e.trackRmsInverse.load()).c_str(),
                 jsonNumber (e.installedDrive()).c_str(), jsonNumber (e.installedHighPassHz()).c_str(),
                 jsonNumber (lowPassHz).c_str(), jsonNumber (e.getProgress()).c_str(), jsonNumber (seconds).c_str());
    std::fflush (stdout);
}

int32_t regionSample (double seconds, int32_t trackLength)
{
    const double s = std::floor (seconds * 44100.0);
    if (! (s > 0.0))
        return 0;
    return s >= (double) trackLength ? trackLength : (int32_t) s;
}

MatchResult runMatch (ToneModelEngine& e, juce::AudioFormatManager& formats, const Options& o)
{
    MatchResult result;

    const TrackLoadResult track = loadTrackFile (e, formats, fileArgument (o.positional[0]));
    if (! track.imported)
    {
        std::fprintf (stderr, "%s: %s\ntimbrix: %s: %s\n", TRACK_IMPORT_ERROR_TITLE, TRACK_IMPORT_ERROR_TEXT,
                      o.positional[0].c_str(), track.reason.c_str());
        return result;
    }

    if (o.regionStart || o.regionEnd)
    {
        const int32_t length = e.trackLength.load();
        if (o.regionStart)
            e.regionStart.store (regionSample (*o.regionStart, length));
        if (o.regionEnd)
            e.regionEnd.store (regionSample (*o.regionEnd, length));
        if (e.regionEnd.load() <= e.regionStart.load())
        {
            printUsageError ("the region must end after it starts (samples " + std::to_string (e.regionStart.load())
                             + " to " + std::to_string (e.regionEnd.load()) + ")");
            result.exitCode = EXIT_USAGE;
            return result;
        }
    }

    DecodedTrack playing;
    const TrackDecodeResult decoded = decodeTrackFile (formats, fileArgument (o.positional[1]), playing);
    if (decoded.status != TrackDecodeStatus::ok)
    {
        std::fprintf (stderr, "timbrix: cannot read the playing %s: %s\n", o.positional[1].c_str(), decoded.reason.c_str());
        return result;
    }

    e.setDistortionClass (o.distortionClass);
    if (runComputationStep (e).outcome != ComputationStepOutcome::captureStarted)
    {
        std::fprintf (stderr, "%s: %s\n", MODEL_ERROR_TITLE, MODEL_ERROR_NO_CAPTURE);
        return result;
    }

    // The playing enters the engine as the audio thread would hand it over, block by block.
    float out[ENGINE_BLOCK];
    const uint32_t usable = std::min (playing.count, playing.stored);
    for (uint32_t b = 0; b + ENGINE_BLOCK <= usable; b += ENGINE_BLOCK)
        processEngineBlock (e, playing.samples.get() + b, out);
    playing.samples.reset();

    if (isatty (STDERR_FILENO) == 0)
        std::fprintf (stderr, "timbrix: computing the model\n");

    result.computed = true;
    ComputationStepResult step;
    const auto start = std::chrono::steady_clock::now();
    {
        engineToCancel.store (&e);
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset (&action.sa_mask);
        struct sigaction previous {};
        sigaction (SIGINT, &action, &previous);
        {
            ProgressWatcher watcher (e);
            step = runComputationStep (e);
        }
        sigaction (SIGINT, &previous, nullptr);
        engineToCancel.store (nullptr);
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    if (step.outcome == ComputationStepOutcome::complete)
    {
        if (o.drive)
            setDriveNormalised (e, *o.drive);
        if (o.detail)
            setFrequencyNormalised (e, *o.detail);
    }

    if (o.json)
        printMatchJson (e, outcomeName (step.outcome), step.outcome == ComputationStepOutcome::failed ? step.errorText : "",
                        seconds);

    switch (step.outcome)
    {
        case ComputationStepOutcome::complete:
            result.exitCode = 0;
            break;
        case ComputationStepOutcome::cancelled:
            std::fprintf (stderr, "timbrix: cancelled\n");
            result.exitCode = EXIT_CANCELLED;
            return result;
        case ComputationStepOutcome::failed:
        case ComputationStepOutcome::captureStarted:
            std::fprintf (stderr, "%s: %s\n", step.errorTitle, step.errorText);
            return result;
    }

    if (o.out)
    {
        std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
        buildModelFile (e, image.data());
        const juce::File target = fileArgument (*o.out).withFileExtension (MODEL_FILE_EXTENSION);
        if (! target.replaceWithData (image.data(), image.size()))
        {
            std::fprintf (stderr, "timbrix: cannot write %s\n", target.getFullPathName().toRawUTF8());
            result.exitCode = 1;
        }
    }
    return result;
}

// ---- render --------------------------------------------------------------------------------

int runRender (ZentropAudioProcessor& processor, juce::AudioFormatManager& formats, const Options& o)
{
    // The input is checked before the long computation.
    const juce::File inputFile = fileArgument (o.positional[2]);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (inputFile.existsAsFile())
        reader.reset (formats.createReaderFor (inputFile));
    const TrackDecodeResult readable = reader != nullptr ? checkTrackReader (*reader) : TrackDecodeResult {};
    if (reader == nullptr || readable.status != TrackDecodeStatus::ok || reader->lengthInSamples < 0)
    {
        std::fprintf (stderr, "timbrix: cannot read the input %s: %s\n", o.positional[2].c_str(),
                      ! inputFile.exists() ? "no such file"
                      : ! inputFile.existsAsFile() ? "not a regular file"
                      : reader != nullptr && ! readable.reason.empty() ? readable.reason.c_str()
                                                   : "not a readable audio file");
        return 1;
    }

    const MatchResult match = runMatch (processor.engine, formats, o);
    if (match.exitCode != 0)
        return match.exitCode;

    ToneModelEngine& e = processor.engine;
    if (o.modelOff)
        e.setModelEnabled (0);
    if (o.volume)
        e.setOutputGainNormalised (*o.volume);

    const double rate = reader->sampleRate;
    const int64_t length = readableLength (*reader, inputFile);
    const juce::File outputFile = fileArgument (o.positional[3]);
    outputFile.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (outputFile);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream->openedOk())
        writer.reset (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf (stderr, "timbrix: cannot write %s\n", o.positional[3].c_str());
        return 1;
    }
    stream.release(); // owned by the writer

    processor.setRateAndBufferSizeDetails (rate, o.block);
    processor.prepareToPlay (rate, o.block);

    juce::AudioBuffer<float> buffer (2, o.block);
    juce::MidiBuffer midi;
    for (int64_t position = 0; position < length; position += o.block)
    {
        const int n = (int) std::min<int64_t> (o.block, length - position);
        buffer.setSize (2, n, false, false, true);
        float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        // A mono input feeds the first device channel and leaves the second silent.
        if (! reader->read (channels, 2, position, n))
        {
            std::fprintf (stderr, "timbrix: the input %s could not be decoded\n", o.positional[2].c_str());
            return 1;
        }
        processor.processBlock (buffer, midi);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
        {
            std::fprintf (stderr, "timbrix: cannot write %s\n", o.positional[3].c_str());
            return 1;
        }
    }
    writer.reset();
    return 0;
}

// ---- inspect -------------------------------------------------------------------------------

int runInspect (const Options& o)
{
    const juce::File file = fileArgument (o.positional[0]);
    const std::string& name = o.positional[0];
    if (! file.existsAsFile())
    {
        std::fprintf (stderr, "timbrix: %s: %s\n", name.c_str(), file.exists() ? "not a regular file" : "no such file");
        return 1;
    }
    if (file.getSize() != (juce::int64) MODEL_FILE_SIZE)
    {
        std::fprintf (stderr, "timbrix: %s is not a model file: size is %lld bytes, a model file has %zu\n", name.c_str(),
                      (long long) file.getSize(), MODEL_FILE_SIZE);
        return 1;
    }

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        std::fprintf (stderr, "timbrix: %s could not be read\n", name.c_str());
        return 1;
    }
    const ModelFileContents model = parseModelFile (static_cast<const uint8_t*> (data.getData()), data.getSize());
    if (! model.valid)
    {
        std::fprintf (stderr, "timbrix: %s is not a model file: %s\n", name.c_str(), model.error.c_str());
        return 1;
    }

    if (! o.json)
    {
        std::printf ("%s: model file, %zu bytes\n", name.c_str(), model.size);
        for (size_t i = 0; i < model.chunks.size(); ++i)
        {
            const std::string label = (i == 0 ? "" : "  ") + model.chunks[i].name;
            std::printf ("%-12s %5d bytes\n", label.c_str(), model.chunks[i].length);
        }
        std::printf ("nlmix %s\n", jsonNumber (model.nlmix).c_str());
        return 0;
    }

    std::string json = "{\"size\": " + std::to_string (model.size) + ", \"chunks\": [";
    for (size_t i = 0; i < model.chunks.size(); ++i)
        json += (i == 0 ? "" : ", ") + std::string ("{\"name\": ") + jsonString (model.chunks[i].name)
                + ", \"length\": " + std::to_string (model.chunks[i].length) + "}";
    json += "]";
    for (const auto& [key, values] : { std::pair<const char*, const std::vector<float>*> { "G1", &model.g1 }, { "G2", &model.g2 } })
    {
        json += std::string (", \"") + key + "\": [";
        for (size_t i = 0; i < values->size(); ++i)
            json += (i == 0 ? "" : ", ") + jsonNumber ((*values)[i]);
        json += "]";
    }
    json += ", \"nlmix\": " + jsonNumber (model.nlmix) + "}\n";
    std::fputs (json.c_str(), stdout);
    return 0;
}
} // namespace

int main (int argc, char** argv)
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

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (options.command == "render")
    {
        auto processor = std::make_unique<ZentropAudioProcessor>();
        return runRender (*processor, formats, options);
    }

    auto engine = std::make_unique<ToneModelEngine>();
    return runMatch (*engine, formats, options).exitCode;
}
