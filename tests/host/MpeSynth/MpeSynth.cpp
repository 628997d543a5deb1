#include "SineTestSynth.h"

// One voice per MIDI channel with its own pitch wheel, for the MPE pitch test.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SineTestSynth ("QuellgradeMpeTestSynth", SineTestSynth::Bend::perChannel);
}
