#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace timbrix
{
// A periodic call on the framework's message thread to an owner that any thread may create and
// destroy, the way hosts create, restore and delete instances from their own threads. A plain
// juce::Timer is not enough there: stopTimer from another thread does not wait for a callback in
// flight on the message thread, which then runs on a destroyed owner.
//
// The callback runs under a lock that the destructor takes once to detach it: after the destructor
// returns, no tick runs or starts. The timer object itself is handed to the message thread to be
// deleted, since a callback in flight may still be inside it.
class MessageThreadTicker
{
public:
    // Any thread. Without a message manager (a tool, a test) nothing ticks.
    MessageThreadTicker (int intervalMs, std::function<void()> tick);
    ~MessageThreadTicker();

private:
    struct Shared
    {
        std::mutex lock;
        std::function<void()> tick; // empty once the owner has gone
    };
    class Timer;

    std::shared_ptr<Shared> shared;
    Timer* timer = nullptr;
};

} // namespace timbrix
