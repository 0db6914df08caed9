#pragma once

#include "instance/WorkflowStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace timbrix
{
// The editor's conversations with the user: the two file choosers and the message boxes. The app
// uses the framework's own; tests put in their answers.
class EditorDialogs
{
public:
    virtual ~EditorDialogs() = default;

    // Asks for a track file; calls onChosen on the message thread with the result (an empty File
    // when cancelled). Does not block.
    virtual void chooseTrackFile (std::function<void (const juce::File&)> onChosen) = 0;

    // Asks for a model file to load; calls onChosen on the message thread with the result (an empty
    // File when cancelled). Does not block.
    virtual void chooseModelFile (std::function<void (const juce::File&)> onChosen) = 0;

    // Runs the save dialog for a model file; nothing when cancelled. It does not ask about
    // replacing a file: the name typed may not be the file written (see confirmReplace).
    virtual std::optional<juce::File> chooseExportFile() = 0;

    // Asks whether the existing `file` may be replaced; true to replace it. Blocks, as the save
    // dialog does.
    virtual bool confirmReplace (const juce::File& file) = 0;

    // A box with up to three choice buttons; onAnswer gets the framework's result code (1 for the
    // first button, 2 for the second, 0 for the third or Escape).
    virtual void showQuestion (const WorkflowStatus::Message& message, std::function<void (int)> onAnswer) = 0;

    // A box with a single "OK" button.
    virtual void showMessage (int icon, const juce::String& title, const juce::String& text) = 0;
};

// The framework's native choosers and asynchronous message boxes.
class FrameworkDialogs : public EditorDialogs
{
public:
    void chooseTrackFile (std::function<void (const juce::File&)> onChosen) override;
    void chooseModelFile (std::function<void (const juce::File&)> onChosen) override;
    std::optional<juce::File> chooseExportFile() override;
    bool confirmReplace (const juce::File& file) override;
    void showQuestion (const WorkflowStatus::Message& message, std::function<void (int)> onAnswer) override;
    void showMessage (int icon, const juce::String& title, const juce::String& text) override;

    // The last import and load choosers; each must outlive its asynchronous run.
    std::unique_ptr<juce::FileChooser> trackChooser;
    std::unique_ptr<juce::FileChooser> modelChooser;
};

} // namespace timbrix
