#pragma once

#include "Options.h"

class HeadlessSession;

// The three commands; each returns the tool's exit status.
int runMatch (HeadlessSession& session, const Options& options);
int runRender (HeadlessSession& session, const Options& options);
int runInspect (const Options& options);
