#include "MidiChain.h"

MidiChain::MidiChain (DorvashController& layout, MidiLearnFilter& learn, MidiTriggerFilter& trigger, MidiEngine& e) noexcept
    : hardwareLayout (layout), learnFilter (learn), triggerFilter (trigger), engine (e)
{
}

void MidiChain::processFilters (juce::MidiBuffer& midi)
{
    if (hardwareLayout.isActive() && ! midi.isEmpty())
        hardwareLayout.processIncomingMidi (midi);

    learnFilter.processIncomingMidi (midi);

    if (triggerFilter.isEnabled())
        triggerFilter.processIncomingMidi (midi);
}

void MidiChain::processEngine (juce::MidiBuffer& midi)
{
    engine.processMidi (midi);
}

void MidiChain::process (juce::MidiBuffer& midi, bool engineGateOpen)
{
    processFilters (midi);
    if (engineGateOpen)
        processEngine (midi);
}
