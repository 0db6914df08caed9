#pragma once

#include "engine/ToneModelEngine.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

// While a computation runs: Ctrl-C cancels it, and a progress bar is drawn when stderr is a
// terminal.

// Installs the Ctrl-C handler for the engine's computation and restores the previous one after.
class InterruptCancels
{
public:
    explicit InterruptCancels (ToneModelEngine& engine);
    ~InterruptCancels();

private:
    struct sigaction previous
    {
    };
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
