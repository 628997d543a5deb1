#include "PluginScannerSubprocess.h"

#include <OutsideText.h>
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

JUCE_CREATE_APPLICATION_DEFINE (QuellgradeHostApp)

// The class library's own entry point, but it sees only the arguments that are UTF-8: it reads each without looking,
// and writes past its buffer on any other bytes. The connection argument is text, so one that is not cannot be it.
int main (int argc, char* argv[])
{
    auto arguments = korvel::OutsideText::arguments (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main ((int) arguments.size() - 1, arguments.data());
}
