#include "PluginScannerSubprocess.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The scanner executable: connects its worker to the client named on the command line and serves its
    requests until the connection ends. */
class QuellgradeHostApp : public juce::JUCEApplication
{
public:
    QuellgradeHostApp() = default;

    ~QuellgradeHostApp() override
    {
        worker.reset();
    }

    const juce::String getApplicationName() override    { return "QuellgradeScanner"; }
    const juce::String getApplicationVersion() override { return "0.0.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override
    {
        auto candidate = std::make_unique<PluginScannerSubprocess>();

        if (candidate->initialiseFromCommandLine (commandLine, PluginScannerSubprocess::connectionIdentifier))
        {
            worker = std::move (candidate);
            return;
        }

        // Without a connection nobody can ever use or end this process, so it must not linger.
        // The non-zero code tells whoever started it that it served nothing.
        candidate.reset();
        setApplicationReturnValue (1);
        quit();
    }

    void shutdown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}

    void systemRequestedQuit() override
    {
        // Only a plug-in being scanned could have left a modal component open; close those first and
        // try again once they are gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });

            return;
        }

        quit();
    }

private:
    std::unique_ptr<PluginScannerSubprocess> worker;
};

START_JUCE_APPLICATION (QuellgradeHostApp)
