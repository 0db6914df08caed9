#include "workflow/ModelFit.h"

#include "analysis/MatchQuality.h"

#include <cmath>
#include <cstdio>

std::string matchFigureText (const MatchFigures& f)
{
    if (! std::isfinite (f.matchDb))
        return {};
    char text[64];
    if (std::isfinite (f.dryDb))
        std::snprintf (text, sizeof (text), "Match error %.1f dB (dry %.1f dB)", (double) f.matchDb, (double) f.dryDb);
    else
        std::snprintf (text, sizeof (text), "Match error %.1f dB", (double) f.matchDb);
    return text;
}

ModelFit::ModelFit() = default;

ModelFit::~ModelFit()
{
    measurer.signalThreadShouldExit();
    measurer.notify();
    measurer.waitForThreadToExit (-1);
}

ComputeReport ModelFit::computeStep (ToneModelEngine& engine)
{
    ComputeOptions options;
    options.fineMatch = engine.fineMatch.load() != 0;

    const std::lock_guard<std::mutex> lock (captureReaders);
    const ComputeReport report = ::computeStep (engine, options);
    if (report.outcome == ComputationStepOutcome::complete)
        store ({ report.matchDistanceDb, report.dryDistanceDb });
    else
        store ({});
    return report;
}

void ModelFit::selectionChanged (ToneModelEngine& engine)
{
    target.store (&engine);
    requested.store (true);
    // Started with the first request: an instance whose sliders never move keeps no thread.
    if (! measurer.isThreadRunning())
        measurer.startThread();
    measurer.notify();
}

MatchFigures ModelFit::figures() const
{
    return { matchDb.load(), dryDb.load() };
}

void ModelFit::store (const MatchFigures& figures)
{
    matchDb.store (figures.matchDb);
    dryDb.store (figures.dryDb);
}

void ModelFit::Measurer::run()
{
    while (! threadShouldExit())
    {
        fit.measuring.store (true);
        if (! fit.requested.exchange (false))
        {
            fit.measuring.store (false);
            wait (-1);
            continue;
        }

        {
            // A capture in progress, or a computation, gives no figure: matchDistanceDb is NaN then.
            const std::lock_guard<std::mutex> lock (fit.captureReaders);
            ToneModelEngine* engine = fit.target.load();
            if (engine != nullptr)
                fit.matchDb.store (matchDistanceDb (*engine));
        }
        fit.measuring.store (false);
    }
}
