#pragma once

#include "DorvashController.h"
#include "MidiEngine.h"
#include "MidiLearnFilter.h"
#include "MidiTriggerFilter.h"
#include "OutputRoom.h"
#include <atomic>
#include <bitset>

/**
    The per-block MIDI path shared by both editions' processors. The processor owns the modules; the chain
    only calls them in their fixed order. A processor's processBlock runs processFilters, hands its play head to
    the graph, returns early while its graph is not ready, and otherwise runs processEngine before rendering.
*/
class MidiChain
{
public:
    /** The filters' writes for the message thread go through one queue, so that they reach the tree in the order
        the filters made them; the engine hears of them as they are made. Every block the chain leaves is kept within
        outputRoom (see OutputRoom): by default the room both plug-in formats are sure to carry. The application
        hands its blocks on to its instrument through the class library's hosts of the same formats, which lose what
        does not fit in the same way, and sets the room its instrument's port holds (see setOutputRoom). */
    MidiChain (DorvashController& hardwareLayout, MidiLearnFilter& learnFilter,
               MidiTriggerFilter& triggerFilter, MidiEngine& engine,
               OutputRoom::Room outputRoom = OutputRoom::pluginFormats);
    ~MidiChain();

    /** Hardware layout (reads only), MIDI-learn, trigger filter. Each stage keeps positions and order. */
    void processFilters (juce::MidiBuffer& midi);

    /** The engine: mono voice or MPE, queued note-offs, transposition. */
    void processEngine (juce::MidiBuffer& midi);

    /** Both, with the engine run only when the gate is open (the processor's graph is ready). */
    void process (juce::MidiBuffer& midi, bool engineGateOpen);

    /** A block the host bypasses: the MIDI passes as it came, through none of the modules. The block that starts a
        bypass first ends what the engine has sounding and gives each channel back the player's pedals and wheel as
        they stood before the block (at position 0, ahead of the block's own events), and the engine forgets those
        keys, so a release while bypassed leaves nothing sounding. The engine hears the pedals and wheels that pass
        while bypassed, for the notes after it. A note of one keyboard that the engine left ringing on a channel of
        another's hears its own keyboard's pedals there, which the engine adds to the block where they pass, and the
        pedals of the channel's own keyboard reach that channel once the note has stopped. The first block the engine plays after a bypass starts with
        note-offs for the notes that passed meanwhile and are still held: the engine never started them, so it
        could not end them. The player's release of such a key, later, ends nothing and sends nothing, unless the key
        was struck again since. */
    void processBypassed (juce::MidiBuffer& midi);

    /** Any thread: the room the blocks after this call are kept within, as the instrument that hears them holds it. */
    void setOutputRoom (OutputRoom::Room outputRoom) noexcept { room.setRoom (outputRoom); }

    /** Message thread: runs into the tree what the filters have queued for it so far (the processor calls it as a
        loaded state is about to be installed, so the load replaces those writes). */
    void takeQueuedWrites() { filterWrites.drain(); }

    /** Audio thread: whether the last block outgrew the room and lost values, or brought ones the block before could
        not fit (see OutputRoom). */
    bool lastBlockThinned() const noexcept { return thinned; }

    /** Audio thread: whether the last block left part of itself for the next block's start (see OutputRoom): what it
        ended may sound on until then. */
    bool carriesToNextBlock() const noexcept { return room.carriesToNextBlock(); }

    /** Any thread: the host prepared or reset the processor, which may have reset the instrument's wheels, so
        the next block sends every bend again rather than trusting what was sent before. */
    void instrumentMayHaveBeenReset() noexcept;

    /** While no block runs (the host prepares the processor): the next block gives the buffer the host hands over
        room for the most the chain writes (see giveHostRoom). */
    void prepareToPlay();

private:
    void giveHostRoom (juce::MidiBuffer& midi) noexcept;
    void notePassedMidi (juce::MidiBuffer& midi) noexcept;
    bool notePassed (const quellgrade::MidiEventView& e) noexcept;
    void endPassedNotes (juce::MidiBuffer& midi);
    void dropReleasesOfEndedNotes (juce::MidiBuffer& midi);
    void putAhead (juce::MidiBuffer& midi);

    DorvashController& hardwareLayout;
    MidiLearnFilter& learnFilter;
    MidiTriggerFilter& triggerFilter;
    MidiEngine& engine;

    // Audio thread: whether the last block was bypassed, and the notes that passed while bypassed and have had no
    // note-off since (channel and number, as they came).
    bool bypassed = false;
    bool anyPassedNote = false;
    std::bitset<16 * 128> passedNotes;
    // The channels where a note passed while bypassed: it may ring on there under a pedal, and nowhere else.
    std::bitset<16> passedNoteChannels;
    // Of those notes, the ones the first block played after the bypass ended while their keys held them, up to each
    // key's release or its next note-on: played directly that release ends a note already over, so it sends nothing
    // (the engine, which never knew the key, would pass it on again, moved by the transposition now).
    bool anyEndedPassedNote = false;
    std::bitset<16 * 128> endedPassedNotes;

    // The note-offs a bypass switch puts ahead of a block, then the block itself.
    juce::MidiBuffer ahead;
    // A bypassed block written again with the pedals the engine gives the channels it lends (see notePassedMidi).
    juce::MidiBuffer lentBlock;

    // Storage with room for the most the chain writes, for the host's buffer; audio thread while ready, else the
    // thread that prepares.
    juce::MidiBuffer roomForHost;
    std::atomic<bool> roomForHostReady { false };

    MessageThreadQueue filterWrites;

    // Audio thread.
    OutputRoom room;
    bool thinned = false;
};
