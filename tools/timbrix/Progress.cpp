#include "Progress.h"

#include "workflow/Compute.h"

#include <algorithm>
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
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, &previous);
}

InterruptCancels::~InterruptCancels()
{
    sigaction (SIGINT, &previous, nullptr);
    engineToCancel.store (nullptr);
}

ProgressWatcher::ProgressWatcher (ToneModelEngine& e, bool q, std::function<float()> f, std::string l)
    : engine (e),
      quiet (q),
      fraction (f ? std::move (f) : [&e] { return computationFraction (e); }),
      label (std::move (l)),
      thread ([this] { run(); })
{
}

ProgressWatcher::~ProgressWatcher()
{
    done.store (true);
    thread.join();
    if (drawn)
        std::fprintf (stderr, "\r%60s\r", "");
}

void ProgressWatcher::run()
{
    const bool terminal = ! quiet && isatty (STDERR_FILENO) != 0;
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
    const float f = std::clamp (fraction(), 0.0f, 1.0f);
    const int filled = (int) (f * (float) barWidth);
    std::fprintf (stderr, "\r[%s%s] %3d%% %s", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (barWidth - filled), ' ').c_str(), (int) (f * 100.0f), label.c_str());
    std::fflush (stderr);
    drawn = true;
}
