#include "MidiChain.h"

MidiChain::MidiChain (DorvashController& layout, MidiLearnFilter& learn, MidiTriggerFilter& trigger, MidiEngine& e) noexcept
    : hardwareLayout (layout), learnFilter (learn), triggerFilter (trigger), engine (e)
{
    hardwareLayout.setQueueListener (&engine);
    learnFilter.setQueueListener (&engine);
    triggerFilter.setQueueListener (&engine);
}

MidiChain::~MidiChain()
{
    // The owner declares the chain after the modules, so it goes first: the engine may go before the filters.
    hardwareLayout.detachQueueListener();
    learnFilter.detachQueueListener();
    triggerFilter.detachQueueListener();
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

void MidiChain::instrumentMayHaveBeenReset() noexcept
{
    engine.forgetSentBends();
}
