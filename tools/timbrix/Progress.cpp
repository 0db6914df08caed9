#include "Progress.h"

#include "workflow/Compute.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
std::atomic<ToneModelEngine*> engineToCancel { nullptr };
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt (int)
{
    interrupted = 1;
    if (ToneModelEngine* e = engineToCancel.load())
        e->requestCancel(); // a lock-free atomic store
}

constexpr int barWidth = 30;
} // namespace

InterruptCancels::InterruptCancels (ToneModelEngine& engine)
{
    engineToCancel.store (&engine);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, &previous);
}

InterruptCancels::~InterruptCancels()
{
    sigaction (SIGINT, &previous, nullptr);
    engineToCancel.store (nullptr);
}

ProgressWatcher::ProgressWatcher (ToneModelEngine& e) : engine (e), thread ([this] { run(); }) {}

ProgressWatcher::~ProgressWatcher()
{
    done.store (true);
    thread.join();
    if (drawn)
        std::fprintf (stderr, "\r%60s\r", "");
}

void ProgressWatcher::run()
{
    const bool terminal = isatty (STDERR_FILENO) != 0;
    while (! done.load())
    {
        if (interrupted != 0)
            engine.requestCancel();
        if (terminal)
            draw();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

void ProgressWatcher::draw()
{
    const float fraction = computationFraction (engine);
    const int filled = (int) (fraction * (float) barWidth);
    std::fprintf (stderr, "\r[%s%s] %3d%% computing the model", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (barWidth - filled), ' ').c_str(), (int) (fraction * 100.0f));
    std::fflush (stderr);
    drawn = true;
}
