#include "MidiHostPluginAudioProcessor.h"

// The standalone wrapper asks for the processor through this one function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MidiHostPluginAudioProcessor();
}
