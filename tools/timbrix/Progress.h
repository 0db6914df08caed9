#pragma once

#include "engine/ToneModelEngine.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace timbrix
{
// Ctrl-C (SIGINT) and SIGTERM: while a computation runs they cancel it; at any other moment they
// remove the output files not yet in place and end the program by the signal, as a shell expects.
// A progress bar is drawn while a computation runs when stderr is a terminal.

// The handlers for the whole run of a command; the previous ones come back after.
class InterruptHandlers
{
public:
    InterruptHandlers();
    ~InterruptHandlers();

private:
    struct sigaction previousInterrupt
    {
    }, previousTerminate {};
};

// While it lives, an interrupt cancels the engine's computation instead of ending the program.
class InterruptCancels
{
public:
    explicit InterruptCancels (ToneModelEngine& engine);
    ~InterruptCancels();
};

// Keeps a Ctrl-C's cancel request standing (the computation clears the flag when it starts) and
// draws the progress bar of `fraction` (the computation's by default) on a terminal, unless quiet.
class ProgressWatcher
{
public:
    explicit ProgressWatcher (ToneModelEngine& engine, bool quiet = false, std::function<float()> fraction = {},
                              std::string label = "computing the model");
    ~ProgressWatcher();

private:
    void run();
    void draw();

    ToneModelEngine& engine;
    const bool quiet;
    const std::function<float()> fraction;
    const std::string label;
    std::atomic<bool> done { false };
    bool drawn = false;
    std::thread thread;
};

} // namespace timbrix
