#pragma once

#include "analysis/ModelComputation.h"
#include "analysis/TrackAnalysis.h"
#include "engine/ToneModelEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace testsupport
{
inline std::unique_ptr<ToneModelEngine> makeEngine()
{
    return std::make_unique<ToneModelEngine>();
}

// A plucked-string-like signal: a few notes with harmonics and decaying envelopes, plus a little
// noise so that every analysis bin carries energy.
inline std::vector<float> playingSignal (int samples, uint32_t seed = 1)
{
    std::vector<float> x ((size_t) samples);
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0e-3f);
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    const int noteLength = 11025;
    for (int i = 0; i < samples; ++i)
    {
        const int note = (i / noteLength) % 6;
        const double t = (double) (i % noteLength) / 44100.0;
        const double f = notes[note];
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * M_PI * f * h * t) / (double) h;
        x[(size_t) i] = (float) (0.3 * v * std::exp (-3.0 * t)) + noise (rng);
    }
    return x;
}

// The same kind of playing through a hard drive and a gentle high-frequency roll-off.
inline std::vector<float> distortedSignal (int samples, uint32_t seed = 2)
{
    std::vector<float> x = playingSignal (samples, seed);
    float lowpassState = 0.0f;
    for (auto& v : x)
    {
        const float shaped = std::tanh (25.0f * v);
        lowpassState += 0.3f * (shaped - lowpassState);
        v = lowpassState;
    }
    return x;
}

inline bool importSignal (ToneModelEngine& e, const std::vector<float>& x, const char* name = "track")
{
    return importTrack (e, x.data(), (uint32_t) x.size(), name);
}

// Puts samples in the capture as a running capture would have stored them.
inline void setCapture (ToneModelEngine& e, const float* x, int count)
{
    std::copy (x, x + std::min (count, CAPTURE_CAPACITY), e.captureBuffer.get());
    e.capturedCount.store (count);
    e.captureActive.store (1);
}

inline void setCapture (ToneModelEngine& e, const std::vector<float>& x)
{
    setCapture (e, x.data(), (int) x.size());
}

inline bool writeWav (const juce::File& file, double rate, const std::vector<std::vector<float>>& channels,
                      int bits = 32)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
}

// A fresh folder under the temporary directory, removed with the object.
struct TempFolder
{
    juce::File folder;
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("timbrix-test", "", false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
};
} // namespace testsupport
