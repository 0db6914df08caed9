#pragma once

#include <string>

namespace timbrix
{
// What a workflow operation says when it did not do its job: the title and text a user is shown
// (the app's message box) and one line on why, for a tool. All empty when the operation succeeded.
struct WorkflowMessage
{
    std::string title;
    std::string text;
    std::string reason;

    bool isEmpty() const { return title.empty() && text.empty() && reason.empty(); }
};

} // namespace timbrix
