#include "instance/MessageThreadTicker.h"

#include <juce_events/juce_events.h>

namespace timbrix
{
class MessageThreadTicker::Timer : public juce::Timer
{
public:
    explicit Timer (std::shared_ptr<Shared> s) : shared (std::move (s)) {}
    ~Timer() override { stopTimer(); }

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        if (shared->tick)
            shared->tick();
    }

private:
    std::shared_ptr<Shared> shared;
};

MessageThreadTicker::MessageThreadTicker (int intervalMs, std::function<void()> tick) : shared (std::make_shared<Shared>())
{
    shared->tick = std::move (tick);
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    timer = new Timer (shared);
    timer->startTimer (intervalMs);
}

MessageThreadTicker::~MessageThreadTicker()
{
    {
        // Waits for a tick in flight; none starts afterwards.
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->tick = nullptr;
    }
    if (timer == nullptr)
        return;
    timer->stopTimer();
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        delete timer;
        return;
    }
    // The tick in flight, if any, returns through this object: it goes once the message thread
    // has left it. A message never delivered is deleted with the queue, and this with it.
    std::shared_ptr<Timer> last (timer);
    juce::MessageManager::callAsync ([last] {});
}

} // namespace timbrix
