// The workflow operations without a window: the rules behind the editor's controls, and the
// whole road from a track file to a rendered file and a model file.
#include "AnalysisTestSupport.h"
#include "EngineTestSupport.h"
#include "analysis/PlayingLevel.h"
#include "engine/ModelGrid.h"
#include "instance/HeadlessSession.h"
#include "modelfile/ModelFile.h"
#include "workflow/TrackPreview.h"
#include "workflow/UserMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace timbrix
{
using namespace testsupport;

namespace
{
constexpr int32_t rampLength = 100000;

// Each call builds a new engine with the ramp loaded, so a case never sees the region, play
// position or switches left by an earlier case.
std::unique_ptr<ToneModelEngine> engineWithRamp()
{
    auto e = makeEngine();
    loadRampTrack (*e, rampLength);
    return e;
}
} // namespace

TEST (WorkflowRules, SelectionRunsFromTheSmallerHandleAndKeepsThePlayPositionInside)
{
    struct Case
    {
        const char* what;
        float handleA, handleB;
        int32_t positionBefore, start, end, positionAfter;
    };
    // Handles are fractions of the track, and their order does not matter: 0.8 and 0.2 give the
    // same 20000 to 80000 region as 0.2 and 0.8. A play position outside the region moves to the
    // nearer edge: 10 becomes 20000 and 90000 becomes 80000. In the whole-track case, 99999 stays
    // because it is below the end of 100000.
    const Case cases[] = {
        { "reversed handles", 0.8f, 0.2f, 10, 20000, 80000, 20000 },
        { "position past the end", 0.2f, 0.8f, 90000, 20000, 80000, 80000 },
        { "position inside stays", 0.2f, 0.8f, 50000, 20000, 80000, 50000 },
        { "whole track", 0.0f, 1.0f, 99999, 0, 100000, 99999 },
    };
    for (const auto& c : cases)
    {
        auto e = engineWithRamp();
        // Seeking before selecting gives each case a known position, so the test shows whether the
        // selection moves it.
        e->seekTrackSample (c.positionBefore);
        selectRegionFractions (*e, c.handleA, c.handleB);
        EXPECT_EQ (e->regionStartSample(), c.start) << c.what;
        EXPECT_EQ (e->regionEndSample(), c.end) << c.what;
        EXPECT_EQ (e->trackPlaySample(), c.positionAfter) << c.what;
    }

    // With no track loaded, the reversed handles are ignored and the default region of 0 to 1
    // remains.
    auto e = makeEngine();
    selectRegionFractions (*e, 0.8f, 0.2f);
    EXPECT_EQ (e->regionStartSample(), 0) << "no track: nothing changes";
    EXPECT_EQ (e->regionEndSample(), 1);
}

TEST (WorkflowRules, TransportStaysInsideTheRegion)
{
    auto e = engineWithRamp();
    selectRegionFractions (*e, 0.2f, 0.8f);

    struct Case
    {
        float fraction;
        int32_t position;
    };
    // Seek fractions are of the whole track, not of the region: 0.1 of the track is 10000 and is
    // raised to the region start of 20000, while 0.1 of the region would be 26000. 0.9 gives
    // 90000, which is lowered to 80000, and -1.0 ends at the start.
    for (const auto& c : { Case { 0.1f, 20000 }, Case { 0.9f, 80000 }, Case { 0.5f, 50000 }, Case { -1.0f, 20000 } })
    {
        seekPreview (*e, c.fraction);
        EXPECT_EQ (e->trackPlaySample(), c.position) << c.fraction;
    }
    seekPreview (*e, 0.5f);
    // Rewinding goes to the region start, 20000, not to sample 0.
    rewindPreview (*e);
    EXPECT_EQ (e->trackPlaySample(), 20000);

    auto empty = makeEngine();
    // With no track, neither the seek nor the rewind moves the position set here, so it is still 7
    // afterwards.
    empty->seekTrackSample (7);
    seekPreview (*empty, 0.5f);
    rewindPreview (*empty);
    EXPECT_EQ (empty->trackPlaySample(), 7) << "no track: the transport does nothing";
}

TEST (WorkflowRules, PlayStopAndTheSwitches)
{
    auto e = makeEngine();
    // togglePreview returns the playing state after the press, so false here means nothing
    // started.
    EXPECT_FALSE (togglePreview (*e)) << "no track: nothing to play";
    EXPECT_FALSE (e->isTrackPlaying());

    loadRampTrack (*e, rampLength);
    EXPECT_TRUE (togglePreview (*e));
    EXPECT_TRUE (e->isTrackPlaying());
    EXPECT_FALSE (togglePreview (*e));
    EXPECT_FALSE (e->isTrackPlaying());

    toggleLoop (*e);
    EXPECT_TRUE (e->isLoopPlayback());
    toggleLoop (*e);
    EXPECT_FALSE (e->isLoopPlayback());

    // A new engine has the model switched on, so the first toggle turns it off.
    toggleModel (*e);
    EXPECT_FALSE (e->isModelEnabled());
    toggleModel (*e);
    EXPECT_TRUE (e->isModelEnabled());
}

TEST (WorkflowRules, RecordPressByState)
{
    struct Case
    {
        const char* what;
        int32_t capturing, computing;
        RecordAction shown;
        RecordPress press;
        bool cancelled, stillPlaying;
    };
    // Each case pairs the action the button shows with the engine's real state. A press counts
    // only when the two agree. A start press also stops the preview, while stop and cancel presses
    // leave it playing. A shown action the state no longer fits (cancel after the computation
    // ended, stop after the capture ended by itself, start while capturing) is ignored: nothing is
    // cancelled and playback is left as it was.
    const Case cases[] = {
        { "idle: starts a capture and stops the preview", 0, 0, RecordAction::start, RecordPress::startComputationWorker, false,
          false },
        { "capturing: ends it, the preview stays", 1, 0, RecordAction::stop, RecordPress::startComputationWorker, false, true },
        { "computing: cancels only", 0, 1, RecordAction::cancel, RecordPress::cancelRequested, true, true },
        { "cancel after the computation ended", 0, 0, RecordAction::cancel, RecordPress::ignored, false, true },
        { "stop after the capture ended by itself", 0, 1, RecordAction::stop, RecordPress::ignored, false, true },
        { "start while a capture runs", 1, 0, RecordAction::start, RecordPress::ignored, false, true },
    };
    for (const auto& c : cases)
    {
        auto e = engineWithRamp();
        // As after a computation that ran to its end: nothing cancelled.
        e->beginComputation();
        if (! c.computing)
            e->endComputation();
        if (c.capturing)
            e->startCapture();
        // Playback is started before every press so that stillPlaying shows which presses stop the
        // preview.
        e->startTrackPlayback();
        EXPECT_EQ (pressRecord (*e, c.shown), c.press) << c.what;
        EXPECT_EQ (e->isCancelRequested(), c.cancelled) << c.what;
        EXPECT_EQ (e->isTrackPlaying(), c.stillPlaying) << c.what;
    }
}

TEST (WorkflowRules, CaptureEndsByItselfOnlyPastItsCapacity)
{
    struct Case
    {
        int32_t active, counted;
        bool full;
    };
    // A capture counts as full only while it is active and past its capacity. Exactly
    // CAPTURE_CAPACITY samples is not full, one more is. A stopped capture is never full, whatever
    // its count.
    const Case cases[] = {
        { 1, CAPTURE_CAPACITY, false },
        { 1, CAPTURE_CAPACITY + 1, true },
        { 0, CAPTURE_CAPACITY + 1, false },
    };
    auto e = makeEngine();
    const std::vector<float> silence ((size_t) CAPTURE_CAPACITY);
    for (const auto& c : cases)
    {
        // The same engine is reused, so each case's loadCapture sets a new count in place of the
        // last one.
        e->loadCapture (silence.data(), c.counted);
        if (c.active == 0)
            e->stopCapture();
        EXPECT_EQ (captureIsFull (*e), c.full) << c.active << " " << c.counted;
    }
}

TEST (WorkflowRules, ClassAnswers)
{
    struct Case
    {
        int answer;
        int32_t storedClass;
    };
    auto e = makeEngine();
    // The answer 1 stores class 0, 2 stores 1, and 0 stores 2. The engine is shared, so in the -1
    // case the expected 2 is the same class that answer 0 stored just before.
    for (const auto& c : { Case { 1, 0 }, Case { 2, 1 }, Case { 0, 2 }, Case { -1, 2 } })
    {
        answerClassQuestion (*e, c.answer);
        EXPECT_EQ (e->getDistortionClass(), c.storedClass) << "answer " << c.answer;
    }
    // DISTORTION_CLASS_NAMES is indexed by the stored class, so class 0 is named "Clean" and class
    // 2 "Lead".
    EXPECT_STREQ (DISTORTION_CLASS_NAMES[0], "Clean");
    EXPECT_STREQ (DISTORTION_CLASS_NAMES[2], "Lead");
}

TEST (WorkflowRegion, SecondsAreFlooredAndLimitedToTheTrack)
{
    struct Case
    {
        const char* what;
        std::optional<double> start, end;
        int32_t startSample, endSample;
    };
    // Seconds are multiplied by ENGINE_RATE, floored, then limited to the track of 441000 samples.
    // 5.5 s gives 242550, 2.00001 s gives 88200.441 and is floored to 88200, and 0.99999 s gives
    // 44099.559 and is floored to 44099. A missing start means 0 and a missing end means the
    // track's end. -3 s is raised to 0, and 100 s is lowered to 441000.
    const Case cases[] = {
        { "both", 1.0, 5.5, 44100, 242550 },
        { "end only", std::nullopt, 2.00001, 0, 88200 },
        { "start only", 0.99999, std::nullopt, 44099, 441000 },
        { "beyond the track", -3.0, 100.0, 0, 441000 },
    };
    for (const auto& c : cases)
    {
        auto e = makeEngine();
        loadRampTrack (*e, 10 * ENGINE_RATE);
        // The position 5 lies before most of these regions, so the check below shows that
        // selecting moves it to the region start or later.
        e->seekTrackSample (5);
        const RegionReport report = selectRegionSeconds (*e, c.start, c.end);
        EXPECT_TRUE (report.selected) << c.what;
        EXPECT_EQ (e->regionStartSample(), c.startSample) << c.what;
        EXPECT_EQ (e->regionEndSample(), c.endSample) << c.what;
        EXPECT_GE (e->trackPlaySample(), c.startSample) << c.what;
        EXPECT_TRUE (report.error.isEmpty());
    }

    auto e = makeEngine();
    loadRampTrack (*e, 10 * ENGINE_RATE);
    // Start 4.0 s and end 2.0 s become samples 176400 and 88200. The error reason gives both
    // numbers, and the engine keeps its whole-track region.
    const RegionReport refused = selectRegionSeconds (*e, 4.0, 2.0);
    EXPECT_FALSE (refused.selected);
    EXPECT_EQ (refused.error.reason, "the region must end after it starts (samples 176400 to 88200)");
    EXPECT_FALSE (refused.error.title.empty());
    EXPECT_EQ (e->regionStartSample(), 0) << "a refused region leaves the engine's";
    EXPECT_EQ (e->regionEndSample(), 10 * ENGINE_RATE);
}

TEST (WorkflowCapture, RecordingGoesInAsTheAudioThreadHandsItOver)
{
    auto e = makeEngine();
    const auto playing = playingSignal (1000);

    // With no signal imported, the capture is refused before any sample goes in, and no capture is
    // left active.
    const CaptureReport refused = captureRecording (*e, playing.data(), 1000);
    EXPECT_EQ (refused.status, CaptureStatus::notStarted);
    EXPECT_EQ (refused.error.title, MODEL_ERROR_TITLE);
    EXPECT_EQ (refused.error.text, MODEL_ERROR_NO_CAPTURE);
    EXPECT_FALSE (e->isCaptureActive());

    ASSERT_TRUE (importSignal (*e, distortedSignal (30000)));
    // Only whole blocks are taken, so 992 of the 1000 samples go in. The check below shows they
    // are the first 992 in order, so it is the trailing 8 that are dropped.
    const CaptureReport first = captureRecording (*e, playing.data(), 1000);
    EXPECT_EQ (first.status, CaptureStatus::capturing);
    EXPECT_EQ (first.samplesFed, 992u) << "whole blocks only";
    EXPECT_TRUE (e->isCaptureActive());
    EXPECT_EQ (e->capturedSampleCount(), 992);
    for (int i = 0; i < 992; ++i)
        ASSERT_EQ (e->capturedSamples()[(size_t) i], playing[(size_t) i]) << i;

    // A second call adds to the running capture instead of starting a new one. Its first sample
    // lands at index 992, and the count grows by exactly 32 to 1024.
    captureRecording (*e, playing.data(), 32);
    EXPECT_EQ (e->capturedSampleCount(), 1024) << "a running capture goes on";
    EXPECT_EQ (e->capturedSamples()[992], playing[0]);

    TempFolder folder;
    (folder / "notes.wav").replaceWithText ("not a sound");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const CaptureReport unreadable = captureRecordingFile (*e, formats, folder / "notes.wav");
    EXPECT_EQ (unreadable.status, CaptureStatus::unreadable);
    EXPECT_FALSE (unreadable.error.reason.empty());
}

TEST (WorkflowExport, ForcedExtensionAndAReportedFailure)
{
    TempFolder folder;
    auto e = makeEngine();
    // The extension is always replaced with .krelo, so "name.txt" writes "name.krelo" at
    // MODEL_FILE_SIZE bytes, and no file named name.txt is created.
    const ExportReport written = exportModel (*e, folder / "name.txt");
    EXPECT_TRUE (written.written);
    EXPECT_EQ (written.target, folder / "name.krelo");
    EXPECT_EQ ((folder / "name.krelo").getSize(), (juce::int64) MODEL_FILE_SIZE);
    EXPECT_FALSE ((folder / "name.txt").exists());
    EXPECT_TRUE (written.error.isEmpty());

    // The parent folder does not exist, so the write fails. The text names the target with its
    // forced extension, and rfind at position 0 checks that the reason starts with "cannot write
    // ".
    const ExportReport failed = exportModel (*e, folder.folder.getChildFile ("no-such-folder").getChildFile ("tone"));
    EXPECT_FALSE (failed.written);
    EXPECT_EQ (failed.error.title, "Model export error");
    EXPECT_NE (failed.error.text.find ("tone.krelo"), std::string::npos) << failed.error.text;
    EXPECT_EQ (failed.error.reason.rfind ("cannot write ", 0), 0u) << failed.error.reason;
}

namespace
{
// Lowers this process's file size limit, as a nearly full disk would stop a write.
struct FileSizeLimit
{
    // The limits as they were before construction, restored by the destructor.
    rlimit before {};

    explicit FileSizeLimit (rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error the export can report
        // ("File too large"), instead of the signal ending the test process.
        std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &before);
        rlimit limited = before;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft limit back.
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit (RLIMIT_FSIZE, &before); }
};
} // namespace

TEST (WorkflowExport, AFullDiskFailsTheExportAndKeepsTheEarlierFile)
{
    TempFolder folder;
    auto e = makeEngine();
    (folder / "tone.krelo").replaceWithText ("an earlier model");
    ExportReport report;
    {
        // The limit lasts only for this block, so just the first export runs under it. The export
        // after the block writes the full MODEL_FILE_SIZE.
        const FileSizeLimit limit (4096);
        report = exportModel (*e, folder / "tone");
    }
    EXPECT_FALSE (report.written);
    EXPECT_EQ (report.error.title, "Model export error");
    EXPECT_NE (report.error.reason.find ("File too large"), std::string::npos) << report.error.reason;
    // The earlier file's text survives the failed write, and the folder still holds a single file,
    // so nothing partial was left next to it.
    EXPECT_EQ ((folder / "tone.krelo").loadFileAsString(), "an earlier model");
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no partial file is left behind";

    EXPECT_TRUE (exportModel (*e, folder / "tone").written);
    EXPECT_EQ ((folder / "tone.krelo").getSize(), (juce::int64) MODEL_FILE_SIZE);
}

TEST (WorkflowRender, ABadInputIsRefusedBeforeAnyWork)
{
    TempFolder folder;
    (folder / "notes.wav").replaceWithText ("not a sound");
    (folder / "dir.wav").createDirectory();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case
    {
        const char* name;
        const char* reason;
    };
    // Each bad input is named by its own reason: a missing path, a directory, and a file with a
    // .wav name that is not audio. All of them give unreadableInput from open.
    for (const auto& c : { Case { "missing.wav", "no such file" }, Case { "dir.wav", "not a regular file" },
                           Case { "notes.wav", "not a readable audio file" } })
    {
        FileRender render;
        const RenderReport report = render.open (formats, folder / c.name);
        EXPECT_EQ (report.status, RenderStatus::unreadableInput) << c.name;
        EXPECT_EQ (report.error.reason, c.reason) << c.name;
    }
}

TEST (HeadlessWorkflow, FromATrackFileToARenderAndAModelFile)
{
    TempFolder folder;
    // The track is at ENGINE_RATE, while the recording and the render input are at 48000 Hz, so
    // the session has to handle a rate that differs from the engine's.
    ASSERT_TRUE (writeWav (folder / "track.wav", ENGINE_RATE, { distortedSignal (4 * ENGINE_RATE) }));
    ASSERT_TRUE (writeWav (folder / "playing.wav", 48000.0, { playingSignal (4 * 48000, 3, 48000.0) }));
    ASSERT_TRUE (writeWav (folder / "input.wav", 48000.0, { playingSignal (9600, 4, 48000.0) }));
    (folder / "notes.wav").replaceWithText ("not a sound");

    HeadlessSession session;
    // The text file is tried first, and the session's later steps still go ahead after this
    // refusal.
    const TrackImportReport bad = session.importTrack (folder / "notes.wav");
    EXPECT_FALSE (bad.imported);
    EXPECT_EQ (bad.error.title, TRACK_IMPORT_ERROR_TITLE);
    EXPECT_EQ (bad.error.text, TRACK_IMPORT_ERROR_TEXT);
    EXPECT_FALSE (bad.error.reason.empty());

    ASSERT_TRUE (session.importTrack (folder / "track.wav").imported);
    EXPECT_EQ (session.engine().trackSampleCount(), 4 * ENGINE_RATE);
    // The region runs from 0.5 s to 3.5 s of the 4 s track.
    ASSERT_TRUE (session.selectRegion (0.5, 3.5).selected);
    ASSERT_EQ (session.capture (folder / "playing.wav").status, CaptureStatus::capturing);
    session.apply ({ 1 });

    const ComputeReport computed = session.compute();
    ASSERT_EQ (computed.outcome, ComputationOutcome::complete) << computed.error.text;
    EXPECT_GT (computed.seconds, 0.0);
    EXPECT_NEAR (positionOfDrive (session.engine().installedDrive()), 0.4f, 1.0e-5f) << "the Crunch preset";
    EXPECT_NEAR (computationFraction (session.engine()), 1.0f, 1.0e-4f);
    // Success means the matched model's sound is closer to the track than the unprocessed playing
    // was.
    EXPECT_LT (computed.matchDistanceDb, computed.dryDistanceDb);

    // nullopt leaves the first setting as it is, and the next two values become the installed
    // drive and high-pass positions, as the two checks below show.
    session.apply ({ std::nullopt, 0.25f, 0.75f, 0.5f });
    EXPECT_NEAR (positionOfDrive (session.engine().installedDrive()), 0.25f, 1.0e-5f);
    EXPECT_NEAR (positionOfHighPass (session.engine().installedHighPassHz()), 0.75f, 1.0e-5f);

    // The render keeps the input's 48000 Hz rate and its 9600-sample length, and writes two
    // channels from the mono input.
    ASSERT_TRUE (session.render (folder / "input.wav", folder / "output.wav", 256).ok());
    std::unique_ptr<juce::AudioFormatReader> output (session.audioFormats().createReaderFor (folder / "output.wav"));
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (output->sampleRate, 48000.0);
    EXPECT_EQ (output->numChannels, 2u);
    EXPECT_EQ (output->lengthInSamples, 9600);

    ASSERT_TRUE (session.exportModelFile (folder / "tone").written);
    juce::MemoryBlock image;
    ASSERT_TRUE ((folder / "tone.krelo").loadFileAsData (image));
    // The exported bytes are parsed back, to check that the file on disk is a valid model, not
    // only that it has the right name.
    EXPECT_TRUE (parseModelFile (static_cast<const uint8_t*> (image.getData()), image.getSize()).valid);
}

namespace
{
// What the user gets from the installed model: a render of `probe` and the exported model file.
struct ModelOutputs
{
    // The raw bytes of the rendered WAV file and of the exported model file.
    juce::MemoryBlock rendered, exported;
    // The engine flags are stored as 0 or 1, so a mismatch prints as a number.
    int32_t modelReady = 0, modelEnabled = 0;
    float drive = 0.0f, highPassHz = 0.0f;

    // Renders the probe with the installed model, exports the model, and records the engine's
    // flags and installed drive and high-pass, all for a later comparison.
    static ModelOutputs of (HeadlessSession& session, const TempFolder& folder, const char* probe)
    {
        ModelOutputs o;
        EXPECT_TRUE (session.render (folder / probe, folder / "probe-out.wav", 128).ok());
        EXPECT_TRUE ((folder / "probe-out.wav").loadFileAsData (o.rendered));
        EXPECT_TRUE (session.exportModelFile (folder / "probe-model").written);
        EXPECT_TRUE ((folder / "probe-model.krelo").loadFileAsData (o.exported));
        const ToneModelEngine& e = session.engine();
        o.modelReady = (e.isModelReady() ? 1 : 0);
        o.modelEnabled = e.isModelEnabled() ? 1 : 0;
        o.drive = e.installedDrive();
        o.highPassHz = e.installedHighPassHz();
        return o;
    }

    // The exported model must match byte for byte, and the flags and settings must match exactly.
    // The rendered samples may differ only by 1e-5 of the largest sample.
    void expectSameAs (const ModelOutputs& before) const
    {
        // Filter states carried from the recording in between leave rounding-level traces only.
        ASSERT_EQ (rendered.getSize(), before.rendered.getSize());
        const auto* now = static_cast<const float*> (rendered.getData());
        const auto* then = static_cast<const float*> (before.rendered.getData());
        float largest = 0.0f, difference = 0.0f;
        // Starting at float 11 skips the first 44 bytes and reads the rest of the file as 32-bit
        // samples.
        for (size_t i = 11; i < rendered.getSize() / sizeof (float); ++i) // past the header
        {
            largest = std::max (largest, std::abs (then[i]));
            difference = std::max (difference, std::abs (now[i] - then[i]));
        }
        // A silent render would pass the tolerance test with no real comparison, so the probe's
        // output must have some level.
        EXPECT_GT (largest, 0.0f);
        EXPECT_LE (difference, 1.0e-5f * largest) << "rendered output changed";
        EXPECT_TRUE (exported == before.exported) << "exported model file changed";
        EXPECT_EQ (modelReady, before.modelReady);
        EXPECT_EQ (modelEnabled, before.modelEnabled);
        EXPECT_EQ (drive, before.drive);
        EXPECT_EQ (highPassHz, before.highPassHz);
    }
};

// Cancels the computation once its grid has begun.
ComputeReport computeAndCancel (HeadlessSession& session)
{
    ToneModelEngine& e = session.engine();
    // Lets the canceller stop waiting if the computation ends before the condition below is ever
    // met.
    std::atomic<bool> done { false };
    std::thread canceller (
        [&]
        {
        // Waits until the computation is running and past 2.5% progress, so the cancel arrives
        // during the grid, not before the computation has begun.
        while (! done.load() && ! (e.isComputing() && e.getProgress() > 0.025f))
            std::this_thread::yield();
        e.requestCancel();
    });
    const ComputeReport report = session.compute();
    // Set before join, so the thread cannot wait forever when compute returns without the progress
    // ever passing 2.5%.
    done.store (true);
    canceller.join();
    return report;
}
} // namespace

// A second recording that fails (too short) or is cancelled leaves the model the user had: the
// same sound, the same model file, the same controls. Without a model before, the state stays as
// before the recording. The probe starts and ends with a second of silence so that every filter
// state is at rest when its signal begins and ends.
TEST (HeadlessWorkflow, AFailedOrCancelledComputationKeepsThePreviousModel)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "track.wav", ENGINE_RATE, { distortedSignal (4 * ENGINE_RATE) }));
    ASSERT_TRUE (writeWav (folder / "playing.wav", ENGINE_RATE, { playingSignal (3 * ENGINE_RATE, 3) }));
    ASSERT_TRUE (writeWav (folder / "short.wav", ENGINE_RATE, { playingSignal (20000, 5) }));
    ASSERT_TRUE (writeWav (folder / "long.wav", ENGINE_RATE, { playingSignal (30 * ENGINE_RATE, 6) }));
    // The probe is 3 s at 48000 Hz, with the tone in samples 48000 to 95999 and a silent second on
    // each side.
    std::vector<float> probe (3 * 48000, 0.0f);
    const auto tone = playingSignal (48000, 4, 48000.0);
    std::copy (tone.begin(), tone.end(), probe.begin() + 48000);
    ASSERT_TRUE (writeWav (folder / "probe.wav", 48000.0, { probe }));

    struct Case
    {
        const char* what;
        bool previousModel, modelSwitchedOff, cancel;
    };
    const Case cases[] = {
        { "failed, no model before", false, false, false },          { "failed, after a model", true, false, false },
        { "failed, after a model switched off", true, true, false }, { "cancelled, no model before", false, false, true },
        { "cancelled, after a model", true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HeadlessSession session;
        ASSERT_TRUE (session.importTrack (folder / "track.wav").imported);
        if (c.previousModel)
        {
            ASSERT_EQ (session.capture (folder / "playing.wav").status, CaptureStatus::capturing);
            ASSERT_EQ (session.compute().outcome, ComputationOutcome::complete);
            session.apply ({ std::nullopt, 0.3f, 0.6f });
        }
        if (c.modelSwitchedOff)
            session.apply ({ std::nullopt, std::nullopt, std::nullopt, std::nullopt, false });
        const ModelOutputs before = ModelOutputs::of (session, folder, "probe.wav");

        // The 30 s recording gives the canceller time to act during the computation, while the
        // 20000-sample recording fails as too short.
        ASSERT_EQ (session.capture (folder / (c.cancel ? "long.wav" : "short.wav")).status, CaptureStatus::capturing);
        const ComputeReport report = c.cancel ? computeAndCancel (session) : session.compute();
        EXPECT_EQ (report.outcome, c.cancel ? ComputationOutcome::cancelled : ComputationOutcome::failed);

        ModelOutputs::of (session, folder, "probe.wav").expectSameAs (before);
        // Adjusting still works on the kept table.
        session.apply ({ std::nullopt, 0.8f });
        // The installed drive changes only when an earlier model was installed. With no model
        // before, the apply leaves the installed drive unchanged.
        EXPECT_EQ (session.engine().installedDrive() != before.drive, c.previousModel);
    }
}

namespace
{
// White noise (uniform, so its RMS is its amplitude over the root of 3) at an RMS level in dBFS.
std::vector<float> noiseAt (double rmsDbfs, int samples, unsigned seed)
{
    // A uniform signal of amplitude a has an RMS of a/√3, so the amplitude is 10^(dB/20)·√3. For
    // -80 dBFS that is 1e-4 · 1.732, about 1.73e-4.
    return noise ((size_t) samples, seed, (float) (std::pow (10.0, rmsDbfs / 20.0) * std::sqrt (3.0)));
}

// Takes the vector by value and returns the scaled copy, so the caller's signal is not changed.
std::vector<float> scaled (std::vector<float> x, float gain)
{
    for (auto& v : x)
        v *= gain;
    return x;
}
} // namespace

// A recording whose level shows no playing (an interface's noise floor with the guitar's volume
// down, hiss, digital silence) fails with the computation error and leaves the previous model as
// it was; quiet real playing, and a short phrase in a long noise floor, still make a model.
TEST (HeadlessWorkflow, ARecordingWithoutPlayingIsRefusedAndKeepsThePreviousModel)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "track.wav", ENGINE_RATE, { distortedSignal (4 * ENGINE_RATE) }));
    std::vector<float> probe (3 * 48000, 0.0f);
    const auto tone = playingSignal (48000, 4, 48000.0);
    std::copy (tone.begin(), tone.end(), probe.begin() + 48000);
    ASSERT_TRUE (writeWav (folder / "probe.wav", 48000.0, { probe }));

    // The fixture's playing 40 dB down: its loudest stretch at about -54 dBFS, its peak at -46 dBFS.
    const auto quiet = scaled (playingSignal (2 * ENGINE_RATE, 5), 0.01f);
    // The notes are added to the noise starting one second in, so the half-second phrase sits
    // inside 3 s of -96 dBFS noise floor.
    auto phrase = noiseAt (-96.0, 3 * ENGINE_RATE, 7);
    const auto notes = scaled (playingSignal (ENGINE_RATE / 2, 6), 0.1f);
    for (size_t i = 0; i < notes.size(); ++i)
        phrase[(size_t) ENGINE_RATE + i] += notes[i];

    struct Case
    {
        const char* recording;
        std::vector<float> samples;
        bool holdsPlaying;
    };
    // The hum's amplitude of 2.5e-4 has an RMS of 2.5e-4/√2, about 1.77e-4, which is about -75
    // dBFS.
    const Case cases[] = {
        { "8 s at -96 dBFS (the guitar's volume down)", noiseAt (-96.0, 8 * ENGINE_RATE, 3), false },
        { "8 s of white noise at -80 dBFS", noiseAt (-80.0, 8 * ENGINE_RATE, 4), false },
        { "8 s of mains hum at -75 dBFS", sine ((size_t) (8 * ENGINE_RATE), 50.0, ENGINE_RATE, 2.5e-4f), false },
        { "8 s of digital silence", std::vector<float> ((size_t) (8 * ENGINE_RATE), 0.0f), false },
        { "quiet playing", quiet, true },
        { "half a second of playing in 3 s of noise floor", phrase, true },
    };

    HeadlessSession session;
    ASSERT_TRUE (session.importTrack (folder / "track.wav").imported);
    const auto playing = playingSignal (3 * ENGINE_RATE, 3);
    // A first model comes from a good recording, so every refused case below has an existing model
    // whose outputs can be compared against.
    ASSERT_EQ (captureRecording (session.engine(), playing.data(), (uint32_t) playing.size()).status, CaptureStatus::capturing);
    ASSERT_EQ (session.compute().outcome, ComputationOutcome::complete);
    session.apply ({ std::nullopt, 0.3f, 0.6f });

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.recording);
        // The level test is checked on its own, before the computation, so a case that fails shows
        // whether the level or the computation disagrees.
        const double level = loudestPlayingLevelDbfs (c.samples.data(), (int32_t) c.samples.size());
        EXPECT_EQ (holdsPlaying (level), c.holdsPlaying) << level << " dBFS";
        const ModelOutputs before = ModelOutputs::of (session, folder, "probe.wav");
        const float gainBefore = session.engine().installedPlayingGain();

        // Every recording, including digital silence, is accepted into the capture. Refusal
        // happens only in the computation.
        ASSERT_EQ (captureRecording (session.engine(), c.samples.data(), (uint32_t) c.samples.size()).status,
                   CaptureStatus::capturing);
        const ComputeReport report = session.compute();
        // The capture has ended once compute returns, whether the model was made or refused.
        EXPECT_FALSE (session.engine().isCaptureActive());
        if (c.holdsPlaying)
        {
            EXPECT_EQ (report.outcome, ComputationOutcome::complete) << report.error.reason;
            // Quiet playing still makes a model, but the gain applied to the playing is limited to
            // MAX_PLAYING_GAIN.
            EXPECT_LE (session.engine().installedPlayingGain(), MAX_PLAYING_GAIN);
            continue;
        }
        EXPECT_EQ (report.outcome, ComputationOutcome::failed);
        EXPECT_EQ (report.error.title, "Model computation error");
        EXPECT_EQ (report.error.text,
                   "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.");
        EXPECT_NE (report.error.reason.find ("no playing"), std::string::npos) << report.error.reason;
        // A refused recording leaves the installed playing gain exactly as it was, as well as the
        // rendered sound and the model file checked next.
        EXPECT_EQ (session.engine().installedPlayingGain(), gainBefore);
        ModelOutputs::of (session, folder, "probe.wav").expectSameAs (before);
    }
}

} // namespace timbrix
