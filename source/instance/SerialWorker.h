#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace timbrix
{
// The instance's one worker: a single thread that runs the instance's jobs one at a time, in the
// order they were posted. Whatever two jobs would share (the track, the capture, the candidate
// table) needs no other guard: they never run at once. A job may also run on the poster's own
// thread when the worker is idle (runNowOrPost), and still no other job runs meanwhile.
//
// Every job is cancellable: it is handed a flag to check, and may give a hook for work that
// watches a flag of its own (the computation's). Destroying the worker cancels the running job,
// drops the queued ones and returns as soon as the running job has noticed.
//
// Any thread but the audio thread may call any member; the destructor as well.
class SerialWorker
{
public:
    enum class JobKind
    {
        trackImport,
        stateInstall,
        trackReload,
        computationStep,
        matchFigure
    };

    // What happens to jobs of the same kind already queued (never to a running one).
    enum class Queued
    {
        keep,    // the new job goes behind them
        replace, // the new job takes the place of the last queued one: the newer choice wins
        merge    // the new job is dropped: the queued one will do the same work
    };

    struct Job
    {
        JobKind kind = JobKind::trackImport;
        std::function<void (const std::atomic<bool>& cancelled)> run;
        std::function<void()> onCancel; // optional; may be called again while the job runs
    };

    // When the queue is empty the worker asks this (on its thread) how long it may sleep, in ms; a
    // negative answer sleeps until the next post. It may post jobs itself.
    explicit SerialWorker (std::function<int()> whenIdle = {});
    ~SerialWorker();

    void post (Job job, Queued queued = Queued::keep);

    // Runs the job on the calling thread at once if nothing runs or waits; queues it otherwise.
    // True if it ran here.
    bool runNowOrPost (Job job, Queued queued = Queued::replace);

    // Wakes the worker to ask `whenIdle` again (e.g. a capture has just started elsewhere).
    void wake();

    bool isIdle() const;
    bool hasJob (JobKind kind) const; // queued or running

    // Waits until no job runs or waits; false on timeout. For tools and tests.
    bool waitUntilIdle (int timeoutMs);

private:
    void loop();
    void cancelRunning(); // with `lock` held

    std::function<int()> whenIdle;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> queue;
    Job running;
    bool busy = false; // a job runs (on the worker or on a poster's thread)
    bool stopping = false;
    bool woken = false;
    std::atomic<bool> cancelFlag { false };
    std::thread thread;
};

} // namespace timbrix
