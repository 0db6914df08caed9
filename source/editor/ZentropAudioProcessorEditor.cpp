#include "editor/ZentropAudioProcessorEditor.h"

#include "analysis/ModelSelection.h"
#include "modelfile/ModelFile.h"
#include "processor/ZentropAudioProcessor.h"
#include "widgets/EmbeddedImages.h"

#include <cmath>
#include <vector>

namespace
{
const juce::Colour panelColour (0xff141414);
const juce::Colour buttonColour (0xff2b2b2b);

float drivePosition (float drive)
{
    const float d = juce::jlimit (0.5f, 70000.0f, drive);
    return (20.0f * std::log10 (d) - 20.0f * std::log10 (0.5f)) / (20.0f * std::log10 (70000.0f) - 20.0f * std::log10 (0.5f));
}

float frequencyPosition (float hz)
{
    const float f = juce::jlimit (60.0f, 1200.0f, hz);
    return (std::log (f) - std::log (60.0f)) / (std::log (1200.0f) - std::log (60.0f));
}
} // namespace

ZentropAudioProcessorEditor::ZentropAudioProcessorEditor (ZentropAudioProcessor& p, std::unique_ptr<EditorDialogs> d)
    : juce::AudioProcessorEditor (p), audioProcessor (p), dialogs (std::move (d))
{
    setSize (650, 282);
    startTimer (20);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    importButton.setImage (TimbrixImages::select_png, TimbrixImages::select_pngSize);
    importButton.onClick = [this]
    {
        dialogs->chooseTrackFile ([safe = juce::Component::SafePointer<ZentropAudioProcessorEditor> (this)] (const juce::File& file)
                                  {
                                      if (safe != nullptr)
                                          safe->importChosenFile (file);
                                  });
    };
    addAndMakeVisible (importButton);

    auto& e = engine();
    trackView.onSelectionChange = [this, &e]
    {
        if (! e.hasTrack())
            return;
        // The region is what the viewer draws: from the smaller handle to the larger.
        const float a = trackView.getSelectionStart(), b = trackView.getSelectionEnd();
        e.setRegionStartFraction (juce::jmin (a, b));
        e.setRegionEndFraction (juce::jmax (a, b));
        if (e.trackProgress() < e.regionStartFraction())
            e.seekTrack (e.regionStartFraction());
        if (e.trackProgress() > e.regionEndFraction())
            e.seekTrack (e.regionEndFraction());
        repaint();
    };
    trackView.onRewind = [this, &e]
    {
        if (! e.hasTrack())
            return;
        e.seekTrack (e.regionStartFraction());
        repaint();
    };
    trackView.onLoopToggle = [this, &e]
    {
        e.setLoopPlayback (! e.isLoopPlayback());
        repaint();
    };
    trackView.onPlayStop = [this, &e]
    {
        if (! e.hasTrack())
            return;
        if (e.isTrackPlaying())
            e.stopTrackPlayback();
        else
            e.trackPlaying = 1;
        trackView.setPlaying (e.isTrackPlaying());
    };
    trackView.onPositionChange = [this, &e]
    {
        if (! e.hasTrack())
            return;
        float x = trackView.getPlayPosition();
        if (x < e.regionStartFraction())
            x = e.regionStartFraction();
        if (x > e.regionEndFraction())
            x = e.regionEndFraction();
        e.seekTrack (x);
        repaint();
    };
    trackView.onVolumeChange = [this, &e]
    {
        e.setTrackGainNormalised (trackView.getVolume());
        repaint();
    };
    addAndMakeVisible (trackView);

    distortionSlider.onChange = [this, &e]
    {
        setDriveNormalised (e, distortionSlider.getValue());
        repaint();
    };
    distortionSlider.setLeftLabel ("Clean");
    distortionSlider.setRightLabel ("Hi-gain");
    distortionSlider.setCaption ("Distortion");
    addAndMakeVisible (distortionSlider);

    detailSlider.onChange = [this, &e]
    {
        setFrequencyNormalised (e, detailSlider.getValue());
        repaint();
    };
    detailSlider.setLeftLabel ("Fuzzy");
    detailSlider.setRightLabel ("Thin");
    detailSlider.setCaption ("Detail");
    addAndMakeVisible (detailSlider);

    outputVolume.onChange = [this, &e] { e.setOutputGainNormalised (outputVolume.getValue()); };
    addAndMakeVisible (outputVolume);

    modelButton.setImage (TimbrixImages::onOff_png, TimbrixImages::onOff_pngSize);
    modelButton.onClick = [&e] { e.setModelEnabled (e.isModelEnabled() ? 0 : 1); };
    addAndMakeVisible (modelButton);

    recordButton.onClick = [this] { recordClicked(); };
    addAndMakeVisible (recordButton);

    exportButton.onClick = [this] { exportModelFile(); };
    addAndMakeVisible (exportButton);

    addAndMakeVisible (recordPanel);
}

ZentropAudioProcessorEditor::~ZentropAudioProcessorEditor()
{
    stopTimer();
}

ToneModelEngine& ZentropAudioProcessorEditor::engine() { return audioProcessor.engine; }

int ZentropAudioProcessorEditor::distortionClassForAnswer (int result)
{
    if (result == 1)
        return 0;
    if (result == 2)
        return 1;
    return 2;
}

bool ZentropAudioProcessorEditor::importMayStart() const
{
    // One import at a time, and never while the model computation reads the track.
    return ! loadTrackThread.isThreadRunning() && ! timbrixThread.isThreadRunning()
        && audioProcessor.engine.computing.load() == 0;
}

void ZentropAudioProcessorEditor::importChosenFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // The loader never checks for a stop request, so this only gives a nearly finished import the
    // chance to end; a longer one is not killed (it is writing the track) and the new import waits.
    if (loadTrackThread.isThreadRunning())
        loadTrackThread.waitForThreadToExit (2000);

    if (importMayStart())
        startImport (file.getFullPathName());
    else
        pendingTrackPath = file.getFullPathName();
    repaint();
}

void ZentropAudioProcessorEditor::startImport (juce::String path)
{
    pendingTrackPath.clear();
    loadTrackThread.trackPath = std::move (path);
    loadTrackThread.engine = &engine();
    loadTrackThread.startThread();
}

void ZentropAudioProcessorEditor::startComputationWorker()
{
    timbrixThread.engine = &engine();
    timbrixThread.startThread();
}

void ZentropAudioProcessorEditor::recordClicked()
{
    auto& e = engine();
    if (e.computing.load() != 0)
    {
        e.requestCancel();
        repaint();
        return;
    }
    if (e.captureActive.load() == 0)
        e.stopTrackPlayback();
    startComputationWorker();
    repaint();
}

void ZentropAudioProcessorEditor::endCaptureIfFull()
{
    auto& e = engine();
    // While an import runs the computation would read a track being rewritten: the capture (which
    // stores no more than 120 s anyway) ends as soon as the import is done.
    if (e.captureActive.load() != 0 && e.captureProgress() > 1.0f && ! loadTrackThread.isThreadRunning())
        startComputationWorker();
}

void ZentropAudioProcessorEditor::exportModelFile()
{
    juce::MemoryBlock image (MODEL_FILE_SIZE, true);
    buildModelFile (engine(), static_cast<uint8_t*> (image.getData()));

    const auto chosen = dialogs->chooseExportFile();
    if (! chosen.has_value())
        return;

    const juce::File target = chosen->withFileExtension (".krelo");
    if (! target.replaceWithData (image.getData(), image.getSize()))
        dialogs->showMessage (WorkflowStatus::warningIcon, "Model export error",
                              "The model file could not be written to " + target.getFullPathName()
                                  + ". Check that the folder exists and that you may write to it.");
}

void ZentropAudioProcessorEditor::timerCallback()
{
    endCaptureIfFull();

    WorkflowStatus::Message message;
    if (WorkflowStatus::instance().take (message))
    {
        if (message.buttonCount > 1)
        {
            auto* e = &engine();
            dialogs->showQuestion (message, [e] (int result) { e->setDistortionClass (distortionClassForAnswer (result)); });
        }
        else
        {
            dialogs->showMessage (message.icon, message.title, message.text);
        }
    }

    if (pendingTrackPath.isNotEmpty() && importMayStart())
        startImport (pendingTrackPath);

    repaint();
}

void ZentropAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    inputMeter.setBounds (10, 10, 8, 262);
    outputMeter.setBounds (632, 10, 8, 262);
    inputMeter.setLevel (audioProcessor.inputPeak.load (std::memory_order_relaxed));
    outputMeter.setLevel (audioProcessor.outputPeak.load (std::memory_order_relaxed));

    g.setColour (panelColour);
    g.fillRoundedRectangle (28.0f, 10.0f, 594.0f, 68.0f, 19.0f);
    importButton.setBounds (38, 20, 48, 48);
    trackView.setBounds (96, 20, 516, 48);

    auto& e = engine();
    // The loader writes the name while it imports; read it only when no import runs.
    if (! loadTrackThread.isThreadRunning())
        trackView.setTrackTitle (juce::String::fromUTF8 (e.getTrackName()));
    trackView.setSelectionStart (e.regionStartFraction());
    trackView.setSelectionEnd (e.regionEndFraction());
    trackView.setPlayPosition (e.trackProgress());
    trackView.setLooping (e.isLoopPlayback());
    trackView.setPlaying (e.isTrackPlaying());
    trackView.setVolume (e.trackGainNormalised());
    trackView.setBusy (loadTrackThread.isThreadRunning() || pendingTrackPath.isNotEmpty());

    g.setColour (panelColour);
    g.fillRoundedRectangle (28.0f, 88.0f, 594.0f, 126.0f, 19.0f);
    distortionSlider.setBounds (38, 98, 500, 48);
    detailSlider.setBounds (38, 156, 500, 48);
    g.setColour (buttonColour);
    g.fillRect (548, 98, 1, 106);
    outputVolume.setBounds (559, 98, 53, 48);
    modelButton.setBounds (565, 160, 40, 40);

    const bool ready = e.isModelReady();
    const bool enabled = e.isModelEnabled();
    distortionSlider.setEnabled (ready && enabled);
    detailSlider.setEnabled (ready && enabled);
    outputVolume.setEnabled (ready && enabled);
    modelButton.setEnabled (ready);
    if (ready)
        modelButton.setBackgroundColour (juce::Colour (enabled ? 0x66ffa500u : 0x33ffa500u));

    distortionSlider.setValue (drivePosition (e.installedDrive()));
    detailSlider.setValue (frequencyPosition (e.installedHighPassHz()));
    outputVolume.setValue (e.outputGainNormalised());

    const bool capturing = e.captureActive.load() != 0;
    const bool computing = e.computing.load() != 0;
    if (capturing)
    {
        recordButton.setImage (TimbrixImages::tx_png, TimbrixImages::tx_pngSize);
        recordButton.setText ("Stop Recording");
        recordButton.setBackgroundColour (juce::Colour (0x40008000u));
    }
    else if (computing)
    {
        recordButton.setImage (TimbrixImages::stop_png, TimbrixImages::stop_pngSize);
        recordButton.setText ("Cancel Training");
        recordButton.setBackgroundColour (juce::Colour (0x40ff0000u));
    }
    else
    {
        recordButton.setImage (TimbrixImages::tx_png, TimbrixImages::tx_pngSize);
        recordButton.setBackgroundColour (buttonColour);
        recordButton.setText ("Start Recording");
    }
    recordButton.setBounds (438, 224, 184, 48);
    recordButton.setCornerSize (19.0f);

    exportButton.setImage (TimbrixImages::export_png, TimbrixImages::export_pngSize);
    exportButton.setText ("Export");
    exportButton.setBounds (319, 224, 109, 48);
    exportButton.setCornerSize (19.0f);

    // A capture cannot be ended while an import rewrites the track (see endCaptureIfFull).
    recordButton.setEnabled (e.hasTrack() && ! (capturing && loadTrackThread.isThreadRunning()));
    exportButton.setEnabled (ready);

    g.setColour (panelColour);
    g.fillRoundedRectangle (28.0f, 224.0f, 281.0f, 48.0f, 19.0f);
    recordPanel.setVisible (capturing || computing);
    recordPanel.setBounds (38, 234, 261, 28);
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
        endCaptureIfFull();
    }
}

void ZentropAudioProcessorEditor::resized() {}
