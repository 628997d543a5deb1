#pragma once

#include "BendArithmetic.h"
#include "BlockBends.h"
#include "BlockTuning.h"
#include "ChannelPedals.h"
#include "ChannelWheels.h"
#include "EngineMessages.h"
#include "SostenutoCatches.h"
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

/**
    The mono voice's notes per channel where the voice is not: the note the channel's bend is kept for, and where
    among the block's events that bend goes.

    Holds per channel the note its bend is kept for (the latest the engine sounds there, held beside the voice or
    ringing under the channel's pedal, or one MPE left ringing there, with its keyboard) and one MPE left that rings on
    behind a newer note there; and, within a block, the place each channel's note has its bend from and whether its bend
    up to here is decided. It reads the pedals' record of what rings, what the sostenutos caught, the player's wheels,
    the bend arithmetic and the block's tuning, and writes the block's bends. MonoVoice writes it through the operations
    below, as the voice leaves a channel, as a channel's note stops and as a format, a bypass or a settings change ends
    what sounds; MPE's slots read it as MPE takes over. Audio thread only.
*/
class ChannelNotes
{
public:
    ChannelNotes (const ChannelPedals& channelPedals, const SostenutoCatches& sostenutoCatches,
                  const ChannelWheels& channelWheels, BlockBends& bends, const BendArithmetic& arithmetic,
                  const BlockTuning& blockTuning) noexcept
        : pedals (channelPedals), catches (sostenutoCatches), wheels (channelWheels), blockBends (bends),
          bendArithmetic (arithmetic), tuning (blockTuning)
    {
    }

    /** The channel's note (-1: none). */
    int noteOf (int channel) const noexcept { return notes[(size_t) juce::jlimit (1, 16, channel) - 1] - 1; }
    /** The keyboard (input channel) of the channel's note: the channel's own, but for a note MPE left there. */
    int keyboardOf (int channel) const noexcept
    {
        return mpeNotes[(size_t) channel - 1] ? mpeKeyboards[(size_t) channel - 1] : channel;
    }
    /** The channel's note is one MPE left ringing there, which no key holds. */
    bool leftByMpe (int channel) const noexcept { return mpeNotes[(size_t) channel - 1]; }
    bool anyLeftByMpe() const noexcept { return mpeNotes.any(); }
    /** The channels other than its own where a note MPE left rings for keyboard `keyboard`. */
    std::bitset<16> leftByMpeFor (int keyboard) const noexcept
    {
        std::bitset<16> found;
        for (size_t index = 0; index < 16; ++index)
            found[index] = mpeNotes[index] && mpeKeyboards[index] == keyboard && (int) index + 1 != keyboard;
        return found;
    }
    /** The member channels whose note is one the voice started and let go, not one MPE left, that the channel's own
        sustain holds: it surely rings. */
    std::bitset<16> ownNotesSustained() const noexcept
    {
        std::bitset<16> sustained;
        for (int channel = 2; channel <= 16; ++channel)
        {
            const auto index = (size_t) channel - 1;
            sustained[index] = notes[index] != 0 && ! mpeNotes[index] && pedals.ownPedalHolds (channel, false);
        }
        return sustained;
    }
    /** Whether the channel's own sostenuto, down, caught its note as it went down. */
    bool caughtByOwnSostenuto (int channel) const noexcept { return catches.holdsDown (channel, noteOf (channel)); }
    bool any() const noexcept
    {
        // Asked at the end of every block: mostly there is none, and two words tell.
        std::uint64_t words[2];
        std::memcpy (words, notes.data(), sizeof (words));
        return (words[0] | words[1]) != 0;
    }

    /** What a wheel did under one format never offsets the notes of the other: a new format starts with none. */
    void clear() noexcept
    {
        notes.fill (0);
        mpeNotes.reset();
        mpeNotesBehind.reset();
    }

    /** As Mono takes over from MPE, which let its notes go: the note of key `noteNumber` of keyboard `keyboard` rings
        on member channel `channel` as long as the pedals' record says something rings there. */
    void takeMpeNote (int channel, int noteNumber, int keyboard) noexcept
    {
        notes[(size_t) channel - 1] = (juce::uint8) (noteNumber + 1);
        mpeNotes.set ((size_t) channel - 1);
        mpeKeyboards[(size_t) channel - 1] = (juce::uint8) keyboard;
    }

    /** A pedal keeps the channel's note ringing, let go or ended by a flush: one MPE left while the pedals' record says
        something rings there (channel 1's pedals hold it too), any other while a pedal of its channel holds it. */
    bool pedalKeeps (int channel) const noexcept
    {
        return mpeNotes[(size_t) channel - 1] ? pedals.rings (channel) : catches.pedalHolds (channel, noteOf (channel));
    }

    /** The voice's note `voiceNote` and each channel's note, ended by what ends notes (a bypass, a settings change) or
        let go already, ring on while a pedal of their channel holds them, if mono is played. */
    void keepRinging (const juce::MidiMessage& voiceNote, bool monoPlayed) noexcept;

    /** The channel's note no longer sounds (outside a block): the note MPE left behind it may take the bend back. */
    void stops (int channel) noexcept
    {
        notes[(size_t) channel - 1] = 0;
        mpeNotes.reset ((size_t) channel - 1);
        takeBack (channel);
    }

    /** A block starts: every channel's note has its bend from the block's start. */
    void startBlock() noexcept
    {
        places = {};
        bent.reset();
    }
    /** The block's events are over: each channel's note has its bend where it was left. */
    void endBlock() noexcept
    {
        if (any())
            for (int channel = 1; channel <= 16; ++channel)
                bendUpToHere (channel);
    }

    /** The channel's note's bend up to here, from where the channel was left with it, with its keyboard's wheel. */
    void bendUpToHere (int channel) noexcept
    {
        const auto index = (size_t) channel - 1;
        if (notes[index] == 0 || bent[index])
            return;
        bendFrom (channel, places[index]);
        bent.set (index);
    }
    /** A channel's note bends with its keyboard's wheel, as on an instrument played directly: its channel's, but for a
        note MPE left on another keyboard's channel. */
    void bendFrom (int channel, BlockBends::Place place) noexcept
    {
        const int wheel = wheels.positionOn (keyboardOf (channel));
        blockBends.add (channel, bendArithmetic.wheelValue (bendArithmetic.bendCents (tuning.played(), noteOf (channel),
                                                                                      bendArithmetic.wheelToCents (wheel))),
                        place, false, true);
    }
    /** The notes of the channels in `channels` (MPE's, which another channel's wheel bends): their bends up to here,
        and from a place on. */
    void bendAllUpToHere (std::bitset<16> channels) noexcept;
    void bendAllFrom (std::bitset<16> channels, BlockBends::Place place) noexcept;

    /** The channel's note, its bend decided up to here, is no longer the one the channel's bend is kept for. */
    void forget (int channel) noexcept
    {
        const auto index = (size_t) channel - 1;
        if (notes[index] == 0)
            return;
        bendUpToHere (channel);
        // A note MPE left that still rings sounds on behind the newer note that takes its channel: the channel's bend
        // goes back to it once that one stops.
        if (mpeNotes[index] && pedals.rings (channel))
        {
            mpeNotesBehind.set (index);
            mpeNotesBehindNumbers[index] = notes[index];
        }
        notes[index] = 0;
        mpeNotes.reset (index);
    }
    /** From `place` the channel's bend is kept for its note `noteNumber`. */
    void leave (int channel, int noteNumber, BlockBends::Place place) noexcept
    {
        forget (channel);
        const auto index = (size_t) channel - 1;
        notes[index] = (juce::uint8) (noteNumber + 1);
        places[index] = place;
        bent.reset (index);
    }

    /** The channel has no note left whose bend it keeps, nor the voice: the note MPE left there behind them, while the
        pedals' record says it rings, has the channel's bend again (from `place` in the block). */
    bool takeBack (int channel) noexcept;
    void takeBack (int channel, BlockBends::Place place) noexcept;

private:
    const ChannelPedals& pedals;
    const SostenutoCatches& catches;
    const ChannelWheels& wheels;
    BlockBends& blockBends;
    const BendArithmetic& bendArithmetic;
    const BlockTuning& tuning;

    // Per channel where the voice is not: the note the channel's bend is kept for (its number + 1, 0 none), the latest
    // the engine sounds there: the voice's note the channel was left with, or a newer key struck there again, held
    // beside the voice (without forced mono) or let go while a pedal of the channel may keep it ringing; once it stops,
    // the newest key held there beside the voice. Other notes sounding on the channel share its bend.
    std::array<juce::uint8, 16> notes {};
    // Of those, the channels whose note MPE left ringing there, which rings as long as the pedals' record says (channel
    // 1's pedals hold it too), bent by its own keyboard's wheel (its input channel, another than its channel maybe).
    // A channel is among them only while it has a note.
    std::bitset<16> mpeNotes;
    std::array<juce::uint8, 16> mpeKeyboards {};
    // The channels where a note MPE left rings on behind a newer note that took the channel's bend from it, or behind
    // the voice, and its number + 1 (its keyboard stays in mpeKeyboards): once nothing newer sounds there, the bend is
    // its own again, as long as the pedals' record says something rings there.
    std::bitset<16> mpeNotesBehind;
    std::array<juce::uint8, 16> mpeNotesBehindNumbers {};
    // Within a block: a channel's note's bend goes where the channel was left with it: right after the release or the
    // new note that took the voice from it (at the block start for one left before). leave sets these, and
    // bendUpToHere decides the bend, as the note stops (forget), as the voice comes back to its channel, as the
    // channel's wheel moves, or after the block's events.
    std::array<BlockBends::Place, 16> places {};
    std::bitset<16> bent;
};
