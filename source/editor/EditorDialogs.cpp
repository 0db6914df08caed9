/*
 * Shows the framework's file choosers and alert boxes for the editor. The two open dialogs are
 * asynchronous: each chooser is kept in a member until its callback runs, and the callback gets
 * chooser.getResult(), an empty File when nothing was chosen. The export chooser and the replace
 * confirmation block until they are answered, while questions and plain messages are shown
 * asynchronously.
 */
#include "editor/EditorDialogs.h"

#include "modelfile/ModelFile.h"

namespace timbrix
{
void FrameworkDialogs::chooseTrackFile (std::function<void (const juce::File&)> onChosen)
{
    const juce::File start = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Assigning the member replaces any earlier track chooser. The chooser must outlive
    // launchAsync's callback, so a local would not do.
    trackChooser =
        std::make_unique<juce::FileChooser> ("Please select the track you want to load...", start, "*.wav, *.mp3", true);
    trackChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [callback = std::move (onChosen)] (const juce::FileChooser& chooser)
                               { callback (chooser.getResult()); });
}

void FrameworkDialogs::chooseModelFile (std::function<void (const juce::File&)> onChosen)
{
    // The path is relative to the working directory, so the starting folder depends on where the
    // process was started.
    const juce::File start = juce::File::getCurrentWorkingDirectory().getChildFile ("amps");
    const juce::String extension (MODEL_FILE_EXTENSION);
    modelChooser = std::make_unique<juce::FileChooser> ("Load " + extension + " file", start, "*" + extension, true);
    modelChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [callback = std::move (onChosen)] (const juce::FileChooser& chooser)
                               { callback (chooser.getResult()); });
}

std::optional<juce::File> FrameworkDialogs::chooseExportFile()
{
    const juce::File start = juce::File::getCurrentWorkingDirectory().getChildFile ("amps");
    const juce::String extension (MODEL_FILE_EXTENSION);
    juce::FileChooser chooser ("Export " + extension + " file", start, "*" + extension, true);
    // With false the chooser gives no overwrite warning; callers ask through confirmReplace
    // instead. A cancelled dialog yields nullopt.
    if (! chooser.browseForFileToSave (false))
        return std::nullopt;
    return chooser.getResult();
}

bool FrameworkDialogs::confirmReplace (const juce::File& file)
{
    // Blocks until answered and returns true only for Replace.
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace " + file.getFileName() + "?",
                                               "A file named " + file.getFileName() + " already exists in "
                                                   + file.getParentDirectory().getFullPathName()
                                                   + ". Do you want to replace it with this model?",
                                               "Replace", "Cancel");
}

void FrameworkDialogs::showQuestion (const WorkflowStatus::Message& message, std::function<void (int)> onAnswer)
{
    auto options = juce::MessageBoxOptions()
                       .withTitle (message.title)
                       .withMessage (message.text)
                       .withIconType ((juce::MessageBoxIconType) message.icon);
    // At most three buttons are added, whatever buttonCount says. onAnswer receives the result as
    // the framework reports it.
    for (int i = 0; i < juce::jmin (3, message.buttonCount); ++i)
        options = options.withButton (message.buttonLabels[i]);

    juce::AlertWindow::showAsync (
        options, juce::ModalCallbackFunction::create ([callback = std::move (onAnswer)] (int result) { callback (result); }));
}

void FrameworkDialogs::showMessage (int icon, const juce::String& title, const juce::String& text)
{
    // The int icon is cast straight to the framework's icon type, and no callback is given.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOk ((juce::MessageBoxIconType) icon, title, text), nullptr);
}

} // namespace timbrix
