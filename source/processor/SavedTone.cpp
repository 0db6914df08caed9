/*
 * Saves and restores an instance's tone as an encoded ToneState, deferring the install while a
 * capture, a computation, a track reload or an import runs. load decodes into a fresh state, so a
 * failed decode changes nothing, then parks it as pending under pendingMutex. The pending state is
 * installed at once if allowed, otherwise a 50 ms timer retries. Installing stops playback, sets
 * the model and settings, clears the track and starts a thread that re-imports the saved track
 * file.
 */
#include "processor/SavedTone.h"

#include "workflow/TrackImport.h"

SavedTone::SavedTone (ToneModelEngine& e) : engine (e), reload (e) {}

SavedTone::~SavedTone()
{
    stopTimer();
}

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
    // Without a message manager no timer runs, and the state stays pending until installPending is
    // called again.
    if (! installPending() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
    return status;
}

bool SavedTone::hasPendingState() const
{
    const std::lock_guard<std::mutex> lock (pendingMutex);
    return pending != nullptr;
}

bool SavedTone::mayInstallNow() const
{
    // importRunning is optional: when empty, no import is assumed to run.
    return engine.captureActive.load() == 0 && engine.computing.load() == 0 && ! reload.isThreadRunning()
           && ! (importRunning && importRunning());
}

bool SavedTone::installPending()
{
    const std::lock_guard<std::mutex> lock (pendingMutex);
    if (pending == nullptr || ! mayInstallNow())
        return false;
    install (*pending);
    pending.reset();
    return true;
}

void SavedTone::timerCallback()
{
    // The timer also stops if the pending state has gone, so it never polls with nothing to
    // install.
    if (installPending() || ! hasPendingState())
        stopTimer();
}

void SavedTone::install (const ToneState& s)
{
    engine.stopTrackPlayback();
    installToneState (engine, s);

    // The panel shows no track until the reload has it, and none at all if the file is gone.
    engine.clearTrack();
    const juce::File file (juce::String::fromUTF8 (s.trackPath.c_str()));
    // An empty, relative or missing path leaves the instance with no track.
    if (s.trackPath.empty() || ! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
        return;
    reload.path = file.getFullPathName();
    reload.length = s.trackLength;
    reload.regionStart = s.regionStart;
    reload.regionEnd = s.regionEnd;
    reload.startThread();
}

SavedTone::TrackReload::TrackReload (ToneModelEngine& e) : juce::Thread ("TrackReload"), engine (e)
{
    formats.registerBasicFormats();
}

SavedTone::TrackReload::~TrackReload()
{
    waitForThreadToExit (-1);
}

void SavedTone::TrackReload::run()
{
    const TrackImportReport report = importTrackFile (engine, formats, juce::File (path));
    // The region only applies to the same track: a file that changed length since is taken whole.
    if (report.imported && engine.trackLength.load() == length && regionStart <= length && regionEnd <= length)
    {
        engine.regionStart.store (regionStart);
        engine.regionEnd.store (regionEnd);
    }
}
