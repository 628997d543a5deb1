#include "MidiHostPluginAudioProcessor.h"
#include "OutsideText.h"
#include "SettingsFileGate.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/**
    The application: the class library's standalone window around the processor, as the class library's own
    standalone application makes it, with one difference. Its settings file (audio setup, window position and the
    last state) goes through the settings gate before the class library reads it, since the class library's XML
    reader can be sent into an endless loop by a damaged file, and then the app would never open again. The
    processor knows the window's settings, so that a state it could not read back never replaces the last one.
*/
class QuellgradeApplication : public juce::JUCEApplication
{
public:
    QuellgradeApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        using Gate = korvel::SettingsFileGate;
        const auto gated = Gate::check (appProperties.getStorageParameters().getDefaultFile());

        // A damaged file that could not be kept aside is never read: this run keeps its settings in memory only.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            gated.state == Gate::State::unusable ? nullptr : appProperties.getUserSettings(),
            false);

        if (auto* processor = dynamic_cast<MidiHostPluginAudioProcessor*> (mainWindow->pluginHolder->processor.get()))
        {
            // Where the wrapper keeps the last state: one too large to be read back leaves it there.
            processor->wrapperSettings = mainWindow->pluginHolder->settings.get();

            if (gated.notice.isNotEmpty())
                processor->showNotice (gated.notice);
        }

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new QuellgradeApplication(); }

// The class library's own entry point, but it sees only the arguments that are UTF-8: it reads each without looking
// and writes past its buffer on any other bytes (a file manager may hand over a file name in another character set).
// The app takes no arguments, so nothing is lost. A program name that is not UTF-8 (the app started from a folder so
// named) is also emptied where the loader keeps it, which is where the class library looks for its own executable;
// and such a working folder is left, as the class library reads that unchecked too, a name relative to it made
// absolute. The app itself finds its own folder from the system (korvel::findOwnBinary).
int main (int argc, char* argv[])
{
    korvel::OutsideText::leaveWorkingFolderIfNotText (argc, argv);
    korvel::OutsideText::clearProgramNameIfNotText (argc, argv);
    auto arguments = korvel::OutsideText::arguments (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main ((int) arguments.size() - 1, arguments.data());
}
