// Cost of painting the widgets at the editor's sizes. The editor repaints all of them every 20 ms,
// so one frame's total is the figure to watch.

#include "widgets/EmbeddedImages.h"
#include "widgets/IconButton.h"
#include "widgets/ReraZizRecordUI.h"
#include "widgets/Sliders.h"
#include "widgets/VolumeWidget.h"
#include "widgets/trackViewer.h"
#include "widgets/vuMeter.h"

#include <benchmark/benchmark.h>

namespace timbrix
{
namespace
{
// Paints the component and every visible child onto the image through a fresh Graphics context;
// the image is never cleared between calls, so each paint draws over the last one's pixels.
void paintInto (juce::Image& image, juce::Component& c)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

// Bounds come first so that setup runs on a widget of its final size; one untimed paint before the
// loop keeps any work done only on a first paint out of the measured figures.
template <typename Setup>
void paintBenchmark (benchmark::State& state, juce::Component& c, int w, int h, Setup setup)
{
    c.setBounds (0, 0, w, h);
    setup();
    // A cleared ARGB software image, so every benchmark draws through the same software renderer
    // whatever the platform's native image type.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    paintInto (image, c);

    for (auto _ : state)
    {
        paintInto (image, c);
        // Keeps the painted pixels observable so the paint calls are not optimised away.
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void trackViewerPaint (benchmark::State& state)
{
    trackViewer viewer;
    // 516 by 48 is the track view's size in the full editor set below, as are the sizes of the
    // other single-widget benchmarks.
    paintBenchmark (state, viewer, 516, 48,
                    [&]
                    {
        viewer.setTrackTitle ("Lead guitar reference.wav");
        viewer.setSelectionStart (0.2f);
        viewer.setSelectionEnd (0.7f);
        // Playing and busy are both switched on, so the timed paint includes whatever those states
        // draw.
        viewer.setPlaying (true);
        viewer.setBusy (true);
    });
}

void lumenSliderPaint (benchmark::State& state)
{
    LumenSlider slider;
    paintBenchmark (state, slider, 500, 48,
                    [&]
                    {
        slider.setCaption ("Distortion");
        slider.setLeftLabel ("Clean");
        slider.setRightLabel ("Hi-gain");
    });
}

void recordButtonPaint (benchmark::State& state)
{
    IconButton button;
    paintBenchmark (state, button, 184, 48,
                    [&]
                    {
        button.setImage (TimbrixImages::tx_png, TimbrixImages::tx_pngSize);
        button.setText ("Start Recording");
        button.setCornerSize (19.0f);
    });
}

void volumeWidgetPaint (benchmark::State& state)
{
    VolumeWidget widget;
    // No setup: the widget is painted in its default state.
    paintBenchmark (state, widget, 53, 48, [] {});
}

void recordPanelPaint (benchmark::State& state)
{
    ReraZizRecordUI panel;
    paintBenchmark (state, panel, 261, 28,
                    [&]
                    {
        panel.setTraining (true);
        panel.setFraction (0.4f);
    });
}

void meterPaint (benchmark::State& state)
{
    vuMeter meter;
    paintBenchmark (state, meter, 8, 262, [&] { meter.setLevel (0.5f); });
}

// Every widget the editor shows, once: what one 20 ms frame costs in widget painting.
void allWidgetsOneFrame (benchmark::State& state)
{
    // A parent holding the eleven widgets at their editor positions; painting it through
    // paintEntireComponent paints each visible child in turn.
    struct Set : juce::Component
    {
        IconButton importButton, modelButton, recordButton, exportButton;
        vuMeter inputMeter, outputMeter;
        trackViewer trackView;
        LumenSlider distortionSlider, detailSlider;
        VolumeWidget outputVolume;
        ReraZizRecordUI recordPanel;

        Set()
        {
            // Children must be visible, or the parent's paint would skip them.
            for (auto* c : std::initializer_list<juce::Component*> { &importButton, &modelButton, &recordButton, &exportButton,
                                                                     &inputMeter, &outputMeter, &trackView, &distortionSlider,
                                                                     &detailSlider, &outputVolume, &recordPanel })
                addAndMakeVisible (c);

            inputMeter.setBounds (10, 10, 8, 262);
            outputMeter.setBounds (632, 10, 8, 262);
            importButton.setBounds (38, 20, 48, 48);
            importButton.setImage (TimbrixImages::select_png, TimbrixImages::select_pngSize);
            trackView.setBounds (96, 20, 516, 48);
            trackView.setTrackTitle ("Lead guitar reference.wav");
            distortionSlider.setBounds (38, 98, 500, 48);
            detailSlider.setBounds (38, 156, 500, 48);
            outputVolume.setBounds (559, 98, 53, 48);
            modelButton.setBounds (565, 160, 40, 40);
            modelButton.setImage (TimbrixImages::onOff_png, TimbrixImages::onOff_pngSize);
            recordButton.setBounds (438, 224, 184, 48);
            recordButton.setImage (TimbrixImages::tx_png, TimbrixImages::tx_pngSize);
            recordButton.setText ("Stop Recording");
            exportButton.setBounds (319, 224, 109, 48);
            exportButton.setImage (TimbrixImages::export_png, TimbrixImages::export_pngSize);
            exportButton.setText ("Export");
            recordPanel.setBounds (38, 234, 261, 28);
            inputMeter.setLevel (0.3f);
            outputMeter.setLevel (0.6f);
        }
    } set;

    // The 650 by 282 bounds hold every child: the output meter ends at x 640 and the meters at y
    // 272. Set has no resized, so setting its bounds leaves the children where the constructor put
    // them.
    paintBenchmark (state, set, 650, 282, [] {});
}
} // namespace

// Reported in microseconds, a finer unit than the state benchmarks use.
BENCHMARK (trackViewerPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (lumenSliderPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (recordButtonPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (volumeWidgetPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (recordPanelPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (meterPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (allWidgetsOneFrame)->Unit (benchmark::kMicrosecond);

} // namespace timbrix
