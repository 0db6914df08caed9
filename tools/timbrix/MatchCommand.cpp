// match: the app's road from a track and a recording of the playing to a model, as workflow calls.

#include "Commands.h"
#include "Json.h"
#include "Progress.h"

#include "analysis/MatchQuality.h"
#include "modelfile/ModelFile.h"
#include "workflow/HeadlessSession.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace
{
const char* outcomeName (ComputationStepOutcome outcome)
{
    switch (outcome)
    {
        case ComputationStepOutcome::complete: return "complete";
        case ComputationStepOutcome::cancelled: return "cancelled";
        case ComputationStepOutcome::failed:
        case ComputationStepOutcome::captureStarted: break;
    }
    return "failed";
}

void printMatchJson (ToneModelEngine& e, const ComputeReport& report)
{
    float lowPassHz;
    {
        const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
        lowPassHz = e.preLowPass.frequency;
    }
    std::printf ("{\"outcome\": %s, \"message\": %s, \"trackLength\": %d, \"regionStart\": %d, \"regionEnd\": %d, "
                 "\"capturedCount\": %d, \"playingGain\": %s, \"trackRmsInverse\": %s, \"drive\": %s, "
                 "\"highPassHz\": %s, \"lowPassHz\": %s, \"progress\": %s, \"seconds\": %s, "
                 "\"matchDistanceDb\": %s, \"dryDistanceDb\": %s}\n",
                 jsonString (outcomeName (report.outcome)).c_str(), jsonString (report.error.text).c_str(),
                 e.trackLength.load(), e.regionStart.load(), e.regionEnd.load(), e.capturedCount.load(),
                 jsonNumber (e.playingGain.load()).c_str(), jsonNumber (e.trackRmsInverse.load()).c_str(),
                 jsonNumber (e.installedDrive()).c_str(), jsonNumber (e.installedHighPassHz()).c_str(),
                 jsonNumber (lowPassHz).c_str(), jsonNumber (e.getProgress()).c_str(), jsonNumber (report.seconds).c_str(),
                 jsonNumber (report.matchDistanceDb).c_str(), jsonNumber (report.dryDistanceDb).c_str());
    std::fflush (stdout);
}

void printError (const WorkflowMessage& error)
{
    std::fprintf (stderr, "%s: %s\n", error.title.c_str(), error.text.c_str());
}

bool importTrack (HeadlessSession& session, const Options& o)
{
    const TrackImportReport report = session.importTrack (fileArgument (o.positional[0]));
    if (! report.imported)
    {
        printError (report.error);
        std::fprintf (stderr, "timbrix: %s: %s\n", o.positional[0].c_str(), report.error.reason.c_str());
    }
    return report.imported;
}

bool selectRegion (HeadlessSession& session, const Options& o)
{
    if (! o.regionStart && ! o.regionEnd)
        return true;
    const RegionReport report = session.selectRegion (o.regionStart, o.regionEnd);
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
    return report.status == CaptureStatus::capturing;
}

// The long part: Ctrl-C cancels it, a terminal shows its progress.
ComputeReport computeWatched (HeadlessSession& session, const Options& o)
{
    if (isatty (STDERR_FILENO) == 0)
        std::fprintf (stderr, "timbrix: computing the model\n");

    const InterruptCancels interrupts (session.engine());
    const ProgressWatcher watcher (session.engine());
    ComputeOptions options;
    options.fineMatch = o.fine;
    return session.compute (options);
}

int exitStatusOf (const ComputeReport& report)
{
    switch (report.outcome)
    {
        case ComputationStepOutcome::complete:
            return 0;
        case ComputationStepOutcome::cancelled:
            std::fprintf (stderr, "timbrix: cancelled\n");
            return EXIT_CANCELLED;
        case ComputationStepOutcome::failed:
        case ComputationStepOutcome::captureStarted:
            break;
    }
    printError (report.error);
    return 1;
}

bool writeModel (HeadlessSession& session, const std::string& path)
{
    const ExportReport report = session.exportModelFile (fileArgument (path));
    if (! report.written)
        std::fprintf (stderr, "timbrix: %s\n", report.error.reason.c_str());
    return report.written;
}
} // namespace

int runMatch (HeadlessSession& session, const Options& o)
{
    if (! importTrack (session, o))
        return 1;
    if (! selectRegion (session, o))
        return EXIT_USAGE;
    if (! capturePlaying (session, o))
        return 1;

    session.apply ({ o.distortionClass });
    ComputeReport report = computeWatched (session, o);
    if (report.outcome == ComputationStepOutcome::complete && (o.drive || o.detail))
    {
        session.apply ({ std::nullopt, o.drive, o.detail });
        report.matchDistanceDb = matchDistanceDb (session.engine()); // of the moved sliders' model
    }

    if (o.json)
        printMatchJson (session.engine(), report);

    const int status = exitStatusOf (report);
    if (status != 0)
        return status;
    if (o.out && ! writeModel (session, *o.out))
        return 1;
    return 0;
}
