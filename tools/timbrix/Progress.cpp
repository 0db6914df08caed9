/*
 * Routes SIGINT and SIGTERM while a command runs. InterruptHandlers installs onInterrupt, and
 * InterruptCancels publishes the engine while a computation runs. With an engine published, the
 * handler only flags interrupted and asks for a cancel. Otherwise it removes unfinished output
 * files and re-raises the signal under its default action. ProgressWatcher's thread repeats a
 * pending cancel every 100 ms and redraws the bar.
 */
#include "Progress.h"

#include "workflow/CheckedFile.h"
#include "workflow/Compute.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace timbrix
{
namespace
{
std::atomic<ToneModelEngine*> engineToCancel { nullptr };
// Only the handler sets this and nothing here clears it, so after one interrupt every watcher tick
// requests the cancel again.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt (int signalNumber)
{
    if (ToneModelEngine* e = engineToCancel.load())
    {
        interrupted = 1;
        e->requestCancel(); // a lock-free atomic store
        return;
    }
    CheckedFile::removeUnfinishedFiles();
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

constexpr int barWidth = 30;
} // namespace

InterruptHandlers::InterruptHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    // A signal ignored from the start (a shell's background job, nohup) stays ignored.
    sigaction (SIGINT, nullptr, &previousInterrupt);
    sigaction (SIGTERM, nullptr, &previousTerminate);
    // Installed only over a non-ignored action; the destructor puts back whatever was there.
    if (previousInterrupt.sa_handler != SIG_IGN)
        sigaction (SIGINT, &action, nullptr);
    if (previousTerminate.sa_handler != SIG_IGN)
        sigaction (SIGTERM, &action, nullptr);
}

InterruptHandlers::~InterruptHandlers()
{
    sigaction (SIGINT, &previousInterrupt, nullptr);
    sigaction (SIGTERM, &previousTerminate, nullptr);
}

InterruptCancels::InterruptCancels (ToneModelEngine& engine)
{
    engineToCancel.store (&engine);
}

InterruptCancels::~InterruptCancels()
{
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
    // join orders the thread's last write of drawn before the read below.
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
    // With f=0.5 this gives 15 '#', 15 spaces and "50%"; the clamp keeps filled within 0..30.
    const int filled = (int) (f * (float) barWidth);
    std::fprintf (stderr, "\r[%s%s] %3d%% %s", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (barWidth - filled), ' ').c_str(), (int) (f * 100.0f), label.c_str());
    std::fflush (stderr);
    drawn = true;
}

} // namespace timbrix
