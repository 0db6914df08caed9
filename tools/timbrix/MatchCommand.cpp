// match: the app's road from a track and a recording of the playing to a model, as workflow calls.

#include "Commands.h"
#include "Json.h"
#include "Progress.h"

#include "analysis/MatchQuality.h"
#include "engine/ModelGrid.h"
#include "instance/HeadlessSession.h"
#include "modelfile/ModelFile.h"
#include "workflow/ModelFit.h"
#include "workflow/ReferenceWarnings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace timbrix
{
namespace
{
// Only complete and cancelled have their own names; the other three outcomes all print as
// "failed".
const char* outcomeName (ComputationOutcome outcome)
{
    switch (outcome)
    {
        case ComputationOutcome::complete:
            return "complete";
        case ComputationOutcome::cancelled:
            return "cancelled";
        case ComputationOutcome::failed:
        case ComputationOutcome::noTrack:
        case ComputationOutcome::captureStarted:
            break;
    }
    return "failed";
}

std::string jsonStrings (const std::vector<std::string>& texts)
{
    std::string list = "[";
    for (const auto& t : texts)
        list += (list.size() > 1 ? ", " : "") + jsonString (t);
    return list + "]";
}

void printMatchJson (ToneModelEngine& e, const ComputeReport& report, const std::vector<std::string>& warnings)
{
    // Makes the linear make-up gain into decibels: a gain of 2 gives about +6.02 dB. Without a
    // complete computation it is NaN, which jsonNumber prints as null.
    const float lowPassHz = e.installedLowPassHz();
    // Measured whether it is applied or not; none without a model.
    const double makeUpDb = report.outcome == ComputationOutcome::complete ? 20.0 * std::log10 ((double) e.getLoudnessMakeUp())
                                                                           : std::numeric_limits<double>::quiet_NaN();
    std::printf ("{\"outcome\": %s, \"message\": %s, \"trackLength\": %d, \"regionStart\": %d, \"regionEnd\": %d, "
                 "\"capturedCount\": %d, \"playingGain\": %s, \"trackRmsInverse\": %s, \"drive\": %s, "
                 "\"highPassHz\": %s, \"lowPassHz\": %s, \"progress\": %s, \"seconds\": %s, "
                 "\"matchDistanceDb\": %s, \"dryDistanceDb\": %s, \"matchLoudness\": %s, \"loudnessMakeUpDb\": %s, "
                 "\"warnings\": %s}\n",
                 jsonString (outcomeName (report.outcome)).c_str(), jsonString (report.error.text).c_str(), e.trackSampleCount(),
                 e.regionStartSample(), e.regionEndSample(), e.capturedSampleCount(),
                 jsonNumber (e.installedPlayingGain()).c_str(), jsonNumber (e.installedTrackRmsInverse()).c_str(),
                 jsonNumber (e.installedDrive()).c_str(), jsonNumber (e.installedHighPassHz()).c_str(),
                 jsonNumber (lowPassHz).c_str(), jsonNumber (e.getProgress()).c_str(), jsonNumber (report.seconds).c_str(),
                 jsonNumber (report.matchDistanceDb).c_str(), jsonNumber (report.dryDistanceDb).c_str(),
                 e.isMatchLoudness() ? "true" : "false", jsonNumber (makeUpDb).c_str(), jsonStrings (warnings).c_str());
    // Flushed so that the JSON line is out before anything later on stderr or the exit.
    std::fflush (stdout);
}

void printError (const WorkflowMessage& error)
{
    std::fprintf (stderr, "%s: %s\n", error.title.c_str(), error.text.c_str());
}

// A long track takes a while to decode: a terminal shows how far it got.
TrackImportReport importTrack (HeadlessSession& session, const Options& o)
{
    // The import writes its progress here through the pointer and the watcher reads it through the
    // lambda, so the value is atomic.
    std::atomic<float> decoded { 0.0f };
    TrackImportReport report;
    {
        const ProgressWatcher watcher (
            session.engine(), o.quiet, [&decoded] { return decoded.load(); }, "decoding the track");
        report = session.importTrack (fileArgument (o.positional[0]), &decoded);
    }
    // The block has already ended the watcher's lifetime, so the errors come after it is gone.
    if (! report.imported)
    {
        printError (report.error);
        std::fprintf (stderr, "timbrix: %s: %s\n", o.positional[0].c_str(), report.error.reason.c_str());
    }
    return report;
}

void printWarnings (const std::vector<std::string>& warnings)
{
    for (const auto& w : warnings)
        std::fprintf (stderr, "timbrix: warning: %s\n", w.c_str());
}

bool selectRegion (HeadlessSession& session, const Options& o)
{
    // With neither bound given the session keeps its own region and no call is made.
    if (! o.regionStart && ! o.regionEnd)
        return true;
    const RegionReport report = session.selectRegion (o.regionStart, o.regionEnd);
    // A rejected region is reported as a usage error, and matchModel then returns EXIT_USAGE.
    if (! report.selected)
        printUsageError (report.error.reason);
    return report.selected;
}

bool capturePlaying (HeadlessSession& session, const Options& o)
{
    const CaptureReport report = session.capture (fileArgument (o.positional[1]));
    if (report.status == CaptureStatus::unreadable)
        std::fprintf (stderr, "timbrix: cannot read the playing %s: %s\n", o.positional[1].c_str(), report.error.reason.c_str());
    else if (report.status == CaptureStatus::notStarted)
        printError (report.error);
    // Only capturing counts as success; a status other than the two above fails without a message
    // here.
    return report.status == CaptureStatus::capturing;
}

// The long part: Ctrl-C cancels it, a terminal shows its progress.
ComputeReport computeWatched (HeadlessSession& session, const Options& o)
{
    // When stderr is not a terminal this single line stands in for the progress display, unless
    // --quiet.
    if (isatty (STDERR_FILENO) == 0 && ! o.quiet)
        std::fprintf (stderr, "timbrix: computing the model\n");

    // Both helpers live exactly as long as the computation, so Ctrl-C cancels it and progress is
    // watched only while it runs.
    const InterruptCancels interrupts (session.engine());
    const ProgressWatcher watcher (session.engine(), o.quiet);
    ComputeOptions options;
    options.fineMatch = o.fine;
    return session.compute (options);
}

int exitStatusOf (const ComputeReport& report)
{
    // complete gives 0 and cancelled gives EXIT_CANCELLED; every other outcome prints the error
    // and gives 1.
    switch (report.outcome)
    {
        case ComputationOutcome::complete:
            return 0;
        case ComputationOutcome::cancelled:
            std::fprintf (stderr, "timbrix: cancelled\n");
            return EXIT_CANCELLED;
        case ComputationOutcome::failed:
        case ComputationOutcome::noTrack:
        case ComputationOutcome::captureStarted:
            break;
    }
    printError (report.error);
    // Why, when there is more to say than the app's message (a recording with no playing: its level).
    if (! report.error.reason.empty() && report.error.reason != report.error.text)
        std::fprintf (stderr, "timbrix: %s\n", report.error.reason.c_str());
    return 1;
}

bool writeModel (HeadlessSession& session, const std::string& path, RunSummary& summary)
{
    const ExportReport report = session.exportModelFile (fileArgument (path));
    if (! report.written)
        std::fprintf (stderr, "timbrix: %s\n", report.error.reason.c_str());
    else
        summary.modelFile = report.target.getFullPathName().toStdString();
    return report.written;
}

double secondsOf (int32_t samples)
{
    // Converts a sample count to seconds at the engine's rate.
    return (double) samples / (double) ENGINE_RATE;
}
} // namespace

int matchModel (HeadlessSession& session, const Options& o, RunSummary& summary)
{
    // The order matters: the region must be final before the warnings, the distortion class must
    // be applied before the computation uses it, and the sliders only adjust a model that the
    // computation has already produced.
    const TrackImportReport imported = importTrack (session, o);
    if (! imported.imported)
        return 1;
    if (! selectRegion (session, o))
        return EXIT_USAGE;

    // The region as finally selected is the one the warnings are about.
    summary.warnings = referenceWarnings (imported.source, session.engine());
    if (! o.quiet)
        printWarnings (summary.warnings);

    if (! capturePlaying (session, o))
        return 1;

    ModelSettings classOnly;
    classOnly.distortionClass = o.distortionClass;
    session.apply (classOnly);
    ComputeReport report = computeWatched (session, o);
    // drive and detail are applied only to a completed model and only when at least one of them
    // was given.
    if (report.outcome == ComputationOutcome::complete && (o.drive || o.detail))
    {
        ModelSettings sliders;
        sliders.drive = o.drive;
        sliders.detail = o.detail;
        session.apply (sliders);
        // Measured again so that the reported distance belongs to the model actually installed.
        report.matchDistanceDb = matchDistanceDb (session.engine()); // of the moved sliders' model
    }
    // The make-up of the model as finally installed, as the app measures it at a slider release.
    if (report.outcome == ComputationOutcome::complete)
        ModelFit::measureLoudness (session.engine());
    // The loudness choice is set whatever the outcome, so the JSON and the summary report it.
    session.engine().setMatchLoudness (o.matchLoudness);

    summary.matchDistanceDb = report.matchDistanceDb;
    summary.dryDistanceDb = report.dryDistanceDb;
    // JSON is printed before the exit status is decided, so a failed or cancelled run still emits
    // its record.
    if (o.json)
        printMatchJson (session.engine(), report, summary.warnings);

    const int status = exitStatusOf (report);
    if (status != 0)
        return status;
    // The model is written only after a complete computation and only when --out names a file.
    if (o.out && ! writeModel (session, *o.out, summary))
        return 1;
    return 0;
}

void printSummary (HeadlessSession& session, const Options& o, const RunSummary& summary)
{
    // JSON and quiet runs print no summary at all.
    if (o.json || o.quiet)
        return;

    ToneModelEngine& e = session.engine();
    const int32_t start = e.regionStartSample(), end = e.regionEndSample();
    // The clamp keeps the index within the three class names.
    const int32_t distortionClass = std::clamp (e.getDistortionClass(), 0, 2);
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - summary.started).count();

    std::printf ("Track:    %s, region %.1f s to %.1f s (%.1f s)\n", o.positional[0].c_str(), secondsOf (start), secondsOf (end),
                 secondsOf (end - start));
    std::printf ("Playing:  %s, %.1f s captured\n", o.positional[1].c_str(), secondsOf (e.capturedSampleCount()));
    std::printf ("Sound:    class %s, Distortion slider %.2f, Detail slider %.2f\n", DISTORTION_CLASS_NAMES[distortionClass],
                 positionOfDrive (e.installedDrive()), positionOfHighPass (e.installedHighPassHz()));
    std::printf ("Model:    drive %.4g, filter corners %.0f Hz (high-pass) and %.0f Hz (low-pass)\n", e.installedDrive(),
                 e.installedHighPassHz(), e.installedLowPassHz());
    std::printf ("Match:    error %.1f dB (dry %.1f dB)\n", summary.matchDistanceDb, summary.dryDistanceDb);
    // A make-up gain of 0.5 prints as -6.0 dB.
    std::printf ("Loudness: make-up %+.1f dB to the dry playing's loudness, %s\n",
                 20.0 * std::log10 ((double) e.getLoudnessMakeUp()),
                 e.isMatchLoudness() ? "applied" : "not applied (--match-loudness)");
    // A model file gives a Saved line; with neither a model nor a render a hint is printed
    // instead; a render alone gets no Saved line.
    if (! summary.modelFile.empty())
        std::printf ("Saved:    %s\n", summary.modelFile.c_str());
    else if (summary.renderedFile.empty())
        std::printf ("Saved:    nothing (--out FILE writes the model file)\n");
    if (! summary.renderedFile.empty())
        std::printf ("Rendered: %s\n", summary.renderedFile.c_str());
    std::printf ("Time:     %.1f s\n", elapsed);
    std::fflush (stdout);
}

int runMatch (HeadlessSession& session, const Options& o)
{
    RunSummary summary;
    const int status = matchModel (session, o, summary);
    // The summary is printed only after a fully successful match.
    if (status == 0)
        printSummary (session, o, summary);
    return status;
}

} // namespace timbrix
