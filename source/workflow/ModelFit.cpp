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

ComputeReport ModelFit::computeStep (ToneModelEngine& engine)
{
    ComputeOptions options;
    options.fineMatch = engine.fineMatch.load() != 0;

    const ComputeReport report = ::computeStep (engine, options);
    if (report.outcome == ComputationStepOutcome::complete)
        store ({ report.matchDistanceDb, report.dryDistanceDb });
    else
        store ({});
    return report;
}

void ModelFit::measure (const ToneModelEngine& engine)
{
    matchDb.store (matchDistanceDb (engine));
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
