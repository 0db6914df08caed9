// The stand-alone app's application class, compiled into the app alone. It is the framework's own
// one with these differences: the tone is saved into the settings file at every quit (the framework
// saves it only when the window is closed or the system asks, not on Ctrl-C); the Options menu names
// the state commands as the product does, asks before a reset wipes everything, and says so when a
// model file is chosen as a saved state; and the editor knows when the wrapper mutes the input.

// Ours first: the framework's plug-in client headers define Component as a macro.
#include "editor/ZentropAudioProcessorEditor.h"
#include "workflow/ModelExport.h"
#include "workflow/UserMessages.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace timbrix
{
namespace
{
// The wrapper's menu asks the translator for its item texts.
const char* const menuTexts = "\"Save current state...\" = \"Save current state\xe2\x80\xa6\"\n"
                              "\"Load a saved state...\" = \"Load a saved state\xe2\x80\xa6\"\n";

// The framework's window with our Options menu: the same four commands, two of them guarded.
// Message thread.
class TimbrixFilterWindow final : public juce::StandaloneFilterWindow
{
public:
    TimbrixFilterWindow (const juce::String& title, juce::Colour background, std::unique_ptr<juce::StandalonePluginHolder> holder)
        : juce::StandaloneFilterWindow (title, background, std::move (holder))
    {
        connectEditor();
    }

private:
    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState
    };

    // The Options button, the window's one button: the framework's menu, whose results it handles
    // itself, is replaced by the same menu handled here.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (saveState, TRANS ("Save current state..."));
        m.addItem (loadState, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (resetState, TRANS ("Reset to default state"));
        m.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuChosen, this));
    }

    static void menuChosen (int result, TimbrixFilterWindow* window)
    {
        if (window == nullptr)
            return;
        switch (result)
        {
            case audioSettings:
                window->pluginHolder->showAudioSettingsDialog();
                break;
            case saveState:
                window->pluginHolder->askUserToSaveState();
                break;
            case loadState:
                window->chooseStateToLoad();
                break;
            case resetState:
                window->askBeforeReset();
                break;
            default:
                break;
        }
    }

    // A new editor comes with every processor (at the start and after a reset).
    void connectEditor()
    {
        auto* processor = getAudioProcessor();
        if (auto* editor =
                dynamic_cast<ZentropAudioProcessorEditor*> (processor != nullptr ? processor->getActiveEditor() : nullptr))
            editor->isInputMuted = [holder = pluginHolder.get()] { return (bool) holder->getMuteInputValue().getValue(); };
    }

    // The reset deletes the track, the model and every setting, and the tone kept in the settings
    // file: it sits one item under "Load a saved state...", so it asks first.
    void askBeforeReset()
    {
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle ("Reset to default state?")
                                 .withMessage ("This removes the track, the model and every setting, as at the very first "
                                               "start, and cannot be undone. To keep them, cancel and use Options > "
                                               "Save current state... first.")
                                 .withButton ("Reset")
                                 .withButton ("Cancel");
        box = juce::AlertWindow::showScopedAsync (options,
                                                  [safe = SafePointer<TimbrixFilterWindow> (this)] (int answer)
                                                  {
            if (safe == nullptr || answer != 1)
                return;
            safe->resetToDefaultState();
            safe->connectEditor();
        });
    }

    // The framework's "Load a saved state...", except that a model file is named as one: as a state
    // it would silently change nothing.
    void chooseStateToLoad()
    {
        auto& holder = *pluginHolder;
        holder.stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), holder.getLastFile(),
                                                                       juce::StandalonePluginHolder::getFilePatterns ({}));
        holder.stateFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                              [this] (const juce::FileChooser& chooser)
                                              {
            const juce::File file = chooser.getResult();
            if (file == juce::File())
                return;
            pluginHolder->setLastFile (chooser);

            juce::MemoryBlock data;
            if (! file.loadFileAsData (data))
            {
                showWarning (TRANS (STATE_FILE_ERROR_TITLE), TRANS (STATE_FILE_ERROR_TEXT));
                return;
            }
            const WorkflowMessage notAState = modelFileChosenAsState (file, data.getData(), data.getSize());
            if (! notAState.isEmpty())
            {
                showWarning (juce::String::fromUTF8 (notAState.title.c_str()), juce::String::fromUTF8 (notAState.text.c_str()));
                return;
            }
            pluginHolder->processor->setStateInformation (data.getData(), (int) data.getSize());
        });
    }

    void showWarning (const juce::String& title, const juce::String& text)
    {
        box = juce::AlertWindow::showScopedAsync (
            juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, title, text), nullptr);
    }

    juce::ScopedMessageBox box;
};

class TimbrixStandaloneApp final : public juce::JUCEApplication
{
public:
    TimbrixStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8 (JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (juce::String::fromUTF8 (menuTexts), false));

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            holder = createHolder();
            return;
        }
        window = std::make_unique<TimbrixFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), createHolder());
        window->setVisible (true);
    }

    void shutdown() override
    {
        saveState();
        holder = nullptr;
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        saveState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> createHolder()
    {
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String(), nullptr,
                                                               juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
    }

    void saveState()
    {
        if (holder != nullptr)
            holder->savePluginState();
        if (window != nullptr && window->pluginHolder != nullptr)
            window->pluginHolder->savePluginState();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<TimbrixFilterWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
};
} // namespace

} // namespace timbrix

JUCE_CREATE_APPLICATION_DEFINE (timbrix::TimbrixStandaloneApp)
