#pragma once

#include "editor/EditorDialogs.h"
#include "instance/TimbrixInstance.h"
#include "widgets/IconButton.h"
#include "widgets/ReraZizRecordUI.h"
#include "widgets/Sliders.h"
#include "widgets/VolumeWidget.h"
#include "widgets/trackViewer.h"
#include "widgets/vuMeter.h"
#include "workflow/Capture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace timbrix
{
class ZentropAudioProcessor;
class ToneModelEngine;

// The window: four panels, the widgets, and every control's action. It keeps no state of its own:
// each timer tick copies the engine's state into the widgets (refresh), and the work it starts runs
// on its instance's worker, so it can close at any time. resized() lays the widgets out; paint()
// only draws the panels behind them. Message thread only.
class ZentropAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    explicit ZentropAudioProcessorEditor (ZentropAudioProcessor& processor,
                                          std::unique_ptr<EditorDialogs> dialogs = std::make_unique<FrameworkDialogs>());
    ~ZentropAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Copies the engine's state into the widgets, as each timer tick does (message thread).
    void refresh();

    // Control actions (also reached through the widgets' callbacks).
    void importChosenFile (const juce::File& file);
    void recordClicked();
    void exportModelFile();
    // Loads a chosen model file in place of the model; a file that is none is refused with a message.
    void loadChosenModelFile (const juce::File& file);
    // Whether there is a model to export: a computed one or a loaded file.
    bool canExportModel();
    // The export button's menu: export the model, load a model file.
    juce::PopupMenu exportMenu();

    // A file dropped on the window imports as a chosen one, or loads as a model file when it is one
    // by its extension or its content; what cannot be a track file is refused with the import
    // error. Of several files, the first is the one taken.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Runs one timer tick: the oldest pending message, refresh, repaint.
    void timerCallback() override;

    // Every press and release in the window, on the children too: a right-click over the sound
    // panel opens soundPanelMenu, a released slider bar has the match figure measured again.
    juce::PopupMenu soundPanelMenu();
    void pointerPressed (const juce::MouseEvent& e);
    void pointerReleased (const juce::MouseEvent& e);

    // What the empty record panel shows once a model is ready: the match figures, or nothing.
    juce::String recordPanelCaption();

    // Whether the input reaching the processor is silenced on purpose: the stand-alone app's mute
    // against a feedback loop. Set by the app; a plug-in's window has none. "Start Recording" is
    // refused while it answers true.
    std::function<bool()> isInputMuted;

    ZentropAudioProcessor& audioProcessor;
    TimbrixInstance& instance; // the processor's
    IconButton importButton;
    vuMeter inputMeter;
    vuMeter outputMeter;
    trackViewer trackView;
    LumenSlider distortionSlider;
    LumenSlider detailSlider;
    VolumeWidget outputVolume;
    IconButton modelButton;
    IconButton recordButton;
    IconButton exportButton;
    ReraZizRecordUI recordPanel;
    std::unique_ptr<EditorDialogs> dialogs;

    // What the record button offered when it was last refreshed: a click means that.
    RecordAction shownRecordAction = RecordAction::start;

private:
    struct PointerWatcher : juce::MouseListener
    {
        explicit PointerWatcher (ZentropAudioProcessorEditor& owner) : editor (owner) {}
        void mouseDown (const juce::MouseEvent& e) override { editor.pointerPressed (e); }
        void mouseUp (const juce::MouseEvent& e) override { editor.pointerReleased (e); }
        ZentropAudioProcessorEditor& editor;
    } pointerWatcher { *this };

    ToneModelEngine& engine();
    bool isSliderPart (const juce::Component* c) const;

    // Construction, one group of controls at a time, in the order the children are added.
    void setUpImportButton();
    void setUpTrackView();
    void setUpSoundPanel();
    void setUpButtonsRow();

    // The steps of refresh, a panel at a time.
    void refreshMeters();
    void refreshTrackPanel();
    void refreshSoundPanel();
    void refreshRecordButton (bool capturing, bool computing);
    void refreshButtonsRow();
    void refreshRecordPanel (bool capturing, bool computing);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZentropAudioProcessorEditor)
};

} // namespace timbrix
