/*
 * Drives the engine's preview transport for the track viewer and keeps every seek within the
 * region's fractions. Each function reads the engine's current state and acts on it at once; none
 * of them keeps state of its own.
 */
#include "workflow/TrackPreview.h"

namespace timbrix
{
bool togglePreview (ToneModelEngine& engine)
{
    if (engine.hasTrack())
    {
        if (engine.isTrackPlaying())
            engine.stopTrackPlayback();
        else
            engine.startTrackPlayback();
    }
    // The result is read back from the engine, so without a track it reports the engine's current
    // state instead of a toggled value.
    return engine.isTrackPlaying();
}

void rewindPreview (ToneModelEngine& engine)
{
    if (engine.hasTrack())
        engine.seekTrack (engine.regionStartFraction());
}

void seekPreview (ToneModelEngine& engine, float fraction)
{
    if (! engine.hasTrack())
        return;
    // Raised to the start first, then lowered to the end: an empty region wins over its start.
    float x = fraction;
    if (x < engine.regionStartFraction())
        x = engine.regionStartFraction();
    if (x > engine.regionEndFraction())
        x = engine.regionEndFraction();
    engine.seekTrack (x);
}

void toggleLoop (ToneModelEngine& engine)
{
    engine.setLoopPlayback (! engine.isLoopPlayback());
}

void keepPlayPositionInRegion (ToneModelEngine& engine)
{
    // The two ends are checked one after the other, each against fresh progress. With a start past
    // the end, the position is first raised to the start and then lowered to the end.
    if (engine.trackProgress() < engine.regionStartFraction())
        engine.seekTrack (engine.regionStartFraction());
    if (engine.trackProgress() > engine.regionEndFraction())
        engine.seekTrack (engine.regionEndFraction());
}

} // namespace timbrix
