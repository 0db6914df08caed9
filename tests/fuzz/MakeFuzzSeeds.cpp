// Writes the fuzzers' seed corpora under OUTDIR: track/ holds small valid files of every format the
// import reads, each behind the byte that picks its reader in fuzz_track_load; model/ holds model
// files and their plain images; state/ holds saved states without a model (stored and deflated) and
// with a grid; mp3-sources/ holds WAVs for an external MP3 encoder, as the framework writes no MP3.
//
// The tracks are short (most at 8 kHz) but long enough to import, so the seeds reach both the
// decode and the import.

#include "engine/ModelGrid.h"
#include "modelfile/ModelFile.h"
#include "modelfile/ToneState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace timbrix
{
namespace
{
// Selector bytes of fuzz_track_load, in its order of extensions.
enum Selector : uint8_t
{
    wav = 0,
    aiff = 1,
    flac = 2,
    ogg = 3
};

std::vector<float> pluck (int samples, double rate, double hz)
{
    std::vector<float> x ((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        const double t = (double) i / rate;
        double v = 0.0;
        for (int h = 1; h <= 6 && h * hz < rate / 2; ++h)
            v += std::sin (2.0 * M_PI * hz * h * t) / h;
        x[(size_t) i] = (float) (0.5 * std::tanh (2.0 * v) * std::exp (-2.0 * t));
    }
    return x;
}

// The plucked tone in every channel, encoded into bytes.
juce::MemoryBlock encode (juce::AudioFormat& format, double rate, int channels, int bits, int samples, int quality = 0)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, (unsigned int) channels, bits, {}, quality));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
        {
            const auto x = pluck (samples, rate, 110.0 * (c + 1));
            buffer.copyFrom (c, 0, x.data(), samples);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    }
    return block;
}

bool writeSeed (const juce::File& file, uint8_t selector, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
    {
        std::fprintf (stderr, "fuzz_seeds: could not encode %s\n", file.getFileName().toRawUTF8());
        return false;
    }
    juce::MemoryBlock seed (&selector, 1);
    seed.append (bytes.getData(), bytes.getSize());
    return file.replaceWithData (seed.getData(), seed.getSize());
}

bool writeModelSeeds (const juce::File& folder)
{
    auto engine = std::make_unique<ToneModelEngine>();
    bool ok = true;
    for (int variant = 0; variant < 2; ++variant)
    {
        if (variant == 1)
        {
            const auto model = std::make_unique<ToneModelEngine::InstalledModel>();
            engine->readInstalledModel (*model);
            model->drive = 37.5f;
            for (int i = 0; i < IR_LENGTH; ++i)
                model->taps[i] = (float) std::sin (0.01 * i) * std::exp (-0.004f * (float) i);
            engine->installModelSet (*model, ModelStart::continuing);
        }
        std::vector<uint8_t> image (MODEL_FILE_SIZE, 0);
        buildModelFile (*engine, image.data());
        ok = folder.getChildFile ("model" + juce::String (variant) + ".krelo").replaceWithData (image.data(), image.size()) && ok;
        scrambleModelPayload (image.data());
        ok = folder.getChildFile ("plain" + juce::String (variant) + ".bin").replaceWithData (image.data(), image.size()) && ok;
    }
    return ok;
}
// States as an instance saves them: one with a track and no model yet, one with a grid on the real
// axes. The grid's responses share one short decaying shape, halved from one frequency to the next,
// so that the deflated blob stays a few kilobytes (a computed grid of noise-like responses deflates
// to 1.6 MB, too long to mutate at speed).
bool writeStateSeeds (const juce::File& folder)
{
    ToneState plain;
    plain.distortionClass = 2;
    plain.outputGain = 0.8f;
    plain.trackGain = 1.25f;
    plain.trackPath = "/home/player/tones/clean riff.wav";
    plain.trackLength = 441000;
    plain.regionEnd = 441000;

    ToneState full;
    full.modelReady = 1;
    full.distortionClass = 1;
    full.loopPlayback = 1;
    full.playingGain = 1.75f;
    full.trackRmsInverse = 6.5f;
    full.drive = gridDrive (12);
    full.highPassHz = gridHighPass (5);
    full.lowPassHz = lowPassCornerForDrive (full.drive);
    full.trackPath = plain.trackPath;
    full.trackLength = plain.trackLength;
    full.regionStart = 44100;
    full.regionEnd = 396900;
    float shape[IR_LENGTH] = {};
    for (int j = IR_LENGTH - 160; j < IR_LENGTH; ++j)
        shape[j] = 0.2f * (float) std::sin (0.3 * j) * std::exp (-(1023.0f - (float) j) / 40.0f);
    std::copy (shape, shape + IR_LENGTH, full.taps);
    full.grid.reset (new ModelCandidate[(size_t) (GRID_DRIVES * GRID_FREQUENCIES)]);
    for (int n = 0; n < GRID_DRIVES; ++n)
        for (int p = 0; p < GRID_FREQUENCIES; ++p)
        {
            ModelCandidate& c = full.grid[(size_t) (n * GRID_FREQUENCIES + p)];
            c.drive = gridDrive (n);
            c.highPassHz = gridHighPass (p);
            for (int j = 0; j < IR_LENGTH; ++j)
                c.taps[j] = std::ldexp (shape[j], -p);
        }

    // A stored grid takes 2.1 MB whatever its values: far beyond what the fuzzer mutates, so the grid
    // comes deflated only.
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = { { "no-model-stored", encodeToneState (plain, 0) },
                                                                   { "no-model-deflated", encodeToneState (plain, 1) },
                                                                   { "grid-deflated", encodeToneState (full, 1) } };
    bool ok = true;
    for (const auto& [name, blob] : seeds)
        ok = folder.getChildFile (name).replaceWithData (blob.data(), blob.size()) && ok;
    return ok;
}
} // namespace

int runProgram (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File track = out.getChildFile ("track"), model = out.getChildFile ("model"), state = out.getChildFile ("state"),
                     mp3 = out.getChildFile ("mp3-sources");
    for (const auto& folder : { track, model, state, mp3 })
        if (! folder.createDirectory())
            return 1;

    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;

    // 3,600 samples at 8 kHz resample to 19,845 at 44.1 kHz: enough to import.
    bool ok = true;
    ok = writeSeed (track.getChildFile ("wav-8k-16-mono"), wav, encode (wavFormat, 8000, 1, 16, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("wav-8k-24-stereo"), wav, encode (wavFormat, 8000, 2, 24, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("wav-8k-32-mono"), wav, encode (wavFormat, 8000, 1, 32, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("wav-44k-8-mono"), wav, encode (wavFormat, 44100, 1, 8, 17000)) && ok;
    ok = writeSeed (track.getChildFile ("wav-48k-8-mono"), wav, encode (wavFormat, 48000, 1, 8, 18000)) && ok;
    ok = writeSeed (track.getChildFile ("wav-44k-16-short"), wav, encode (wavFormat, 44100, 1, 16, 2000)) && ok;
    ok = writeSeed (track.getChildFile ("aiff-8k-16-mono"), aiff, encode (aiffFormat, 8000, 1, 16, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("aiff-8k-24-stereo"), aiff, encode (aiffFormat, 8000, 2, 24, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("flac-8k-16-mono"), flac, encode (flacFormat, 8000, 1, 16, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("flac-8k-24-stereo"), flac, encode (flacFormat, 8000, 2, 24, 3600)) && ok;
    ok = writeSeed (track.getChildFile ("ogg-8k-mono"), ogg, encode (oggFormat, 8000, 1, 16, 3600, 0)) && ok;
    ok = writeSeed (track.getChildFile ("ogg-8k-stereo"), ogg, encode (oggFormat, 8000, 2, 16, 3600, 0)) && ok;

    const juce::MemoryBlock mp3Sources[] = { encode (wavFormat, 8000, 1, 16, 3600), encode (wavFormat, 44100, 2, 16, 4410) };
    for (int i = 0; i < 2; ++i)
        ok = mp3.getChildFile ("source" + juce::String (i) + ".wav")
                 .replaceWithData (mp3Sources[i].getData(), mp3Sources[i].getSize())
             && ok;

    ok = writeModelSeeds (model) && ok;
    ok = writeStateSeeds (state) && ok;
    return ok ? 0 : 1;
}

} // namespace timbrix

int main (int argc, char** argv)
{
    return timbrix::runProgram (argc, argv);
}
