#pragma once

#include "KeyboardControllers.h"
#include "MpeSlots.h"
#include "ParameterSequences.h"
#include <bitset>

/**
    The MPE step of a block: each message of a block goes to the slots it reaches. A note-on takes a channel of its own
    (MpeSlots chooses it) and carries its keyboard's controllers, pressure and pedals there; a note-off, a wheel, a
    controller, a pedal, the channel pressure and key pressure reach the notes of their keyboard or key, on whichever
    channel each sounds; the master channel's messages reach every note; each slot's bend is decided where it changes,
    else at the block's end. While a note Mono left rings on channel 1, channel 1's wheel is that note's bend with the
    player's master wheel added, and every slot's bend changes with it. The hardware layout's transposition changes in
    the block end the notes sounding where each comes.

    Owns the slots, each keyboard's parameter sequences, whether a bypass passed values onto channels where notes the
    engine let go may ring on, and whether a released slot that was bent asks for every sounding slot's bend once.
    It reads and writes the pedals, the keyboards' controllers and the player's wheels, reads the bend arithmetic and
    the layout's transposition changes in the block. The engine writes it through the operations below. Audio thread
    only.
*/
class MpeStep
{
public:
    MpeStep (ChannelPedals& channelPedals, ChannelWheels& channelWheels, KeyboardControllers& keyboardControllers,
             BlockBends& bends, const BendArithmetic& arithmetic, const BlockTuning& blockTuning,
             Transposition& layoutTransposition) noexcept
        : slots (channelPedals, channelWheels, bends, arithmetic, blockTuning, layoutTransposition),
          pedals (channelPedals), wheels (channelWheels), controllers (keyboardControllers),
          bendArithmetic (arithmetic), transposition (layoutTransposition)
    {
    }

    /** The MPE step of one block: the block's events, rewritten into `work`. */
    void process (juce::MidiBuffer& midi, juce::MidiBuffer& work);

    MpeSlots& getSlots() noexcept             { return slots; }
    const MpeSlots& getSlots() const noexcept { return slots; }

    /** A new format: a keyboard's sequence goes on its own channel again. */
    void formatChanged() noexcept { sequences.onOwnChannels(); }

    /** While the host bypasses the processor: a controller, or the channel pressure, reached the instrument as
        played, on channels where notes the engine let go may ring on. */
    void passedController (int channel, int controller) noexcept
    {
        sequences.passed (channel, controller);
        valuesPassed = true;
    }
    void passedPressure() noexcept { valuesPassed = true; }

private:
    using MidiEventView = quellgrade::MidiEventView;

    // One MPE block's working state, from its first event to its last.
    struct MpeBlock
    {
        quellgrade::MidiBufferWriter& e;
        std::bitset<16> rang;                   // slots whose note rang in the block, if only up to a pedal let up in it
    };
    void mpeNoteOn (MpeBlock& block, const MidiEventView& m);
    void endTakenOverNote (MpeBlock& block, MpeChannel& slot, int p);
    void mpeNoteOff (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void mpeWheel (MpeBlock& block, const MidiEventView& m);
    void decideBendUpTo (MpeBlock& block, MpeChannel& slot);
    void mpeMasterMessage (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void mpeKeyboardPedal (MpeBlock& block, const MidiEventView& m);
    void bendBackToCaughtNotes (MpeBlock& block, int position);
    /** A sustain or a sostenuto let up, or a Reset All Controllers, which lets them up. */
    static bool letsUpPedals (const MidiEventView& m) noexcept
    {
        return ((m.data1() == 64 || m.data1() == 66) && m.data2() < 64) || m.data1() == 121;
    }
    void mpeKeyboardMessage (MpeBlock& block, const MidiEventView& m);
    void mpeKeyPressure (MpeBlock& block, const MidiEventView& m);
    void endKeyboardNotes (MpeBlock& block, const MidiEventView& m, MpeChannel& first, juce::uint8* bytes, int size);
    void resetKeyboardControllers (MpeBlock& block, int ch, std::bitset<16> reached, int p);
    void carryKeyboardControllers (MpeBlock& block, const MpeChannel& slot, int p);
    void sendPatchPart (MpeBlock& block, const MidiEventView& m, int channel);
    bool soundsAnotherKeyboard (int channel, int keyboard) const noexcept;
    void returnValuesToRingingNotes (MpeBlock& block);
    void bendMpeSlotsAtBlockEnd (const std::bitset<16>& rang);
    void bendFrom (MpeBlock& block, MpeChannel& slot, int position)
    {
        slots.bendFrom (slot, { position, block.e.countAt (position) });
    }
    void release (MpeBlock& block, MpeChannel& slot, int position, juce::uint8 velocity = 0);
    void letGoByModeMessage (MpeBlock& block, MpeChannel& slot, int position);
    void endSlotsForNextTransposition (MpeBlock& block);

    MpeSlots slots;
    ChannelPedals& pedals;
    ChannelWheels& wheels;
    KeyboardControllers& controllers;
    const BendArithmetic& bendArithmetic;
    Transposition& transposition;

    ParameterSequences sequences;
    // A bypass passed values onto channels where notes the engine let go may ring on.
    bool valuesPassed = false;
    bool refreshAllChannels = false;
};
