#include "MidiChain.h"
#include "MidiBufferWriter.h"
#include <utility>

namespace
{
// The most the chain hands the output room in a block: every key of every channel ended, and every channel's pedals and
// wheel given back, ahead of the largest block a stage reserves for, or of the engine's output for it.
size_t mostBlockBytes() noexcept
{
    return (size_t) ((16 * 128 + 16 * 7) * 9 + juce::jmax (quellgrade::reservedBlockBytes, MidiEngine::mostOutputBytes));
}

// The most the chain leaves in a block: that, and ahead of it all the blocks before carried to it (see OutputRoom).
size_t mostLeftBytes() noexcept
{
    return mostBlockBytes() + (size_t) OutputRoom::mostCarriedBytes;
}
} // namespace

MidiChain::MidiChain (DorvashController& layout, MidiLearnFilter& learn, MidiTriggerFilter& trigger, MidiEngine& e,
                      OutputRoom::Room outputRoom)
    : hardwareLayout (layout), learnFilter (learn), triggerFilter (trigger), engine (e),
      room (outputRoom, (int) mostBlockBytes())
{
    ahead.ensureSize (mostBlockBytes());
    lentBlock.ensureSize ((size_t) quellgrade::reservedBlockBytes);
    prepareToPlay();

    filterWrites.setListener (&engine);
    hardwareLayout.sendQueueThrough (&filterWrites);
    learnFilter.sendQueueThrough (&filterWrites);
    triggerFilter.sendQueueThrough (&filterWrites);
}

MidiChain::~MidiChain()
{
    // The owner declares the chain after the modules, so it goes first: the engine may go before the filters, and
    // the filters' queues work on their own again.
    hardwareLayout.sendQueueThrough (nullptr);
    learnFilter.sendQueueThrough (nullptr);
    triggerFilter.sendQueueThrough (nullptr);
    filterWrites.detachListener();
}

void MidiChain::prepareToPlay()
{
    roomForHost.clear();
    roomForHost.ensureSize (mostLeftBytes());
    roomForHostReady.store (true, std::memory_order_release);
}

void MidiChain::giveHostRoom (juce::MidiBuffer& midi) noexcept
{
    // The chain's output, far larger than its input at worst, ends in the buffer the host hands over, which hosts
    // reserve a few KB in (JUCE's VST3 wrapper 2 KB and its LV2 wrapper 8 KB as they prepare the processor, its
    // player nothing) and keep from block to block, emptied with its storage kept. The first block after the host
    // prepared the processor gives that buffer storage reserved for the most the chain writes, in exchange for the
    // host's own, which the chain only keeps until the next prepare grows it again: no block makes the host's buffer
    // grow on the audio thread. A host that hands over another buffer between two prepares has it grown as it
    // needs.
    if (! roomForHostReady.load (std::memory_order_acquire))
        return;
    roomForHostReady.store (false, std::memory_order_relaxed);
    roomForHost.data.addArray (midi.data.begin(), midi.data.size());
    midi.swapWith (roomForHost);
    roomForHost.clear();
}

void MidiChain::processFilters (juce::MidiBuffer& midi)
{
    giveHostRoom (midi);
    bypassed = false;
    engine.filtersStartBlock();

    if (hardwareLayout.isActive() && ! midi.isEmpty())
        hardwareLayout.processIncomingMidi (midi);

    learnFilter.processIncomingMidi (midi, &engine);

    if (triggerFilter.isEnabled())
        triggerFilter.processIncomingMidi (midi, &engine);
}

void MidiChain::processEngine (juce::MidiBuffer& midi)
{
    const bool endPassed = anyPassedNote && ! bypassed;
    if (endPassed)
    {
        engine.notePassedNotesLetGo (passedNoteChannels);
        endedPassedNotes |= passedNotes;
        anyEndedPassedNote = true;
    }

    if (anyEndedPassedNote)
        dropReleasesOfEndedNotes (midi);
    engine.processMidi (midi);

    if (endPassed)
        endPassedNotes (midi);

    thinned = room.keepWithin (midi);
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

void MidiChain::processBypassed (juce::MidiBuffer& midi)
{
    giveHostRoom (midi);

    // The switch ends and gives back what stood before this block; the block's own events come after it.
    const bool starting = ! std::exchange (bypassed, true);
    if (starting)
        engine.endNotesForBypass (ahead);

    notePassedMidi (midi);

    if (starting)
        putAhead (midi);

    thinned = room.keepWithin (midi);
}

void MidiChain::notePassedMidi (juce::MidiBuffer& midi) noexcept
{
    if (! engine.lendsChannels())
    {
        for (const auto event : quellgrade::MidiEvents (midi))
            notePassed (quellgrade::MidiEventView (event));
        return;
    }

    // A channel lent to the keyboard of a note ringing there follows that keyboard's pedals from where they pass. Its
    // own keyboard's wait, within the room the block was given (past it, the next message that passes catches up).
    quellgrade::MidiBufferWriter out (lentBlock);
    const int most = quellgrade::reservedBlockBytes - (int) midi.data.size() - MidiEngine::mostFollowBytes;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        const quellgrade::MidiEventView e (event);
        if (notePassed (e))
            out.add (event);
        if (lentBlock.data.size() <= most)
            engine.followLentChannels (out, e.position);
    }
    quellgrade::replaceContents (midi, lentBlock);
}

bool MidiChain::notePassed (const quellgrade::MidiEventView& e) noexcept
{
    const auto key = (size_t) ((e.channel() - 1) * 128 + e.data1());
    if (e.isNoteOn())
    {
        passedNotes[key] = true;
        endedPassedNotes[key] = false;
        passedNoteChannels.set ((size_t) e.channel() - 1);
        anyPassedNote = true;
        engine.notePassedNoteOn (e.channel(), e.data1());
    }
    else if (e.isNoteOff())
    {
        passedNotes[key] = false;
        endedPassedNotes[key] = false;
    }
    else if (e.isController())
    {
        return engine.notePassedController (e.channel(), e.data1(), e.data2());
    }
    else if (e.isChannelPressure())
    {
        engine.notePassedPressure (e.channel(), e.data1());
    }
    else if (e.isPitchWheel())
    {
        engine.notePassedWheel (e.channel(), e.data1() | (e.data2() << 7));
    }
    else if (KeyboardPatches::isPart (e))
    {
        engine.notePassedProgram (e);
    }
    return true;
}

void MidiChain::endPassedNotes (juce::MidiBuffer& midi)
{
    quellgrade::MidiBufferWriter writer (ahead);
    for (size_t key = 0; key < passedNotes.size(); ++key)
        if (passedNotes[key])
            writer.add3 ((juce::uint8) (0x80 + key / 128), (juce::uint8) (key % 128), 0, 0);

    passedNotes.reset();
    passedNoteChannels.reset();
    anyPassedNote = false;
    putAhead (midi);
}

void MidiChain::dropReleasesOfEndedNotes (juce::MidiBuffer& midi)
{
    // The engine never hears these releases. The block's note-offs for the passed notes go into `ahead` only after the
    // engine has played it.
    const bool dropped = quellgrade::takeOut (midi, ahead, &engine, [this] (const juce::MidiMessageMetadata& event)
    {
        const quellgrade::MidiEventView e (event);
        const auto key = (size_t) ((e.channel() - 1) * 128 + e.data1());
        const bool noteOn = e.isNoteOn();
        const bool release = ! noteOn && e.isNoteOff() && endedPassedNotes[key];
        if (noteOn || release)
            endedPassedNotes[key] = false;
        return release;
    });

    anyEndedPassedNote = endedPassedNotes.any();
    if (dropped)
        ahead.clear();
}

void MidiChain::putAhead (juce::MidiBuffer& midi)
{
    // In front of the block's own events at position 0, which may start a note on the same channel and number.
    ahead.data.addArray (midi.data.begin(), midi.data.size());
    quellgrade::replaceContents (midi, ahead);
    ahead.clear();
}
