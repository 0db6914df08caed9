// End-to-end tests of the timbrix tool: generated audio files in, exit codes, JSON, model files
// and rendered audio out.

#include "analysis/MatchQuality.h"
#include "engine/ModelGrid.h"
#include "modelfile/ModelFile.h"
#include "support/AudioFiles.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the timbrix executable end to end and checks what it does: its exit codes, its stdout
// summary or JSON, its stderr messages, the model files it writes and the audio it renders.
// SetUpTestSuite must run first, because it generates the fixture recordings and every path comes
// from its temporary folder. Most tests go through run, which builds a single-quoted shell
// command, sends the tool's two streams into fixed files in that folder and reads them back, so
// runs within a test follow one another. The interrupt tests use spawn instead, so they can start
// the tool in the background and signal it; the environ declaration lets spawn pass the test's
// environment to the child.
extern char** environ;

namespace timbrix
{
namespace
{
// Result of one tool run. exitCode stays -1 when the shell did not exit normally, and out and err
// hold all the tool wrote to stdout and stderr.
struct ToolRun
{
    int exitCode = -1;
    std::string out, err;
};

// A file that does not exist reads as an empty string, so the polling loops below can read stderr
// before the tool has written it.
std::string readText (const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

class Cli : public ::testing::Test
{
protected:
    // Shared by every test in the suite: the fixture recordings and all outputs live here, so
    // tests see each other's files by name.
    static juce::File folder;
    static std::unique_ptr<testsupport::TempFolder> temp;

    static void SetUpTestSuite()
    {
        // Each test runs in a process of its own, side by side with others: a folder of its own.
        temp = std::make_unique<testsupport::TempFolder>();
        folder = temp->folder;

        // A reference recording: plucked notes through a hard drive and a gentle roll-off.
        const auto clean = notes (6 * 44100, 44100.0);
        std::vector<float> driven (clean.size());
        float state = 0.0f;
        for (size_t i = 0; i < clean.size(); ++i)
        {
            // The tanh with a gain of 30 clips almost every note hard. The one-pole smoother then
            // moves state 30 % of the way toward it each sample, a gentle roll-off, and 0.7 keeps
            // the peak below full scale.
            state += 0.3f * (std::tanh (30.0f * clean[i]) - state);
            driven[i] = 0.7f * state;
        }
        // The reference is 6 s long, which is why the match tests expect a warning that the
        // selected part is short.
        writeWav (file ("reference.wav"), 44100.0, { driven });
        // The user's clean playing, recorded at 48 kHz.
        writeWav (file ("playing.wav"), 48000.0, { notes (6 * 48000, 48000.0) }, 16);
        // 100000 samples of digital zero, about 2.3 s at 44.1 kHz. It serves both as a playing
        // with nothing in it and as a track for the failure cases.
        writeWav (file ("silence.wav"), 44100.0, { std::vector<float> (100000, 0.0f) });
        // An interface's input with the guitar's volume down, and plain hiss: no playing in either.
        const auto noiseAt = [] (double rmsDbfs, unsigned seed)
        { return testsupport::noise (8 * 44100, seed, (float) (std::pow (10.0, rmsDbfs / 20.0) * std::sqrt (3.0))); };
        // noiseAt turns an RMS level in dBFS into a peak amplitude. sqrt 3 is the peak-to-RMS
        // ratio of noise spread evenly over plus and minus the peak. For example, -96 dBFS gives
        // 10^(-96/20), about 1.58e-5, times 1.732, about 2.74e-5.
        writeWav (file ("volume down.wav"), 44100.0, { noiseAt (-96.0, 3) });
        // A different seed from the recording above, so the two noise files do not share samples.
        writeWav (file ("hiss.wav"), 44100.0, { noiseAt (-80.0, 4) });
    }

    static void TearDownTestSuite() { temp.reset(); }

    static juce::File file (const char* name) { return folder.getChildFile (name); }
    // Absolute path as a std::string, the form the command line and the JSON summaries use.
    static std::string path (const char* name) { return file (name).getFullPathName().toStdString(); }

    // Plucked notes, a quarter second each at any rate.
    static std::vector<float> notes (int samples, double rate) { return testsupport::playingSignal (samples, 9, rate); }

    // An ASSERT inside this void helper ends only the helper, not the calling test. The failure is
    // recorded, and the test then runs the tool against whatever is on disk. The default of 32
    // bits gives float WAVs; 16 is passed for integer files.
    static void writeWav (const juce::File& target, double rate, const std::vector<std::vector<float>>& channels, int bits = 32)
    {
        ASSERT_TRUE (testsupport::writeWav (target, rate, channels, bits)) << target.getFullPathName();
    }

    // Wraps the argument in single quotes for /bin/sh and turns each embedded quote into '\''
    // (close, escaped quote, reopen). For example, it's becomes 'it'\''s', so spaces, as in
    // "volume down.wav", reach the tool as one argument.
    static std::string quote (const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
        return q + "'";
    }

    // `shell` runs first in the same shell, for limits the tool inherits.
    static ToolRun run (const std::vector<std::string>& args, const std::string& shell = {})
    {
        // Both capture files have fixed names and are overwritten by every call, so each result
        // must be read before the next run. The command is: shell prefix, then the quoted
        // executable and arguments, then "> 'stdout.txt' 2> 'stderr.txt'".
        const juce::File out = file ("stdout.txt"), err = file ("stderr.txt");
        std::string command = shell + quote (TIMBRIX_EXECUTABLE);
        for (const auto& a : args)
            command += " " + quote (a);
        command += " > " + quote (out.getFullPathName().toStdString()) + " 2> " + quote (err.getFullPathName().toStdString());
        // std::system hands the command to the shell and returns a wait status, not the exit code;
        // WIFEXITED and WEXITSTATUS decode it below.
        const int status = std::system (command.c_str());
        ToolRun r;
        // A tool killed by a signal gets -1, which matches none of the exit codes the tests
        // expect.
        r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        r.out = readText (out);
        r.err = readText (err);
        return r;
    }

    static std::unique_ptr<juce::AudioFormatReader> openAudio (const char* name)
    {
        // One manager is kept for the whole process, and the basic formats are registered only on
        // the first call. The reader is null for a missing or unreadable file, and the caller owns
        // it.
        static juce::AudioFormatManager formats;
        if (formats.getNumKnownFormats() == 0)
            formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file (name)));
    }

    // The tool started in the background, its output going to the two files.
    static pid_t spawn (std::vector<std::string> args, const std::string& out, const std::string& err)
    {
        // Actions applied in the child before exec: descriptors 1 and 2 are opened on the two
        // files, truncating anything already there.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv[0] must be the executable's path itself, because posix_spawn, unlike posix_spawnp,
        // does not search PATH.
        args.insert (args.begin(), TIMBRIX_EXECUTABLE);
        std::vector<char*> argv;
        // The char pointers point into the strings of the by-value args, which stay alive until
        // posix_spawn has copied them into the child.
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // The tool keeps a signal its parent ignores ignored; a test run started in the background
        // of a script ignores SIGINT, so the tool starts with the default dispositions, as from a
        // terminal.
        posix_spawnattr_t attributes;
        // POSIX_SPAWN_SETSIGDEF resets every signal in the set (SIGINT and SIGTERM) to its default
        // action in the child.
        posix_spawnattr_init (&attributes);
        sigset_t defaults;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGINT);
        sigaddset (&defaults, SIGTERM);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        // posix_spawn returns 0 on success and an error number otherwise; pid is filled in only on
        // success.
        const int started = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        EXPECT_EQ (started, 0);
        // A failed start returns -1; the callers' ASSERT_GT on the pid then ends the test.
        return started == 0 ? pid : -1;
    }

    // A parse failure is recorded as a test failure with the offending text. The var returned is
    // then whatever parse left, so each field looked up reads as void.
    static juce::var json (const std::string& text)
    {
        juce::var parsed;
        const auto result = juce::JSON::parse (juce::String (text), parsed);
        EXPECT_TRUE (result.wasOk()) << text;
        return parsed;
    }
};

juce::File Cli::folder;
std::unique_ptr<testsupport::TempFolder> Cli::temp;

// Each broken track file must produce stderr that begins with exactly this text; the test compares
// it as a prefix.
const char* const trackImportError =
    "Track import error: Error in importing the selected track. Format must be wav or mp3 and lenght must be at least 5 seconds.";
} // namespace

TEST_F (Cli, MatchWritesAModelThatInspectReadsBack)
{
    // --out is given with a .txt name, to show which file name the tool really writes.
    const ToolRun match =
        run ({ "match", path ("reference.wav"), path ("playing.wav"), "--class", "lead", "--json", "--out", path ("tone.txt") });
    ASSERT_EQ (match.exitCode, 0) << match.err;
    const juce::var result = json (match.out);
    EXPECT_EQ (result["outcome"].toString(), "complete");
    EXPECT_EQ (result["message"].toString(), "");
    // 6 × 44100 = 264600 samples, the whole reference. With no region options, the region spans
    // all of it.
    EXPECT_EQ ((int) result["trackLength"], 6 * 44100);
    EXPECT_EQ ((int) result["regionStart"], 0);
    EXPECT_EQ ((int) result["regionEnd"], 6 * 44100);
    // 6 s at 48 kHz resampled to 44.1 kHz, in whole blocks of 16.
    EXPECT_EQ ((int) result["capturedCount"], (int) std::floor ((float) (6 * 48000) / (float) (48000.0 / 44100.0)) / 16 * 16);
    EXPECT_NEAR ((double) result["drive"], 2001.0, 2.0);
    EXPECT_NEAR ((double) result["highPassHz"], 268.3, 0.1);
    EXPECT_EQ ((double) result["lowPassHz"], 5000.0);
    EXPECT_NEAR ((double) result["progress"], 1.042, 0.001);
    EXPECT_GT ((double) result["playingGain"], 0.0);
    EXPECT_GT ((double) result["seconds"], 0.0);
    // Exactly one warning: the short reference. Any other warning fails the test.
    ASSERT_EQ (result["warnings"].size(), 1) << "a 6 s reference is short";
    EXPECT_TRUE (result["warnings"][0].toString().startsWith ("The selected part is only 6.0 s long"));

    // The .txt extension is replaced by .krelo, so only tone.krelo exists, and its size must match
    // MODEL_FILE_SIZE exactly.
    EXPECT_FALSE (file ("tone.txt").exists());
    ASSERT_EQ (file ("tone.krelo").getSize(), (juce::int64) MODEL_FILE_SIZE);

    const ToolRun inspect = run ({ "inspect", path ("tone.krelo"), "--json" });
    ASSERT_EQ (inspect.exitCode, 0) << inspect.err;
    const juce::var model = json (inspect.out);
    // inspect reports 12288 bytes, four chunks, the first 8256 bytes long and the last 20.
    EXPECT_EQ ((int) model["size"], 12288);
    ASSERT_EQ (model["chunks"].size(), 4);
    EXPECT_EQ (model["chunks"][0]["name"].toString(), "Amp model");
    EXPECT_EQ ((int) model["chunks"][0]["length"], 8256);
    EXPECT_EQ (model["chunks"][3]["name"].toString(), "nlmix");
    EXPECT_EQ ((int) model["chunks"][3]["length"], 20);
    // G1 and G2 are each listed as 1024 values.
    EXPECT_EQ (model["G1"].size(), 1024);
    EXPECT_EQ (model["G2"].size(), 1024);
    EXPECT_EQ ((double) model["nlmix"], 0.5);
    // G1 is the pre-filters' impulse response times the drive: its first sample carries the drive.
    EXPECT_GT (std::abs ((double) model["G1"][0]), 1.0);

    // Without --json, inspect prints readable text, which still names the G2 table.
    const ToolRun plain = run ({ "inspect", path ("tone.krelo") });
    EXPECT_EQ (plain.exitCode, 0);
    EXPECT_NE (plain.out.find ("G2"), std::string::npos);
}

TEST_F (Cli, SummaryOnStdoutWarningsOnStderrAndQuietForScripts)
{
    const ToolRun told = run ({ "match", path ("reference.wav"), path ("playing.wav"), "--class", "crunch", "--region-start", "1",
                                "--out", path ("summary") });
    ASSERT_EQ (told.exitCode, 0) << told.err;
    // The fixed parts of the summary in order; the numbers between them change from run to run and
    // are not compared.
    const std::string lines[] = {
        "Track:    " + path ("reference.wav") + ", region 1.0 s to 6.0 s (5.0 s)\n",
        "Playing:  " + path ("playing.wav") + ", 6.0 s captured\n",
        "Sound:    class Crunch, Distortion slider 0.40, Detail slider 0.40\n",
        "Model:    drive ",
        "Hz (high-pass) and ",
        "Hz (low-pass)\n",
        "Match:    error ",
        " dB (dry ",
        "Saved:    " + path ("summary.krelo") + "\n",
        "Time:     ",
    };
    size_t at = 0;
    for (const auto& line : lines)
    {
        // Each search starts where the previous fragment ended, so a fragment that is missing or
        // out of order fails here.
        const size_t found = told.out.find (line, at);
        ASSERT_NE (found, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << told.out;
        at = found + line.size();
    }
    // With --region-start 1 the selected part is 1.0 to 6.0 s, so the short-region warning says
    // 5.0 s and goes to stderr with the "timbrix: warning:" prefix.
    EXPECT_NE (told.err.find ("timbrix: warning: The selected part is only 5.0 s long"), std::string::npos) << told.err;
    EXPECT_EQ (told.out.find ("warning"), std::string::npos) << "warnings stay on stderr";

    // --quiet on a success leaves both streams empty.
    const ToolRun quiet = run ({ "match", path ("reference.wav"), path ("playing.wav"), "--quiet" });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.out, "");
    EXPECT_EQ (quiet.err, "");

    // A playing of pure silence makes the computation fail: exit code 1. --quiet still lets the
    // error through to stderr.
    const ToolRun failed = run ({ "match", path ("reference.wav"), path ("silence.wav"), "--quiet" });
    EXPECT_EQ (failed.exitCode, 1);
    EXPECT_EQ (failed.out, "") << "no summary after a failure";
    EXPECT_NE (failed.err.find ("Model computation error"), std::string::npos) << "errors are still said";
}

TEST_F (Cli, PresetsThenSlidersAndTheRegion)
{
    const ToolRun crunch = run ({ "match", path ("reference.wav"), path ("playing.wav"), "--class", "crunch", "--json" });
    ASSERT_EQ (crunch.exitCode, 0) << crunch.err;
    // The crunch class sets both sliders to 0.4, matching the summary line above. So the JSON
    // drive and high-pass equal the grid's values at that position.
    EXPECT_NEAR ((double) json (crunch.out)["drive"], driveAtPosition (0.4f), 0.01);
    EXPECT_NEAR ((double) json (crunch.out)["highPassHz"], highPassAtPosition (0.4f), 0.01);

    // Explicit slider positions take the place of the class preset, and the region is cut to 1 to
    // 5.5 s.
    const ToolRun moved = run ({ "match", path ("reference.wav"), path ("playing.wav"), "--drive", "0.25", "--detail", "0.75",
                                 "--region-start", "1", "--region-end", "5.5", "--json" });
    ASSERT_EQ (moved.exitCode, 0) << moved.err;
    const juce::var result = json (moved.out);
    // Relative tolerance of one part in a million of the expected drive.
    EXPECT_NEAR ((double) result["drive"], driveAtPosition (0.25f), driveAtPosition (0.25f) * 1.0e-6);
    EXPECT_NEAR ((double) result["highPassHz"], highPassAtPosition (0.75f), 1.0e-3);
    EXPECT_EQ ((int) result["regionStart"], 44100);
    // 1 s is 44100 samples and 5.5 s is 5.5 × 44100 = 242550.
    EXPECT_EQ ((int) result["regionEnd"], 242550);
}

// The match error in the JSON: the fine match comes closer, the dry playing is far off, and moved
// sliders are measured for the model they install.
TEST_F (Cli, MatchErrorOfTheStandardAndTheFineMatch)
{
    const ToolRun standard = run ({ "match", path ("reference.wav"), path ("playing.wav"), "--class", "lead", "--json" });
    // Same inputs and class; the only difference is --fine.
    const ToolRun fine = run ({ "match", path ("reference.wav"), path ("playing.wav"), "--class", "lead", "--fine", "--json" });
    ASSERT_EQ (standard.exitCode, 0) << standard.err;
    ASSERT_EQ (fine.exitCode, 0) << fine.err;
    const double standardDb = json (standard.out)["matchDistanceDb"], fineDb = json (fine.out)["matchDistanceDb"];
    const double dryDb = json (standard.out)["dryDistanceDb"];
    EXPECT_GT (fineDb, 0.0);
    EXPECT_LE (fineDb, standardDb);
    // The dry playing must be more than four times as far from the reference as the standard
    // match.
    EXPECT_GT (dryDb, 4.0 * standardDb);
    // The dry distance compares the unprocessed playing, so --fine and moved sliders leave it
    // unchanged.
    EXPECT_EQ ((double) json (fine.out)["dryDistanceDb"], dryDb);

    const ToolRun moved =
        run ({ "match", path ("reference.wav"), path ("playing.wav"), "--class", "lead", "--drive", "0.2", "--json" });
    ASSERT_EQ (moved.exitCode, 0) << moved.err;
    EXPECT_NE ((double) json (moved.out)["matchDistanceDb"], standardDb);
    EXPECT_EQ ((double) json (moved.out)["dryDistanceDb"], dryDb);

    const ToolRun failed = run ({ "match", path ("reference.wav"), path ("silence.wav"), "--json" });
    // After a failed computation, matchDistanceDb is absent from the JSON, so it reads as void.
    EXPECT_TRUE (json (failed.out)["matchDistanceDb"].isVoid()) << failed.out;
}

// --match-loudness: the JSON reports the make-up with or without it, and only with it does the
// render carry it, so that the model renders at the dry playing's loudness; without it the
// output keeps the model's own level.
TEST_F (Cli, MatchLoudnessRendersTheModelAtTheDryLevel)
{
    // One 6 s input at 44.1 kHz, rendered three times with different options to the same output
    // file.
    const auto input = notes (6 * 44100, 44100.0);
    writeWav (file ("loudness-input.wav"), 44100.0, { input });
    // Renders with the extra options and reports the make-up and flag from the JSON. It then
    // returns the output's loudness in dB, using the same spectrum and K-weighting functions the
    // analysis uses.
    auto renderedLoudness = [this] (std::vector<std::string> extra, double& makeUpDb, bool& applied)
    {
        std::vector<std::string> args { "render",
                                        path ("reference.wav"),
                                        path ("playing.wav"),
                                        path ("loudness-input.wav"),
                                        path ("loudness-output.wav"),
                                        "--class",
                                        "crunch",
                                        "--json" };
        // The extra options go after the fixed arguments.
        args.insert (args.end(), extra.begin(), extra.end());
        const ToolRun render = run (args);
        EXPECT_EQ (render.exitCode, 0) << render.err;
        makeUpDb = json (render.out)["loudnessMakeUpDb"];
        applied = json (render.out)["matchLoudness"];
        const auto reader = openAudio ("loudness-output.wav");
        EXPECT_NE (reader, nullptr);
        // A one-channel buffer, read from the left channel only, so the loudness is measured on
        // channel 0 alone.
        juce::AudioBuffer<float> output (1, (int) reader->lengthInSamples);
        reader->read (&output, 0, output.getNumSamples(), 0, true, false);
        std::vector<float> power ((size_t) SPECTRUM_BINS);
        EXPECT_TRUE (dryPlayingPower (output.getReadPointer (0), output.getNumSamples(), power.data()));
        return 10.0 * std::log10 (kWeightedPower (power.data()));
    };

    double makeUpDb = 0.0, matchedMakeUpDb = 0.0, dryMakeUpDb = 0.0;
    bool applied = true, matchedApplied = false, dryApplied = true;
    const double own = renderedLoudness ({}, makeUpDb, applied);
    const double matched = renderedLoudness ({ "--match-loudness" }, matchedMakeUpDb, matchedApplied);
    // --model-off renders the dry path. Its level is the yardstick the other two renders are
    // compared against.
    const double dry = renderedLoudness ({ "--model-off" }, dryMakeUpDb, dryApplied);
    std::printf ("make-up %+.2f dB; model %+.2f dB, matched model %+.2f dB against the dry path\n", makeUpDb, own - dry,
                 matched - dry);
    EXPECT_FALSE (applied);
    EXPECT_TRUE (matchedApplied);
    // The make-up is reported the same whether it is applied or not.
    EXPECT_EQ (makeUpDb, matchedMakeUpDb);
    // More than 1 dB, so an applied make-up is clearly distinguishable from none.
    EXPECT_GT (std::abs (makeUpDb), 1.0) << "the fixture's model is not at the dry level by itself";
    // Applying the flag must change the level by exactly the reported make-up, within 0.01 dB.
    EXPECT_NEAR (matched - own, makeUpDb, 0.01);
    EXPECT_LE (std::abs (matched - dry), 1.0) << "own " << own << ", matched " << matched << ", dry " << dry;

    // A failed computation leaves no make-up to report, so the field reads as void.
    const ToolRun failed = run ({ "match", path ("reference.wav"), path ("silence.wav"), "--match-loudness", "--json" });
    EXPECT_TRUE (json (failed.out)["loudnessMakeUpDb"].isVoid()) << failed.out;
}

TEST_F (Cli, RenderWithTheModelOffIsTheInputAtTheModelsLatency)
{
    // 20000 samples at 44.1 kHz, the engine's own rate, so no resampling is involved in the exact
    // check.
    const auto input = notes (20000, 44100.0);
    writeWav (file ("input.wav"), 44100.0, { input });
    // --block 300 splits the render into blocks of 300 samples; the output must still line up
    // sample for sample.
    const ToolRun render = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("input.wav"), path ("output.wav"),
                                  "--model-off", "--block", "300" });
    ASSERT_EQ (render.exitCode, 0) << render.err;

    const auto reader = openAudio ("output.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // Stereo, 32-bit float, the input's rate and exactly its length: the latency shifts the audio
    // but does not lengthen it.
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    ASSERT_EQ (reader->lengthInSamples, 20000);
    juce::AudioBuffer<float> output (2, 20000);
    reader->read (&output, 0, 20000, 0, true, true);

    // The model path's latency, which the dry path keeps: two Lagrange interpolators (2 samples
    // each), the two 16-sample rings and the oversampler's and impulse response's 44.
    constexpr int delay = 80;
    for (int i = 0; i < delay; ++i)
        ASSERT_EQ (output.getSample (0, i), 0.0f) << i;
    for (int i = delay; i < 20000; ++i)
    {
        // Every later sample equals the input 80 samples earlier within 1e-6, and the right
        // channel copies the left.
        ASSERT_NEAR (output.getSample (0, i), input[(size_t) (i - delay)], 1.0e-6f) << i;
        ASSERT_EQ (output.getSample (1, i), output.getSample (0, i)) << i;
    }

    // At other rates the input comes out resampled twice, its energy moved by the latency the
    // plug-in reports there: a 2 kHz burst with a 1 ms Gaussian envelope, by its energy centroid.
    const auto centroid = [] (const float* x, size_t n)
    {
        // Returns the energy-weighted mean sample index, sum of i·x² over sum of x², so a pure
        // delay of d samples moves it by d.
        double moment = 0.0, energy = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            moment += (double) i * x[i] * x[i];
            energy += (double) x[i] * x[i];
        }
        return moment / energy;
    };
    // The expected shift of the burst, in samples at each rate.
    const std::pair<double, int> latencies[] = { { 48000.0, 87 }, { 96000.0, 172 } };
    for (const auto& [rate, latency] : latencies)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        // A tenth of a second: 4800 samples at 48 kHz and 9600 at 96 kHz.
        std::vector<float> burst ((size_t) (rate / 10));
        for (size_t i = 0; i < burst.size(); ++i)
        {
            // t is measured in seconds from sample 2000. The envelope exp(-t²/(2·1e-6)) has a
            // standard deviation of 1 ms: 48 samples at 48 kHz and 96 at 96 kHz.
            const double t = ((double) i - 2000.0) / rate;
            burst[i] = (float) (0.25 * std::exp (-0.5 * t * t / 1.0e-6) * std::sin (2.0 * M_PI * 2000.0 * t));
        }
        writeWav (file ("burst.wav"), rate, { burst });
        const ToolRun r = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("burst.wav"),
                                 path ("burst-out.wav"), "--model-off" });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto rendered = openAudio ("burst-out.wav");
        ASSERT_NE (rendered, nullptr);
        juce::AudioBuffer<float> out (2, (int) burst.size());
        rendered->read (&out, 0, (int) burst.size(), 0, true, true);
        // The centroid's shift must be within half a sample of the expected latency.
        const double moved = centroid (out.getReadPointer (0), burst.size()) - centroid (burst.data(), burst.size());
        EXPECT_LT (std::abs (moved - latency), 0.5) << moved;
    }
}

TEST_F (Cli, RenderThroughTheModelAtAnotherRate)
{
    // 9600 samples at 48 kHz is 0.2 s. The right channel is the left at half level, so both
    // channels carry signal.
    const auto left = notes (9600, 48000.0);
    std::vector<float> right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        right[i] = 0.5f * left[i];
    writeWav (file ("stereo48.wav"), 48000.0, { left, right });
    const ToolRun render = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("stereo48.wav"),
                                  path ("modelled.wav"), "--volume", "0.25" });
    ASSERT_EQ (render.exitCode, 0) << render.err;
    // The tool confirms the render on stdout with a single "Rendered:" line.
    EXPECT_NE (render.out.find ("Rendered: " + path ("modelled.wav") + "\n"), std::string::npos) << render.out;

    const auto reader = openAudio ("modelled.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // The output keeps the input's 48 kHz and its 9600-sample length.
    ASSERT_EQ (reader->lengthInSamples, 9600);
    juce::AudioBuffer<float> output (2, 9600);
    reader->read (&output, 0, 9600, 0, true, true);
    float energy = 0.0f;
    for (int i = 0; i < 9600; ++i)
    {
        // Every sample must be finite, and the total energy must be above zero, so the model
        // produced real output.
        ASSERT_TRUE (std::isfinite (output.getSample (0, i)));
        energy += output.getSample (0, i) * output.getSample (0, i);
    }
    EXPECT_GT (energy, 0.0f);
}

// The model file match writes, rendered with the capture's playing gain as its input level, gives
// what render gives from the track and the playing, apart from the constant gain of the file's G2
// (the reference region's inverse RMS level) and the rounding of the input level in decibels: the
// reader plays the file's G1 as the pre-filters it was written from.
TEST_F (Cli, RenderThroughAModelFileGivesWhatTheComputationRenders)
{
    const ToolRun match = run (
        { "match", path ("reference.wav"), path ("playing.wav"), "--class", "crunch", "--json", "--out", path ("crunch.krelo") });
    ASSERT_EQ (match.exitCode, 0) << match.err;
    const juce::var result = json (match.out);
    // The capture's playing gain in dB for --input-gain. For example, a gain of 0.5 gives about
    // -6.02 dB. std::to_string keeps six decimals, the rounding the comment above allows for.
    const double playingGainDb = 20.0 * std::log10 ((double) result["playingGain"]);
    // G2's constant gain, which the loaded render carries and the computed one does not; it is
    // divided out below.
    const double fileGain = (double) result["trackRmsInverse"];

    const int length = 2 * 44100;
    // A different signal from the playing (seed 21), 2 s long, rendered both ways.
    writeWav (file ("guitar.wav"), 44100.0, { testsupport::playingSignal (length, 21, 44100.0) });
    const ToolRun computed = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("guitar.wav"),
                                    path ("computed.wav"), "--class", "crunch" });
    ASSERT_EQ (computed.exitCode, 0) << computed.err;
    // With --model, the file takes the place of TRACK and PLAYING, so only input and output follow
    // it.
    const ToolRun loaded = run ({ "render", "--model", path ("crunch.krelo"), path ("guitar.wav"), path ("loaded.wav"),
                                  "--input-gain", std::to_string (playingGainDb) });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.err;
    EXPECT_EQ (loaded.out, "Rendered: " + path ("loaded.wav") + "\n");

    juce::AudioBuffer<float> a (2, length), b (2, length);
    const auto readerA = openAudio ("computed.wav");
    const auto readerB = openAudio ("loaded.wav");
    ASSERT_TRUE (readerA != nullptr && readerB != nullptr);
    ASSERT_EQ (readerB->lengthInSamples, length);
    readerA->read (&a, 0, length, 0, true, true);
    readerB->read (&b, 0, length, 0, true, true);
    double signal = 0.0, difference = 0.0;
    // Both sums start 4096 samples in, so the first part of each render is left out of the
    // comparison.
    for (int i = 4096; i < length; ++i)
    {
        // d is the loaded render with G2's gain removed, minus the computed render, on the left
        // channel.
        const double x = a.getSample (0, i), d = (double) b.getSample (0, i) / fileGain - x;
        signal += x * x;
        difference += d * d;
    }
    // Below -30 dB means the difference carries less than a thousandth of the signal's energy.
    const double db = 10.0 * std::log10 (difference / signal);
    std::printf ("[ figure ] render --model vs render: %.1f dB\n", db);
    EXPECT_LT (db, -30.0);

    // A file that is no model file is refused before any output is written.
    file ("not-a-model.krelo").replaceWithText ("hello");
    // A five-byte text file with a .krelo name is passed as the model.
    const ToolRun refused = run ({ "render", "--model", path ("not-a-model.krelo"), path ("guitar.wav"), path ("nothing.wav") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("cannot load the model"), std::string::npos) << refused.err;
    // The refusal comes before the output is opened, so nothing.wav must not be created.
    EXPECT_FALSE (file ("nothing.wav").exists());
}

// Recordings that hold no playing fail as the app's computation does, and write no model.
TEST_F (Cli, FailedComputationReportsTheWorkersMessage)
{
    // Digital silence, noise at -96 dBFS and noise at -80 dBFS must each fail the same way.
    for (const char* recording : { "silence.wav", "volume down.wav", "hiss.wav" })
    {
        SCOPED_TRACE (recording);
        const ToolRun r = run ({ "match", path ("reference.wav"), path (recording), "--json", "--out", path ("never") });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_NE (r.err.find ("Model computation error: Error in computing the Timbrix model. Try recording your playing at a "
                               "higher volume and for more time."),
                   std::string::npos)
            << r.err;
        const juce::var result = json (r.out);
        EXPECT_EQ (result["outcome"].toString(), "failed");
        EXPECT_EQ (result["message"].toString(),
                   "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.");
        // A failed run reports a playing gain of exactly 1.0.
        EXPECT_EQ ((double) result["playingGain"], 1.0);
        EXPECT_FALSE (file ("never.krelo").exists());
        // A second stderr line names the cause, after the worker's message.
        EXPECT_NE (r.err.find ("timbrix: the recording holds no playing"), std::string::npos) << r.err;
    }
}

TEST_F (Cli, BadTrackFilesGiveTheImportError)
{
    // A file of zero bytes named .wav.
    file ("empty.wav").replaceWithText ("");
    {
        // A fixed seed, so noise.wav holds the same 50000 bytes on every run.
        std::mt19937 rng (5);
        juce::MemoryBlock noise (50000);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) rng();
        file ("noise.wav").replaceWithData (noise.getData(), noise.getSize());
        file ("truncated.wav").replaceWithData (noise.getData(), 0);
        const juce::MemoryBlock whole = [&]
        {
            juce::MemoryBlock b;
            file ("reference.wav").loadFileAsData (b);
            return b;
        }();
        // Only the first 30 bytes of a real WAV, which cuts off inside its header.
        file ("truncated.wav").replaceWithData (whole.getData(), 30);
    }
    // A well-formed WAV with no samples at all.
    writeWav (file ("zero.wav"), 44100.0, { std::vector<float> {} });
    // A directory with an audio file's name.
    file ("folder.wav").createDirectory();

    // missing.wav is never created; a missing file must give the same import error.
    for (const char* name : { "empty.wav", "noise.wav", "truncated.wav", "zero.wav", "folder.wav", "missing.wav" })
    {
        SCOPED_TRACE (name);
        const ToolRun r = run ({ "match", path (name), path ("playing.wav"), "--json" });
        EXPECT_EQ (r.exitCode, 1);
        // rfind from position 0 matches only at the start, so the error must be the first text on
        // stderr.
        EXPECT_EQ (r.err.rfind (trackImportError, 0), 0u) << r.err;
        EXPECT_EQ (r.out, ""); // nothing was computed
    }

    // The same random bytes used as PLAYING give a different message from the track error.
    const ToolRun playing = run ({ "match", path ("reference.wav"), path ("noise.wav") });
    EXPECT_EQ (playing.exitCode, 1);
    EXPECT_NE (playing.err.find ("cannot read the playing"), std::string::npos) << playing.err;
    // Exactly two lines on stderr: the short-reference warning, then the error, so the track is
    // read before the playing.
    EXPECT_EQ (std::count (playing.err.begin(), playing.err.end(), '\n'), 2) << "the short reference's warning, then the error";

    // A directory given as render's INPUT is refused with its own message.
    const ToolRun input = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("folder.wav"), path ("x.wav") });
    EXPECT_EQ (input.exitCode, 1);
    EXPECT_NE (input.err.find ("cannot read the input"), std::string::npos) << input.err;
}

TEST_F (Cli, InspectRefusesWhatIsNotAModelFile)
{
    // The right size but no valid content: inspect must refuse it just as it refuses the 100-byte
    // file below.
    std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
    file ("blank.krelo").replaceWithData (image.data(), image.size());
    file ("short.krelo").replaceWithData (image.data(), 100);
    for (const char* name : { "blank.krelo", "short.krelo", "reference.wav", "folder.wav", "missing.krelo" })
    {
        SCOPED_TRACE (name);
        const ToolRun r = run ({ "inspect", path (name), "--json" });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.out, "");
        // Exactly one line on stderr for each refusal, and nothing on stdout even with --json.
        EXPECT_EQ (std::count (r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F (Cli, UsageErrors)
{
    // No arguments and an unknown command, then one bad operand or option per case. These include
    // a region starting beyond the 6 s track, --class or a missing OUTPUT with --model, an input
    // gain of 61, --input-gain without --model, and inspect given match's options.
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "train" },
        { "match", path ("reference.wav") },
        { "match", path ("reference.wav"), path ("playing.wav"), "--class", "metal" },
        { "match", path ("reference.wav"), path ("playing.wav"), "--drive", "1.5" },
        { "match", path ("reference.wav"), path ("playing.wav"), "--detail", "x" },
        { "match", path ("reference.wav"), path ("playing.wav"), "--region-start", "4", "--region-end", "2" },
        { "match", path ("reference.wav"), path ("playing.wav"), "--region-start", "100" },
        { "match", path ("reference.wav"), path ("playing.wav"), "--block", "64" },
        { "render", path ("reference.wav"), path ("playing.wav"), path ("playing.wav"), path ("o.wav"), "--block", "0" },
        { "render", "--model", path ("blank.krelo"), path ("playing.wav") },
        { "render", "--model", path ("blank.krelo"), path ("playing.wav"), path ("o.wav"), "--class", "lead" },
        { "render", "--model", path ("blank.krelo"), path ("playing.wav"), path ("o.wav"), "--input-gain", "61" },
        { "render", path ("reference.wav"), path ("playing.wav"), path ("playing.wav"), path ("o.wav"), "--input-gain", "6" },
        { "inspect", path ("blank.krelo"), "--out", "x" },
        { "inspect", path ("blank.krelo"), "--fine" },
    };
    for (const auto& args : cases)
    {
        const ToolRun r = run (args);
        // On a failure, the last argument is printed to identify the case.
        EXPECT_EQ (r.exitCode, 2) << (args.empty() ? std::string ("(none)") : args.back());
        EXPECT_NE (r.err.find ("usage:"), std::string::npos);
    }
    // --help is not a usage error: exit 0, with the text on stdout.
    const ToolRun help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_NE (help.out.find ("timbrix inspect"), std::string::npos);
}

TEST_F (Cli, InterruptCancelsTheComputation)
{
    // Two minutes of playing, so the computation is still running when the signal arrives.
    writeWav (file ("long.wav"), 44100.0, { notes (120 * 44100, 44100.0) });
    const std::string out = path ("cancel-out.txt"), err = path ("cancel-err.txt");
    // Removes any error file left by an earlier run, so the poll below cannot see an old
    // "computing the model" line.
    file ("cancel-err.txt").deleteFile();

    const pid_t pid = spawn ({ "match", path ("reference.wav"), path ("long.wav"), "--json" }, out, err);
    ASSERT_GT (pid, 0);

    // Interrupt once the computation has begun (the tool says so on a non-terminal stderr).
    for (int i = 0; i < 600 && readText (file ("cancel-err.txt")).find ("computing the model") == std::string::npos; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // The poll waits up to 600 × 50 ms = 30 s for the line, then 300 ms more, before sending
    // SIGINT.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    kill (pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    // 130 is 128 plus SIGINT's number 2, the shell convention for a run ended by Ctrl-C.
    EXPECT_EQ (WEXITSTATUS (status), 130);
    const juce::var result = json (readText (file ("cancel-out.txt")));
    EXPECT_EQ (result["outcome"].toString(), "cancelled");
    // The JSON is still written, marked cancelled, with progress short of 1.0.
    EXPECT_LT ((double) result["progress"], 1.0);
}

// Ctrl-C or SIGTERM at any moment of a run that writes a file: no half-written file is left
// behind and the file it would have replaced is as it was. During the computation either signal
// cancels it; at any other moment the tool ends by the signal, as a shell expects.
TEST_F (Cli, InterruptLeavesNoPartialFile)
{
    // Ten minutes at 8 kHz: a small file whose render still takes a while at the engine's rate.
    writeWav (file ("long-8k.wav"), 8000.0, { notes (600 * 8000, 8000.0) }, 16);
    // Two minutes of playing, long enough to interrupt the match case while it is computing.
    writeWav (file ("long-playing.wav"), 44100.0, { notes (120 * 44100, 44100.0) }, 16);
    // One signal scenario: the command, the signal sent, whether to wait for the computation or
    // for the temporary file, and the expected ending.
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        int signal;
        bool whileComputing; // otherwise once the output's temporary file exists
        int exitCode;        // -1: ended by the signal
    };
    // The same output path for all cases; each case first fills it with known text.
    const std::string output = path ("interrupted.out");
    const Case cases[] = {
        { "Ctrl-C while rendering",
          { "render", path ("reference.wav"), path ("playing.wav"), path ("long-8k.wav"), output },
          SIGINT,
          false,
          -1 },
        { "SIGTERM while rendering",
          { "render", path ("reference.wav"), path ("playing.wav"), path ("long-8k.wav"), output, "--model-off" },
          SIGTERM,
          false,
          -1 },
        { "SIGTERM while computing",
          { "match", path ("reference.wav"), path ("long-playing.wav"), "--out", output },
          SIGTERM,
          true,
          130 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (juce::File (output).replaceWithText ("an earlier output"));
        const pid_t pid = spawn (c.args, path ("interrupted-out.txt"), path ("interrupted-err.txt"));
        ASSERT_GT (pid, 0);

        // True once the moment to signal has come. For a computation, that is the stderr line;
        // otherwise, it is any *.partial file in the folder.
        auto reached = [&]
        {
            if (c.whileComputing)
                return readText (file ("interrupted-err.txt")).find ("computing the model") != std::string::npos;
            return ! folder.findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty();
        };
        bool ready = false;
        // Polls every 10 ms, for at most 6000 tries, which is 60 s.
        for (int i = 0; i < 6000 && ! (ready = reached()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_TRUE (ready);
        if (c.whileComputing)
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        kill (pid, c.signal);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // exitCode -1 means the process must have been killed by the very signal sent.
        if (c.exitCode < 0)
        {
            ASSERT_TRUE (WIFSIGNALED (status))
                << "exit status " << WEXITSTATUS (status) << readText (file ("interrupted-err.txt"));
            EXPECT_EQ (WTERMSIG (status), c.signal);
        }
        else
        {
            ASSERT_TRUE (WIFEXITED (status));
            EXPECT_EQ (WEXITSTATUS (status), c.exitCode);
        }
        // The earlier output must be intact, and no temporary file may remain.
        EXPECT_EQ (juce::File (output).loadFileAsString(), "an earlier output");
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty());
    }
}

TEST_F (Cli, RenderRefusesAnOutputItReads)
{
    writeWav (file ("in.wav"), 44100.0, { notes (8000, 44100.0) });
    const juce::File links = file ("links");
    links.createDirectory();
    // Two symbolic links in a subfolder, one to the input and one to the track.
    ASSERT_EQ (symlink (path ("in.wav").c_str(), links.getChildFile ("in-link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (path ("reference.wav").c_str(), links.getChildFile ("track-link.wav").getFullPathName().toRawUTF8()), 0);

    juce::MemoryBlock inputBefore, trackBefore, playingBefore;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (inputBefore));
    ASSERT_TRUE (file ("reference.wav").loadFileAsData (trackBefore));
    ASSERT_TRUE (file ("playing.wav").loadFileAsData (playingBefore));

    // links/../in.wav names in.wav through a detour.
    const std::string viaDots = links.getFullPathName().toStdString() + "/../in.wav";
    // Six spellings of an input file as OUTPUT: direct paths, the path with .. and both links.
    for (const std::string& output : { path ("in.wav"), path ("reference.wav"), path ("playing.wav"), viaDots,
                                       links.getChildFile ("in-link.wav").getFullPathName().toStdString(),
                                       links.getChildFile ("track-link.wav").getFullPathName().toStdString() })
    {
        SCOPED_TRACE (output);
        const ToolRun r = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("in.wav"), output });
        // Each is a usage error (exit 2), caught before anything is written.
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_NE (r.err.find ("OUTPUT must not be INPUT, TRACK or PLAYING"), std::string::npos) << r.err;
    }

    juce::MemoryBlock inputAfter, trackAfter, playingAfter;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (inputAfter));
    ASSERT_TRUE (file ("reference.wav").loadFileAsData (trackAfter));
    ASSERT_TRUE (file ("playing.wav").loadFileAsData (playingAfter));
    // Byte-for-byte comparisons with the copies taken before.
    EXPECT_TRUE (inputAfter == inputBefore);
    EXPECT_TRUE (trackAfter == trackBefore);
    EXPECT_TRUE (playingAfter == playingBefore);
    // The link itself is still a link, not replaced by a regular file.
    EXPECT_TRUE (links.getChildFile ("in-link.wav").isSymbolicLink());
}

TEST_F (Cli, RenderRefusesInputRatesTheProcessorDoesNotRun)
{
    struct Case
    {
        double rate;
        const char* said;
    };
    for (const auto& c : { Case { 2.0, "sample rate of 2 Hz is outside the supported 8000 to 768000 Hz" },
                           Case { 7999.0, "sample rate of 7999 Hz" }, Case { 1000000.0, "sample rate of 1000000 Hz" } })
    {
        SCOPED_TRACE (c.rate);
        // The same samples each time; only the rate written in the header changes.
        writeWav (file ("odd-rate.wav"), c.rate, { notes (4000, 44100.0) });
        file ("odd-out.wav").deleteFile();
        const ToolRun r =
            run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("odd-rate.wav"), path ("odd-out.wav") });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_NE (r.err.find (c.said), std::string::npos) << r.err;
        // Refused before any computation: stdout is empty and no output file is created.
        EXPECT_EQ (r.out, "") << "refused before the computation";
        EXPECT_FALSE (file ("odd-out.wav").exists());
    }

    // The two bounds, 8000 and 768000 Hz, are accepted, so the supported range includes both ends.
    for (const double rate : { 8000.0, 768000.0 })
    {
        writeWav (file ("edge-rate.wav"), rate, { notes (4000, rate) });
        const ToolRun r = run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("edge-rate.wav"),
                                 path ("edge-out.wav"), "--model-off" });
        EXPECT_EQ (r.exitCode, 0) << rate << r.err;
    }
}

// A disk that fills up (here: a file size limit the tool inherits) fails the write: exit 1, a
// message, no truncated file and a previous output left as it was.
TEST_F (Cli, AFullDiskFailsTheWriteAndKeepsThePreviousFile)
{
    // trap '' XFSZ ignores SIGXFSZ, so a write past the limit fails with "File too large" instead
    // of killing the tool. ulimit -f 8 caps each file at 8 blocks, far below one second of stereo
    // 32-bit float, about 352800 bytes.
    const std::string limited = "trap '' XFSZ; ulimit -f 8; ";
    writeWav (file ("long-in.wav"), 44100.0, { notes (44100, 44100.0) });
    // Text standing in for an earlier render, which must survive the failed write.
    file ("kept.wav").replaceWithText ("an earlier render");

    const ToolRun render =
        run ({ "render", path ("reference.wav"), path ("playing.wav"), path ("long-in.wav"), path ("kept.wav"), "--model-off" },
             limited);
    EXPECT_EQ (render.exitCode, 1);
    EXPECT_NE (render.err.find ("cannot write " + path ("kept.wav") + ": File too large"), std::string::npos) << render.err;
    EXPECT_EQ (file ("kept.wav").loadFileAsString(), "an earlier render");

    const ToolRun match =
        run ({ "match", path ("reference.wav"), path ("playing.wav"), "--out", path ("full") }, "trap '' XFSZ; ulimit -f 4; ");
    EXPECT_EQ (match.exitCode, 1);
    EXPECT_NE (match.err.find ("cannot write " + path ("full.krelo") + ": File too large"), std::string::npos) << match.err;
    EXPECT_FALSE (file ("full.krelo").exists());

    // The failed writes leave no *.partial file behind.
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty()) << "no partial file is left behind";
}

} // namespace timbrix
