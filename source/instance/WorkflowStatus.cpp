/*
 * Queues message boxes from worker threads until the editor's timer shows them one at a time. push
 * appends under the mutex and then raises messagePending. take checks the flag without locking, so
 * an idle tick costs one atomic load, and it locks only to pop the oldest message.
 */
#include "instance/WorkflowStatus.h"

namespace timbrix
{
void WorkflowStatus::post (const juce::String& title, const juce::String& text, int icon)
{
    Message message;
    message.title = title;
    message.text = text;
    message.icon = icon;
    push (std::move (message));
}

void WorkflowStatus::postQuestion (const juce::String& title, const juce::String& text, int icon, const juce::StringArray& labels)
{
    Message message;
    message.title = title;
    message.text = text;
    message.icon = icon;
    // Labels beyond the third are dropped; an empty list gives buttonCount 0.
    message.buttonCount = juce::jmin (3, labels.size());
    for (int i = 0; i < message.buttonCount; ++i)
        message.buttonLabels[i] = labels[i];
    push (std::move (message));
}

void WorkflowStatus::push (Message message)
{
    const std::lock_guard<std::mutex> guard (lock);
    waiting.push_back (std::move (message));
    messagePending.store (true, std::memory_order_release);
}

bool WorkflowStatus::take (Message& out)
{
    if (! messagePending.load (std::memory_order_acquire))
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    if (waiting.empty())
        return false;
    out = std::move (waiting.front());
    waiting.pop_front();
    // Cleared only when this take empties the queue, and under the same lock push sets it, so a
    // message pushed meanwhile keeps the flag raised.
    messagePending.store (! waiting.empty(), std::memory_order_relaxed);
    return true;
}

} // namespace timbrix
