/*
 * Runs posted jobs one at a time on its own thread, or on a poster's thread when nothing else runs
 * or waits. One mutex guards the queue, the running job's copy and the busy, stopping and woken
 * flags, and one condition variable signals every change. The loop pops the front job, runs it
 * without the lock, and otherwise sleeps as long as the idle check allows.
 */
#include "instance/SerialWorker.h"

#include <algorithm>
#include <chrono>

namespace timbrix
{
namespace
{
// How often a cancellation is asked again while the running job has not yet noticed it: a
// computation step that has not reached its computation clears an earlier request.
constexpr auto cancelRepeat = std::chrono::milliseconds (2);
} // namespace

SerialWorker::SerialWorker (std::function<int()> idleCheck) : whenIdle (std::move (idleCheck))
{
    // Started last in the constructor, so the loop sees every member set up.
    thread = std::thread ([this] { loop(); });
}

SerialWorker::~SerialWorker()
{
    std::unique_lock<std::mutex> guard (lock);
    stopping = true;
    queue.clear();
    // The request is repeated every 2 ms, since a step that has not reached its computation clears
    // an earlier one.
    while (busy)
    {
        cancelRunning();
        changed.notify_all();
        changed.wait_for (guard, cancelRepeat);
    }
    // Wakes the loop so it sees `stopping` and leaves before the join.
    changed.notify_all();
    guard.unlock();
    thread.join();
}

void SerialWorker::cancelRunning()
{
    cancelFlag.store (true);
    // onCancel is called only while a job runs, as `running` is empty otherwise.
    if (busy && running.onCancel)
        running.onCancel();
}

namespace
{
// Applies `queued` to `queue` for a new job of `kind`; false if the new job is to be dropped.
bool makeRoom (std::deque<SerialWorker::Job>& queue, SerialWorker::JobKind kind, SerialWorker::Queued queued)
{
    if (queued == SerialWorker::Queued::keep)
        return true;
    // Only queued jobs are searched, so a running job of the same kind is never affected.
    const auto last = std::find_if (queue.rbegin(), queue.rend(), [kind] (const SerialWorker::Job& j) { return j.kind == kind; });
    if (last == queue.rend())
        return true;
    if (queued == SerialWorker::Queued::merge)
        return false;
    // Example: queue import A, reload B, import C; a new import D with replace erases C, giving A,
    // B, D; with merge, D is dropped.
    queue.erase (std::next (last).base());
    return true;
}
} // namespace

void SerialWorker::post (Job job, Queued queued)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (stopping || ! makeRoom (queue, job.kind, queued))
        return;
    queue.push_back (std::move (job));
    changed.notify_all();
}

bool SerialWorker::runNowOrPost (Job job, Queued queued)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return false;
        // Any queued job goes first, so running here is allowed only with an empty queue;
        // otherwise the order would break.
        if (busy || ! queue.empty())
        {
            if (makeRoom (queue, job.kind, queued))
                queue.push_back (std::move (job));
            changed.notify_all();
            return false;
        }
        // Set under the lock, so the loop sees busy and starts no job while this one runs here.
        busy = true;
        // A copy is kept so that cancelRunning can reach the job's onCancel hook.
        running = job;
        cancelFlag.store (false);
    }

    job.run (cancelFlag);

    const std::lock_guard<std::mutex> guard (lock);
    busy = false;
    // Resetting `running` releases whatever the job's functions captured.
    running = {};
    changed.notify_all();
    return true;
}

void SerialWorker::wake()
{
    const std::lock_guard<std::mutex> guard (lock);
    woken = true;
    changed.notify_all();
}

bool SerialWorker::isIdle() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! busy && queue.empty();
}

bool SerialWorker::hasJob (JobKind kind) const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (busy && running.kind == kind)
        return true;
    return std::any_of (queue.begin(), queue.end(), [kind] (const Job& j) { return j.kind == kind; });
}

bool SerialWorker::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ! busy && queue.empty(); });
}

void SerialWorker::loop()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! stopping)
    {
        // The idle check is asked only when no job runs anywhere, since a job running on a
        // poster's thread may be using the engine.
        if (busy || queue.empty())
        {
            // Asked without the lock: the check reads the engine and may post.
            int sleepMs = -1;
            if (! busy && whenIdle)
            {
                guard.unlock();
                sleepMs = whenIdle();
                guard.lock();
            }
            const auto ready = [this] { return stopping || woken || (! busy && ! queue.empty()); };
            // Example: a negative answer waits only for a post, a wake or the stop; an answer of
            // 40 also looks again after 40 ms.
            if (sleepMs < 0)
                changed.wait (guard, ready);
            else
                changed.wait_for (guard, std::chrono::milliseconds (sleepMs), ready);
            // A wake is consumed by the next pass, so the idle check is asked once per wake.
            woken = false;
            continue;
        }

        Job job = std::move (queue.front());
        queue.pop_front();
        busy = true;
        running = job;
        // Cleared for each job, so a cancellation meant for an earlier job does not reach this
        // one.
        cancelFlag.store (false);
        guard.unlock();

        job.run (cancelFlag);

        guard.lock();
        busy = false;
        running = {};
        changed.notify_all();
    }
}

} // namespace timbrix
