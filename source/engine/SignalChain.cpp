#include "engine/FastTanh.h"
#include "engine/ModelGrid.h"
#include "engine/SplitImpulseResponse.h"
#include "engine/ToneModelEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

namespace timbrix
{
namespace
{
// The capture level follows louder samples with a one-pole rise and decays ten times slower
// otherwise: at 44.1 kHz a time constant of about 4.5 ms up and 45 ms down.
constexpr float levelRiseKeep = 0.995f;
constexpr float levelRiseWeight = 1.0f - levelRiseKeep;
constexpr float levelFallKeep = 0.9995f;

} // namespace

// The chain's steps, with the engine's audio side in reach (audio thread).
struct SignalChain
{
    static void captureInput (ToneModelEngine& e, const float* input)
    {
        int32_t count = e.capturedCount.load (std::memory_order_relaxed);
        float level = e.captureLevel.load (std::memory_order_relaxed);
        float* buffer = e.captureBuffer.get();

        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            if (count < CAPTURE_CAPACITY && count >= 0)
            {
                const float x = input[i];
                buffer[count] = x;
                const float ax = std::abs (x);
                if (ax > level)
                    level = ax * levelRiseWeight + level * levelRiseKeep;
                else
                    level = level * levelFallKeep;
            }
            if (count < CAPTURE_COUNT_LIMIT)
                ++count;
        }

        e.captureLevel.store (level, std::memory_order_relaxed);
        e.capturedCount.store (count, std::memory_order_release);
    }

    // The model path's running states back to silence (fills, no allocation).
    static void restFilterStates (ToneModelEngine& e)
    {
        for (BiquadSection* s : { &e.realtime.preHighPass, &e.realtime.preLowPass, &e.postHighPass })
            s->z1 = s->z2 = 0.0f;
        for (ImpulseResponseFilter* f : { &e.realtime.irFilter, &e.realtime.g1Filter })
        {
            std::fill (std::begin (f->history), std::end (f->history), 0.0f);
            f->writeIndex = 0;
        }
        e.realtime.irPipeline.valid = false;
        e.oversampling.reset();
    }

    static bool allFinite (const float* x, int n)
    {
        return std::all_of (x, x + n, [] (float v) { return std::isfinite (v); });
    }

    static void applySnapshotIfNew (ToneModelEngine& e, const ModelSnapshot& model, bool changed)
    {
        if (! changed)
            return;

        auto setCoefficients = [] (BiquadSection& s, const float* c)
        {
            s.b0 = c[0];
            s.b1 = c[1];
            s.b2 = c[2];
            s.a0 = 1.0f;
            s.a1 = c[3];
            s.a2 = c[4];
        };
        setCoefficients (e.realtime.preHighPass, model.highPass);
        setCoefficients (e.realtime.preLowPass, model.lowPass);
        std::memcpy (e.realtime.irFilter.taps, model.taps, sizeof (model.taps));
        e.realtime.irPipeline.valid = false;
        e.realtime.drive = model.drive;
        e.realtime.highPassHz = model.highPassHz;
        e.realtime.loadedFile = model.loadedFile;
        e.realtime.g1PreFilters = model.g1PreFilters;
        e.realtime.g1Direct = model.g1Direct;
        e.realtime.nlmix = model.nlmix;
        if (model.loadedFile)
            std::memcpy (e.realtime.g1Filter.taps, model.g1Taps, sizeof (model.g1Taps));
        if (model.restGeneration != e.realtime.restGeneration)
        {
            e.realtime.restGeneration = model.restGeneration;
            restFilterStates (e);
        }
    }

    // The host's drive or detail since the last block, selected here so that it plays from this block
    // on; the filters go on from their running states, as with a slider. A position that maps to the
    // point already playing (a value the host was shown) changes nothing.
    static void applyRequestedSelection (ToneModelEngine& e) noexcept
    {
        auto& rt = e.realtime;
        const float drivePosition = rt.requestedDrivePosition, detailPosition = rt.requestedDetailPosition;
        if (std::isnan (drivePosition) && std::isnan (detailPosition))
            return;
        rt.requestedDrivePosition = rt.requestedDetailPosition = std::numeric_limits<float>::quiet_NaN();
        // A loaded model file has no grid to select from.
        if (rt.loadedFile)
            return;

        // Inside the block's epoch, so that a GridWriteScope either sees this block or is seen here.
        if (e.modelReady.load() == 0 || e.gridReadable.load() == 0)
            return;
        const bool sameDrive = std::isnan (drivePosition) || std::equal_to<float>() (positionOfDrive (rt.drive), drivePosition);
        const bool sameDetail =
            std::isnan (detailPosition) || std::equal_to<float>() (positionOfHighPass (rt.highPassHz), detailPosition);
        if (sameDrive && sameDetail)
            return;

        const float drive = sameDrive ? rt.drive : driveAtPosition (drivePosition);
        const float highPassHz = sameDetail ? rt.highPassHz : highPassAtPosition (detailPosition);
        selectFromGrid (e.candidates.get(), drive, highPassHz, rt.selection);
        auto takeCoefficients = [] (BiquadSection& running, const BiquadSection& designed)
        {
            running.b0 = designed.b0;
            running.b1 = designed.b1;
            running.b2 = designed.b2;
            running.a0 = designed.a0;
            running.a1 = designed.a1;
            running.a2 = designed.a2;
        };
        takeCoefficients (rt.preHighPass, rt.selection.highPass);
        takeCoefficients (rt.preLowPass, rt.selection.lowPass);
        loadTaps (rt.irFilter, rt.selection.taps);
        rt.irPipeline.valid = false;
        rt.drive = rt.selection.drive;
        rt.highPassHz = rt.selection.highPassHz;
    }

    // The loudness make-up on the model path's block, gliding linearly to a new target from wherever
    // the gain is; once settled at 1 the block is left as it is, bit for bit.
    static void applyMakeUp (ToneModelEngine& e, float* y) noexcept
    {
        auto& rt = e.realtime;
        const float target = makeUpTarget (e);
        if (! std::equal_to<float>() (target, rt.makeUpTarget))
        {
            rt.makeUpFrom = rt.makeUpGain;
            rt.makeUpTarget = target;
            rt.makeUpDone = 0;
        }
        if (rt.makeUpDone >= MAKE_UP_GLIDE_SAMPLES)
        {
            if (! std::equal_to<float>() (target, 1.0f))
                for (int i = 0; i < ENGINE_BLOCK; ++i)
                    y[i] *= target;
            return;
        }
        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            rt.makeUpDone = std::min (rt.makeUpDone + 1, MAKE_UP_GLIDE_SAMPLES);
            const float t = (float) rt.makeUpDone / (float) MAKE_UP_GLIDE_SAMPLES;
            rt.makeUpGain = rt.makeUpDone >= MAKE_UP_GLIDE_SAMPLES ? target : rt.makeUpFrom + (target - rt.makeUpFrom) * t;
            y[i] *= rt.makeUpGain;
        }
    }

    // Marks the audio thread as inside a block for waitForAudioBlockBoundary.
    struct AudioBlockScope
    {
        explicit AudioBlockScope (ToneModelEngine& e) : engine (e) { engine.audioBlockEpoch.fetch_add (1); }
        ~AudioBlockScope() { engine.audioBlockEpoch.fetch_add (1, std::memory_order_release); }
        ToneModelEngine& engine;
    };

    // The output select (audio thread): the track preview while it plays, otherwise the model path or
    // the dry one, each glided into. A preview that stops goes on for the glide out of it.
    static void selectOutput (ToneModelEngine& e, const float* modelled, const float* dry, float* output) noexcept
    {
        OutputPaths& paths = e.realtime.paths;
        const float outGain = e.outputGain.load (std::memory_order_relaxed);
        // With Match loudness on the output volume sets both sides of the A/B, so that the switch stays
        // level-matched at any volume; otherwise it is the model's own level, as it always was.
        const float dryGain = e.matchLoudness.load (std::memory_order_relaxed) == 1 ? outGain : 1.0f;
        // Before any model exists the player hears the guitar itself, not the chain's starting filters.
        const bool haveModel = e.realtime.loadedFile || e.modelReady.load (std::memory_order_relaxed) == 1;
        const OutputPath live = ! paths.hostBypass && e.modelEnabled.load (std::memory_order_relaxed) == 1 && haveModel
                                    ? OutputPath::model
                                    : OutputPath::dry;
        const float* track = e.trackSamples.get();

        // An import clears trackLength and then waits for a block boundary before it rewrites the
        // buffer: a block that still sees a track may read it to the end, and a preview started in a
        // race with the import plays nothing until there is a track again.
        const int32_t trackLength = e.trackLength.load();
        bool playing = e.trackPlaying.load() == 1 && trackLength > 0;
        const int32_t startPosition = e.trackPlayPosition.load();
        int32_t position = startPosition;
        bool stopped = false;
        const float gain = e.trackGain.load (std::memory_order_relaxed);
        // A position outside the buffer (only reachable through inconsistent fields) plays silence.
        const auto trackAt = [&] (int32_t p) { return p >= 0 && p < TRACK_CAPACITY ? track[p] * gain : 0.0f; };

        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            float trackSample = 0.0f;
            OutputPath selected = live;
            if (playing)
            {
                if (position >= e.regionEnd.load (std::memory_order_relaxed))
                {
                    position = e.regionStart.load (std::memory_order_relaxed);
                    if (e.loopPlayback.load (std::memory_order_relaxed) == 0)
                    {
                        playing = false;
                        stopped = true;
                    }
                }
                if (playing)
                {
                    trackSample = trackAt (position);
                    paths.trackFadePosition = position + 1;
                    selected = paths.hostBypass ? OutputPath::dry : OutputPath::track;
                }
                ++position;
            }
            if (! playing && paths.gains[(int) OutputPath::track] > 0.0f && paths.trackFadePosition < trackLength)
                trackSample = trackAt (paths.trackFadePosition++);

            output[i] = mixOutputPaths (paths, selected, { modelled[i] * outGain, dry[i] * dryGain, trackSample });
        }

        // A seek that landed during this block wins over the block's advance, and so over its stop.
        if (position != startPosition || stopped)
        {
            int32_t expected = startPosition;
            if (e.trackPlayPosition.compare_exchange_strong (expected, position) && stopped)
            {
                int32_t wasPlaying = 1;
                e.trackPlaying.compare_exchange_strong (wasPlaying, 0);
            }
        }
    }
    static void process (ToneModelEngine& e, const float* rawInput, float* output) noexcept
    {
        const AudioBlockScope scope (e);

        // A NaN or infinity would stay in the filter states for good; such samples enter as silence.
        float input[ENGINE_BLOCK];
        for (int i = 0; i < ENGINE_BLOCK; ++i)
            input[i] = std::isfinite (rawInput[i]) ? rawInput[i] : 0.0f;

        if (e.captureActive.load() == 1)
            captureInput (e, input);

        // Fed in every block, so that the dry path is whole whenever it is selected.
        float dry[ENGINE_BLOCK];
        delayDryPath (e.realtime.paths, input, dry);

        if (e.computing.load() == 1)
        {
            // The table may be replaced meanwhile; the computation's own preset follows anyway.
            e.realtime.requestedDrivePosition = e.realtime.requestedDetailPosition = std::numeric_limits<float>::quiet_NaN();
            std::memset (output, 0, sizeof (float) * ENGINE_BLOCK);
            return;
        }

        bool changed = false;
        const ModelSnapshot& model = e.liveModel.acquire (changed);
        applySnapshotIfNew (e, model, changed);
        applyRequestedSelection (e);

        float s[ENGINE_BLOCK];
        if (e.realtime.loadedFile && ! e.realtime.g1PreFilters)
        {
            // G1 holds the pre-filters and the drive as one response: lag 0 here, lags 1..1008 in the
            // FIR (the rest of the file's 1024 samples is below hearing for any pre-filter it holds).
            const float trim = e.inputTrim.load (std::memory_order_relaxed);
            float x[ENGINE_BLOCK];
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                x[i] = input[i] * trim;
            processImpulseResponse16Split (e.realtime.g1Filter, x, s);
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                s[i] += e.realtime.g1Direct * x[i];
        }
        else
        {
            // A loaded file's G1 that is the writer's pre-filters plays as they do, at the Input trim.
            const float playingGain = e.realtime.loadedFile ? e.inputTrim.load (std::memory_order_relaxed) : model.playingGain;
            const float drive = e.realtime.drive;
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                s[i] = (input[i] * playingGain) * drive;

            processBiquad16 (s, e.realtime.preHighPass, s);
            processBiquad16 (s, e.realtime.preLowPass, s);
        }

        float* up = e.oversampling.processSamplesUp (s);
        waveshapeBlock (up, HalfBandOversampler::factor * ENGINE_BLOCK, e.realtime.nlmix);
        e.oversampling.processSamplesDown (s);

        processBiquad16 (s, e.postHighPass, s);

        float y[ENGINE_BLOCK];
        processImpulseResponse16Pipelined (e.realtime.irFilter, e.realtime.irPipeline, s, y);
        // A playing gain far beyond any the app computes overflows the filters, and a NaN would stay in
        // their states for good: such a block plays silence and the next one starts from rest.
        if (! allFinite (y, ENGINE_BLOCK))
        {
            restFilterStates (e);
            std::memset (y, 0, sizeof (y));
        }
        applyMakeUp (e, y);

        selectOutput (e, y, dry, output);
    }
};

void processEngineBlock (ToneModelEngine& e, const float* rawInput, float* output) noexcept
{
    SignalChain::process (e, rawInput, output);
}

} // namespace timbrix
