#include "MidiHostPluginAudioProcessor.h"
#include "TerminationSignals.h"

// The standalone wrapper asks for the processor through this one function, on the message thread while the
// application starts, so the message loop that the signals are routed into exists by then.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    static const TerminationSignals quitOnSignals;
    return new MidiHostPluginAudioProcessor();
}

// A bare X server (Xvfb, a kiosk session) must not end the program on its first window.
static const korvel::WindowManagerAtoms windowManagerAtoms;
