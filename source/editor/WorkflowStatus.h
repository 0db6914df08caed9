#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// The one block through which the two workers post a message box for the editor's timer. A post
// writes its fields and then sets messagePending (release); the timer sees the flag (acquire),
// takes the fields and clears it. The lock keeps a second post from rewriting the fields while the
// timer copies them.
struct WorkflowStatus
{
    static constexpr int questionIcon = 1;
    static constexpr int warningIcon = 2;

    std::atomic<bool> messagePending { false };
    juce::String messageTitle;
    juce::String messageText;
    int messageIcon = 0;
    int buttonCount = 0;
    juce::String buttonLabels[3];

    struct Message
    {
        juce::String title, text;
        int icon = 0;
        int buttonCount = 0;
        juce::String buttonLabels[3];
    };

    // Workers: a single-button message (buttonLabels are left as they are).
    void post (const juce::String& title, const juce::String& text, int icon);
    // Workers: a question with up to three choice buttons.
    void postQuestion (const juce::String& title, const juce::String& text, int icon, const juce::StringArray& labels);
    // Timer: takes the waiting message, if any, and clears messagePending.
    bool take (Message& out);

    static WorkflowStatus& instance();

private:
    std::mutex lock;
};
