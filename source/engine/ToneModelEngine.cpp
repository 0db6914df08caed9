/*
 * Holds the control side of the tone engine, the part that runs off the audio thread. Writers
 * change the installed model (drive, pre-filter sections, FIR taps, candidate grid, loaded file
 * arrays) under modelWriteMutex. Each writer ends with publishModel, which copies that state into
 * the liveModel snapshot the audio thread acquires once per block. Track, region, capture and
 * computation state live in atomics that the audio side reads directly. Grid rewrites and track
 * imports first wait out any audio block in flight through waitForAudioBlockBoundary, so a block
 * never reads a buffer while it is being rewritten.
 */
#include "engine/ToneModelEngine.h"

#include "engine/PreFilterFit.h"
#include "engine/VolumeScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

namespace timbrix
{
namespace
{
// Packs a section into the snapshot's five-float layout. a0 is left out because applySnapshotIfNew
// writes it back as 1 when it unpacks.
void copyCoefficients (const BiquadSection& s, float* c)
{
    c[0] = s.b0;
    c[1] = s.b1;
    c[2] = s.b2;
    c[3] = s.a1;
    c[4] = s.a2;
}
} // namespace

// The track, capture and candidate buffers are allocated once here; initEngine then puts the
// fields into their starting state.
ToneModelEngine::ToneModelEngine()
    : trackSamples (allocateZeroPages ((size_t) TRACK_CAPACITY)),
      captureBuffer (allocateZeroPages ((size_t) CAPTURE_CAPACITY)),
      candidates (new ModelCandidate[(size_t) (GRID_DRIVES * GRID_FREQUENCIES)])
{
    initEngine();
}

ToneModelEngine::~ToneModelEngine() = default;

void ToneModelEngine::initEngine()
{
    trackLength.store (0);
    std::memset (trackName, 0, sizeof (trackName));
    regionStart.store (0);
    regionEnd.store (1);
    loopPlayback.store (0);
    trackPlayPosition.store (0);
    trackPlaying.store (0);
    trackGain.store (1.0f);
    outputGain.store (1.0f);
    inputTrim.store (1.0f);

    captureActive.store (0);
    capturedCount.store (0);
    computing.store (0);
    progress.store (0.0f);
    // Starts raised while no computation runs; beginComputation clears it before it sets
    // computing.
    cancelRequested.store (1);
    captureLevel.store (0.0f);
    modelReady.store (0);
    modelLoaded.store (0);
    distortionClass.store (0);

    zeroFloats (trackSamples.get(), (size_t) TRACK_CAPACITY);
    zeroFloats (captureBuffer.get(), (size_t) CAPTURE_CAPACITY);
    std::fill (std::begin (trackPowerSpectrum), std::end (trackPowerSpectrum), 0.0f);
    // Clears the grid inside a GridWriteScope, then resets playingGain and trackRmsInverse to 1
    // and enables the model.
    resetCandidates (*this);

    preHighPass = designedSection (BiquadType::highPass, INITIAL_HIGH_PASS_HZ);
    preLowPass = designedSection (BiquadType::lowPass, INITIAL_LOW_PASS_HZ);
    postHighPass = designedSection (BiquadType::highPass, POST_HIGH_PASS_HZ);

    drive = 1.0f;
    playingGain.store (1.0f);
    trackRmsInverse.store (1.0f);
    modelEnabled.store (1);
    resetImpulseResponseFilter (irFilter);

    // The audio side starts from the same pre-filter coefficients as the installed model.
    realtime.preHighPass = preHighPass;
    realtime.preLowPass = preLowPass;
    resetImpulseResponseFilter (realtime.irFilter);
    realtime.irPipeline.valid = false;
    resetImpulseResponseFilter (realtime.g1Filter);
    // Runs before publishModel, so the first block starts with settled output paths and no make-up
    // glide.
    restartOutputPaths (*this);
    publishModel (*this);

    oversampling.reset();
}

// Clears trackLength before it waits, so any block that starts afterwards sees no track. After the
// wait no block still reads the old samples, and the caller may fill the returned buffer and then
// call endTrackImport.
float* ToneModelEngine::beginTrackImport()
{
    trackLength.store (0);
    std::memset (trackName, 0, sizeof (trackName));
    trackPlaying.store (0);
    trackPlayPosition.store (0);
    waitForAudioBlockBoundary (*this);
    return trackSamples.get();
}

void ToneModelEngine::endTrackImport (int32_t length)
{
    regionStart.store (0);
    regionEnd.store (length);
    // The length is stored last, with release, so a block that sees it also sees the samples and
    // region written before it.
    trackLength.store (length, std::memory_order_release);
}

void ToneModelEngine::setRegion (int32_t start, int32_t end)
{
    regionStart.store (start);
    regionEnd.store (end);
}

// Returns the earlier readiness so that showHiddenModel can put it back.
bool ToneModelEngine::hideModelForComputation()
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    const bool wasReady = modelReady.load() != 0;
    modelReady.store (0);
    return wasReady;
}

void ToneModelEngine::showHiddenModel (bool wasReady)
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    modelReady.store (wasReady ? 1 : 0);
}

void ToneModelEngine::installComputedModel (const ComputedModel& m)
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    swapCandidateTable (*m.table);
    setTrackSpectrum (m.trackSpectrum);
    trackRmsInverse.store (m.trackRmsInverse);
    playingGain.store (m.playingGain);
    // Carries over the post high-pass state handed back by the computation.
    postHighPass.z1 = m.postZ1;
    postHighPass.z2 = m.postZ2;
    setModelEnabled (1);
    modelReady.store (1);
    // Clears modelLoaded, which drops any loaded file. publishModel with fromRest bumps
    // restGeneration, so the audio thread zeroes its filter states.
    modelLoaded.store (0);
    publishModel (*this, ModelStart::fromRest);
}

void ToneModelEngine::setTrackSpectrum (const float* power)
{
    std::copy (power, power + SPECTRUM_BINS, trackPowerSpectrum);
}

void ToneModelEngine::clearTrack()
{
    setTrackSourcePath ({});
    trackLength.store (0);
    std::memset (trackName, 0, sizeof (trackName));
}

// Example: with length 1000 and fraction 0.25, playback seeks to 250. A fraction of 1 or more, or
// any seek while the track is empty, goes to 0 and stops playback. A negative fraction clamps to
// 0. selectOutput's compare-exchange lets a seek made during a block win over that block's
// advance.
void ToneModelEngine::seekTrack (float fraction)
{
    const int32_t length = trackLength.load();
    const auto p = (int32_t) ((float) length * fraction);
    if (p < length)
    {
        trackPlayPosition.store (std::max (p, 0));
    }
    else
    {
        trackPlayPosition.store (0);
        trackPlaying.store (0);
    }
}

float ToneModelEngine::trackProgress() const
{
    const int32_t length = trackLength.load();
    const int32_t position = trackPlayPosition.load();
    // Position 0 reads as 0 progress, as does an empty track.
    if (length > 0 && position > 0)
        return std::clamp ((float) position / (float) length, 0.0f, 1.0f);
    return 0.0f;
}

void ToneModelEngine::startTrackPlayback()
{
    if (trackLength.load() <= 0)
        return;
    trackPlaying.store (1);
    // An import that cleared the track between the test and the store has already stopped the
    // preview once; the press it overtook is taken back rather than left to start the new track.
    int32_t playing = 1;
    if (trackLength.load() <= 0)
        trackPlaying.compare_exchange_strong (playing, 0);
}

// Example: length 48000 with x = 0.5 sets the start to 24000. With no track the call is ignored.
void ToneModelEngine::setRegionStartFraction (float x)
{
    const int32_t length = trackLength.load();
    if (length > 0)
        regionStart.store ((int32_t) ((float) length * std::clamp (x, 0.0f, 1.0f)));
}

void ToneModelEngine::setRegionEndFraction (float x)
{
    const int32_t length = trackLength.load();
    if (length > 0)
        regionEnd.store ((int32_t) ((float) length * std::clamp (x, 0.0f, 1.0f)));
}

float ToneModelEngine::regionStartFraction() const
{
    const int32_t length = trackLength.load();
    const int32_t start = regionStart.load();
    // A start beyond the track reads as 0, and an end beyond it reads as 1 (below), so stale
    // regions from a longer track show as the full range.
    if (length > 0 && start <= length)
        return (float) start / (float) length;
    return 0.0f;
}

float ToneModelEngine::regionEndFraction() const
{
    const int32_t length = trackLength.load();
    const int32_t end = regionEnd.load();
    if (length > 0 && end <= length)
        return (float) end / (float) length;
    return 1.0f;
}

// Normalised slider positions go through the VolumeScale curves, and each getter maps the stored
// gain back to a position.
void ToneModelEngine::setTrackGainNormalised (float x)
{
    trackGain.store (volumeGainAt (x));
}
float ToneModelEngine::trackGainNormalised() const
{
    return volumePositionOfGain (trackGain.load());
}
void ToneModelEngine::setOutputGainNormalised (float x)
{
    outputGain.store (volumeGainAt (x));
}
float ToneModelEngine::outputGainNormalised() const
{
    return volumePositionOfGain (outputGain.load());
}
void ToneModelEngine::setInputTrimNormalised (float x)
{
    inputTrim.store (inputTrimGainAt (x));
}
float ToneModelEngine::inputTrimNormalised() const
{
    return inputTrimPositionOfGain (inputTrim.load());
}

float ToneModelEngine::captureProgress() const
{
    // Not clamped here; captureInput keeps counting up to CAPTURE_COUNT_LIMIT.
    return (float) capturedCount.load() / (float) CAPTURE_CAPACITY;
}

void ToneModelEngine::startCapture()
{
    // Waits out a block in flight, then zeroes the count before raising captureActive, so that the
    // next capture writes from sample 0.
    waitForAudioBlockBoundary (*this);
    touchPages (captureBuffer.get(), (size_t) CAPTURE_CAPACITY);
    capturedCount.store (0);
    captureActive.store (1);
}

void ToneModelEngine::loadCapture (const float* samples, int32_t count)
{
    // Copies at most CAPTURE_CAPACITY samples, while the count is clamped separately to
    // CAPTURE_COUNT_LIMIT. The release store publishes the copied samples with the count.
    const int32_t stored = std::clamp (count, 0, CAPTURE_CAPACITY);
    std::copy (samples, samples + stored, captureBuffer.get());
    capturedCount.store (std::clamp (count, 0, CAPTURE_COUNT_LIMIT), std::memory_order_release);
    captureActive.store (1);
}

void ToneModelEngine::beginComputation() noexcept
{
    captureActive.store (0);
    // Reset before the flag, so that whoever sees a computation running never reads the last one's.
    progress.store (0.0f);
    cancelRequested.store (0);
    computing.store (1);
}

void ToneModelEngine::endComputation() noexcept
{
    captureActive.store (0);
    computing.store (0);
}

// An empty optional keeps the installed drive or high-pass. The call does nothing until a model is
// ready. With publish false the selection stays engine-side until the next publishModel; with true
// it is published as continuing, so the running filter states are kept.
void ToneModelEngine::selectGridPoint (std::optional<float> driveAt, std::optional<float> highPassHzAt, bool publish)
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    if (modelReady.load() == 0)
        return;
    GridSelection selection;
    selectFromGrid (candidates.get(), driveAt.value_or (drive), highPassHzAt.value_or (preHighPass.frequency), selection);
    drive = selection.drive;
    preHighPass.frequency = selection.highPassHz;
    preLowPass.frequency = selection.lowPass.frequency;
    designBiquad (preHighPass);
    designBiquad (preLowPass);
    loadTaps (irFilter, selection.taps);
    if (publish)
        publishModel (*this, ModelStart::continuing);
}

float ToneModelEngine::installedDrive() const
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    return drive;
}

float ToneModelEngine::installedHighPassHz() const
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    return preHighPass.frequency;
}

float ToneModelEngine::installedLowPassHz() const
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    return preLowPass.frequency;
}

// Always leaves trackName NUL-terminated, because it is zeroed first and at most sizeof - 1 bytes
// are copied.
void ToneModelEngine::setTrackName (const char* name)
{
    std::memset (trackName, 0, sizeof (trackName));
    if (name == nullptr)
        return;

    constexpr size_t maxLength = sizeof (trackName) - 1;
    size_t length = std::strlen (name);
    if (length > maxLength)
    {
        length = maxLength;
        // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
        while (length > 0 && (static_cast<unsigned char> (name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy (trackName, name, length);
}

// Takes no lock itself, so callers must hold modelWriteMutex. Filter states are zeroed so the copy
// carries coefficients only, and the loaded file arrays are copied only while a file is loaded.
void ToneModelEngine::copyInstalled (InstalledModel& into) const
{
    into.modelReady = modelReady.load() != 0;
    into.playingGain = playingGain.load();
    into.trackRmsInverse = trackRmsInverse.load();
    into.drive = drive;
    into.preHighPass = preHighPass;
    into.preLowPass = preLowPass;
    for (BiquadSection* section : { &into.preHighPass, &into.preLowPass })
        section->z1 = section->z2 = 0.0f;
    std::copy (std::begin (irFilter.taps), std::end (irFilter.taps), into.taps);
    into.loadedFile = modelLoaded.load() != 0;
    if (into.loadedFile)
    {
        std::copy (std::begin (loadedG1), std::end (loadedG1), into.loadedG1);
        std::copy (std::begin (loadedG2), std::end (loadedG2), into.loadedG2);
        into.loadedNlmix = loadedNlmix;
    }
}

ToneModelEngine::LoadedFileFit ToneModelEngine::loadedFileFit() const
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    LoadedFileFit fit;
    fit.loadedFile = modelLoaded.load() != 0;
    // The fitted values are reported only when the fit matched the file's G1.
    if (fit.loadedFile && loadedPreFilters)
    {
        fit.preFilters = true;
        fit.drive = loadedDrive;
        fit.highPassHz = loadedHighPass.frequency;
        fit.lowPassHz = loadedLowPass.frequency;
    }
    return fit;
}

void ToneModelEngine::readInstalledModel (InstalledModel& into) const
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    copyInstalled (into);
}

// Copies the grid when a model is ready or a computation has hidden one. Otherwise grid is reset
// to null.
void ToneModelEngine::readInstalledModel (InstalledModel& into, std::unique_ptr<ModelCandidate[]>& grid,
                                          bool hiddenByComputation) const
{
    constexpr size_t gridSize = (size_t) GRID_DRIVES * GRID_FREQUENCIES;
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    copyInstalled (into);
    // A computation fills a table of its own and swaps it in under this lock, setting modelReady
    // with it; until then the engine's table is the installed model's grid.
    if (into.modelReady || hiddenByComputation)
    {
        grid.reset (new ModelCandidate[gridSize]);
        std::copy (candidates.get(), candidates.get() + gridSize, grid.get());
    }
    else
        grid.reset();
}

void ToneModelEngine::installSavedModel (const SavedModel& m)
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    {
        // The table is rewritten and readiness set inside the scope, so applyRequestedSelection
        // never selects from a half-copied grid.
        const GridWriteScope scope (*this);
        if (m.modelReady && m.grid != nullptr)
            std::copy (m.grid, m.grid + (size_t) GRID_DRIVES * GRID_FREQUENCIES, candidates.get());
        else
            clearCandidateTable (*this);
        modelReady.store (m.modelReady && m.grid != nullptr ? 1 : 0);
    }
    trackRmsInverse.store (m.trackRmsInverse);
    playingGain.store (m.playingGain);
    // Drive, filters and taps are installed and published even when no grid came with the saved
    // model.
    drive = m.drive;
    preHighPass.frequency = m.highPassHz;
    preLowPass.frequency = m.lowPassHz;
    designBiquad (preHighPass);
    designBiquad (preLowPass);
    loadTaps (irFilter, m.taps);
    modelLoaded.store (0);
    publishModel (*this, ModelStart::fromRest);
}

// start decides whether the audio thread's filter states restart from rest or carry on.
void ToneModelEngine::installModelSet (const InstalledModel& m, ModelStart start)
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    drive = m.drive;
    preHighPass = m.preHighPass;
    preLowPass = m.preLowPass;
    loadTaps (irFilter, m.taps);
    playingGain.store (m.playingGain);
    trackRmsInverse.store (m.trackRmsInverse);
    modelLoaded.store (0);
    modelReady.store (m.modelReady ? 1 : 0);
    publishModel (*this, start);
}

void ToneModelEngine::restartModelFromRest()
{
    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    publishModel (*this, ModelStart::fromRest);
}

void ToneModelEngine::installLoadedFile (const float* g1, const float* g2, float nlmix)
{
    if (g1 == nullptr || g2 == nullptr)
        return;
    // Fitted before the lock: the search takes milliseconds, and nothing else waits on it.
    const PreFilterFit fit = fitPreFilters (g1);

    const std::lock_guard<std::mutex> lock (modelWriteMutex);
    {
        // No grid goes with the file: nothing may select from the one that was there.
        const GridWriteScope scope (*this);
        clearCandidateTable (*this);
        modelReady.store (0);
    }
    std::copy (g1, g1 + IR_LENGTH, loadedG1);
    std::copy (g2, g2 + IR_LENGTH, loadedG2);
    loadedNlmix = nlmix;
    loadedPreFilters = fit.found;
    loadedDrive = fit.drive;
    loadedHighPass = fit.highPass;
    loadedLowPass = fit.lowPass;
    // The FIR applies G2[i] at lag i + 1, as the file's layout says; it has no room for lags past
    // 1008, where the writer's G2 is zero.
    float taps[IR_LENGTH];
    for (int i = 0; i < IR_LENGTH; ++i)
        taps[IR_LENGTH - 1 - i] = g2[i];
    loadTaps (irFilter, taps);
    // A loaded file has no track measurement, so the track factor is neutral.
    trackRmsInverse.store (1.0f);
    modelLoaded.store (1);
    publishModel (*this, ModelStart::fromRest);
}

void ToneModelEngine::setTrackSourcePath (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (trackSourceMutex);
    trackSourcePath = path;
}

std::string ToneModelEngine::getTrackSourcePath() const
{
    const std::lock_guard<std::mutex> lock (trackSourceMutex);
    return trackSourcePath;
}

// Fills the write side of liveModel and then publishes it. fromRest bumps restGeneration;
// applySnapshotIfNew compares that number and zeroes its filter states when it changes.
void publishModel (ToneModelEngine& e, ModelStart start)
{
    if (start == ModelStart::fromRest)
        ++e.restGeneration;
    ModelSnapshot& s = e.liveModel.beginWrite();
    s.restGeneration = e.restGeneration;
    s.playingGain = e.playingGain.load();
    s.drive = e.drive;
    s.highPassHz = e.preHighPass.frequency;
    copyCoefficients (e.preHighPass, s.highPass);
    copyCoefficients (e.preLowPass, s.lowPass);
    std::memcpy (s.taps, e.irFilter.taps, sizeof (s.taps));
    s.loadedFile = e.modelLoaded.load() != 0;
    // G1 is split here: lag 0 goes into g1Direct, and lags 1 to IR_LENGTH - ENGINE_BLOCK go into
    // reversed taps. Lag 1 lands at index IR_LENGTH - 1 and the last of these lags at index
    // ENGINE_BLOCK, so the first ENGINE_BLOCK taps stay zero and later lags are dropped.
    s.g1Direct = s.loadedFile ? e.loadedG1[0] : 0.0f;
    std::fill (std::begin (s.g1Taps), std::end (s.g1Taps), 0.0f);
    if (s.loadedFile)
        for (int lag = 1; lag <= IR_LENGTH - ENGINE_BLOCK; ++lag)
            s.g1Taps[IR_LENGTH - lag] = e.loadedG1[lag];
    s.nlmix = s.loadedFile ? e.loadedNlmix : 0.5f;
    // When the fit matched, the snapshot plays the fitted drive and filters instead of the
    // installed ones, and the audio side uses its biquad path rather than the G1 FIR.
    s.g1PreFilters = s.loadedFile && e.loadedPreFilters;
    if (s.g1PreFilters)
    {
        s.drive = e.loadedDrive;
        s.highPassHz = e.loadedHighPass.frequency;
        copyCoefficients (e.loadedHighPass, s.highPass);
        copyCoefficients (e.loadedLowPass, s.lowPass);
    }
    e.liveModel.publish();
}

// AudioBlockScope bumps the epoch on entering and on leaving a block, so an odd value means a
// block is running. The wait ends as soon as that one block finishes and never waits for later
// blocks.
void waitForAudioBlockBoundary (const ToneModelEngine& e)
{
    const uint32_t epoch = e.audioBlockEpoch.load();
    if ((epoch & 1u) == 0)
        return;
    while (e.audioBlockEpoch.load (std::memory_order_acquire) == epoch)
        std::this_thread::yield();
}

// NaN means leave that axis as it is. applyRequestedSelection consumes both values at the next
// block and sets them back to NaN.
void requestSelection (ToneModelEngine& e, float drivePosition, float detailPosition) noexcept
{
    if (! std::isnan (drivePosition))
        e.realtime.requestedDrivePosition = drivePosition;
    if (! std::isnan (detailPosition))
        e.realtime.requestedDetailPosition = detailPosition;
}

// gridReadable drops before the wait, so a block either started afterwards and sees 0, or is
// waited out here.
GridWriteScope::GridWriteScope (ToneModelEngine& e) : engine (e)
{
    engine.gridReadable.store (0);
    waitForAudioBlockBoundary (engine);
}

GridWriteScope::~GridWriteScope()
{
    engine.gridReadable.store (1);
}

void clearCandidateTable (ToneModelEngine& e)
{
    std::fill (e.candidates.get(), e.candidates.get() + GRID_DRIVES * GRID_FREQUENCIES, ModelCandidate {});
}

void resetCandidates (ToneModelEngine& e)
{
    {
        const GridWriteScope scope (e);
        clearCandidateTable (e);
    }
    e.playingGain.store (1.0f);
    e.trackRmsInverse.store (1.0f);
    e.setModelEnabled (1);
}

// Example: a measured make-up of NaN, or 0, or Match loudness being off gives 1, and so no
// make-up.
float makeUpTarget (const ToneModelEngine& engine) noexcept
{
    const float measured = engine.getLoudnessMakeUp();
    const bool applies = engine.isMatchLoudness() && engine.isModelReady() && std::isfinite (measured) && measured > 0.0f;
    return applies ? measured : 1.0f;
}

void restartOutputPaths (ToneModelEngine& engine) noexcept
{
    auto& rt = engine.realtime;
    rt.paths = OutputPaths();
    // The glide counts as finished, so the gain starts at its target without gliding.
    rt.makeUpGain = rt.makeUpFrom = rt.makeUpTarget = makeUpTarget (engine);
    rt.makeUpDone = MAKE_UP_GLIDE_SAMPLES;
}

} // namespace timbrix
