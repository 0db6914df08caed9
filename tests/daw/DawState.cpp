// Makes a saved state with a computed model, the way a user gets one: a reference track and a
// recording of the playing (generated, as the tool's tests make them), matched headless, then the
// instance's state written as a host would save it.
//   timbrix_daw_state OUT_STATE
// The two recordings are left next to OUT_STATE; the state names the track by its path.

#include "instance/HeadlessSession.h"

#include "support/AudioFiles.h"
#include "support/Signals.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>

namespace timbrix
{
namespace
{
int runProgram (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: timbrix_daw_state OUT_STATE\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File reference = out.getSiblingFile ("daw-reference.wav"), playing = out.getSiblingFile ("daw-playing.wav");

    // Plucked notes through a hard drive and a gentle roll-off, and the same notes played clean.
    const auto clean = testsupport::playingSignal (6 * 44100, 9, 44100.0);
    std::vector<float> driven (clean.size());
    float state = 0.0f;
    for (size_t i = 0; i < clean.size(); ++i)
    {
        state += 0.3f * (std::tanh (30.0f * clean[i]) - state);
        driven[i] = 0.7f * state;
    }
    if (! testsupport::writeWav (reference, 44100.0, { driven })
        || ! testsupport::writeWav (playing, 48000.0, { testsupport::playingSignal (6 * 48000, 9, 48000.0) }, 16))
        return 1;

    HeadlessSession session;
    if (! session.importTrack (reference).imported || session.capture (playing).status != CaptureStatus::capturing)
        return 1;
    const ComputeReport report = session.compute();
    if (report.outcome != ComputationOutcome::complete)
    {
        std::fprintf (stderr, "timbrix_daw_state: the computation did not complete: %s\n", report.error.text.c_str());
        return 1;
    }

    const std::vector<uint8_t> blob = session.timbrixInstance().saveState();
    std::printf ("state of %zu bytes, match error %.2f dB\n", blob.size(), report.matchDistanceDb);
    return out.replaceWithData (blob.data(), blob.size()) ? 0 : 1;
}
} // namespace
} // namespace timbrix

int main (int argc, char** argv)
{
    return timbrix::runProgram (argc, argv);
}
