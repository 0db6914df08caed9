#include "instance/SavedTone.h"

#include "workflow/TrackImport.h"

SavedTone::SavedTone (ToneModelEngine& e, SerialWorker& w, juce::AudioFormatManager& f) : engine (e), worker (w), formats (f) {}

std::vector<uint8_t> SavedTone::save (int compressionLevel) const
{
    return encodeToneState (readToneState (engine), compressionLevel);
}

ToneStateStatus SavedTone::load (const void* data, size_t size)
{
    auto state = std::make_unique<ToneState>();
    const ToneStateStatus status = decodeToneState (data, size, *state);
    if (status != ToneStateStatus::ok)
        return status;

    {
        const std::lock_guard<std::mutex> lock (pendingMutex);
        pending = std::move (state);
    }
    // One queued install takes whichever state is newest when it runs.
    worker.runNowOrPost ({ SerialWorker::JobKind::stateInstall, [this] (const std::atomic<bool>&) { installPending(); }, {} },
                         SerialWorker::Queued::merge);
    return status;
}

bool SavedTone::hasPendingState() const
{
    const std::lock_guard<std::mutex> lock (pendingMutex);
    return pending != nullptr;
}

bool SavedTone::installPending()
{
    std::unique_ptr<ToneState> state;
    {
        const std::lock_guard<std::mutex> lock (pendingMutex);
        if (pending == nullptr || engine.captureActive.load() != 0 || engine.computing.load() != 0)
            return false;
        state = std::move (pending);
    }
    install (*state);
    return true;
}

void SavedTone::install (const ToneState& s)
{
    engine.stopTrackPlayback();
    installToneState (engine, s);

    // The panel shows no track until the reload has it, and none at all if the file is gone.
    engine.clearTrack();
    const juce::File file (juce::String::fromUTF8 (s.trackPath.c_str()));
    if (s.trackPath.empty() || ! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
        return;
    const TrackToReload track { file.getFullPathName(), s.trackLength, s.regionStart, s.regionEnd };
    worker.post ({ SerialWorker::JobKind::trackReload,
                   [this, track] (const std::atomic<bool>& cancelled) { reload (track, cancelled); },
                   {} },
                 SerialWorker::Queued::replace);
}

void SavedTone::reload (const TrackToReload& track, const std::atomic<bool>& cancelled)
{
    const TrackImportReport report = importTrackFile (engine, formats, juce::File (track.path), nullptr, &cancelled);
    // The region only applies to the same track: a file that changed length since is taken whole.
    if (report.imported && engine.trackLength.load() == track.length && track.regionStart <= track.length
        && track.regionEnd <= track.length)
    {
        engine.regionStart.store (track.regionStart);
        engine.regionEnd.store (track.regionEnd);
    }
}
