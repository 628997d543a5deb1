#include "MidiHostPluginAudioProcessor.h"

// The standalone wrapper asks for the processor through this one function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MidiHostPluginAudioProcessor();
}

// A bare X server (Xvfb, a kiosk session) must not end the program on its first window.
static const korvel::WindowManagerAtoms windowManagerAtoms;
