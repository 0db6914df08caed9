#pragma once

#include "engine/BiquadSection.h"
#include "engine/ToneModelEngine.h"

#include <cstdint>
#include <limits>

namespace timbrix
{
// How far the long-term spectrum of the modelled playing is from the track's: the captured playing
// run through the analysis's simulation of the installed chain, both spectra summed into the
// 1/3-octave bands from 100 Hz to 8 kHz and brought to the same overall level, and the RMS of
// the band differences in dB. The same measure on the dry playing shows what the model gained.

constexpr int MATCH_BANDS = 20; // centres 1000 * 2^(b/3) Hz, b = -10..9: 99.2 Hz to 8 kHz

// First bin and end bin (exclusive) of band b: the bins whose centre frequency k * 44100 / 8192
// lies in [fc * 2^(-1/6), fc * 2^(1/6)).
struct BandBins
{
    int first;
    int end;
};
BandBins matchBandBins (int band);

// RMS over the bands of the level-normalised difference in dB between two 4096-bin power spectra.
// A band without power counts as 120 dB below the spectrum's total. NaN when either spectrum has
// no power (or no finite power) in the bands.
float bandDistanceDb (const float* powerA, const float* powerB);

// The model as installed, in the form the analysis simulates it. Filter states are left at rest.
struct InstalledChain
{
    float playingGain = 1.0f;
    float drive = 1.0f;
    BiquadSection preHighPass, preLowPass, postHighPass;
    float taps[IR_LENGTH] = {}; // reverse time order, as the real-time FIR holds them
};

// Reads the installed model under the model lock; the live filters and their states are not touched.
InstalledChain installedChain (const ToneModelEngine& engine);

// Mean power (4096 bins) of the playing run through the chain from rest: playing gain, high-pass,
// low-pass, drive, waveshaper, post high-pass, all at 44.1 kHz in blocks of 16 samples as the
// grid simulates them, then the taps. Frames as the playing analysis takes them: the first at
// sample 8192, the last ending by samples - 8192. False when no frame fits or memory ran out.
bool renderedPlayingPower (const float* capture, int32_t samples, const InstalledChain& chain, float* power);

// The same frames of the playing itself.
bool dryPlayingPower (const float* capture, int32_t samples, float* power);

// The figures for the engine's current capture, track spectrum and installed model. NaN when
// there is no ready model, a capture or computation runs, or the capture is too short. Run off
// the audio thread; the rendered figure takes tens of milliseconds for a 120 s capture.
float matchDistanceDb (const ToneModelEngine& engine);
float dryDistanceDb (const ToneModelEngine& engine);

// Loudness, for the level-matched comparison of the model with the dry playing: the K-weighted
// mean square of ITU-R BS.1770 (its pre-filter's high shelf and its high-pass, without gating),
// taken from a 4096-bin mean power spectrum as the sum of the bins weighted by the K filter's
// power response at their centre frequency. Any constant scale of the spectra cancels in a ratio.
double kWeightedPower (const float* power);

// The linear gain that brings the installed model's output on the captured playing to the
// loudness of the dry playing (both over the frames the playing analysis takes), within ±30 dB.
// NaN when there is no ready model, a capture or computation runs, the capture is too short or
// holds no playing. Run off the audio thread: a run of the chain and a pass of the transform over
// the capture (about 75 and 35 ms for 120 s, bench BM_RenderedPlayingPower, BM_DryPlayingPower).
float loudnessMakeUpGain (const ToneModelEngine& engine);

// Both figures of the installed model from one run of the chain over the capture: the match
// figure as matchDistanceDb gives it and the make-up as loudnessMakeUpGain gives it.
struct InstalledFigures
{
    float matchDb = std::numeric_limits<float>::quiet_NaN();
    float makeUpGain = std::numeric_limits<float>::quiet_NaN();
};
InstalledFigures installedFigures (const ToneModelEngine& engine);

} // namespace timbrix
