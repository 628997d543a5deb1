#pragma once

#include "DorvashController.h"
#include "MidiEngine.h"
#include "MidiLearnFilter.h"
#include "MidiTriggerFilter.h"

/**
    The per-block MIDI path shared by both editions' processors. The processor owns the modules; the chain
    only calls them in their fixed order. A processor's processBlock runs processFilters, hands its play head to
    the graph, returns early while its graph is not ready, and otherwise runs processEngine before rendering.
*/
class MidiChain
{
public:
    /** The engine hears of the filters' changes as they make them. */
    MidiChain (DorvashController& hardwareLayout, MidiLearnFilter& learnFilter,
               MidiTriggerFilter& triggerFilter, MidiEngine& engine) noexcept;
    ~MidiChain();

    /** Hardware layout (reads only), MIDI-learn, trigger filter. Each stage keeps positions and order. */
    void processFilters (juce::MidiBuffer& midi);

    /** The engine: mono voice or MPE, queued note-offs, transposition. */
    void processEngine (juce::MidiBuffer& midi);

    /** Both, with the engine run only when the gate is open (the processor's graph is ready). */
    void process (juce::MidiBuffer& midi, bool engineGateOpen);

    /** Any thread: the host prepared or reset the processor, which may have reset the instrument's wheels, so
        the next block sends every bend again rather than trusting what was sent before. */
    void instrumentMayHaveBeenReset() noexcept;

private:
    DorvashController& hardwareLayout;
    MidiLearnFilter& learnFilter;
    MidiTriggerFilter& triggerFilter;
    MidiEngine& engine;
};
