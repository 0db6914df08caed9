/*
 * The plug-in window builds the import, track, sound and record controls. It forwards their edits
 * to the host parameters or to the instance's workflow calls. Every 20 ms it takes any message the
 * workers posted and reads the engine back into the controls. User choices go through the
 * EditorDialogs object, so file choosers and boxes can be replaced. Callbacks that may fire after
 * the window closes hold a SafePointer or a weak engine handle and do nothing once it is gone.
 */
#include "editor/ZentropAudioProcessorEditor.h"
#include "engine/VolumeScale.h"

#include "analysis/ModelSelection.h"
#include "engine/ModelGrid.h"
#include "processor/ZentropAudioProcessor.h"
#include "widgets/EmbeddedImages.h"
#include "widgets/WidgetLook.h"
#include "workflow/Capture.h"
#include "workflow/ModelExport.h"
#include "workflow/ModelLoad.h"
#include "workflow/ModelSettings.h"
#include "workflow/RegionSelection.h"
#include "workflow/TrackImport.h"
#include "workflow/TrackPreview.h"
#include "workflow/UserMessages.h"

#include <algorithm>

namespace timbrix
{
namespace
{
constexpr float panelCorner = 19.0f;
const juce::Rectangle<int> soundPanelArea (28, 88, 594, 126);
const juce::Rectangle<int> recordPanelArea (38, 234, 261, 28);

void fillPanel (juce::Graphics& g, float x, float y, float width, float height)
{
    g.setColour (juce::Colour (WidgetLook::panel));
    g.fillRoundedRectangle (x, y, width, height, panelCorner);
}

juce::Colour accent (juce::uint32 colour, float alpha)
{
    return juce::Colour (colour).withAlpha (alpha);
}
// The track's name; without a track, the file of a restored state that did not load (its path is
// kept for the next save).
juce::String trackTitleText (const ToneModelEngine& e, const std::optional<SavedTone::TrackNotLoaded>& notLoaded)
{
    const juce::String name = juce::String::fromUTF8 (e.getTrackName());
    // A name, a loaded track or no failed restore returns the name as it is, possibly empty. Only
    // an unnamed, trackless state with a failed restore shows the reason: a missing "/x/take.wav"
    // gives "Track file not found: take.wav".
    if (name.isNotEmpty() || e.hasTrack() || ! notLoaded.has_value())
        return name;
    const juce::String file = juce::File (notLoaded->path).getFileName();
    return (notLoaded->missing ? "Track file not found: " : "Track file could not be read: ") + file;
}
} // namespace

ZentropAudioProcessorEditor::ZentropAudioProcessorEditor (ZentropAudioProcessor& p, std::unique_ptr<EditorDialogs> d)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      instance (p.instance),
      dialogs (std::move (d))
{
    // The first tick comes later on the message thread, after the constructor has finished
    // building the controls.
    startTimer (20);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    setUpImportButton();
    setUpTrackView();
    setUpSoundPanel();
    setUpButtonsRow();
    addAndMakeVisible (recordPanel);
    // Registered with nested children, so presses and releases on any child reach pointerWatcher
    // too.
    addMouseListener (&pointerWatcher, true);
    // setSize lays out the children through resized; refresh then fills them so the first paint
    // shows the engine's state.
    setSize (650, 282);
    refresh();
}

ZentropAudioProcessorEditor::~ZentropAudioProcessorEditor()
{
    // Stops the ticks first, so no tick runs while the window is being torn down.
    stopTimer();
    removeMouseListener (&pointerWatcher);
}

void ZentropAudioProcessorEditor::setUpImportButton()
{
    importButton.setImage (TimbrixImages::select_png, TimbrixImages::select_pngSize);
    importButton.onClick = [this]
    {
        // The chooser answers later; the SafePointer turns the answer into nothing if the window
        // has closed meanwhile.
        dialogs->chooseTrackFile (
            [safe = juce::Component::SafePointer<ZentropAudioProcessorEditor> (this)] (const juce::File& file)
            {
            if (safe != nullptr)
                safe->importChosenFile (file);
        });
    };
    addAndMakeVisible (importButton);
}

void ZentropAudioProcessorEditor::setUpTrackView()
{
    auto& e = engine();
    // Each handler acts on the engine directly and repaints, so the track panel shows the change
    // before the next tick.
    trackView.onSelectionChange = [this, &e]
    {
        selectRegionFractions (e, trackView.getSelectionStart(), trackView.getSelectionEnd());
        repaint();
    };
    trackView.onRewind = [this, &e]
    {
        rewindPreview (e);
        repaint();
    };
    trackView.onLoopToggle = [this, &e]
    {
        toggleLoop (e);
        repaint();
    };
    // The play button shows whatever togglePreview reports, not a guess from its previous state.
    trackView.onPlayStop = [this, &e] { trackView.setPlaying (togglePreview (e)); };
    trackView.onPositionChange = [this, &e]
    {
        seekPreview (e, trackView.getPlayPosition());
        repaint();
    };
    trackView.onVolumeChange = [this]
    {
        // Volume, drive, detail and the model switch go through the host parameters rather than
        // straight to the engine; the next refresh reads the resulting engine values back.
        audioProcessor.parameters.setFromEditor (HostParameters::trackVolume, trackView.getVolume());
        repaint();
    };
    addAndMakeVisible (trackView);
}

void ZentropAudioProcessorEditor::setUpSoundPanel()
{
    auto& parameters = audioProcessor.parameters;
    distortionSlider.onChange = [this, &parameters]
    {
        parameters.setFromEditor (HostParameters::drive, distortionSlider.getValue());
        repaint();
    };
    distortionSlider.setLeftLabel ("Clean");
    distortionSlider.setRightLabel ("Hi-gain");
    distortionSlider.setCaption ("Distortion");
    addAndMakeVisible (distortionSlider);

    detailSlider.onChange = [this, &parameters]
    {
        parameters.setFromEditor (HostParameters::detail, detailSlider.getValue());
        repaint();
    };
    detailSlider.setLeftLabel ("Fuzzy");
    detailSlider.setRightLabel ("Thin");
    detailSlider.setCaption ("Detail");
    addAndMakeVisible (detailSlider);

    outputVolume.onChange = [this, &parameters]
    { parameters.setFromEditor (HostParameters::outputVolume, outputVolume.getValue()); };
    addAndMakeVisible (outputVolume);

    modelButton.setImage (TimbrixImages::onOff_png, TimbrixImages::onOff_pngSize);
    modelButton.onClick = [this, &parameters]
    { parameters.setFromEditor (HostParameters::modelOn, engine().isModelEnabled() ? 0.0f : 1.0f); };
    addAndMakeVisible (modelButton);
}

void ZentropAudioProcessorEditor::setUpButtonsRow()
{
    recordButton.onClick = [this] { recordClicked(); };
    recordButton.setCornerSize (panelCorner);
    addAndMakeVisible (recordButton);

    exportButton.onClick = [this]
    { exportMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportButton)); };
    exportButton.setImage (TimbrixImages::export_png, TimbrixImages::export_pngSize);
    exportButton.setText ("Export");
    exportButton.setCornerSize (panelCorner);
    addAndMakeVisible (exportButton);
}

ToneModelEngine& ZentropAudioProcessorEditor::engine()
{
    return instance.engine;
}

void ZentropAudioProcessorEditor::importChosenFile (const juce::File& file)
{
    // A cancelled chooser gives an empty File. That, or a file gone since it was chosen, is
    // ignored without a message.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    instance.importFile (file.getFullPathName());
    repaint();
}

bool ZentropAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any drag with files is accepted; the files are checked on drop, where a bad one gets a
    // message.
    return ! files.isEmpty();
}

void ZentropAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first dropped file counts; a relative path or one that is not an existing file
    // shows the import error.
    if (files.isEmpty() || ! juce::File::isAbsolutePath (files[0]) || ! juce::File (files[0]).existsAsFile())
    {
        dialogs->showMessage (WorkflowStatus::warningIcon, TRACK_IMPORT_ERROR_TITLE, TRACK_IMPORT_ERROR_TEXT);
        return;
    }
    const juce::File file (files[0]);
    // isModelFileDrop decides between loading a model and importing a track.
    if (isModelFileDrop (file))
        loadChosenModelFile (file);
    else
        importChosenFile (file);
}

void ZentropAudioProcessorEditor::loadChosenModelFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;
    // The load runs here, synchronously on the message thread.
    const ModelLoadReport report = loadModelFile (engine(), file);
    if (! report.loaded)
        dialogs->showMessage (WorkflowStatus::warningIcon, report.error.title, report.error.text);
    // Refreshes at once, so the sliders and model button follow the new model without waiting for
    // the timer.
    refresh();
    repaint();
}

bool ZentropAudioProcessorEditor::canExportModel()
{
    // A fitted model or a loaded model file can be written; before either, the item is greyed.
    return engine().isModelReady() || engine().isModelLoaded();
}

juce::PopupMenu ZentropAudioProcessorEditor::exportMenu()
{
    using Safe = juce::Component::SafePointer<ZentropAudioProcessorEditor>;
    juce::PopupMenu menu;
    menu.addItem ("Export model file...", canExportModel(), false,
                  [safe = Safe (this)]
                  {
        if (safe != nullptr)
            safe->exportModelFile();
    });
    // Loading a model is refused while a capture or a computation runs.
    const bool busy = engine().isCaptureActive() || engine().isComputing();
    menu.addItem ("Load model file...", ! busy, false,
                  [safe = Safe (this)]
                  {
        // The chooser's answer comes later again, so it re-checks the same SafePointer.
        if (safe != nullptr)
            safe->dialogs->chooseModelFile (
                [safe] (const juce::File& file)
                {
                if (safe != nullptr)
                    safe->loadChosenModelFile (file);
            });
    });
    return menu;
}

void ZentropAudioProcessorEditor::recordClicked()
{
    // A capture of a muted input is silence, and would only fail once trained.
    if (shownRecordAction == RecordAction::start && isInputMuted && isInputMuted())
    {
        dialogs->showMessage (WorkflowStatus::warningIcon, INPUT_MUTED_TITLE, INPUT_MUTED_TEXT);
        return;
    }
    // shownRecordAction is what the button showed at the last refresh, so the press acts on what
    // the user saw. Only a press that needs the worker starts a computation step.
    if (pressRecord (engine(), shownRecordAction) == RecordPress::startComputationWorker)
        instance.startComputationStep();
    repaint();
}

void ZentropAudioProcessorEditor::exportModelFile()
{
    // The image is taken before the save dialog, which blocks, so the model written is the one at
    // the moment of the click.
    const std::vector<uint8_t> image = modelFileImage (engine());

    const auto chosen = dialogs->chooseExportFile();
    if (! chosen.has_value())
        return;
    // The question is about the file written, which has the model-file extension whatever was typed.
    const juce::File target = modelFileTarget (*chosen);
    // An existing target needs the user's consent; a refusal ends the export with nothing written.
    if (target.exists() && ! dialogs->confirmReplace (target))
        return;

    const ExportReport report = writeModelFile (image, *chosen);
    if (! report.written)
        dialogs->showMessage (WorkflowStatus::warningIcon, report.error.title, report.error.text);
}

void ZentropAudioProcessorEditor::timerCallback()
{
    WorkflowStatus::Message message;
    // At most one message per tick: take hands out the single waiting one.
    if (instance.status.take (message))
    {
        // Posts carry zero buttons and questions up to three, so more than one marks the class
        // question. A question with one label is shown as a plain message.
        if (message.buttonCount > 1)
        {
            // The box outlives the window and may outlive the instance.
            dialogs->showQuestion (message,
                                   [e = instance.engineWhileAlive()] (int answer)
                                   {
                if (const auto target = e.lock())
                    answerClassQuestion (*target, answer);
            });
        }
        else
        {
            dialogs->showMessage (message.icon, message.title, message.text);
        }
    }

    // Each tick pulls the displayed values back from the engine and processor, so outside changes
    // and worker progress appear within one interval.
    refresh();
    repaint();
}

juce::PopupMenu ZentropAudioProcessorEditor::soundPanelMenu()
{
    juce::PopupMenu menu;
    // Each toggle sends the opposite of the state captured when the menu was built.
    const bool fine = audioProcessor.engine.isFineMatch();
    menu.addItem ("Fine match", true, fine,
                  [safe = juce::Component::SafePointer<ZentropAudioProcessorEditor> (this), fine]
                  {
        if (safe != nullptr)
            safe->audioProcessor.parameters.setFromEditor (HostParameters::fineMatch, fine ? 0.0f : 1.0f);
    });
    const bool matched = audioProcessor.engine.isMatchLoudness();
    menu.addItem ("Match loudness", true, matched,
                  [safe = juce::Component::SafePointer<ZentropAudioProcessorEditor> (this), matched]
                  {
        if (safe != nullptr)
            safe->audioProcessor.parameters.setFromEditor (HostParameters::matchLoudness, matched ? 0.0f : 1.0f);
    });

    // The level into a loaded model file, which holds no playing gain of its own; the stand-alone
    // has no host to show the parameter, so the steps a player needs are here.
    juce::PopupMenu levels;
    // The trim is a linear gain shown in decibels: a trim of 2.0 gives about 6.02 dB.
    const float current = 20.0f * std::log10 (audioProcessor.engine.getInputTrim());
    for (const float decibels : INPUT_LEVEL_STEPS_DB)
    {
        const juce::String text = (decibels > 0.0f ? "+" : "") + juce::String ((int) decibels) + " dB";
        // A step is ticked when it is within 0.05 dB, so 6.02 ticks a +6 step. Labels truncate to
        // whole decibels and add "+" only above zero, so 0 reads "0 dB".
        levels.addItem (text, true, std::abs (current - decibels) < 0.05f,
                        [safe = juce::Component::SafePointer<ZentropAudioProcessorEditor> (this), decibels]
                        {
            if (safe != nullptr)
                safe->audioProcessor.parameters.setFromEditor (HostParameters::inputTrim, inputTrimPositionOfDecibels (decibels));
        });
    }
    // The submenu is enabled only with a loaded model file.
    menu.addSubMenu ("Input level", levels, audioProcessor.engine.isModelLoaded());
    return menu;
}

bool ZentropAudioProcessorEditor::isSliderPart (const juce::Component* c) const
{
    // A slider or any component inside it counts, so a right-click on a bar or a caption opens the
    // menu.
    return c == &distortionSlider || c == &detailSlider || distortionSlider.isParentOf (c) || detailSlider.isParentOf (c);
}

void ZentropAudioProcessorEditor::pointerPressed (const juce::MouseEvent& e)
{
    // The model button and the volume keep their own presses.
    const bool onPanel = e.eventComponent == this || isSliderPart (e.eventComponent);
    // Only a popup-menu click inside the sound panel's rectangle, in editor coordinates, opens the
    // menu.
    if (e.mods.isPopupMenu() && onPanel && soundPanelArea.contains (e.getEventRelativeTo (this).getPosition()))
        soundPanelMenu().showMenuAsync (juce::PopupMenu::Options());
}

void ZentropAudioProcessorEditor::pointerReleased (const juce::MouseEvent& e)
{
    // Only the bars move the sliders; a release on a caption changes nothing.
    const bool onBar = distortionSlider.isParentOf (e.eventComponent) || detailSlider.isParentOf (e.eventComponent);
    // A release on a disabled bar or a popup-menu release is ignored.
    if (onBar && e.eventComponent->isEnabled() && ! e.mods.isPopupMenu())
        instance.selectionChanged();
}

juce::String ZentropAudioProcessorEditor::recordPanelCaption()
{
    auto& e = engine();
    // There is no figure without a fitted model or while a capture or computation runs; paint
    // draws nothing for the empty caption.
    if (! e.isModelReady() || e.isCaptureActive() || e.isComputing())
        return {};
    return juce::String (matchFigureText (instance.figures()));
}

void ZentropAudioProcessorEditor::resized()
{
    inputMeter.setBounds (10, 10, 8, 262);
    outputMeter.setBounds (632, 10, 8, 262);

    importButton.setBounds (38, 20, 48, 48);
    trackView.setBounds (96, 20, 516, 48);

    distortionSlider.setBounds (38, 98, 500, 48);
    detailSlider.setBounds (38, 156, 500, 48);
    outputVolume.setBounds (559, 98, 53, 48);
    modelButton.setBounds (565, 160, 40, 40);

    exportButton.setBounds (319, 224, 109, 48);
    recordButton.setBounds (438, 224, 184, 48);
    recordPanel.setBounds (recordPanelArea);
}

void ZentropAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The three panels sit behind the track row, the sound controls and the record area. The
    // one-pixel line at x 548 falls between the sliders' right edge (538) and the volume column
    // (559).
    g.fillAll (juce::Colours::black);
    fillPanel (g, 28.0f, 10.0f, 594.0f, 68.0f);

    fillPanel (g, 28.0f, 88.0f, 594.0f, 126.0f);
    g.setColour (juce::Colour (WidgetLook::track));
    g.fillRect (548, 98, 1, 106);

    fillPanel (g, 28.0f, 224.0f, 281.0f, 48.0f);
    const juce::String caption = recordPanelCaption();
    if (caption.isNotEmpty())
    {
        g.setColour (juce::Colour (WidgetLook::secondaryText));
        g.setFont (WidgetLook::font (14.0f));
        g.drawFittedText (caption, recordPanelArea, juce::Justification::centred, 1);
    }
}

void ZentropAudioProcessorEditor::refresh()
{
    refreshMeters();
    refreshTrackPanel();
    refreshSoundPanel();
    refreshButtonsRow();
}

void ZentropAudioProcessorEditor::refreshMeters()
{
    inputMeter.setLevel (audioProcessor.inputPeak.load (std::memory_order_relaxed));
    outputMeter.setLevel (audioProcessor.outputPeak.load (std::memory_order_relaxed));
}

void ZentropAudioProcessorEditor::refreshTrackPanel()
{
    auto& e = engine();
    // The loaders write the name while they import; read it only when no import runs.
    if (! instance.isLoadingTrack())
    {
        // Until the import ends, the view keeps the previous title and length; the first tick
        // after it refreshes them.
        trackView.setTrackTitle (trackTitleText (e, instance.savedTone.trackNotLoaded()));
        // The sample count divided by ENGINE_RATE gives seconds.
        trackView.setTrackSeconds ((double) e.trackSampleCount() / ENGINE_RATE);
    }
    trackView.setSelectionStart (e.regionStartFraction());
    trackView.setSelectionEnd (e.regionEndFraction());
    trackView.setPlayPosition (e.trackProgress());
    trackView.setLooping (e.isLoopPlayback());
    trackView.setPlaying (e.isTrackPlaying());
    trackView.setVolume (e.trackGainNormalised());
    trackView.setBusy (instance.isLoadingTrack());
}

void ZentropAudioProcessorEditor::refreshSoundPanel()
{
    auto& e = engine();
    // A loaded model file has no grid: the two sliders have nothing to select.
    const bool ready = e.isModelReady();
    // The volume and the switch work with either kind of model; while the model is switched off,
    // only the switch stays enabled.
    const bool playable = ready || e.isModelLoaded();
    const bool enabled = e.isModelEnabled();
    distortionSlider.setEnabled (ready && enabled);
    detailSlider.setEnabled (ready && enabled);
    outputVolume.setEnabled (playable && enabled);
    modelButton.setEnabled (playable);
    // Without a playable model, the button keeps the background it last had.
    if (playable)
        modelButton.setBackgroundColour (accent (WidgetLook::orange, enabled ? 0.4f : 0.2f));

    // The values are rewritten every tick from the engine's installed settings, so changes made
    // outside the editor move the sliders too.
    distortionSlider.setValue (positionOfDrive (e.installedDrive()));
    detailSlider.setValue (positionOfHighPass (e.installedHighPassHz()));
    outputVolume.setValue (e.outputGainNormalised());
}

void ZentropAudioProcessorEditor::refreshRecordButton (bool capturing, bool computing)
{
    // Capturing wins over computing: a capture reads Stop, a computation Cancel, and anything else
    // Start.
    shownRecordAction = capturing ? RecordAction::stop : computing ? RecordAction::cancel : RecordAction::start;
    if (capturing)
    {
        recordButton.setImage (TimbrixImages::tx_png, TimbrixImages::tx_pngSize);
        recordButton.setText ("Stop Recording");
        recordButton.setBackgroundColour (accent (WidgetLook::green, 0.25f));
    }
    else if (computing)
    {
        recordButton.setImage (TimbrixImages::stop_png, TimbrixImages::stop_pngSize);
        recordButton.setText ("Cancel Training");
        recordButton.setBackgroundColour (accent (WidgetLook::red, 0.25f));
    }
    else
    {
        recordButton.setImage (TimbrixImages::tx_png, TimbrixImages::tx_pngSize);
        recordButton.setBackgroundColour (juce::Colour (WidgetLook::track));
        recordButton.setText ("Start Recording");
    }
}

void ZentropAudioProcessorEditor::refreshButtonsRow()
{
    auto& e = engine();
    const bool capturing = e.isCaptureActive();
    const bool computing = e.isComputing();
    // This also sets shownRecordAction, which recordClicked reads.
    refreshRecordButton (capturing, computing);

    // A capture is not ended while an import rewrites the track: its step would wait behind it.
    recordButton.setEnabled (e.hasTrack() && ! (capturing && instance.isImporting()));
    // Its menu also loads a model file, which needs no model before it.
    exportButton.setEnabled (true);
    refreshRecordPanel (capturing, computing);
}

void ZentropAudioProcessorEditor::refreshRecordPanel (bool capturing, bool computing)
{
    auto& e = engine();
    // The panel shows only during a capture or a computation; otherwise its values are still
    // updated but hidden.
    recordPanel.setVisible (capturing || computing);
    // The count is capped at CAPTURE_CAPACITY, so the seconds stop growing once the capture is
    // full.
    recordPanel.setRecordedSeconds ((double) std::min (e.capturedSampleCount(), CAPTURE_CAPACITY) / ENGINE_RATE);
    // Computing wins again: the panel shows training progress, not the input level.
    if (computing)
    {
        recordPanel.setTraining (true);
        recordPanel.setFraction (e.getProgress());
    }
    else if (capturing)
    {
        recordPanel.setTraining (false);
        recordPanel.setLevel (e.getCaptureLevel());
        recordPanel.setFraction (e.captureProgress());
    }
}

} // namespace timbrix
