#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace timbrix
{
// The block through which an instance's worker posts message boxes for its editor's timer; each
// instance has its own. A post queues its message and then sets messagePending (release); the
// timer sees the flag (acquire) and takes the oldest message. Messages wait while no editor is
// open, and the next editor shows them in the order they were posted.
struct WorkflowStatus
{
    static constexpr int questionIcon = 1;
    static constexpr int warningIcon = 2;

    struct Message
    {
        juce::String title, text;
        int icon = 0;
        int buttonCount = 0;
        juce::String buttonLabels[3];
    };

    std::atomic<bool> messagePending { false };

    // Workers: a single-button message.
    void post (const juce::String& title, const juce::String& text, int icon);
    // Workers: a question with up to three choice buttons.
    void postQuestion (const juce::String& title, const juce::String& text, int icon, const juce::StringArray& labels);
    // Timer: takes the oldest waiting message, if any; messagePending stays set while more wait.
    bool take (Message& out);

private:
    void push (Message message);

    std::mutex lock;
    std::deque<Message> waiting;
};

} // namespace timbrix
