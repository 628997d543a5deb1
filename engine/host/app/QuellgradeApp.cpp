#include "MidiHostPluginAudioProcessor.h"
#include "TerminationSignals.h"

#if QG_APP_WITH_EDITOR
 #include <StandaloneHolderAccess.h>
 #include <juce_audio_plugin_client/juce_audio_plugin_client.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

// The standalone wrapper asks for the processor through this one function, on the message thread while the
// application starts, so the message loop that the signals are routed into exists by then.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    static const TerminationSignals quitOnSignals;
    return new MidiHostPluginAudioProcessor();
}

// A bare X server (Xvfb, a kiosk session) must not end the program on its first window.
static const korvel::WindowManagerAtoms windowManagerAtoms;

#if QG_APP_WITH_EDITOR
// Only this unit is built with the standalone wrapper's flags, so only it may look at the wrapper's holder.
static const bool holderFinderInstalled = []
{
    standaloneHolderFinder() = []() -> std::optional<StandaloneHolderView>
    {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        if (holder == nullptr)
            return std::nullopt;
        StandaloneHolderView view;
        view.deviceManager = &holder->deviceManager;
        view.processor = holder->processor.get();
        for (auto& config : holder->channelConfiguration)
            view.channelConfigurations.add ({ config.numIns, config.numOuts });
        return view;
    };
    return true;
}();
#endif
