#pragma once

#include "engine/BiquadSection.h"
#include "engine/EngineConstants.h"
#include "engine/GridSelection.h"
#include "engine/HalfBandOversampler.h"
#include "engine/ImpulseResponseFilter.h"
#include "engine/ModelExchange.h"
#include "engine/OutputPaths.h"
#include "engine/PageBuffer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace timbrix
{
// How the audio thread takes up a published model: a change of the installed one (drive, detail)
// goes on from the running filter states; a new model (computed, restored) starts them from rest,
// so that nothing the previous model or a capture left in them plays through the new taps.
enum class ModelStart
{
    continuing,
    fromRest
};

// The single engine record shared by the audio thread, the message thread and the instance's worker.
//
// Hand-over rules:
//  - Workflow flags, counters, levels, gains and the region are lock-free 32-bit atomics (a byte
//    for cancelRequested); each is read and written whole.
//  - The installed model as the controls see it (drive, the two pre-filters, the taps) changes only
//    through the install operations and the grid selection below, under the private model lock
//    (never taken by the audio thread); each then calls publishModel, which hands a complete copy
//    to the audio thread through a triple buffer, and the audio thread switches to it at its next
//    block boundary. The running filter states are the audio thread's own (audioSide).
//  - A host's drive or detail reaches the audio thread itself (requestSelection): it interpolates
//    the candidate table at its next block, so automation lands at the block it arrives with. The
//    table is read there only while `computing` is 0 and `gridReadable` is 1; a writer that changes
//    it in place holds a GridWriteScope.
//  - A thread that must keep the audio thread off a shared buffer first clears or sets the
//    governing flag and then waits for the block in flight (waitForAudioBlockBoundary). The capture
//    and the track do it inside their operations (startCapture, beginTrackImport); the computation
//    waits after beginComputation before it touches the post high-pass or the candidates.
class ToneModelEngine
{
public:
    ToneModelEngine();
    ~ToneModelEngine();

    ToneModelEngine (const ToneModelEngine&) = delete;
    ToneModelEngine& operator= (const ToneModelEngine&) = delete;

    // ---- Control interface (message thread unless noted) ----
    void initEngine();

    // ---- The track: a worker's import replaces it, the audio thread previews it ----
    bool hasTrack() const { return trackLength.load() > 0; }
    // Samples in the track; 0 while there is none and while an import rewrites it. Whoever reads a
    // length also sees the samples below it and the track's name (acquire).
    int32_t trackSampleCount() const noexcept { return trackLength.load (std::memory_order_acquire); }
    // The track's samples (TRACK_CAPACITY): read by the worker's jobs, or below a length read.
    const float* trackData() const noexcept { return trackSamples.get(); }
    // An import, on the worker: the track is cleared (its length first, then its name), the preview
    // stops at the start, and a block still reading the buffer is let finish; the buffer is then the
    // import's to write.
    float* beginTrackImport();
    // The import's end: `length` samples, the region the whole of them. The length goes last.
    void endTrackImport (int32_t length);
    void clearTrack();
    // The region to analyse and to preview, in samples.
    int32_t regionStartSample() const { return regionStart.load(); }
    int32_t regionEndSample() const { return regionEnd.load(); }
    void setRegion (int32_t start, int32_t end);
    // The region's long-term power spectrum (SPECTRUM_BINS) as its last analysis found it: written
    // and read by the worker's jobs.
    const float* trackSpectrum() const noexcept { return trackPowerSpectrum; }
    void setTrackSpectrum (const float* power);
    void seekTrack (float fraction);
    float trackProgress() const;
    void startTrackPlayback();
    void stopTrackPlayback() { trackPlaying.store (0); }
    void setLoopPlayback (bool shouldLoop) { loopPlayback.store (shouldLoop ? 1 : 0); }
    bool isLoopPlayback() const { return loopPlayback.load() != 0; }
    void setRegionStartFraction (float x);
    void setRegionEndFraction (float x);
    float regionStartFraction() const;
    float regionEndFraction() const;
    // The preview's position in the track, in samples; the audio thread advances it while it plays.
    int32_t trackPlaySample() const { return trackPlayPosition.load(); }
    // The preview goes on from `sample`; one outside the track plays silence.
    void seekTrackSample (int32_t sample) { trackPlayPosition.store (sample); }
    // The track's and the output's volumes as linear gains, as a saved state holds them.
    void setTrackGain (float gain) { trackGain.store (gain); }
    float getTrackGain() const { return trackGain.load(); }
    void setOutputGain (float gain) { outputGain.store (gain); }
    float getOutputGain() const { return outputGain.load(); }
    void setTrackGainNormalised (float x);
    float trackGainNormalised() const;
    void setOutputGainNormalised (float x);
    float outputGainNormalised() const;
    void setInputTrimNormalised (float x);
    float inputTrimNormalised() const;
    float captureProgress() const;

    // ---- Settings of the instance: set by the controls, a host's parameter or a state install (any
    // thread but the audio thread), saved with the tone; the audio thread reads them ----
    void setDistortionClass (int32_t value) { distortionClass.store (value); }
    int32_t getDistortionClass() const { return distortionClass.load(); }
    // The model switch: off, the player hears the dry path.
    void setModelEnabled (int32_t value) { modelEnabled.store (value); }
    bool isModelEnabled() const { return modelEnabled.load() != 0; }
    // The option of the next computation: the track spectrum smoothed as the simulated ones are.
    void setFineMatch (bool on) { fineMatch.store (on ? 1 : 0); }
    bool isFineMatch() const { return fineMatch.load() != 0; }
    // "Match loudness": the model path brought to the dry playing's loudness by the make-up gain,
    // which the worker measures on the capture (1 until measured) and which is saved too, so that a
    // reload plays at the same level without the capture. Neither reaches the exported model.
    void setMatchLoudness (bool on) { matchLoudness.store (on ? 1 : 0); }
    bool isMatchLoudness() const noexcept { return matchLoudness.load (std::memory_order_relaxed) != 0; }
    void setLoudnessMakeUp (float gain) { loudnessMakeUp.store (gain); }
    float getLoudnessMakeUp() const noexcept { return loudnessMakeUp.load (std::memory_order_relaxed); }
    // The level into a loaded model file (linear gain), which holds no playing gain of its own.
    void setInputTrim (float gain) { inputTrim.store (gain); }
    float getInputTrim() const noexcept { return inputTrim.load (std::memory_order_relaxed); }
    void requestCancel() { cancelRequested.store (1); }

    bool isTrackPlaying() const { return trackPlaying.load() != 0; }
    bool isCaptureActive() const { return captureActive.load() != 0; }
    bool isComputing() const { return computing.load() != 0; }
    float getProgress() const { return progress.load(); }
    float getCaptureLevel() const { return captureLevel.load(); }
    bool isCancelRequested() const { return cancelRequested.load() != 0; }
    // A computed or restored model with its grid is installed.
    bool isModelReady() const { return modelReady.load() != 0; }
    // A loaded model file is installed; it has no grid, so no model is ready with it.
    bool isModelLoaded() const { return modelLoaded.load() != 0; }
    // The installed model's level into the chain, and the inverse of the RMS of the track region it
    // was matched to (a model file written from it carries that).
    float installedPlayingGain() const { return playingGain.load(); }
    float installedTrackRmsInverse() const { return trackRmsInverse.load(); }
    // The worker's analysis of a new region: the inverse of its RMS.
    void setTrackRmsInverse (float x) { trackRmsInverse.store (x); }
    // A state's playing gain beside the loaded model file it restores: the file plays at the input
    // trim, but the gain is kept, so that the state saves as it came.
    void keepPlayingGain (float gain) { playingGain.store (gain); }

    // ---- The computation's turn with the installed model (its worker) ----
    // Hides the installed model while the computation runs: the controls leave the candidate table
    // alone, and a selection in progress finishes first. True if a model was ready.
    bool hideModelForComputation();
    // A computation that ended without a model shows the one it hid again.
    void showHiddenModel (bool wasReady);
    // A computed model in place of the installed one, handed to the audio thread from rest: its
    // candidate table swapped in (the old one comes back in `table`), the region's spectrum, the two
    // gains and the post high-pass's running state; ready, no loaded file, the model switch on. While
    // `computing` keeps the audio thread off the post high-pass.
    struct ComputedModel
    {
        std::unique_ptr<ModelCandidate[]>* table = nullptr;
        const float* trackSpectrum = nullptr; // SPECTRUM_BINS
        float trackRmsInverse = 1.0f;
        float playingGain = 1.0f;
        float postZ1 = 0.0f, postZ2 = 0.0f;
    };
    void installComputedModel (const ComputedModel& model);
    const char* getTrackName() const { return trackName; }
    // The import's worker, while trackLength is 0: the name cut to 47 bytes at a character's start
    // (UTF-8), or none for nullptr.
    void setTrackName (const char* name);

    // The candidate table, drive-major: read by a worker or a check under the rules above.
    const ModelCandidate* candidateTable() const noexcept { return candidates.get(); }
    // The computation, while `computing` is 1: its new table in, the old one back.
    void swapCandidateTable (std::unique_ptr<ModelCandidate[]>& table) noexcept { std::swap (candidates, table); }
    ModelCandidate& candidate (int driveIndex, int frequencyIndex)
    {
        return candidates[(size_t) (driveIndex * GRID_FREQUENCIES + frequencyIndex)];
    }
    const ModelCandidate& candidate (int driveIndex, int frequencyIndex) const
    {
        return candidates[(size_t) (driveIndex * GRID_FREQUENCIES + frequencyIndex)];
    }

    // ---- The point on the grid (the controls: message thread, or a worker) ----
    // Plays the grid's model at (`drive`, `highPassHz`), interpolated between candidates and held
    // to the grid's range, when a model is ready; a coordinate not given stays where it is. With
    // `publish` false the audio thread, which already plays the point (a host's automation), is not
    // handed it again.
    void selectGridPoint (std::optional<float> drive, std::optional<float> highPassHz, bool publish = true);
    // The post high-pass as the audio thread runs it: read by the computation, which starts the grid
    // from its running state while `computing` keeps the audio thread off it, and by checks.
    const BiquadSection& postHighPassState() const noexcept { return postHighPass; }

    // Installed drive and pre-filter corners, read consistently against a concurrent writer.
    float installedDrive() const;
    float installedHighPassHz() const;
    float installedLowPassHz() const;

    // The installed model as the controls see it, in one piece against a concurrent writer (any
    // thread but the audio thread): the pre-filters' coefficients with their states at rest, the
    // drive and the taps, and with a loaded model file the values it was loaded with.
    struct InstalledModel
    {
        bool modelReady = false;
        float playingGain = 1.0f;
        float trackRmsInverse = 1.0f;
        float drive = 1.0f;
        BiquadSection preHighPass, preLowPass;
        float taps[IR_LENGTH] = {};
        bool loadedFile = false;
        float loadedG1[IR_LENGTH] = {};
        float loadedG2[IR_LENGTH] = {};
        float loadedNlmix = 0.5f;
    };
    void readInstalledModel (InstalledModel& into) const;
    // The same, with the candidate table copied into `grid` when a model is ready, or when
    // `hiddenByComputation` (a computation runs that began with a ready model: its table is still the
    // installed model's until the computation swaps its own in). Otherwise `grid` is emptied.
    void readInstalledModel (InstalledModel& into, std::unique_ptr<ModelCandidate[]>& grid, bool hiddenByComputation) const;

    // Installs a saved model in one piece and hands it to the audio thread, its filters from rest:
    // the grid (an empty table without one) with modelReady, the gains, the drive, the pre-filters
    // from their corners and the taps; a loaded model file no longer plays. Message thread or a
    // worker; not while a capture or a computation runs.
    struct SavedModel
    {
        bool modelReady = false;
        const ModelCandidate* grid = nullptr; // GRID_DRIVES x GRID_FREQUENCIES, with modelReady
        float playingGain = 1.0f;
        float trackRmsInverse = 1.0f;
        float drive = 1.0f;
        float highPassHz = INITIAL_HIGH_PASS_HZ;
        float lowPassHz = INITIAL_LOW_PASS_HZ;
        const float* taps = nullptr; // IR_LENGTH, reverse time order
    };
    void installSavedModel (const SavedModel& model);

    // Installs a model set as given, without a grid: the drive, both pre-filter sections as
    // designed, the taps and the two gains, with modelReady as `model.modelReady` says, and hands it
    // to the audio thread. A model made by hand (the tool's seeds, the tests' fixtures) goes in
    // through here as any other. Message thread or a worker; not during a computation.
    void installModelSet (const InstalledModel& model, ModelStart start);

    // Hands the installed model to the audio thread again, its filters from rest.
    void restartModelFromRest();

    // Installs a model file's values (1024 floats each of G1 and G2, time order) in place of the
    // model, with no grid, and hands them to the audio thread from rest. G1's pre-filters are
    // recovered when they are the engine's own (a file this system wrote), and then play as
    // biquads. Message thread or a worker; not while a capture or a computation runs.
    void installLoadedFile (const float* g1, const float* g2, float nlmix);

    // The file the track was imported from, for saved states; empty while an import runs and for
    // a track that came from anywhere else. Never read by the audio thread.
    void setTrackSourcePath (const std::string& path);
    std::string getTrackSourcePath() const;

    // ---- Capture: the audio thread writes it while it runs; the computation step starts and ends it ----
    // From empty, on the worker: a block still finishing an earlier capture is let go first, and the
    // buffer's pages are brought into memory here rather than by faults on the audio thread.
    void startCapture();
    // The audio thread stores nothing more once its current block ends.
    void stopCapture() noexcept { captureActive.store (0); }
    // A recording in place of a running capture's samples, as the audio thread would have stored
    // them: `count` may run past the capacity (the samples stop there, the count goes on), and the
    // capture runs on from it until a computation step ends it. A worker or a tool, while the audio
    // thread does not capture.
    void loadCapture (const float* samples, int32_t count);
    // Samples captured so far, counting on past the capacity (to CAPTURE_COUNT_LIMIT) without
    // storing them; every sample below the count is written (acquire).
    int32_t capturedSampleCount() const noexcept { return capturedCount.load (std::memory_order_acquire); }
    // The capture's samples: read by the worker while no capture runs, or below a count it read.
    const float* capturedSamples() const noexcept { return captureBuffer.get(); }

    // ---- Computation: the computation step's worker and the grid's helpers ----
    // A computation runs: no capture, progress from 0, not cancelled. The audio thread stays off the
    // candidate table, the post high-pass and the capture from its next block on.
    void beginComputation() noexcept;
    // No computation and no capture any more.
    void endComputation() noexcept;
    // Advanced by the computation's steps and helpers, from 0 to 1.
    std::atomic<float>& progressMeter() noexcept { return progress; }
    // Set by requestCancel (any thread); the computation's steps poll it.
    const std::atomic<uint8_t>& cancellation() const noexcept { return cancelRequested; }

    // ---- Audio thread ----
    // Host bypass: the output is the dry path, through the same latency.
    void setHostBypass (bool bypassed) noexcept { realtime.paths.hostBypass = bypassed; }

    // ---- Checks (any thread) ----
    // Owned by the audio thread: the running pre-filters and FIR with the coefficients and taps
    // of the snapshot in use, and the output select's delay line and glide.
    struct Realtime
    {
        BiquadSection preHighPass;
        BiquadSection preLowPass;
        ImpulseResponseFilter irFilter;
        ImpulseResponsePipeline irPipeline; // cleared whenever irFilter's taps or history change
        // A loaded model file's G1 beyond lag 0, and its mode as of the last snapshot: with
        // g1PreFilters its G1 plays as the pre-filters above instead.
        ImpulseResponseFilter g1Filter;
        bool loadedFile = false;
        bool g1PreFilters = false;
        float g1Direct = 0.0f;
        float nlmix = 0.5f;
        OutputPaths paths;
        uint32_t restGeneration = 0; // of the last snapshot taken up
        // The point of the grid playing: the last snapshot's, or the host's since.
        float drive = 1.0f;
        float highPassHz = INITIAL_HIGH_PASS_HZ;
        // Positions the host asked for since the last block (NaN: none), and the scratch they are
        // selected into.
        float requestedDrivePosition = std::numeric_limits<float>::quiet_NaN();
        float requestedDetailPosition = std::numeric_limits<float>::quiet_NaN();
        GridSelection selection;
        // The make-up gain on the model path, gliding from makeUpFrom to makeUpTarget over
        // MAKE_UP_GLIDE_SAMPLES; makeUpDone counts the samples of the glide so far.
        float makeUpGain = 1.0f;
        float makeUpFrom = 1.0f;
        float makeUpTarget = 1.0f;
        int32_t makeUpDone = 0;
    };
    // The audio thread's running chain: read by the audio thread itself, or by a check while no
    // audio thread runs.
    const Realtime& audioSide() const noexcept { return realtime; }
    // Engine blocks the audio thread has processed.
    uint32_t engineBlocksProcessed() const noexcept { return audioBlockEpoch.load() / 2; }
    int oversamplerLatency() const noexcept { return oversampling.getLatencyInSamples(); }
    // Puts in another oversampler (one bound to an instruction set); before any audio runs.
    void useOversampler (const HalfBandOversampler& replacement) { oversampling = replacement; }
    // What the load of a model file recovered of G1 (loadedFile false without a file).
    struct LoadedFileFit
    {
        bool loadedFile = false;
        bool preFilters = false;
        float drive = 1.0f;
        float highPassHz = 0.0f;
        float lowPassHz = 0.0f;
    };
    LoadedFileFit loadedFileFit() const;

    // Puts in another design of the fixed post filter; before any audio runs (the latency checks
    // run the model path all-pass).
    void usePostHighPass (const BiquadSection& section) { postHighPass = section; }

private:
    // The engine's own code: the chain and the hand-over operations declared below.
    friend struct SignalChain;
    friend class GridWriteScope;
    friend void publishModel (ToneModelEngine&, ModelStart);
    friend void requestSelection (ToneModelEngine&, float, float) noexcept;
    friend void waitForAudioBlockBoundary (const ToneModelEngine&);
    friend void restartOutputPaths (ToneModelEngine&) noexcept;
    friend void clearCandidateTable (ToneModelEngine&);
    friend void resetCandidates (ToneModelEngine&);

    void copyInstalled (InstalledModel& into) const;

    // The track (see the operations above). It holds memory only where it has been written.
    std::atomic<int32_t> trackLength { 0 };
    std::atomic<int32_t> regionStart { 0 };
    std::atomic<int32_t> regionEnd { 1 };
    PageBuffer trackSamples; // TRACK_CAPACITY
    float trackPowerSpectrum[SPECTRUM_BINS] = {};
    // The capture, written by the audio thread while captureActive is 1 (see the operations above).
    PageBuffer captureBuffer; // CAPTURE_CAPACITY
    std::atomic<int32_t> captureActive { 0 };
    std::atomic<int32_t> capturedCount { 0 };
    std::atomic<float> captureLevel { 0.0f };
    // The installed model as the controls see it, and the fixed post filter (see the rules above).
    BiquadSection preHighPass;
    BiquadSection preLowPass;
    BiquadSection postHighPass;
    ImpulseResponseFilter irFilter;
    float drive = 1.0f;
    // The installed model's flags and gains (see the operations above).
    std::atomic<int32_t> modelReady { 0 };
    std::atomic<int32_t> modelLoaded { 0 };
    std::atomic<float> playingGain { 1.0f };
    std::atomic<float> trackRmsInverse { 1.0f };
    // The preview and the volumes (see the operations above).
    std::atomic<int32_t> loopPlayback { 0 };
    std::atomic<int32_t> trackPlayPosition { 0 };
    std::atomic<int32_t> trackPlaying { 0 };
    std::atomic<float> trackGain { 1.0f };
    std::atomic<float> outputGain { 1.0f };
    // The settings (see the operations above).
    std::atomic<int32_t> distortionClass { 0 };
    std::atomic<int32_t> fineMatch { 0 };
    std::atomic<int32_t> matchLoudness { 0 };
    std::atomic<float> loudnessMakeUp { 1.0f };
    std::atomic<int32_t> modelEnabled { 1 };
    std::atomic<float> inputTrim { 1.0f };
    // The computation's state (see the operations above).
    std::atomic<int32_t> computing { 0 };
    std::atomic<float> progress { 0.0f };
    std::atomic<uint8_t> cancelRequested { 1 };

    char trackName[48] = {};
    std::unique_ptr<ModelCandidate[]> candidates; // GRID_DRIVES x GRID_FREQUENCIES, drive-major

    // The loaded model file's values as the file holds them (under modelWriteMutex), for export.
    float loadedG1[IR_LENGTH] = {};
    float loadedG2[IR_LENGTH] = {};
    float loadedNlmix = 0.5f;
    // The pre-filters and drive that reproduce loadedG1, when there are any (fitPreFilters): they
    // play in its place. Derived from loadedG1 whenever it is installed, under modelWriteMutex.
    bool loadedPreFilters = false;
    float loadedDrive = 1.0f;
    BiquadSection loadedHighPass;
    BiquadSection loadedLowPass;
    // 0 while a writer changes the candidate table in place (GridWriteScope).
    std::atomic<int32_t> gridReadable { 1 };

    // Computes what juce::dsp::Oversampling<float> (1 channel, factor 4, filterHalfBandFIREquiripple, not
    // maximum quality, integer latency) computes, bit for bit, in a fraction of the time.
    HalfBandOversampler oversampling;

    // Cross-thread plumbing.
    mutable std::mutex trackSourceMutex;
    std::string trackSourcePath;
    mutable std::mutex modelWriteMutex;
    ModelExchange liveModel;
    uint32_t restGeneration = 0; // the writer's count of models that start from rest

    Realtime realtime;

    // Odd while the audio thread is inside processEngineBlock.
    std::atomic<uint32_t> audioBlockEpoch { 0 };
};

// Copies playingGain, drive, the pre-filter coefficients and the taps into the triple buffer, and
// with modelLoaded the loaded file's G1 and nlmix (its pre-filters and drive in place of the
// installed ones when loadedPreFilters). The caller holds modelWriteMutex (or is the only
// thread touching the engine).
void publishModel (ToneModelEngine& engine, ModelStart start = ModelStart::continuing);

// Audio thread, at the start of a device callback: a host's drive and/or detail position (0..1; NaN
// leaves that coordinate as it is), selected from the candidate table by the next engine block.
// Dropped while no model is ready, during a computation or while the table is written.
void requestSelection (ToneModelEngine& engine, float drivePosition, float detailPosition) noexcept;

// Returns once the audio thread is not inside a processEngineBlock call that began before this
// call. Never blocks the audio thread; waits at most one engine block.
void waitForAudioBlockBoundary (const ToneModelEngine& engine);

// Keeps the audio thread's own selections out of the candidate table while the holder rewrites it in
// place (any thread but the audio thread; waits at most one engine block).
class GridWriteScope
{
public:
    explicit GridWriteScope (ToneModelEngine& engine);
    ~GridWriteScope();
    GridWriteScope (const GridWriteScope&) = delete;
    GridWriteScope& operator= (const GridWriteScope&) = delete;

private:
    ToneModelEngine& engine;
};

// Empties every candidate of the table (drive 0, corner 20 Hz, zero taps) and nothing else. The
// caller holds a GridWriteScope (or is the only thread touching the engine).
void clearCandidateTable (ToneModelEngine& engine);

// Clears the candidate table; playingGain and trackRmsInverse back to 1, modelEnabled to 1.
void resetCandidates (ToneModelEngine& engine);

// A change of the make-up gain glides over 5 ms, as a switch of the output does.
constexpr int32_t MAKE_UP_GLIDE_SAMPLES = PATH_FADE_SAMPLES;

// The make-up gain the audio thread heads for: the measured one while the option is on and a model
// is ready, otherwise 1 (any thread).
float makeUpTarget (const ToneModelEngine& engine) noexcept;

// A device (re)start, by the audio thread or an offline renderer in its place: the dry path's delay
// starts from silence and the output from the selected path, and the make-up gain from its target,
// with no glide from what ran before.
void restartOutputPaths (ToneModelEngine& engine) noexcept;

// One block of 16 samples at 44.1 kHz through the real-time chain (audio thread).
void processEngineBlock (ToneModelEngine& engine, const float* input, float* output) noexcept;

} // namespace timbrix
