// The editor, its workers and the engine working together, with the message loop running and the
// dialogs answered by the test. Named "Threaded" so the thread sanitizer run covers them.
#include "EngineTestSupport.h"
#include "WidgetTestSupport.h"
#include "analysis/MatchQuality.h"
#include "analysis/TrackAnalysis.h"
#include "editor/ZentropAudioProcessorEditor.h"
#include "engine/ModelGrid.h"
#include "modelfile/ToneState.h"
#include "processor/ZentropAudioProcessor.h"
#include "support/AudioFiles.h"
#include "workflow/Capture.h"
#include "workflow/ModelExport.h"
#include "workflow/RegionSelection.h"
#include "workflow/TrackImport.h"

#include "ToneStateTestSupport.h"
#include "engine/VolumeScale.h"
#include "workflow/ModelLoad.h"
#include "workflow/UserMessages.h"
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <thread>

namespace timbrix
{
using namespace testsupport;

namespace
{
// Answers the editor's dialog requests from storage the fixture owns. Every box is appended to
// *shown, a question's callback is kept so the test can answer it later, and the file choosers
// return whatever the fixture last set. All pointers refer to fixture fields, which outlive the
// editor because TearDown destroys the editor first.
struct ScriptedDialogs : EditorDialogs
{
    // One recorded box: a plain message is stored with buttonCount 0 and no labels, and a question
    // with its button count and three labels.
    struct Shown
    {
        int icon;
        juce::String title, text;
        int buttonCount;
        juce::StringArray labels;
    };

    // Has no default and is dereferenced on every box, so it must be set before the editor can
    // show anything.
    std::vector<Shown>* shown;
    // Read on each export, so a test can change the answer between exports; an empty optional acts
    // as a dismissed chooser.
    std::optional<juce::File>* exportAnswer;
    // Only the latest question's callback is kept; a later question overwrites the earlier one.
    std::function<void (int)>* lastQuestionCallback;
    std::vector<juce::File>* replaceQuestions = nullptr; // the files asked about
    // Left null, confirmReplace answers no, as in the second instance's dialogs in
    // EachInstanceMessagesOnlyItsOwnWindow.
    const bool* replaceAnswer = nullptr;

    // Never calls back, so the tests import through importChosenFile or filesDropped instead of
    // this chooser.
    void chooseTrackFile (std::function<void (const juce::File&)>) override {}
    // Calls back synchronously, so a "Load model file..." action has finished its load and posted
    // any box by the time it returns.
    void chooseModelFile (std::function<void (const juce::File&)> onChosen) override
    {
        // A null answer leaves onChosen uncalled, as a chooser closed without a choice would.
        if (modelAnswer != nullptr)
            onChosen (*modelAnswer);
    }
    // Set by the fixture to its own modelAnswer field, so a test only assigns that field.
    const juce::File* modelAnswer = nullptr;
    // Dereferences exportAnswer without a check, so every dialog set built here needs that pointer
    // set.
    std::optional<juce::File> chooseExportFile() override { return *exportAnswer; }

    // Records which file was asked about before answering, so a test can check both the question
    // and its absence.
    bool confirmReplace (const juce::File& file) override
    {
        if (replaceQuestions != nullptr)
            replaceQuestions->push_back (file);
        // Answers no when no answer is wired up, so an unwired dialog set never lets a file be
        // replaced.
        return replaceAnswer != nullptr && *replaceAnswer;
    }

    // Copies all three button labels whatever buttonCount says, and keeps the callback so the test
    // answers at a time of its choosing.
    void showQuestion (const WorkflowStatus::Message& m, std::function<void (int)> onAnswer) override
    {
        shown->push_back (
            { m.icon, m.title, m.text, m.buttonCount, { m.buttonLabels[0], m.buttonLabels[1], m.buttonLabels[2] } });
        *lastQuestionCallback = std::move (onAnswer);
    }

    // Stores a buttonCount of 0 and no labels, which separates plain messages from questions in
    // the recorded list.
    void showMessage (int icon, const juce::String& title, const juce::String& text) override
    {
        shown->push_back ({ icon, title, text, 0, {} });
    }
};

// A float WAV of the given channels, for the lambdas that make test files.
juce::File wavFile (const juce::File& file, const std::vector<std::vector<float>>& channels)
{
    // EXPECT rather than ASSERT: a failed write is reported and the file is still returned, so the
    // caller's own checks fail next and show the path.
    EXPECT_TRUE (writeWav (file, 44100.0, channels)) << file.getFullPathName();
    return file;
}

// A distorted-guitar-like reference: a few harmonics through tanh.
std::vector<float> referenceSignal (size_t n)
{
    // Worked: the three sines sum to at most 1.8, so tanh(4x) is near ±1 at the peaks, and the 0.6
    // factor keeps every sample within ±0.6.
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / 44100.0;
        const double x =
            std::sin (2 * M_PI * 196.0 * t) + 0.5 * std::sin (2 * M_PI * 247.0 * t) + 0.3 * std::sin (2 * M_PI * 330.0 * t);
        v[i] = 0.6f * (float) std::tanh (4.0 * x);
    }
    return v;
}

// Each test starts from a new temporary folder, a processor prepared for 44.1 kHz in 64-sample
// blocks, and one editor whose dialogs write into this fixture's fields.
class ThreadedWorkflow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only yields a unique path; the next line makes that path a directory.
        folder = juce::File::createTempFile ("timbrix-workflow");
        folder.createDirectory();
        processor = std::make_unique<ZentropAudioProcessor>();
        // The rate and block size match the 64-sample blocks that feed() sends to processBlock.
        processor->setRateAndBufferSizeDetails (44100.0, 64);
        processor->prepareToPlay (44100.0, 64);
        // Opened last, so the editor sees a processor that is already prepared.
        openEditor();
    }

    // A new window on the processor, as a host opens one; its dialogs report to this fixture.
    void openEditor()
    {
        // The dialogs are wired to this fixture's fields before the editor takes ownership of
        // them.
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs->shown = &shown;
        dialogs->exportAnswer = &exportAnswer;
        dialogs->lastQuestionCallback = &lastQuestion;
        dialogs->replaceQuestions = &replaceQuestions;
        dialogs->replaceAnswer = &replaceAnswer;
        dialogs->modelAnswer = &modelAnswer;
        // make_unique builds the new editor before the assignment destroys an old one, so the
        // tests reset the editor before they reopen it.
        editor = std::make_unique<ZentropAudioProcessorEditor> (*processor, std::move (dialogs));
    }

    // The editor goes first because it holds a reference to the processor; the folder is deleted
    // only after nothing can still write into it.
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    ToneModelEngine& engine() { return processor->engine; }

    // What the export button's menu offers: each item's text, whether it is enabled, and its action.
    std::vector<juce::PopupMenu::Item> exportMenuItems()
    {
        // Copies the items, so their actions can still be called after the menu built by
        // exportMenu() has gone.
        std::vector<juce::PopupMenu::Item> items;
        const juce::PopupMenu menu = editor->exportMenu();
        // Walks the top level only, where the two export and load items sit.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back (it.getItem());
        return items;
    }

    // Runs the message loop, so callbacks that the workers post to the message thread are
    // delivered during the call.
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Polls the predicate and pumps the message loop between checks, so a predicate that waits for
    // a posted box can become true. It returns false on timeout, which the callers turn into a
    // failed ASSERT.
    template <typename Predicate>
    bool waitFor (Predicate done, int timeoutMs = 60000)
    {
        // Worked: with the default 60000 ms the deadline is one minute after the call, checked
        // about every 10 ms.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            pump (10);
        }
        return true;
    }

    // A click on the record button as the user sees it: shown, then clicked.
    void clickRecord()
    {
        // The painted state goes first because a click acts on what the button last showed;
        // ARecordClickThatLandsLateDoesNothing calls onClick without this refresh to get a stale
        // button on purpose.
        renderEditor();
        editor->recordButton.onClick();
    }

    // Idle means the instance's workers have nothing running or queued; most waits combine it with
    // an engine or dialog condition.
    bool workersIdle() { return processor->instance.isIdle(); }

    // Keeps the instance's worker busy as a running computation does, until releaseWorker.
    void holdWorker()
    {
        // Shared between the fixture and the job, so the job's flag stays alive while
        // releaseWorker writes to it.
        auto released = std::make_shared<std::atomic<bool>> (false);
        workerHeld = released;
        ToneModelEngine& e = engine();
        // Takes the worker's single serial slot the way a computation step does, so imports queued
        // after it have to wait.
        processor->instance.serialWorker().post ({ SerialWorker::JobKind::computationStep,
                                                   [released, &e] (const std::atomic<bool>& cancelled)
                                                   {
            // Marks the engine as computing, which is what the editor and the import path check
            // for.
            e.beginComputation();
            // Also stops on the worker's cancel flag, so the job cannot block forever when the
            // instance cancels its work.
            while (! released->load() && ! cancelled.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // Ends the computation state, so engine().isComputing() turns false once the job is
            // released.
            e.endComputation();
                                                  },
                                                   {} });
        // Returns only after the job has started, so callers see a computing engine; a failure
        // here aborts this helper, not the calling test.
        ASSERT_TRUE (waitFor ([this] { return engine().isComputing(); }, 10000));
    }

    // Needs a holdWorker call first, because workerHeld is null until then.
    void releaseWorker() { workerHeld->store (true); }

    // What a timer tick shows: the engine's state copied into the widgets, then the window painted.
    juce::Image renderEditor()
    {
        // refresh copies the engine's state into the widgets, which is what makes isEnabled,
        // getText and getValue in the tests current.
        editor->refresh();
        // The image starts transparent, so lightPixelsIn counts only what the editor paints.
        juce::Image image (juce::Image::ARGB, 650, 282, true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // Device callbacks at 44.1 kHz carrying `signal` (both channels the same... the processor sums
    // them, so the right one is silent).
    void feed (const std::vector<float>& signal)
    {
        // Only the left channel gets the signal, and the right is cleared on each block.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // Leftover samples beyond a whole block are dropped. Worked: 110250 samples give 1722
        // blocks (110208 samples) and 42 are not fed.
        for (size_t b = 0; b + 64 <= signal.size(); b += 64)
        {
            buffer.clear();
            buffer.copyFrom (0, 0, signal.data() + b, 64);
            processor->processBlock (buffer, midi);
        }
    }

    // Imports a generated riff and waits for its box. Callers clear shown first when they need the
    // wait to be for this import's box.
    void importReference (const char* name = "riff.take2.wav", size_t samples = 3 * 44100)
    {
        const auto file = wavFile (folder.getChildFile (name), { referenceSignal (samples) });
        editor->importChosenFile (file);
        // Waits for both a box and idle workers, because the box can arrive before the worker's
        // job has fully finished.
        ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); }));
    }

    // Start Recording, `seconds` of playing through the processor, Stop Recording, and the
    // computation to its end.
    void recordAndTrain (double seconds)
    {
        // The first click starts a capture; the wait makes sure the capture is running before any
        // audio is fed.
        clickRecord();
        ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
        // Worked: 1.0 s gives 44100 samples at 0.3 amplitude and 196 Hz, of which feed() plays 689
        // blocks (44096 samples).
        std::vector<float> playing ((size_t) (seconds * 44100.0));
        for (size_t i = 0; i < playing.size(); ++i)
            playing[i] = 0.3f * (float) std::sin (2 * M_PI * 196.0 * (double) i / 44100.0);
        feed (playing);
        // The second click, on a painted "Stop Recording", ends the capture and starts the
        // computation.
        clickRecord();
        // Waits until the computation has finished and its worker has gone idle, successful or
        // not.
        ASSERT_TRUE (waitFor ([this] { return ! engine().isCaptureActive() && ! engine().isComputing() && workersIdle(); }));
    }

    juce::File folder;
    std::unique_ptr<ZentropAudioProcessor> processor;
    std::unique_ptr<ZentropAudioProcessorEditor> editor;
    // Set by holdWorker to the running job's release flag.
    std::shared_ptr<std::atomic<bool>> workerHeld;
    // Every box either dialog method recorded, in the order shown; tests clear it before the step
    // whose boxes they check.
    std::vector<ScriptedDialogs::Shown> shown;
    std::optional<juce::File> exportAnswer;
    // Callback of the most recent question, which tests call as if a button were pressed.
    std::function<void (int)> lastQuestion;
    std::vector<juce::File> replaceQuestions;
    // What confirmReplace answers while replaceQuestions records the questions.
    bool replaceAnswer = false;
    juce::File modelAnswer; // what "Load model file..." chooses
};
} // namespace

TEST_F (ThreadedWorkflow, ImportAsksTheClassQuestionAndStoresTheAnswer)
{
    // A 3 s track: long enough to load, short enough to get the extra note about length.
    importReference();
    // Exactly one box, the class question, and no separate warning about the length.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Track Loaded!");
    EXPECT_EQ (shown[0].icon, 1);
    EXPECT_EQ (shown[0].buttonCount, 3);
    EXPECT_EQ (shown[0].labels, juce::StringArray ({ "Clean", "Crunch", "Lead" }));
    EXPECT_TRUE (shown[0].text.startsWith (TRACK_LOADED_TEXT));
    // The length note comes after the first blank line of the text; the 12 s track in
    // DroppedFilesImportAsChosenOnes gets the standard text alone.
    EXPECT_TRUE (shown[0].text.fromFirstOccurrenceOf ("\n\n", false, false).startsWith ("The selected part is only 3.0 s long"))
        << "a 3 s track gets one more line: " << shown[0].text;
    EXPECT_TRUE (engine().hasTrack());
    EXPECT_EQ (engine().trackSampleCount(), 3 * 44100);
    EXPECT_STREQ (engine().getTrackName(), "riff.take2");

    // result is the button index passed to the callback, and storedClass the class the engine
    // holds afterwards.
    struct Case
    {
        int result, storedClass;
    };
    // Worked: button 1 stores class 0, button 2 stores class 1, and 0 stores class 2. The same
    // callback is called three times, and each answer replaces the last.
    for (const auto& c : { Case { 1, 0 }, Case { 2, 1 }, Case { 0, 2 } }) // 0 is also Escape
    {
        ASSERT_TRUE (lastQuestion);
        lastQuestion (c.result);
        EXPECT_EQ (engine().getDistortionClass(), c.storedClass) << "answer " << c.result;
    }

    // A loaded track enables Start Recording.
    renderEditor();
    EXPECT_TRUE (editor->recordButton.isEnabled());
    EXPECT_EQ (editor->trackView.getTrackTitle(), "riff.take2");
}

TEST_F (ThreadedWorkflow, ImportErrorsArePostedAsWarnings)
{
    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File&)> make;
    };
    // Loud enough on the right channel, so the third case is refused only because the left is
    // silent.
    const std::vector<float> loud (30000, 0.5f);
    // Three refusals: text under a .wav name, 16383 samples of audio, and audio only on the right
    // channel.
    const Case cases[] = {
        { "not audio", [] (const juce::File& dir) { auto f = dir.getChildFile ("notes.wav"); f.replaceWithText ("not a sound"); return f; } },
        { "too short", [] (const juce::File& dir) { return wavFile (dir.getChildFile ("short.wav"), { std::vector<float> (16383, 0.5f) }); } },
        { "silent left channel", [&loud] (const juce::File& dir)
          { const std::vector<float> silent (loud.size(), 0.0f); return wavFile (dir.getChildFile ("left.wav"), { silent, loud }); } },
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so shown[0] is this case's box.
        shown.clear();
        editor->importChosenFile (c.make (folder));
        ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); })) << c.what;
        EXPECT_EQ (shown[0].title, "Track import error") << c.what;
        EXPECT_EQ (shown[0].icon, 2);
        // Every refusal gets the same text, whatever the cause.
        EXPECT_EQ (shown[0].text,
                   "Error in importing the selected track. Format must be wav or mp3 and lenght must be at least 5 seconds.");
        // A refused file leaves no track, and Start Recording stays disabled.
        EXPECT_FALSE (engine().hasTrack());
        renderEditor();
        EXPECT_FALSE (editor->recordButton.isEnabled()) << c.what;
    }

    shown.clear();
    // A path that does not exist and an empty File, as a cancelled chooser gives, both produce no
    // box.
    editor->importChosenFile (folder.getChildFile ("missing.wav"));
    editor->importChosenFile (juce::File());
    // Gives a posted box time to arrive before its absence is checked.
    pump (100);
    EXPECT_TRUE (shown.empty()) << "a cancelled or vanished choice does nothing";
}

TEST_F (ThreadedWorkflow, DroppedFilesImportAsChosenOnes)
{
    // A 12 s track, long enough that the loaded text has no length note.
    const auto track = wavFile (folder.getChildFile ("dropped.wav"), { referenceSignal (12 * 44100) });
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not a sound");

    // The drag is accepted for a non-audio file, so filesDropped can explain the refusal; an empty
    // list is not accepted.
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ text.getFullPathName() })) << "refused with a message, not ignored";
    EXPECT_FALSE (editor->isInterestedInFileDrag ({}));

    struct Case
    {
        const char* what;
        juce::StringArray files;
        const char* title;
    };
    // Each bad drop gets the import error box. With two files only the first is imported, and it
    // gets a single box.
    const Case cases[] = {
        { "a folder", { folder.getFullPathName() }, "Track import error" },
        { "a vanished file", { folder.getChildFile ("gone.wav").getFullPathName() }, "Track import error" },
        { "not a path", { "http://example.invalid/a.wav" }, "Track import error" },
        { "not audio", { text.getFullPathName() }, "Track import error" },
        { "a track, then another file", { track.getFullPathName(), text.getFullPathName() }, "Track Loaded!" },
    };
    for (const auto& c : cases)
    {
        shown.clear();
        editor->filesDropped (c.files, 100, 40);
        ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); })) << c.what;
        EXPECT_EQ (shown[0].title, c.title) << c.what;
        // One box for each drop, also for two files.
        EXPECT_EQ (shown.size(), 1u) << c.what;
    }
    // shown here holds the last case's box: the two-file drop that loaded "dropped.wav".
    EXPECT_EQ (shown[0].text, TRACK_LOADED_TEXT) << "12 s of playing: nothing to warn about";
    EXPECT_STREQ (engine().getTrackName(), "dropped");

    shown.clear();
    // With the worker held, the drop is queued behind the running job instead of replacing the
    // track under it.
    holdWorker(); // a drop during a computation waits for it, as a chosen file does
    const auto second = wavFile (folder.getChildFile ("second.wav"), { referenceSignal (11 * 44100) });
    editor->filesDropped ({ second.getFullPathName() }, 100, 40);
    pump (100);
    // Counts as importing while queued, and the old track's name stays in the engine.
    EXPECT_TRUE (processor->instance.isImporting());
    EXPECT_STREQ (engine().getTrackName(), "dropped");
    releaseWorker();
    // Released, the queued import runs and posts its box.
    ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); }));
    EXPECT_STREQ (engine().getTrackName(), "second");
}

TEST_F (ThreadedWorkflow, RecordTrainAndPresetsPerClass)
{
    importReference();
    struct Case
    {
        int distortionClass;
        float drive, detail;
    };
    // Each class's expected slider positions after training; classes 2 and 3 share the same
    // values.
    const Case cases[] = { { 0, 0.1f, 0.15f }, { 1, 0.4f, 0.4f }, { 2, 0.7f, 0.5f }, { 3, 0.7f, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.distortionClass);
        shown.clear();
        engine().setDistortionClass (c.distortionClass);
        // Plays the preview before recording, so the test can check that Start Recording stops it.
        engine().startTrackPlayback();
        recordAndTrain (1.0);
        // A successful computation shows no box; on failure the message shows its text.
        EXPECT_TRUE (shown.empty()) << (shown.empty() ? "" : shown[0].text);
        EXPECT_TRUE (engine().isModelReady());
        EXPECT_FALSE (engine().isTrackPlaying()) << "Start Recording stops the preview";

        renderEditor();
        // The slider positions read back from the installed model match the class preset.
        EXPECT_NEAR (editor->distortionSlider.getValue(), c.drive, 1e-5f);
        EXPECT_NEAR (editor->detailSlider.getValue(), c.detail, 1e-5f);
        EXPECT_TRUE (editor->distortionSlider.isEnabled());
        EXPECT_TRUE (editor->canExportModel());
    }
}

TEST_F (ThreadedWorkflow, StopRecordingLeavesThePreviewAlone)
{
    importReference();
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
    // The preview starts after the capture began, so the capture start cannot stop it.
    engine().startTrackPlayback();
    clickRecord(); // nothing captured: the computation fails fast

    // Waits for the failure box too, so the computation's end has fully reached the message
    // thread.
    ASSERT_TRUE (waitFor ([this] { return ! engine().isComputing() && workersIdle() && ! shown.empty(); }));
    // Unlike Start Recording, the stop click leaves the preview playing.
    EXPECT_TRUE (engine().isTrackPlaying());
}

TEST_F (ThreadedWorkflow, CaptureEndsByItselfOnlyPastTheCapacity)
{
    importReference();
    shown.clear();
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));

    // CAPTURE_CAPACITY samples of silence, loaded straight into the capture without going through
    // processBlock.
    const std::vector<float> silence ((size_t) CAPTURE_CAPACITY);
    engine().loadCapture (silence.data(), CAPTURE_CAPACITY);
    // The message loop and one refresh run, so neither can end a capture that is full but not
    // over.
    pump (100);
    renderEditor();
    EXPECT_TRUE (engine().isCaptureActive()) << "exactly 5,292,000 samples: still capturing";

    // One sample past the capacity ends the capture by itself and starts the computation without a
    // click.
    engine().loadCapture (silence.data(), CAPTURE_CAPACITY + 1);
    ASSERT_TRUE (waitFor (
        [this] { return ! engine().isCaptureActive() && ! engine().isComputing() && workersIdle() && ! shown.empty(); }));
    // The capture buffer holds silence here, so this computation fails with the capture message.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Model computation error");
    EXPECT_EQ (shown[0].text,
               "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.");
}

TEST_F (ThreadedWorkflow, CancelDuringTrainingAppliesNoPresetAndPostsNothing)
{
    importReference();
    recordAndTrain (1.0);
    ASSERT_TRUE (engine().isModelReady());
    // setValue alone does not reach the engine; onChange is called as a user's move would call it.
    editor->distortionSlider.setValue (0.9f);
    editor->distortionSlider.onChange();
    // Taken before the second recording, so the cancel can be checked against them.
    const float driveBefore = engine().installedDrive();
    const std::vector<uint8_t> imageBefore = modelFileImage (engine());

    shown.clear();
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
    // Worked: 20 × 44100 = 882000 samples of a sine at 0.03 rad per sample, fed as 13781 blocks.
    std::vector<float> playing (20 * 44100);
    for (size_t i = 0; i < playing.size(); ++i)
        playing[i] = 0.3f * (float) std::sin (0.03 * (double) i);
    feed (playing);
    clickRecord();
    // Waits up to 10 s for the computation, so the next click lands on a running one.
    ASSERT_TRUE (waitFor ([this] { return engine().isComputing(); }, 10000));
    renderEditor();
    EXPECT_EQ (editor->recordButton.getText(), "Cancel Training");
    // The click on "Cancel Training" sets the cancel flag at once, before the worker notices it.
    clickRecord();
    EXPECT_TRUE (engine().isCancelRequested());

    ASSERT_TRUE (waitFor ([this] { return ! engine().isComputing() && workersIdle(); }));
    // Gives a late box time to arrive before the test checks that none was posted.
    pump (60);
    EXPECT_TRUE (engine().isModelReady()) << "the previous model stays";
    EXPECT_TRUE (shown.empty());
    // The drive the user set stays: a cancelled computation installs no class preset.
    EXPECT_EQ (engine().installedDrive(), driveBefore) << "no preset after a cancel";
    // The whole model file image compares equal to the one taken before.
    EXPECT_TRUE (modelFileImage (engine()) == imageBefore);
}

// A second recording with no playing in it (Start Recording clicked twice in a row, or the
// guitar's volume down: 8 s of the interface's noise floor at -96 dBFS) fails, and the model, its
// controls and its export stay as they were.
TEST_F (ThreadedWorkflow, ASecondRecordingWithoutPlayingKeepsTheModelAndItsControls)
{
    importReference();
    recordAndTrain (1.0);
    ASSERT_TRUE (engine().isModelReady());
    // Turns the model off, so the test can check that a failed recording does not switch it back
    // on.
    editor->modelButton.onClick();
    ASSERT_FALSE (engine().isModelEnabled());
    const std::vector<uint8_t> imageBefore = modelFileImage (engine());
    const float playingGainBefore = engine().installedPlayingGain();

    struct Case
    {
        const char* recording;
        std::vector<float> samples;
    };
    // Two recordings without playing: none at all, and 8 s of noise. Worked: 10^(-96/20) ≈
    // 1.585e-5, and × √3 ≈ 2.75e-5 is the level passed to noise().
    const Case cases[] = {
        { "nothing", {} },
        { "8 s at -96 dBFS", noise ((size_t) (8 * 44100), 3, (float) (std::pow (10.0, -96.0 / 20.0) * std::sqrt (3.0))) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.recording);
        shown.clear();
        clickRecord();
        ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
        // An empty recording feeds no blocks, because the loop's first check 0 + 64 <= 0 fails.
        feed (c.samples);
        clickRecord();
        ASSERT_TRUE (waitFor ([this] { return ! engine().isComputing() && workersIdle() && ! shown.empty(); }));
        // Both cases fail with the same capture message.
        EXPECT_EQ (shown[0].title, "Model computation error");
        EXPECT_EQ (shown[0].text,
                   "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.");

        renderEditor();
        EXPECT_TRUE (engine().isModelReady());
        EXPECT_FALSE (engine().isModelEnabled()) << "the switch stays where the user put it";
        EXPECT_TRUE (editor->modelButton.isEnabled());
        EXPECT_TRUE (editor->canExportModel());
        // The playing gain the first model installed is unchanged.
        EXPECT_EQ (engine().installedPlayingGain(), playingGainBefore);
        EXPECT_TRUE (modelFileImage (engine()) == imageBefore);
    }
}

// A restored state whose track file is not there (a drive not yet mounted): the track panel says
// so, and saves keep the path until the user chooses another track.
TEST_F (ThreadedWorkflow, AMissingTrackFileIsNamedInThePanelAndKeptInTheState)
{
    ToneState state;
    // A path in a subfolder that does not exist under the test folder, so loading cannot find the
    // file.
    state.trackPath = folder.getChildFile ("Takes/solo take.flac").getFullPathName().toStdString();
    // Worked: 441000 samples is 10 s at 44.1 kHz, and the region runs from 44100 to 88200, the
    // second second.
    state.trackLength = 441000;
    state.regionStart = 44100;
    state.regionEnd = 88200;
    const std::vector<uint8_t> blob = encodeToneState (state);
    processor->setStateInformation (blob.data(), (int) blob.size());
    // Restoring the state runs on a worker, so the test waits for it before painting.
    ASSERT_TRUE (waitFor ([this] { return workersIdle(); }));

    renderEditor();
    EXPECT_EQ (editor->trackView.getTrackTitle(), "Track file not found: solo take.flac");
    // Saved twice, each time byte for byte the blob that was loaded, so a missing file loses
    // neither its path nor its region.
    for (int save = 0; save < 2; ++save)
    {
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        EXPECT_TRUE (saved == juce::MemoryBlock (blob.data(), blob.size())) << "save " << save;
    }

    // A new import replaces the missing track's name in the panel.
    importReference ("riff.take3.wav");
    renderEditor();
    EXPECT_EQ (editor->trackView.getTrackTitle(), "riff.take3");
}

TEST_F (ThreadedWorkflow, ControlsAndRecordButtonFollowTheWorkflowState)
{
    struct Case
    {
        const char* what;
        // Engine flags for each case: track length (0 clears the track), then capturing,
        // computing, model ready and model switched on.
        int32_t trackLength, capture, computing, ready, enabled;
        const char* recordText;
        juce::uint32 recordColour;
        // The expected widget states for that engine state.
        bool recordEnabled, panelVisible, slidersEnabled, modelButtonEnabled, exportEnabled;
    };
    const Case cases[] = {
        { "no track", 0, 0, 0, 0, 1, "Start Recording", 0xff2b2b2b, false, false, false, false, false },
        { "track loaded", 50000, 0, 0, 0, 1, "Start Recording", 0xff2b2b2b, true, false, false, false, false },
        { "capturing", 50000, 1, 0, 0, 1, "Stop Recording", 0x40008000, true, true, false, false, false },
        { "computing", 50000, 0, 1, 0, 1, "Cancel Training", 0x40ff0000, true, true, false, false, false },
        { "model on", 50000, 0, 0, 1, 1, "Start Recording", 0xff2b2b2b, true, false, true, true, true },
        { "model off", 50000, 0, 0, 1, 0, "Start Recording", 0xff2b2b2b, true, false, false, true, true },
    };
    // Cases run in order on one engine, and each only sets the flags it lists.
    for (const auto& c : cases)
    {
        auto& e = engine();
        // loadRampTrack is a test helper that gives the engine a track of that length.
        if (c.trackLength > 0)
            loadRampTrack (e, c.trackLength);
        else
            e.clearTrack();
        if (c.computing)
            e.beginComputation();
        else
            e.endComputation();
        if (c.capture)
            e.startCapture();
        // hideModelForComputation is how a case sets up an engine with no ready model.
        if (c.ready)
            makeModelReady (e);
        else
            e.hideModelForComputation();
        e.setModelEnabled (c.enabled);
        // One refresh is enough for all the widget checks that follow.
        renderEditor();
        EXPECT_EQ (editor->recordButton.getText(), c.recordText) << c.what;
        EXPECT_EQ (editor->recordButton.getBackgroundColour().getARGB(), c.recordColour) << c.what;
        EXPECT_EQ (editor->recordButton.isEnabled(), c.recordEnabled) << c.what;
        EXPECT_EQ (editor->recordPanel.isVisible(), c.panelVisible) << c.what;
        EXPECT_EQ (editor->distortionSlider.isEnabled(), c.slidersEnabled) << c.what;
        EXPECT_EQ (editor->detailSlider.isEnabled(), c.slidersEnabled) << c.what;
        EXPECT_EQ (editor->outputVolume.isEnabled(), c.slidersEnabled) << c.what;
        EXPECT_EQ (editor->modelButton.isEnabled(), c.modelButtonEnabled) << c.what;
        EXPECT_EQ (editor->canExportModel(), c.exportEnabled) << c.what;
        if (c.ready)
        {
            // Only the colour's alpha changes between the model switched on and off.
            EXPECT_EQ (editor->modelButton.getBackgroundColour().getARGB(), c.enabled ? 0x66ffa500u : 0x33ffa500u) << c.what;
        }
    }

    // Slider positions read back from the engine's initial model.
    auto& e = engine();
    // Leaves capture and computation so the sliders show the model's values.
    e.stopCapture();
    e.endComputation();
    renderEditor();
    // Both positions are read back from the model the engine starts with, so they are only within
    // 5e-4.
    EXPECT_NEAR (editor->distortionSlider.getValue(), 0.0585f, 5e-4f);
    EXPECT_NEAR (editor->detailSlider.getValue(), 0.633f, 5e-4f);
    EXPECT_FLOAT_EQ (editor->outputVolume.getValue(), 0.5f);
    // The volume slider follows the engine's output gain down to zero.
    e.setOutputGain (0.0f);
    renderEditor();
    EXPECT_EQ (editor->outputVolume.getValue(), 0.0f);
}

// A model file dropped (told apart from a track by its bytes) or chosen from the export button's
// menu plays without a grid: the two sliders are off, the volume, switch and export work, and what is
// not a model file leaves the loaded one as it was.
TEST_F (ThreadedWorkflow, ALoadedModelFileHasNoSlidersAndExportsAsItCame)
{
    // Installs 1024 noise taps, so the exported image is a model the engine can load again.
    installTaps (engine(), noise (1024, 3, 0.01f).data());
    const std::vector<uint8_t> image = modelFileImage (engine());
    // A model file under a .wav name, so it can only be recognised by its bytes.
    const juce::File dropped = folder.getChildFile ("tone-renamed.wav");
    ASSERT_TRUE (dropped.replaceWithData (image.data(), image.size()));
    const juce::File broken = folder.getChildFile ("broken.krelo");
    ASSERT_TRUE (broken.replaceWithText ("not a model"));

    // Checked right away without pumping, so the load of a dropped model file happens within
    // filesDropped.
    editor->filesDropped ({ dropped.getFullPathName() }, 100, 40);
    EXPECT_TRUE (shown.empty());
    EXPECT_TRUE (engine().isModelLoaded());
    // A loaded model file counts as loaded but not ready, and the two states are distinct.
    EXPECT_FALSE (engine().isModelReady());
    // No track import was started for it.
    EXPECT_FALSE (processor->instance.isImporting()) << "not taken for a track";
    renderEditor();
    EXPECT_FALSE (editor->distortionSlider.isEnabled());
    EXPECT_FALSE (editor->detailSlider.isEnabled());
    EXPECT_TRUE (editor->outputVolume.isEnabled());
    EXPECT_TRUE (editor->modelButton.isEnabled());
    EXPECT_TRUE (editor->exportButton.isEnabled());
    EXPECT_TRUE (editor->canExportModel());

    // A name without an extension; the export writes again.krelo.
    exportAnswer = folder.getChildFile ("again");
    editor->exportModelFile();
    juce::MemoryBlock again;
    ASSERT_TRUE (folder.getChildFile ("again.krelo").loadFileAsData (again));
    // The export writes the loaded file's bytes back unchanged.
    EXPECT_TRUE (again == juce::MemoryBlock (image.data(), image.size()));

    auto items = exportMenuItems();
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Export model file...");
    EXPECT_EQ (items[1].text, "Load model file...");
    EXPECT_TRUE (items[0].isEnabled && items[1].isEnabled);
    // The chooser answers with a file that is not a model, and items[1].action() loads it
    // synchronously.
    modelAnswer = broken;
    items[1].action();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Model load error");
    EXPECT_TRUE (shown[0].text.contains ("\"broken.krelo\" is not a model file")) << shown[0].text;
    EXPECT_TRUE (engine().isModelLoaded());
    // A failed load leaves the earlier model's image byte for byte.
    EXPECT_EQ (modelFileImage (engine()), image) << "the loaded model stays";

    shown.clear();
    // A .krelo name that holds no model is refused as a model file rather than handed to the track
    // import.
    editor->filesDropped ({ broken.getFullPathName() }, 100, 40);
    ASSERT_EQ (shown.size(), 1u) << "a .krelo that is none is refused, not imported";
    EXPECT_EQ (shown[0].title, "Model load error");
    EXPECT_FALSE (processor->instance.isImporting());
}

TEST_F (ThreadedWorkflow, AFreshWindowOffersOnlyTheLoadOfAModelFile)
{
    renderEditor();
    // The button stays enabled so its menu, with the load item, can open.
    EXPECT_TRUE (editor->exportButton.isEnabled());
    const auto items = exportMenuItems();
    ASSERT_EQ (items.size(), 2u);
    EXPECT_FALSE (items[0].isEnabled) << "no model to export";
    EXPECT_TRUE (items[1].isEnabled);
}

TEST_F (ThreadedWorkflow, ExportWritesTheModelFileUnderTheForcedExtension)
{
    // A .txt name typed: the export replaces the extension, and no .txt file is written.
    exportAnswer = folder.getChildFile ("name.txt");
    editor->exportModelFile();
    const auto written = folder.getChildFile ("name.krelo");
    ASSERT_TRUE (written.existsAsFile());
    // 12288 bytes is the size every export in these tests expects for the engine's model file.
    EXPECT_EQ (written.getSize(), 12288);
    EXPECT_FALSE (folder.getChildFile ("name.txt").exists());
    EXPECT_TRUE (shown.empty());

    // A cancelled chooser writes nothing; the test checks that the folder stays empty.
    exportAnswer.reset(); // cancelled
    written.deleteFile();
    editor->exportModelFile();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);

    // A write that fails is reported, not swallowed.
    exportAnswer = folder.getChildFile ("no-such-folder").getChildFile ("tone");
    editor->exportModelFile();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].icon, 2);
    // The error box names the file the export tried to write, with its .krelo extension.
    EXPECT_TRUE (shown[0].text.contains ("tone.krelo")) << shown[0].text;
}

// The export gives the typed name the model-file extension: the question about replacing a file
// is about that file, whatever name was typed, and only when it exists.
TEST_F (ThreadedWorkflow, ExportAsksBeforeReplacingTheFileItWrites)
{
    struct Case
    {
        const char* what;
        const char* typed;
        // Files created with text before the export.
        std::vector<const char*> existing;
        bool answer;
        const char* askedAbout; // nullptr: no question
        // Whether name.krelo holds the exported model afterwards, rather than the earlier text.
        bool written;
    };
    // The question is always about name.krelo, and only when that file exists; a refusal leaves it
    // as it was.
    const Case cases[] = {
        { "a typed .wav name over an existing model file", "name.wav", { "name.krelo" }, false, "name.krelo", false },
        { "replaced when the user agrees", "name.wav", { "name.krelo" }, true, "name.krelo", true },
        { "the model file's own name typed", "name.krelo", { "name.krelo" }, false, "name.krelo", false },
        { "no extension typed", "name", { "name.krelo" }, true, "name.krelo", true },
        { "only the typed name exists: it is not the file written", "name.wav", { "name.wav" }, false, nullptr, true },
        { "nothing there", "name.wav", {}, false, nullptr, true },
    };
    const juce::String earlier ("an earlier model");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty folder, so only its listed files exist.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        for (const char* name : c.existing)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText (earlier));
        replaceQuestions.clear();
        // The answer confirmReplace gives if the export asks.
        replaceAnswer = c.answer;
        exportAnswer = folder.getChildFile (c.typed);

        editor->exportModelFile();

        if (c.askedAbout == nullptr)
        {
            EXPECT_TRUE (replaceQuestions.empty());
        }
        else
        {
            // Exactly one question, about the file the export would write.
            EXPECT_EQ (replaceQuestions, std::vector<juce::File> { folder.getChildFile (c.askedAbout) });
        }
        const auto model = folder.getChildFile ("name.krelo");
        // Written files have the model's size; refused ones still hold the earlier text.
        if (c.written)
        {
            EXPECT_EQ (model.getSize(), 12288);
        }
        else
        {
            EXPECT_EQ (model.loadFileAsString(), earlier);
        }
        // Files under the typed name, when it is not name.krelo, are never touched.
        for (const char* name : c.existing)
        {
            if (folder.getChildFile (name) != model)
            {
                EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), earlier) << "a file of the typed name is left alone";
            }
        }
        // Neither a refusal nor a replacement is reported in a box.
        EXPECT_TRUE (shown.empty());
    }
}

TEST_F (ThreadedWorkflow, ReversedSelectionActsOnTheDrawnRegion)
{
    auto& e = engine();
    // 100000 samples, so the fractions in the selection calls below map to round sample numbers.
    loadRampTrack (e, 100000);
    e.seekTrackSample (10);
    // Dragged backwards: a start of 0.8 and an end of 0.2 of the track.
    editor->trackView.setSelectionStart (0.8f);
    editor->trackView.setSelectionEnd (0.2f);
    // The test calls the view's callback itself, as the end of a drag would.
    editor->trackView.onSelectionChange();
    // Worked: 0.2 × 100000 = 20000 and 0.8 × 100000 = 80000, and the engine stores the lower as
    // the start.
    EXPECT_EQ (e.regionStartSample(), 20000);
    EXPECT_EQ (e.regionEndSample(), 80000);
    // Sample 10 lies before the region, so the play position moves to the region's start, 20000.
    EXPECT_EQ (e.trackPlaySample(), 20000) << "the play position moves into the region";
}

TEST_F (ThreadedWorkflow, ImportWaitsForARunningComputation)
{
    importReference();
    shown.clear();
    // The worker is busy, so the import has to queue behind it.
    holdWorker(); // as while a computation runs
    const auto file = wavFile (folder.getChildFile ("second.wav"), { referenceSignal (2 * 44100) });
    editor->importChosenFile (file);
    // Gives the import time to start, if it could, before the checks.
    pump (100);
    EXPECT_TRUE (processor->instance.isImporting());
    // Worked: the old track still holds 3 × 44100 = 132300 samples.
    EXPECT_EQ (engine().trackSampleCount(), 3 * 44100) << "the old track stays while the computation may read it";

    releaseWorker();
    ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); }, 10000))
        << "length " << engine().trackSampleCount();
    // After the release the queued import replaces it with 2 × 44100 = 88200 samples.
    EXPECT_EQ (engine().trackSampleCount(), 2 * 44100);
    EXPECT_STREQ (engine().getTrackName(), "second");
}

// A host closes and opens the window whenever it likes: the work goes on without it, nothing is
// lost, and the next window shows what happened meanwhile.
TEST_F (ThreadedWorkflow, ClosingDuringAComputationKeepsItsResultForTheNextWindow)
{
    importReference();
    // Class 1, whose preset puts the drive slider at 0.4 in RecordTrainAndPresetsPerClass.
    engine().setDistortionClass (1);
    shown.clear();
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
    // 10 s of a sine at 0.02 rad per sample.
    std::vector<float> playing (10 * 44100);
    for (size_t i = 0; i < playing.size(); ++i)
        playing[i] = 0.3f * (float) std::sin (0.02 * (double) i);
    feed (playing);
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isComputing(); }, 10000));

    // The window closes while the computation runs, and the destructor returns without waiting for
    // it.
    editor.reset();
    EXPECT_TRUE (processor->instance.isComputationStepPending()) << "the window did not wait for the computation";
    // The computation ends and installs its model with no window present.
    ASSERT_TRUE (waitFor ([this] { return ! engine().isComputing() && workersIdle(); }));
    EXPECT_TRUE (engine().isModelReady());
    // positionOfDrive turns the installed drive back into a slider position, so the preset can be
    // checked without a window.
    EXPECT_NEAR (positionOfDrive (engine().installedDrive()), 0.4f, 1e-5f) << "the class preset was applied";

    // A new window reads the engine's current state, its sliders and the match figures computed
    // without it.
    openEditor();
    renderEditor();
    EXPECT_NEAR (editor->distortionSlider.getValue(), 0.4f, 1e-5f);
    EXPECT_TRUE (editor->canExportModel());
    EXPECT_TRUE (editor->recordPanelCaption().startsWith ("Match error ")) << "the figures came with the model";
    // Gives a late box time to arrive: a successful computation posts none, even to a new window.
    pump (60);
    EXPECT_TRUE (shown.empty());
}

TEST_F (ThreadedWorkflow, AnImportFinishedWithNoWindowAsksItsQuestionInTheNextOne)
{
    // At 48 kHz the import resamples, which keeps it running after the window closes.
    const auto file = folder.getChildFile ("take.wav");
    // 30 s at 48 kHz, so the import resamples and is still running when the window closes on the
    // next line.
    ASSERT_TRUE (writeWav (file, 48000.0, { referenceSignal (30 * 48000) }));
    editor->importChosenFile (file);
    editor.reset();
    ASSERT_TRUE (waitFor ([this] { return workersIdle(); }));
    EXPECT_STREQ (engine().getTrackName(), "take");
    // No window existed, so no box was shown while the import finished.
    EXPECT_TRUE (shown.empty()) << "nothing to show it in";

    openEditor();
    // The question that was held back appears in the new window.
    ASSERT_TRUE (waitFor ([this] { return ! shown.empty(); }, 5000)) << "the question waits for the next window";
    EXPECT_EQ (shown[0].title, "Track Loaded!");
    ASSERT_TRUE (lastQuestion);
    // Button 2 stores class 1, as in ImportAsksTheClassQuestionAndStoresTheAnswer.
    lastQuestion (2);
    EXPECT_EQ (engine().getDistortionClass(), 1);
}

TEST_F (ThreadedWorkflow, AQueuedImportStartsWithNoWindowAndMessagesKeepTheirOrder)
{
    importReference();
    shown.clear();
    holdWorker(); // as while a computation runs
    const auto bad = folder.getChildFile ("notes.wav");
    bad.replaceWithText ("not a sound");
    // Queued behind the held worker, and the window closes before it can run.
    editor->importChosenFile (bad);
    ASSERT_TRUE (processor->instance.isImporting());
    editor.reset();

    // The release lets the queued import run with no window; its error has to be kept for later.
    releaseWorker();
    ASSERT_TRUE (waitFor ([this] { return workersIdle(); }, 10000)) << "the queued import started without a window";
    const auto good = wavFile (folder.getChildFile ("second.wav"), { referenceSignal (2 * 44100) });
    // The second import goes straight to the instance, since there is no editor to go through.
    processor->instance.importFile (good.getFullPathName());
    ASSERT_TRUE (waitFor ([this] { return workersIdle(); }));
    EXPECT_STREQ (engine().getTrackName(), "second");

    openEditor();
    // Both boxes arrive in the new window, in the order the imports finished.
    ASSERT_TRUE (waitFor ([this] { return shown.size() >= 2; }, 5000));
    // Extra pumping, so a third box or a duplicate would be caught by the size check.
    pump (60);
    ASSERT_EQ (shown.size(), 2u) << "both posts, none overwritten";
    EXPECT_EQ (shown[0].title, "Track import error");
    EXPECT_EQ (shown[1].title, "Track Loaded!");
}

TEST_F (ThreadedWorkflow, ACaptureEndsByItselfWithNoWindow)
{
    importReference();
    shown.clear();
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
    // The window closes while the capture is running.
    editor.reset();

    const std::vector<float> silence ((size_t) CAPTURE_CAPACITY);
    // Exactly the capacity: the capture goes on with no window to end it.
    engine().loadCapture (silence.data(), CAPTURE_CAPACITY);
    pump (100);
    EXPECT_TRUE (engine().isCaptureActive()) << "exactly 5,292,000 samples: still capturing";

    // One past the capacity ends the capture and runs the computation with no window.
    engine().loadCapture (silence.data(), CAPTURE_CAPACITY + 1);
    ASSERT_TRUE (waitFor ([this] { return ! engine().isCaptureActive() && ! engine().isComputing() && workersIdle(); }, 10000));
    EXPECT_TRUE (shown.empty());

    // The capture held silence: its computation error waits for the next window.
    openEditor();
    // The failed computation's box was held back and shows in the next window.
    ASSERT_TRUE (waitFor ([this] { return ! shown.empty(); }, 5000));
    EXPECT_EQ (shown[0].title, "Model computation error");
    EXPECT_EQ (shown[0].text,
               "Error in computing the Timbrix model. Try recording your playing at a higher volume and for more time.");
}

// Two instances in one process: each one's workers post to its own window only.
TEST_F (ThreadedWorkflow, EachInstanceMessagesOnlyItsOwnWindow)
{
    // A second processor with its own editor and dialogs; only the fields this test reads are
    // wired.
    auto other = std::make_unique<ZentropAudioProcessor>();
    std::vector<ScriptedDialogs::Shown> otherShown;
    std::function<void (int)> otherQuestion;
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs->shown = &otherShown;
    dialogs->exportAnswer = &exportAnswer;
    dialogs->lastQuestionCallback = &otherQuestion;
    auto otherEditor = std::make_unique<ZentropAudioProcessorEditor> (*other, std::move (dialogs));

    const auto bad = folder.getChildFile ("notes.wav");
    bad.replaceWithText ("not a sound");
    const auto good = wavFile (folder.getChildFile ("good.wav"), { referenceSignal (3 * 44100) });
    editor->importChosenFile (bad);
    otherEditor->importChosenFile (good);
    // Waits for both instances' boxes and both sets of workers.
    ASSERT_TRUE (waitFor ([&] { return ! shown.empty() && ! otherShown.empty() && workersIdle() && other->instance.isIdle(); }));
    // Extra pumping, so a box that went to the wrong window would show in the size checks.
    pump (60);

    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Track import error");
    ASSERT_EQ (otherShown.size(), 1u);
    EXPECT_EQ (otherShown[0].title, "Track Loaded!");
    EXPECT_FALSE (engine().hasTrack());
    EXPECT_TRUE (other->engine.hasTrack());

    // The answer goes to the second engine only; this fixture's engine keeps class 0.
    otherQuestion (2);
    EXPECT_EQ (other->engine.getDistortionClass(), 1);
    EXPECT_EQ (engine().getDistortionClass(), 0);

    // The box stays open after its window and its instance have gone: an answer then does nothing.
    otherEditor.reset();
    other.reset();
    // The callback outlives what it refers to, and calling it now must act on nothing.
    otherQuestion (1);
}

// A click acts on what the button showed: one that lands after the engine left that state does
// nothing.
TEST_F (ThreadedWorkflow, ARecordClickThatLandsLateDoesNothing)
{
    auto& e = engine();
    // A track is needed, so Start Recording would be live if the click were taken at face value.
    loadRampTrack (e, 100000);

    // "Cancel Training" painted, the computation ends, then the click lands.
    e.beginComputation();
    // Painted while computing, so the button shows "Cancel Training".
    renderEditor();
    ASSERT_EQ (editor->recordButton.getText(), "Cancel Training");
    e.endComputation();
    e.startTrackPlayback();
    // onClick without a refresh, so the click acts on the stale label.
    editor->recordButton.onClick();
    pump (50);
    // The stale click started no computation step and no capture, and the preview it found goes
    // on.
    EXPECT_FALSE (processor->instance.isComputationStepPending());
    EXPECT_FALSE (e.isCaptureActive()) << "no new capture";
    EXPECT_TRUE (e.isTrackPlaying()) << "the preview goes on";

    // "Stop Recording" painted, the capture ends by itself and the computation starts, then the
    // click lands: the computation is not cancelled.
    e.startCapture();
    renderEditor();
    ASSERT_EQ (editor->recordButton.getText(), "Stop Recording");
    e.stopCapture();
    // The engine moves on to computing before the click arrives.
    e.beginComputation();
    editor->recordButton.onClick();
    // The stale stop does not count as a cancel.
    EXPECT_FALSE (e.isCancelRequested());
    // Leaves the engine out of the computing state it was put in here.
    e.endComputation();
}

// The sound panel's menu: each option's tick shows the engine's value, and a click flips it as a
// change of its host parameter. A new instance compares at equal loudness.
TEST_F (ThreadedWorkflow, SoundPanelMenuHoldsTheOptionsTicks)
{
    struct Option
    {
        const char* text;
        // The engine getter the item's tick should mirror.
        bool (ToneModelEngine::*isOn)() const;
        // The host parameter that a click on the item changes.
        HostParameters::Control control;
        bool startsTicked;
    };
    // Fine match starts off and Match loudness starts on.
    const Option options[] = { { "Fine match", &ToneModelEngine::isFineMatch, HostParameters::fineMatch, false },
                               { "Match loudness", &ToneModelEngine::isMatchLoudness, HostParameters::matchLoudness, true } };
    for (size_t index = 0; index < std::size (options); ++index)
    {
        const Option& option = options[index];
        SCOPED_TRACE (option.text);
        // Two rounds per option: the tick as it starts, then after one click.
        for (const bool ticked : { option.startsTicked, ! option.startsTicked })
        {
            // The menu is built again each round, so its tick reflects the engine's current value.
            juce::PopupMenu menu = editor->soundPanelMenu();
            juce::PopupMenu::MenuItemIterator items (menu);
            // Steps index + 1 times, which lands the iterator on the option's item.
            for (size_t i = 0; i <= index; ++i)
                ASSERT_TRUE (items.next());
            const juce::PopupMenu::Item& item = items.getItem();
            EXPECT_EQ (item.text, option.text);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_EQ (item.isTicked, ticked);
            EXPECT_EQ ((engine().*option.isOn)(), ticked);
            // A click flips the option through its host parameter.
            item.action();
            // The host sees the click as a change of its parameter.
            EXPECT_EQ (processor->parameters.parameter (option.control).getValue(), ticked ? 0.0f : 1.0f);
        }
        // After two clicks the option is back where it started.
        EXPECT_EQ ((engine().*option.isOn)(), option.startsTicked) << "ticked twice";
    }
    juce::PopupMenu menu = editor->soundPanelMenu();
    // The menu has three top-level items.
    EXPECT_EQ (menu.getNumItems(), 3);
}

// The level into a loaded model file from the sound panel's menu (the stand-alone shows no host
// parameters): offered only while a file plays, each step a change of the "Input" parameter, the
// tick on the level in use.
TEST_F (ThreadedWorkflow, SoundPanelMenuSetsTheInputLevelOfALoadedFile)
{
    // Searches the top level for the "Input level" item by its text; when it is missing the test
    // fails and gets an empty item.
    const auto inputLevelMenu = [this]
    {
        juce::PopupMenu menu = editor->soundPanelMenu();
        juce::PopupMenu::MenuItemIterator items (menu);
        while (items.next())
            if (items.getItem().text == "Input level")
                return items.getItem();
        ADD_FAILURE() << "no Input level item";
        return juce::PopupMenu::Item();
    };
    // Without a loaded model file the item is there but disabled.
    EXPECT_FALSE (inputLevelMenu().isEnabled) << "nothing loaded";

    auto source = std::make_unique<ToneModelEngine>();
    // Builds a model in a separate engine and exports it, so this engine loads it as a file.
    testsupport::installComputedLikeModel (*source, 4);
    const std::vector<uint8_t> file = testsupport::exportedModel (*source);
    // The name passed is the file name the engine is told.
    ASSERT_TRUE (loadModelImage (engine(), file.data(), file.size(), "friend.krelo").loaded);
    const juce::PopupMenu::Item item = inputLevelMenu();
    ASSERT_TRUE (item.isEnabled);
    ASSERT_NE (item.subMenu, nullptr);

    // Joins the labels of every ticked level into one string, so two ticks would show as one
    // joined label rather than a match.
    const auto tickedText = [&]
    {
        juce::String ticked;
        const juce::PopupMenu::Item menu = inputLevelMenu();
        // Reads a menu built fresh, so the tick shows the level after any click.
        juce::PopupMenu::MenuItemIterator levels (*menu.subMenu);
        while (levels.next())
            if (levels.getItem().isTicked)
                ticked += levels.getItem().text;
        return ticked;
    };
    // A freshly loaded file starts at 0 dB.
    EXPECT_EQ (tickedText(), "0 dB");
    juce::PopupMenu::MenuItemIterator levels (*item.subMenu);
    bool clicked = false;
    // Clicks the "+12 dB" item of the submenu taken before any change.
    while (levels.next())
        if (levels.getItem().text == "+12 dB")
        {
            levels.getItem().action();
            clicked = true;
        }
    ASSERT_TRUE (clicked);
    // getInputTrim is a linear gain. Worked: 12 dB is about 3.981, and 20 × log10(3.981) ≈ 12.
    EXPECT_NEAR (20.0f * std::log10 (engine().getInputTrim()), 12.0f, 1.0e-3f);
    // The parameter holds the position for 12 dB, so the host sees the same change.
    EXPECT_NEAR (processor->parameters.parameter (HostParameters::inputTrim).getValue(), inputTrimPositionOfDecibels (12.0f),
                 1.0e-6f)
        << "the host sees the change";
    EXPECT_EQ (tickedText(), "+12 dB");
}

namespace
{
// Pixels lighter than the panels' grey in an area of the window: drawn text.
int lightPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Counts pixels brighter than 0.3 in the rectangle, whose right and bottom edges are excluded.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                ++count;
    return count;
}

int lightPixelsInTheRecordPanel (const juce::Image& image)
{
    // Worked: a 261 × 28 area from (38, 234), which is 7308 pixels across x 38–298 and y 234–261.
    return lightPixelsIn (image, { 38, 234, 261, 28 });
}
} // namespace

// Once a model is ready the empty record panel shows how close it is; a released slider has the
// figure measured again for the model it installed.
TEST_F (ThreadedWorkflow, MatchFigureShowsInTheEmptyRecordPanel)
{
    importReference();
    // A track alone gives no figure and no drawn caption.
    EXPECT_EQ (editor->recordPanelCaption(), "");
    EXPECT_EQ (lightPixelsInTheRecordPanel (renderEditor()), 0);

    recordAndTrain (1.0);
    const MatchFigures trained = processor->instance.figures();
    // The stored figure equals a measurement taken now of the installed model.
    EXPECT_EQ (trained.matchDb, matchDistanceDb (engine()));
    // The dry playing is further from the track than the trained model is.
    EXPECT_GT (trained.dryDb, trained.matchDb);
    const juce::String caption = editor->recordPanelCaption();
    EXPECT_TRUE (caption.startsWith ("Match error ")) << caption;
    EXPECT_TRUE (caption.contains (" dB (dry ")) << caption;
    // More than 50 lit pixels show that the caption is drawn, not just stored.
    EXPECT_GT (lightPixelsInTheRecordPanel (renderEditor()), 50);

    // A press, drag and release on the distortion bar: one measurement, after the release.
    juce::Component& bar = *editor->distortionSlider.getChildComponent (0);
    bar.mouseDown (widgettest::mouseAt (bar, 100.0f, 6.0f));
    bar.mouseDrag (widgettest::mouseAt (bar, 400.0f, 6.0f, true));
    // Dragging alone does not start a measurement.
    EXPECT_EQ (processor->instance.figures().matchDb, trained.matchDb) << "not measured while dragging";
    // The release goes through the editor's pointerReleased, which starts a single measurement.
    editor->pointerReleased (widgettest::mouseAt (bar, 400.0f, 6.0f, true));
    // Measurement runs on a worker, so the test waits for it to end.
    ASSERT_TRUE (waitFor ([this] { return ! processor->instance.isMeasuring(); }));
    EXPECT_EQ (processor->instance.figures().matchDb, matchDistanceDb (engine()));
    EXPECT_NE (processor->instance.figures().matchDb, trained.matchDb);
    // The dry figure does not depend on the installed model, so it stays the same.
    EXPECT_EQ (processor->instance.figures().dryDb, trained.dryDb);

    // The panel's own views take the place of the figure.
    engine().startCapture();
    EXPECT_EQ (editor->recordPanelCaption(), "");
    engine().stopCapture();
    // An empty saved model leaves no model, so there is no figure to show.
    engine().installSavedModel ({}); // a state with no model
    EXPECT_EQ (editor->recordPanelCaption(), "");
    EXPECT_EQ (lightPixelsInTheRecordPanel (renderEditor()), 0);
}

namespace
{
// A bright reference, far from the driven riff's spectrum.
std::vector<float> brightSignal (size_t n)
{
    // Worked: sines at 1500 and 3100 Hz with amplitudes 0.4 and 0.2, so a peak of at most 0.6.
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / 44100.0;
        v[i] = (float) (0.4 * std::sin (2 * M_PI * 1500.0 * t) + 0.2 * std::sin (2 * M_PI * 3100.0 * t));
    }
    return v;
}

// Both figures measured afresh for the engine's present track region, capture and installed model,
// the region analysed as a computation analyses it.
MatchFigures figuresForThePresentTrack (ToneModelEngine& e)
{
    // One array of SPECTRUM_BINS values each for the track, the dry playing and the modelled
    // playing.
    std::vector<float> track ((size_t) SPECTRUM_BINS), dry ((size_t) SPECTRUM_BINS), modelled ((size_t) SPECTRUM_BINS);
    float rmsInverse = 1.0f;
    // Read first and requested again afterwards, so a pending cancel is left as it was found.
    const bool cancelled = e.isCancelRequested();
    // The track analysis runs inside a computation state, as a computation's analysis does.
    e.beginComputation();
    EXPECT_EQ (analyseTrackRegion (e, track.data(), rmsInverse), AnalysisOutcome::done);
    e.endComputation();
    if (cancelled)
        e.requestCancel();
    // Both power spectra are computed from the same captured samples.
    const int32_t c = e.capturedSampleCount();
    EXPECT_TRUE (dryPlayingPower (e.capturedSamples(), c, dry.data()));
    EXPECT_TRUE (renderedPlayingPower (e.capturedSamples(), c, installedChain (e), modelled.data()));
    // The first value is the modelled playing's distance from the track and the second the dry
    // playing's.
    return { bandDistanceDb (modelled.data(), track.data()), bandDistanceDb (dry.data(), track.data()) };
}
} // namespace

// The figures belong to the track and the tone they were measured for. Another track or a loaded
// state replaces them: with the capture there they are measured again against the track now in,
// and with none (a new start) there is nothing to show until the next recording.
TEST_F (ThreadedWorkflow, MatchFigureFollowsTheTrackAndTheLoadedTone)
{
    importReference();
    recordAndTrain (1.0);
    const MatchFigures first = processor->instance.figures();
    // Both figures are finite once a model has been trained.
    ASSERT_TRUE (std::isfinite (first.matchDb) && std::isfinite (first.dryDb));
    // Saves the state with this tone and its track, to load again later.
    const std::vector<uint8_t> firstTone = processor->instance.saveState();

    shown.clear();
    // A bright track replaces the riff while the earlier capture stays.
    editor->importChosenFile (wavFile (folder.getChildFile ("bright.wav"), { brightSignal (3 * 44100) }));
    ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); }));
    const MatchFigures afterImport = processor->instance.figures();
    // Recomputed here for the bright track, so the stored figures must match within 0.01 dB.
    const MatchFigures expected = figuresForThePresentTrack (engine());
    EXPECT_NEAR (afterImport.dryDb, expected.dryDb, 0.01f);
    EXPECT_NEAR (afterImport.matchDb, expected.matchDb, 0.01f);
    // The dry figure moves by more than 1 dB, so it was measured against the new track, not the
    // old one.
    EXPECT_GT (std::abs (afterImport.dryDb - first.dryDb), 1.0f) << "measured against the old track";

    // Trained on the bright track, then the first tone loaded again with its own track.
    recordAndTrain (1.0);
    ASSERT_TRUE (std::isfinite (processor->instance.figures().matchDb));
    // Loading the first state brings back its tone and its track.
    processor->setStateInformation (firstTone.data(), (int) firstTone.size());
    // Waits for the restored track as well as idle workers, since the track loads on a worker.
    ASSERT_TRUE (waitFor ([this] { return workersIdle() && engine().hasTrack(); }));
    ASSERT_STREQ (engine().getTrackName(), "riff.take2");
    const MatchFigures loaded = processor->instance.figures();
    const MatchFigures expectedLoaded = figuresForThePresentTrack (engine());
    // Measured again against the restored riff with the capture still in the engine.
    EXPECT_NEAR (loaded.matchDb, expectedLoaded.matchDb, 0.01f);
    EXPECT_NEAR (loaded.dryDb, expectedLoaded.dryDb, 0.01f);
    EXPECT_TRUE (editor->recordPanelCaption().startsWith ("Match error ")) << editor->recordPanelCaption();

    // A processor that has never captured anything.
    ZentropAudioProcessor restarted;
    restarted.setStateInformation (firstTone.data(), (int) firstTone.size());
    // waitUntilIdle is used here, because this processor has no message loop driven by waitFor.
    ASSERT_TRUE (restarted.instance.waitUntilIdle (60000));
    EXPECT_TRUE (restarted.instance.engine.isModelReady());
    // With no capture the figure is NaN, and the model itself is still ready.
    EXPECT_TRUE (std::isnan (restarted.instance.figures().matchDb)) << "no capture to measure with";
}

// A state that arrives during a capture is installed when the capture's computation ends: the
// figures that computation brought give way to the loaded tone's, against its own track.
TEST_F (ThreadedWorkflow, AStateLoadedDuringACaptureHasItsFiguresMeasuredAfterIt)
{
    importReference();
    recordAndTrain (1.0);
    // The saved tone goes with the riff track.
    const std::vector<uint8_t> firstTone = processor->instance.saveState();

    shown.clear();
    // The bright track goes in before the capture, so the loaded state must bring the riff back.
    editor->importChosenFile (wavFile (folder.getChildFile ("bright.wav"), { brightSignal (3 * 44100) }));
    ASSERT_TRUE (waitFor ([this] { return ! shown.empty() && workersIdle(); }));
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
    // One second of a 196 Hz sine at 0.3.
    std::vector<float> playing ((size_t) 44100);
    for (size_t i = 0; i < playing.size(); ++i)
        playing[i] = 0.3f * (float) std::sin (2 * M_PI * 196.0 * (double) i / 44100.0);
    feed (playing);
    // The state arrives while the capture is running.
    processor->setStateInformation (firstTone.data(), (int) firstTone.size());
    // Not installed yet: the capture's track stays until its computation ends.
    EXPECT_STREQ (engine().getTrackName(), "bright") << "installed only after the capture";
    clickRecord();
    // Waits for the computation and for the restored track.
    ASSERT_TRUE (waitFor ([this] { return ! engine().isComputing() && workersIdle() && engine().hasTrack(); }));

    ASSERT_STREQ (engine().getTrackName(), "riff.take2");
    const MatchFigures loaded = processor->instance.figures();
    // The figures now in place are those of the loaded tone against the riff.
    const MatchFigures expected = figuresForThePresentTrack (engine());
    EXPECT_NEAR (loaded.matchDb, expected.matchDb, 0.01f);
    EXPECT_NEAR (loaded.dryDb, expected.dryDb, 0.01f);
}

// The stand-alone app's muted input: Start Recording says so and records nothing. Unmuted, or in a
// plug-in's window with no mute to ask, it records; a capture that runs still stops when muted.
TEST_F (ThreadedWorkflow, StartRecordingWithTheInputMutedSaysSoAndRecordsNothing)
{
    importReference();
    struct Case
    {
        const char* what;
        // An empty function means there is no mute to ask, as in a plug-in's window.
        std::function<bool()> muted;
        bool records;
    };
    const Case cases[] {
        { "muted", [] { return true; }, false },
        { "unmuted", [] { return false; }, true },
        { "no mute to ask", {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        shown.clear();
        // Set on the editor for each case before the click.
        editor->isInputMuted = c.muted;
        clickRecord();
        if (! c.records)
        {
            // Gives a capture that should not start time to show up before the checks.
            pump (50);
            EXPECT_FALSE (engine().isCaptureActive());
            EXPECT_FALSE (processor->instance.isComputationStepPending());
            // One warning box that names the mute and the setting to turn off.
            ASSERT_EQ (shown.size(), 1u);
            EXPECT_EQ (shown[0].title, INPUT_MUTED_TITLE);
            EXPECT_EQ (shown[0].icon, WorkflowStatus::warningIcon);
            EXPECT_TRUE (shown[0].text.contains ("muted") && shown[0].text.contains ("Mute audio input")) << shown[0].text;
            continue;
        }
        ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
        // No case that records shows the muted box.
        for (const auto& box : shown)
            EXPECT_NE (box.title, INPUT_MUTED_TITLE);
        // Muted while recording, the stop click still ends the capture.
        editor->isInputMuted = [] { return true; };
        clickRecord();
        // Waits for the capture to end and its computation to finish, so the next case starts from
        // an idle engine.
        ASSERT_TRUE (waitFor ([this] { return ! engine().isCaptureActive() && ! engine().isComputing() && workersIdle(); }));
    }
}

// What the guide asks for ("10 s or more" selected, "20 to 60 s" recorded) can be read off the
// window: the track strip ends its title row with the selected part's length and the track's, and
// the record panel shows how much playing it holds.
TEST_F (ThreadedWorkflow, TheTrackStripAndTheRecordPanelShowTheLengths)
{
    // Worked: x 336–415 and y 22–39, the end of the strip's title row.
    const juce::Rectangle<int> stripTimes (96 + 240, 22, 80, 18);
    // No track, no times drawn.
    EXPECT_EQ (lightPixelsIn (renderEditor(), stripTimes), 0);

    importReference ("riff.take2.wav", 25 * 44100);
    // A 25 s track, all of it selected.
    EXPECT_EQ (editor->trackView.getTimesText(), "0:25 of 0:25");
    EXPECT_GT (lightPixelsIn (renderEditor(), stripTimes), 20);

    // Worked: 0.6 − 0.2 = 0.4 of 25 s is 10 s.
    selectRegionFractions (engine(), 0.2f, 0.6f);
    renderEditor();
    EXPECT_EQ (editor->trackView.getTimesText(), "0:10 of 0:25");

    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return engine().isCaptureActive() && workersIdle(); }));
    // Worked: 2.5 s is 110250 samples, of which 110208 are fed, about 2.499 s, within 0.01 s.
    feed (std::vector<float> ((size_t) (2.5 * 44100.0), 0.1f));
    renderEditor();
    EXPECT_NEAR (editor->recordPanel.getRecordedSeconds(), 2.5, 0.01);
    // Stops the capture and waits for its computation, so the test ends with the workers idle.
    clickRecord();
    ASSERT_TRUE (waitFor ([this] { return ! engine().isCaptureActive() && ! engine().isComputing() && workersIdle(); }));
}

// "Load a saved state..." handed a model file says what it is instead of loading nothing.
TEST_F (ThreadedWorkflow, AModelFileChosenAsASavedStateIsNamed)
{
    // A real model image and a real saved state from this instance.
    const std::vector<uint8_t> model = modelFileImage (engine());
    const std::vector<uint8_t> state = processor->instance.saveState();
    // 100 bytes that are neither a model file nor a state.
    const std::vector<uint8_t> junk (100, 7);
    struct Case
    {
        const char* name;
        // A reference to one of the three vectors above, which outlive the loop.
        const std::vector<uint8_t>& bytes;
        bool named;
    };
    // A model is recognised by its .krelo extension in any case, even when damaged, or by its
    // bytes under another name; a real state or junk under another name is not.
    const Case cases[] {
        { "lead.krelo", model, true },  { "lead.KRELO", junk, true }, // by its extension, even damaged
        { "lead.state", model, true },                                // by its bytes, whatever its name
        { "lead.state", state, false },                               // a saved state loads as one
        { "notes.txt", junk, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const WorkflowMessage m = modelFileChosenAsState (folder.getChildFile (c.name), c.bytes.data(), c.bytes.size());
        // An empty message means the file was not recognised as a model.
        EXPECT_EQ (! m.isEmpty(), c.named);
        if (c.named)
        {
            EXPECT_EQ (m.title, "State load error");
            // The text quotes the chosen file's name and says it is a model file.
            EXPECT_NE (m.text.find (std::string ("\"") + c.name + "\" is a model file"), std::string::npos) << m.text;
        }
    }
}

} // namespace timbrix
