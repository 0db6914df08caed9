/*
 * Decides what a host save returns and installs decoded states, both under one lock. A load either
 * keeps a newer-version blob for saving, or stores the decoded state as pending and hands one
 * merged install job to the worker. The install clears the engine's track and, when the state
 * names a file that exists, posts a reload job; until that reload succeeds, the state's path and
 * region stay in the kept track and are saved in place of the engine's. A second lock guards only
 * the not-loaded summary that the editor polls.
 */
#include "instance/SavedTone.h"

#include "workflow/TrackImport.h"

namespace timbrix
{
SavedTone::SavedTone (ToneModelEngine& e, SerialWorker& w, juce::AudioFormatManager& f) : engine (e), worker (w), formats (f) {}

std::vector<uint8_t> SavedTone::save (int compressionLevel) const
{
    const std::lock_guard<std::mutex> hold (lock);
    // A waiting state comes first, so a save taken before its install still returns it.
    if (pending != nullptr)
        return encodeToneState (*pending, compressionLevel);

    const ToneState now = currentLocked();
    if (newer.has_value())
    {
        // The snapshot was stored at level 0, so the comparison also encodes at level 0; any
        // changed setting drops the kept blob for good, which is why `newer` is mutable.
        if (encodeToneState (now, 0) == newer->tone)
            return newer->bytes;
        newer.reset();
    }
    return encodeToneState (now, compressionLevel);
}

ToneState SavedTone::currentLocked() const
{
    // During a step the engine hides the installed model, so the readiness noted when the step
    // started is passed in its place.
    ToneState s = readToneState (engine, modelBeforeComputation.load());
    // While a reload runs or after it failed, the engine has no track, so the kept path, length
    // and region are saved instead.
    if (keptTrack.has_value())
    {
        s.trackPath = keptTrack->path;
        s.trackLength = keptTrack->length;
        s.regionStart = keptTrack->regionStart;
        s.regionEnd = keptTrack->regionEnd;
    }
    return s;
}

ToneStateStatus SavedTone::load (const void* data, size_t size)
{
    auto state = std::make_unique<ToneState>();
    const ToneStateStatus status = decodeToneState (data, size, *state);
    if (status == ToneStateStatus::newerVersion)
    {
        const std::lock_guard<std::mutex> hold (lock);
        pending.reset();
        const auto* bytes = static_cast<const uint8_t*> (data);
        // The snapshot is taken now, so a later save returns these bytes only while the tone still
        // encodes the same.
        newer = NewerState { std::vector<uint8_t> (bytes, bytes + size), encodeToneState (currentLocked(), 0) };
        return status;
    }
    if (status != ToneStateStatus::ok)
        return status;

    {
        const std::lock_guard<std::mutex> hold (lock);
        // A newer decoded state replaces an earlier one that has not been installed yet.
        pending = std::move (state);
        newer.reset();
    }
    // One queued install takes whichever state is newest when it runs.
    worker.runNowOrPost ({ SerialWorker::JobKind::stateInstall, [this] (const std::atomic<bool>&) { installPending(); }, {} },
                         SerialWorker::Queued::merge);
    return status;
}

bool SavedTone::hasPendingState() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return pending != nullptr;
}

bool SavedTone::hasNewerState() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return newer.has_value();
}

std::optional<SavedTone::TrackNotLoaded> SavedTone::trackNotLoaded() const
{
    const std::lock_guard<std::mutex> hold (notLoadedLock);
    return notLoaded;
}

// Runs with `lock` held. A reloading track shows as empty, so the editor sees a path only once the
// file was found missing or unreadable.
void SavedTone::keepTrack (std::optional<KeptTrack> track)
{
    keptTrack = std::move (track);
    std::optional<TrackNotLoaded> shown;
    if (keptTrack.has_value() && keptTrack->phase != KeptTrack::Phase::reloading)
        shown =
            TrackNotLoaded { juce::String::fromUTF8 (keptTrack->path.c_str()), keptTrack->phase == KeptTrack::Phase::missing };
    const std::lock_guard<std::mutex> hold (notLoadedLock);
    notLoaded = shown;
}

void SavedTone::computationStepStarts()
{
    // Noted before the step hides the model; computationStepEnded resets it to false.
    modelBeforeComputation.store (engine.isModelReady());
    const std::lock_guard<std::mutex> hold (lock);
    newer.reset();
}

void SavedTone::trackChosen()
{
    const std::lock_guard<std::mutex> hold (lock);
    // The user's chosen track supersedes any kept one, so a reload finishing later finds no match
    // and leaves the new track alone.
    keepTrack (std::nullopt);
    newer.reset();
}

bool SavedTone::installPending()
{
    // Held through the install, so that a save sees the instance before it or after it.
    const std::lock_guard<std::mutex> hold (lock);
    // A refusal leaves the state pending; the computation step's job calls this again once it
    // ends.
    if (pending == nullptr || engine.isCaptureActive() || engine.isComputing())
        return false;
    const std::unique_ptr<ToneState> state = std::move (pending);
    install (*state);
    return true;
}

void SavedTone::install (const ToneState& s)
{
    // Playback stops before the engine's state is rewritten.
    engine.stopTrackPlayback();
    installToneState (engine, s);

    // The panel shows no track until the reload has it; the state's track is saved meanwhile, and
    // kept if its file is not there.
    engine.clearTrack();
    // The region goes on even with no track, so that it matches the kept region until the reload
    // decides.
    engine.setRegion (s.regionStart, s.regionEnd);
    keepTrack (std::nullopt);
    if (s.trackPath.empty())
        return;
    KeptTrack track { s.trackPath, s.trackLength, s.regionStart, s.regionEnd, KeptTrack::Phase::reloading };
    // Example: a path on an unmounted drive gets phase missing, no reload job is posted, and the
    // editor shows it as missing.
    if (! juce::File (juce::String::fromUTF8 (s.trackPath.c_str())).existsAsFile())
    {
        track.phase = KeptTrack::Phase::missing;
        keepTrack (track);
        return;
    }
    keepTrack (track);
    worker.post ({ SerialWorker::JobKind::trackReload,
                   [this, track] (const std::atomic<bool>& cancelled) { reload (track, cancelled); },
                   {} },
                 SerialWorker::Queued::replace);
}

void SavedTone::reload (const KeptTrack& track, const std::atomic<bool>& cancelled)
{
    const juce::File file (juce::String::fromUTF8 (track.path.c_str()));
    // The decode runs without `lock`, so saves and loads are not held up meanwhile; the cancel
    // flag is the worker's.
    const TrackImportReport report = importTrackFile (engine, formats, file, nullptr, &cancelled);

    const std::lock_guard<std::mutex> hold (lock);
    // Another state or a chosen track replaced the kept one meanwhile: this result no longer
    // decides what is saved.
    if (! keptTrack.has_value() || keptTrack->path != track.path)
        return;
    if (report.imported)
    {
        // The region only applies to the same track: a file that changed length since is taken whole.
        if (engine.trackSampleCount() == track.length && track.regionEnd <= track.length)
        {
            // Example: saved length 48000 with region 1000 to 2000 is restored only if the file
            // still has 48000 samples; at 44100 the engine keeps its own region.
            engine.setRegion (track.regionStart, track.regionEnd);
        }
        keepTrack (std::nullopt);
    }
    else if (! cancelled.load() && report.status != TrackDecodeStatus::cancelled)
    {
        // A cancelled reload changes nothing here, so the kept track stays in the reloading phase
        // and is still saved.
        KeptTrack notLoadedTrack = *keptTrack;
        notLoadedTrack.phase = file.existsAsFile() ? KeptTrack::Phase::unreadable : KeptTrack::Phase::missing;
        keepTrack (notLoadedTrack);
    }
}

} // namespace timbrix
