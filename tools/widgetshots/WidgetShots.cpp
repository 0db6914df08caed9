// Paints every widget in its main states, at the sizes the editor gives them, on the panel colour
// it sits on, and writes one PNG per state.
//
// Usage: timbrix_widgetshots <output folder>

#include "widgets/EmbeddedImages.h"
#include "widgets/IconButton.h"
#include "widgets/ReraZizRecordUI.h"
#include "widgets/Sliders.h"
#include "widgets/VolumeWidget.h"
#include "widgets/WidgetLook.h"
#include "widgets/trackViewer.h"
#include "widgets/vuMeter.h"

#include <cstdio>

namespace timbrix
{
namespace
{
// Set by runProgram before any widget is saved; every PNG goes under it.
juce::File outputFolder;
// Set by a failed write. The remaining widgets are still written, and runProgram then returns 1.
bool failed = false;

// A disabled parent around a widget, as the editor disables its controls.
struct Frame : juce::Component
{
    // JUCE's isEnabled looks up through parents, so disabling this frame shows the child as
    // disabled. The 2000×2000 size keeps every widget's bounds inside the parent.
    explicit Frame (juce::Component& child)
    {
        addAndMakeVisible (child);
        setSize (2000, 2000);
    }
};

void save (const juce::String& name, juce::Component& widget, juce::uint32 background, int margin = 6)
{
    // Two paints: some widgets lay out from what their children measured in the previous one.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Size is the widget plus the margin on each side: the 500×48 slider with margin 6 gives a
        // 512×60 image, cleared before the fill.
        juce::Image image (juce::Image::ARGB, widget.getWidth() + 2 * margin, widget.getHeight() + 2 * margin, true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colour (background));
        // Shifts drawing so the widget's top-left lands at (margin, margin) on the filled
        // background.
        g.setOrigin (margin, margin);
        widget.paintEntireComponent (g, false);

        if (pass == 1)
        {
            const auto file = outputFolder.getChildFile (name + ".png");
            // JUCE's FileOutputStream writes at the end of an existing file, so an old PNG is
            // deleted first to avoid appending to it.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (image, out))
            {
                std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                failed = true;
                // Stops only this widget; the caller goes on to the next state.
                return;
            }

            // Each written file's name goes to stdout, in the order the widget functions run.
            std::printf ("%s\n", file.getFileName().toRawUTF8());
        }
    }
}

void sliders()
{
    for (bool enabled : { true, false })
    {
        LumenSlider slider;
        Frame frame (slider);
        slider.setBounds (0, 0, 500, 48);
        slider.setCaption ("Distortion");
        slider.setLeftLabel ("Clean");
        slider.setRightLabel ("Hi-gain");
        // Enabled and disabled versions share this value and labels, so the two PNGs differ only
        // in the disabled look.
        slider.setValue (0.335f);
        frame.setEnabled (enabled);
        save (enabled ? "lumen-slider" : "lumen-slider-disabled", slider, WidgetLook::panel);
    }

    // No Frame around it, so this bar is drawn only enabled.
    CustomSlider bar;
    bar.setBounds (0, 0, 320, 5);
    bar.setValue (0.42f);
    save ("custom-slider", bar, WidgetLook::panel);
}

void recordPanel()
{
    struct State
    {
        const char* name;
        bool training;
        float level, fraction;
        double seconds;
    };
    // Each state sets training, input level, progress fraction and recorded seconds; only the
    // training state has training set.
    const State states[] {
        { "record-panel-recording", false, 0.25f, 0.4f, 48.0 },
        { "record-panel-silence", false, 0.0f, 0.1f, 12.0 },
        { "record-panel-training", true, 0.0f, 0.6f, 45.0 },
    };

    for (const auto& s : states)
    {
        ReraZizRecordUI panel;
        panel.setBounds (0, 0, 261, 28);

        // Forty timer ticks run before the state is set, so the panel is painted after its timer
        // has advanced.
        for (int i = 0; i < 40; ++i)
            panel.timerCallback();

        panel.setTraining (s.training);
        panel.setLevel (s.level);
        panel.setFraction (s.fraction);
        panel.setRecordedSeconds (s.seconds);
        save (s.name, panel, WidgetLook::panel, 10);
    }
}

void meters()
{
    // Silence, -30 dB, -9 dB (the blend), half scale (-6 dB), full scale.
    struct Strip : juce::Component
    {
        vuMeter meters[5];

        Strip()
        {
            // Meters sit 24 px apart and are 8 px wide, so the last starts at 96 and the strip is
            // 4*24+8 = 104 px wide.
            const float levels[] { 0.0f, 0.0316f, 0.355f, 0.5f, 1.0f };

            for (int i = 0; i < 5; ++i)
            {
                meters[i].setBounds (i * 24, 0, 8, 262);
                meters[i].setLevel (levels[i]);
                addAndMakeVisible (meters[i]);
            }

            setSize (4 * 24 + 8, 262);
        }
    } strip;

    // Painted on black with a 10 px margin, giving a 124×282 image.
    save ("vu-meters", strip, 0xff000000, 10);
}

void volume()
{
    for (bool enabled : { true, false })
    {
        VolumeWidget widget;
        Frame frame (widget);
        widget.setBounds (0, 0, 53, 48);
        // Both the enabled and disabled PNGs show the same value of 0.7.
        widget.setValue (0.7f);
        frame.setEnabled (enabled);
        save (enabled ? "volume-widget" : "volume-widget-disabled", widget, WidgetLook::panel);
    }
}

void buttons()
{
    struct State
    {
        const char* name;
        int width, height;
        const char* image;
        int imageSize;
        const char* text;
        juce::uint32 background;
        float corner;
        bool enabled, hovered, pressed;
    };

    using namespace TimbrixImages;
    // The capturing and training backgrounds have alpha below 0xff, so the panel or black behind
    // shows through them.
    const State states[] {
        { "button-import", 48, 48, select_png, select_pngSize, "", 0xff2b2b2b, 9.0f, true, false, false },
        { "button-record", 184, 48, tx_png, tx_pngSize, "Start Recording", 0xff2b2b2b, 19.0f, true, false, false },
        { "button-record-hovered", 184, 48, tx_png, tx_pngSize, "Start Recording", 0xff2b2b2b, 19.0f, true, true, false },
        { "button-record-pressed", 184, 48, tx_png, tx_pngSize, "Start Recording", 0xff2b2b2b, 19.0f, true, true, true },
        { "button-record-disabled", 184, 48, tx_png, tx_pngSize, "Start Recording", 0xff2b2b2b, 19.0f, false, false, false },
        { "button-record-capturing", 184, 48, tx_png, tx_pngSize, "Stop Recording", 0x40008000, 19.0f, true, false, false },
        { "button-record-training", 184, 48, stop_png, stop_pngSize, "Cancel Training", 0x40ff0000, 19.0f, true, false, false },
        { "button-export", 109, 48, export_png, export_pngSize, "Export", 0xff2b2b2b, 19.0f, true, false, false },
        { "button-export-disabled", 109, 48, export_png, export_pngSize, "Export", 0xff2b2b2b, 19.0f, false, false, false },
        { "button-model-on", 40, 40, onOff_png, onOff_pngSize, "", 0x66ffa500, 9.0f, true, false, false },
        { "button-model-off", 40, 40, onOff_png, onOff_pngSize, "", 0x33ffa500, 9.0f, true, false, false },
        { "button-model-disabled", 40, 40, onOff_png, onOff_pngSize, "", 0xff2b2b2b, 9.0f, false, false, false },
    };

    for (const auto& s : states)
    {
        IconButton button;
        Frame frame (button);
        button.setBounds (0, 0, s.width, s.height);
        button.setImage (s.image, s.imageSize);
        button.setText (s.text);
        button.setBackgroundColour (juce::Colour (s.background));
        button.setCornerSize (s.corner);
        frame.setEnabled (s.enabled);

        // A one-click event at (10,10) with the button as both source and target; the same event
        // serves both the enter and the press.
        const auto e =
            juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                              0.0f, &button, &button, juce::Time(), { 10.0f, 10.0f }, juce::Time(), 1, false);

        // Pressed states are also marked hovered, so mouseDown follows mouseEnter as in real
        // input.
        if (s.hovered)
            button.mouseEnter (e);
        if (s.pressed)
            button.mouseDown (e);

        // The buttons row sits on black; the import and model buttons on the dark panels.
        save (s.name, button, s.corner > 10.0f ? 0xff000000 : WidgetLook::panel);
    }
}

void viewers()
{
    struct State
    {
        const char* name;
        const char* title;
        float start, end, position, volume;
        bool playing, looping, busy;
    };

    const State states[] {
        { "track-viewer-empty", "", 0.0f, 1.0f, 0.33f, 0.5f, false, false, false },
        { "track-viewer-loading", "", 0.0f, 1.0f, 0.0f, 0.5f, false, false, true },
        { "track-viewer-stopped", "Lead guitar reference.wav", 0.2f, 0.65f, 0.2f, 0.5f, false, false, false },
        { "track-viewer-playing", "Lead guitar reference.wav", 0.2f, 0.65f, 0.41f, 0.6f, true, true, false },
    };

    for (const auto& s : states)
    {
        trackViewer viewer;
        // Width 516 with a 10 px margin gives a 536×68 image for each state.
        viewer.setBounds (0, 0, 516, 48);
        viewer.setTrackTitle (s.title);
        // All four states share a 95-second length; only the title, selection, position, volume
        // and flags differ.
        viewer.setTrackSeconds (95.0);
        viewer.setSelectionStart (s.start);
        viewer.setSelectionEnd (s.end);
        viewer.setPlayPosition (s.position);
        viewer.setVolume (s.volume);
        viewer.setPlaying (s.playing);
        viewer.setLooping (s.looping);
        viewer.setBusy (s.busy);

        // The busy bar's segment a third of the way into its sweep.
        if (s.busy)
            if (auto* bar = dynamic_cast<LinearProgressIndicator*> (viewer.getChildComponent (5)))
                for (int i = 0; i < 15; ++i)
                    bar->timerCallback();

        save (s.name, viewer, WidgetLook::panel, 10);
    }
}
} // namespace

int runProgram (int argc, char** argv)
{
    // Exactly one argument, the folder; anything else prints usage and returns 2.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    // The components and images below need JUCE's GUI setup; it lives until runProgram returns,
    // past every save.
    const juce::ScopedJuceInitialiser_GUI juce;
    outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    // A folder that already exists counts as success, so reruns overwrite the PNGs in place.
    if (! outputFolder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", outputFolder.getFullPathName().toRawUTF8());
        return 1;
    }

    // Each function writes its own files, and a write failure in one does not stop those that
    // follow.
    sliders();
    recordPanel();
    meters();
    volume();
    buttons();
    viewers();

    // 1 when any PNG could not be written, otherwise 0.
    return failed ? 1 : 0;
}

} // namespace timbrix

int main (int argc, char** argv)
{
    return timbrix::runProgram (argc, argv);
}
