/*
 * Holds at most one message box for the editor. Each post overwrites one not yet taken, and take
 * hands it out once.
 */
#include "editor/WorkflowStatus.h"

void WorkflowStatus::post (const juce::String& title, const juce::String& text, int icon)
{
    const std::lock_guard<std::mutex> guard (lock);
    messageTitle = title;
    messageText = text;
    messageIcon = icon;
    // Zero buttons marks a plain message; the editor shows a question only for more than one.
    buttonCount = 0;
    messagePending.store (true, std::memory_order_release);
}

void WorkflowStatus::postQuestion (const juce::String& title, const juce::String& text, int icon, const juce::StringArray& labels)
{
    const std::lock_guard<std::mutex> guard (lock);
    messageTitle = title;
    messageText = text;
    messageIcon = icon;
    // Labels beyond three are dropped: five labels give three buttons.
    buttonCount = juce::jmin (3, labels.size());
    for (int i = 0; i < buttonCount; ++i)
        buttonLabels[i] = labels[i];
    messagePending.store (true, std::memory_order_release);
}

bool WorkflowStatus::take (Message& out)
{
    // With no message waiting, the lock is never taken.
    if (! messagePending.load (std::memory_order_acquire))
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    messagePending.store (false, std::memory_order_relaxed);
    out.title = messageTitle;
    out.text = messageText;
    out.icon = messageIcon;
    out.buttonCount = buttonCount;
    for (int i = 0; i < 3; ++i)
        out.buttonLabels[i] = buttonLabels[i];
    return true;
}

WorkflowStatus& WorkflowStatus::instance()
{
    // Built on first use; the language makes this initialisation thread-safe.
    static WorkflowStatus status;
    return status;
}
