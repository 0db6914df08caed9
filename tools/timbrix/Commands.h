#pragma once

#include "Options.h"

#include <chrono>
#include <string>
#include <vector>

namespace timbrix
{
class HeadlessSession;

// What a match did, for the summary that ends match and render.
struct RunSummary
{
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::vector<std::string> warnings;
    std::string modelFile;                             // where the model went, if written
    std::string renderedFile;                          // render's output
    double matchDistanceDb = 0.0, dryDistanceDb = 0.0; // of the computation that completed
};

// match's work without its summary, for render to go on from.
int matchModel (HeadlessSession& session, const Options& options, RunSummary& summary);
// The summary on stdout, unless --json or --quiet.
void printSummary (HeadlessSession& session, const Options& options, const RunSummary& summary);

// The three commands; each returns the tool's exit status.
int runMatch (HeadlessSession& session, const Options& options);
int runRender (HeadlessSession& session, const Options& options);
int runInspect (const Options& options);

} // namespace timbrix
