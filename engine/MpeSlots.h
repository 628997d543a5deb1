#pragma once

#include "BendArithmetic.h"
#include "BlockBends.h"
#include "BlockTuning.h"
#include "ChannelNotes.h"
#include "ChannelPedals.h"
#include "ChannelWheels.h"
#include "EngineMessages.h"
#include "Transposition.h"
#include <array>
#include <bitset>
#include <limits>

/**
    One MPE output channel and the notes it carries: the note it started last (kept after its release), the earlier
    notes that ring on beside it, its wheel and its bend. MpeSlots alone writes it; the MPE step and the engine read it
    through the functions below. Audio thread only.
*/
class MpeChannel
{
public:
    /** The note-on the slot carries, kept after its release (no note-on: none yet, or one it forgot). */
    const juce::MidiMessage& getNote() const noexcept { return note; }
    /** Its key holds the slot's note. */
    bool isActive() const noexcept { return active; }
    /** The output channel, fixed. */
    int getChannel() const noexcept { return channel; }
    /** The input channel (keyboard) of the slot's note, kept after its release. */
    int getSourceChannel() const noexcept { return sourceChannel; }
    /** The cents of the slot's wheel. */
    int getWheelCents() const noexcept { return wheelCents; }
    /** The cents of the slot's bend as last sent: not zero, it moved the channel away from its centre. */
    float getLastBendCents() const noexcept { return lastBendCents; }
    /** Earlier notes of the slot may ring on beside its note. */
    bool hasNotesBeside() const noexcept { return ringingBeside.any(); }
    /** An earlier note that went out as `sent` may ring on beside the slot's note. */
    bool ringsBeside (int sent) const noexcept { return ringingBeside[(size_t) (sent & 0x7f)]; }
    /** Of the notes ringing beside the slot's, one came from another keyboard than `keyboard`. */
    bool ringsBesideFromOtherThan (int keyboard) const noexcept
    {
        for (size_t sent = 0; sent < ringingBeside.size(); ++sent)
            if (ringingBeside[sent] && besideFrom[sent] != keyboard)
                return true;
        return false;
    }
    /** The number key `key` of the slot's note went out as (the key's own where the transposition is not known). */
    int sentNumberOf (int key) const noexcept { return sentTransposition == notStarted ? key : key + sentTransposition; }
    /** The slot's note went out as `sent`, with a transposition it knows. */
    bool wentOutAs (int sent) const noexcept
    {
        return note.isNoteOn() && sentTransposition != notStarted && note.getNoteNumber() + sentTransposition == sent;
    }

private:
    friend class MpeSlots;

    juce::MidiMessage note;     // the note-on the slot carries; kept after release
    bool active = false;
    int wheelCents = 0;
    int wheelPosition = 8192;   // the player's wheel the cents come from, worked out again over a new bend range
    float lastBendCents = 0.0f;
    int channel = 1;            // output channel, fixed
    int sourceChannel = 0;      // input channel of the note; kept after release
    bool needsBend = false;
    int noteOnPosition = -1;    // position of the slot's note-on in the current block, -1 when earlier
    int noteOnRank = 0;         // and its rank among the engine's events at that position
    bool bendDecided = false;   // in the current block, up to a Reset All Controllers; later changes go where they come
    juce::uint32 startedAs = 0; // which of the engine's MPE notes it carries, counted from 1; newer notes count higher
    std::bitset<128> ringingBeside; // numbers the slot's earlier notes that may ring on beside `note` went out as
    std::array<juce::uint8, 128> besideFrom {}; // and the input channel each came from
    std::array<int, 128> besideTransposition {}; // and the transposition each went out with: its key's while that holds
    std::bitset<128> besideSustainedOnly; // of them, those no sostenuto held as they came to ring beside
    juce::uint32 besideSustainLifts = 0;  // and the channel's sustain lifts then: one more, and they have stopped
    std::bitset<128> besideUnsure; // of the notes ringing beside, those that rang there only as far as the instrument kept them
    int sentTransposition = 0;  // the transposition `note` went out with (notStarted: not known)
    static constexpr int notStarted = std::numeric_limits<int>::min();
    bool struckAgain = false;   // its key has started a newer note on another channel: this one is no longer the key's

    // The wheel value of the slot's bend as last worked out, and what it was worked out from.
    struct BendValue
    {
        int note = -1, wheelCents = 0, span = 0, master = 0;
        juce::uint64 tuning = 0;
        int value = 0;
    };
    BendValue bendValue;
};

/**
    The MPE slots: the sixteen output channels, each with the note it carries (kept after its release), the earlier
    notes that ring on beside it under the channel's pedals, its wheel and its bend; the choice of a channel for a new
    note; and which slots a keyboard's messages and a key's reach. The MPE step (MpeStep) plays a block through them.

    Holds the slots, how many MPE notes started (which note is newer), which slots have earlier notes that rang
    beside theirs only under a sustain, and the note Mono left ringing on channel 1, MPE's master channel, whose bend
    channel 1 keeps, the player's master wheel added, while it rings: every slot is bent against it. It reads the
    pedals, the bend arithmetic, the block's tuning and the transposition in force, and writes the block's bends and the
    player's wheels. The MPE step, which owns the slots, writes them through the operations below alone, a slot's
    marks for its block among them (its note-on's rank, its bend decided, its note let go); the engine writes them through the
    operations below alone, at a block's start, as the settings change and as the host bypasses the processor. Audio
    thread only.
*/
class MpeSlots
{
public:
    MpeSlots (ChannelPedals& channelPedals, ChannelWheels& channelWheels, BlockBends& bends,
              const BendArithmetic& arithmetic, const BlockTuning& blockTuning, const Transposition& layoutTransposition) noexcept;

    MpeChannel& operator[] (size_t index) noexcept             { return mpeChannels[index]; }
    const MpeChannel& operator[] (size_t index) const noexcept { return mpeChannels[index]; }
    static constexpr size_t size() noexcept                    { return 16; }
    auto begin() noexcept                                      { return mpeChannels.begin(); }
    auto end() noexcept                                        { return mpeChannels.end(); }
    auto begin() const noexcept                                { return mpeChannels.begin(); }
    auto end() const noexcept                                  { return mpeChannels.end(); }

    /** Calls f (slot) for each slot in `slots`, in slot order. */
    template <typename Function>
    void forEachSlotIn (std::bitset<16> slots, Function&& f)
    {
        for (auto bits = (juce::uint32) slots.to_ulong(); bits != 0; bits &= bits - 1)
            f (mpeChannels[(size_t) juce::findHighestSetBit (bits & (0u - bits))]);
    }

    //==============================================================================
    // The engine's steps.
    /** A block starts: no slot's note-on is in it yet, and no bend decided. */
    void startBlock() noexcept
    {
        for (auto& slot : mpeChannels)
        {
            slot.noteOnPosition = -1;
            slot.bendDecided = false;
        }
    }
    /** Every slot's note takes its bend again (the tuning moved). */
    void needBends() noexcept
    {
        for (auto& slot : mpeChannels)
            slot.needsBend = true;
    }
    /** A new bend range: each wheel stands where the player holds it, for other cents. */
    void spanChanged() noexcept
    {
        for (auto& slot : mpeChannels)
            slot.wheelCents = bendArithmetic.wheelToCents (slot.wheelPosition);
    }
    /** As MPE takes over from the mono voice, which let its notes go on their own channels: its voice's note, each
        channel's note Mono kept the channel's bend for, and the channels where the flush that came with the switch
        ended notes. */
    void takeMonoNotes (const juce::MidiMessage& monoVoice, const ChannelNotes& monoNotes, std::bitset<16> flushedOn) noexcept;
    /** As Mono takes over: channel 1 is no master channel there, and MPE keeps no bend on it. */
    void forgetChannelOneNote() noexcept
    {
        channelOneNote = -1;
        pedals.channelOneNoteLetGo (false, false);
    }
    /** Ending every note the engine sounds, end (channel, note) for each slot's sounding note; they are let go. */
    template <typename End>
    void endNotes (End&& end) noexcept
    {
        for (auto& slot : mpeChannels)
            if (slot.active)
            {
                end (slot.channel, slot.note.getNoteNumber());
                pedals.noteLetGo (slot.channel);
                slot.active = false;
            }
    }
    /** The slot's note let go by its key: the earlier notes it came to share the channel with stopped while the key
        held it, if nothing rings there. */
    void letGo (MpeChannel& slot) noexcept
    {
        forgetBesideNotesWhereNothingRings (slot);
        pedals.noteLetGo (slot.channel);
        slot.active = false;
    }
    /** Nothing rings on the slot's channel: no earlier note rings beside its own. */
    void forgetBesideNotesWhereNothingRings (MpeChannel& slot) noexcept
    {
        if (! pedals.rings (slot.channel))
            slot.ringingBeside.reset();
    }
    /** The slot's note-on goes out in this block, `rank` among the engine's events at its place. */
    static void noteOnGoesOutAs (MpeChannel& slot, int rank) noexcept { slot.noteOnRank = rank; }
    /** The slot's bend up to here is decided in this block: later changes go where they come. */
    static void bendDecidedFor (MpeChannel& slot) noexcept { slot.bendDecided = true; }

    /** As the host starts bypassing: every note is let go (the bypass ended them). */
    void letGoForBypass() noexcept
    {
        for (auto& slot : mpeChannels)
        {
            if (slot.active)
                pedals.noteLetGo (slot.channel);
            slot.active = false;
        }
    }

    //==============================================================================
    // Which slots a message reaches.
    int findSourceSlot (int channel) const noexcept;
    /** The slots whose notes an input channel's wheel, controllers and pressure reach, `first` (findSourceSlot's)
        among them; mpePitchWheel answers with the slots it moved. */
    std::bitset<16> keyboardSlots (int channel, int first) const noexcept;
    std::bitset<16> keyboardSlots (int channel) const noexcept;
    /** The slots whose last note is the note-on of key `noteNumber` of input channel `channel`, sounding or not. */
    std::bitset<16> slotsOfKey (int channel, int noteNumber) const noexcept;
    /** The slot's note sounds: held by its key, or let go and ringing on under a pedal. */
    bool sounds (const MpeChannel& slot) const noexcept
    {
        return slot.active || (slot.channel != 1 && pedals.rings (slot.channel) && engineMessages::isSounding (slot.note));
    }

    //==============================================================================
    // A new note's channel, and the notes ringing beside a slot's.
    int chooseChannel (int sourceChannel, int noteNumber, int wheelPosition, std::bitset<16> sameKey) noexcept;
    /** The key's note starts on the slot, with the wheel of its channel; the other slots of the key (sameKey) are
        left behind. */
    void start (MpeChannel& slot, const quellgrade::MidiEventView& m, int wheelPosition, std::bitset<16> sameKey) noexcept;
    void noteRingingBeside (MpeChannel& slot, int noteNumber) noexcept;
    /** The notes that rang beside slots' notes only under a sustain that has lifted since are forgotten. */
    void forgetBesideNotesSustainsLetGo() noexcept
    {
        forEachSlotIn (slotsBesideSustainedOnly, [this] (MpeChannel& slot) { forgetBesideNotesTheSustainLetGo (slot); });
    }
    int besideKeyChannel (const MpeChannel& slot, size_t sent) const noexcept;
    /** The slot's last note let go has stopped, and an earlier note that rang beside it rings on there alone under the
        sostenuto that caught it: the number it went out as, else -1. */
    int caughtNoteRingingAlone (const MpeChannel& slot) const noexcept
    {
        const int sent = slot.active ? -1 : pedals.caughtNoteRingingAlone (slot.channel);
        return sent >= 0 && slot.ringingBeside[(size_t) sent] ? sent : -1;
    }
    /** That note (`sent`) is the slot's again, with its keyboard's wheel, and its bend from `place` on. */
    void takeBackCaughtNote (MpeChannel& slot, int sent, BlockBends::Place place) noexcept;

    //==============================================================================
    // Wheels and bends.
    /** A note Mono left on channel 1 is known there: channel 1 keeps its bend while it rings, and is given the player's
        wheel alone once it has stopped. */
    bool keepsChannelOneNote() const noexcept { return channelOneNote >= 0; }
    /** That note rings on. */
    bool channelOneNoteSounds() const noexcept { return channelOneNote >= 0 && pedals.rings (1); }
    /** Channel 1's wheel from `place` on (it may hold it already): the note's bend and the player's master wheel while
        the note rings, the player's wheel alone from where it stopped, which forgets the note. */
    void bendChannelOne (BlockBends::Place place) noexcept
    {
        blockBends.add (1, masterWheel(), place, false, true);
        if (! channelOneNoteSounds())
            channelOneNote = -1;
    }
    std::bitset<16> mpePitchWheel (int channel, int value14) noexcept;
    /** A Reset All Controllers on `channel` centres its wheel. */
    void resetWheelOf (int channel) noexcept;
    static void takeWheel (MpeChannel& slot, int value14, int cents) noexcept
    {
        slot.wheelPosition = value14;
        slot.wheelCents = cents;
        slot.needsBend = true;
    }
    void bendSlot (MpeChannel& slot) noexcept;
    /** The slot's bend from a place in the block on, with its wheel as it stands (the channel may hold it already). */
    void bendFrom (MpeChannel& slot, BlockBends::Place place) noexcept
    {
        slot.lastBendCents = slotBendCents (slot.note.getRawData()[1], slot.wheelCents);
        addBend (slot.channel, slot.lastBendCents, place, false, true);
        slot.needsBend = false;
    }
    /** The slot's note, if it sounds, still wants its bend up to here in the block: its note, its wheel or the tuning
        moved, its channel no longer holds it, or every sounding slot is bent again (`refreshSounding`). */
    bool wantsBend (MpeChannel& slot, bool refreshSounding) noexcept
    {
        return ! slot.bendDecided && (slot.needsBend || (refreshSounding && slot.active) || lacksBend (slot));
    }
    /** The slot's note ends at `position`: it wants the bend it sounded with up to there, from its note-on in the block
        or, where it sounded before, from the block start. */
    bool wantsBendUpToItsEnd (MpeChannel& slot, int position) noexcept
    {
        return ! slot.bendDecided && (slot.noteOnPosition >= 0 || (position > 0 && (slot.needsBend || lacksBend (slot))));
    }

private:
    /** The channel no longer holds the bend the slot's note has now. */
    bool lacksBend (MpeChannel& slot) noexcept { return blockBends.sentOn (slot.channel) != bendValueOf (slot); }
    /** Channel 1's wheel: the player's master wheel, added to the bend of the note Mono left there while it rings. */
    int masterWheel() const noexcept
    {
        const int players = wheels.positionOn (1);
        if (! channelOneNoteSounds())
            return players;
        const float bend = bendArithmetic.bendCents (tuning.played(), channelOneNote, 0);
        return juce::jlimit (0, 16383, BendArithmetic::masterWheelValue (bend) - 8192 + players);
    }
    /** What channel 1's wheel adds to every note beyond the player's master wheel (wheel steps over the master range). */
    int masterOffset() const noexcept { return channelOneNote >= 0 ? masterWheel() - wheels.positionOn (1) : 0; }
    /** The cents a slot's note is bent by on its own channel: its tuning and its wheel, less what channel 1 adds. */
    float slotBendCents (int noteNumber, int wheelCents) const noexcept
    {
        const float bend = bendArithmetic.bendCents (tuning.played(), noteNumber, wheelCents);
        const int offset = masterOffset();
        return offset == 0 ? bend : bend - BendArithmetic::masterWheelCents (8192 + offset);
    }

    int bendValueOf (MpeChannel& slot) noexcept
    {
        // Asked of every sounding slot in every block: the wheel value is worked out again only when what it comes
        // from has changed.
        const auto& known = slot.bendValue;
        if (known.note != slot.note.getRawData()[1] || known.wheelCents != slot.wheelCents || known.span != bendArithmetic.span()
            || known.tuning != tuning.moves() || known.master != masterOffset())
            workOutBendValue (slot);
        return known.value;
    }
    void workOutBendValue (MpeChannel& slot) noexcept;
    void addBend (int channel, float bend, BlockBends::Place place, bool ownNote, bool skipIfHeld) noexcept
    {
        // Its value goes straight to the block's bends, with no MidiMessage between: every MPE note takes a bend in
        // the block it starts in.
        blockBends.add (channel, bendArithmetic.wheelValue (bend), place, ownNote, skipIfHeld);
    }
    int channelWhereKeyRings (int sourceChannel, int noteNumber, std::bitset<16> sameKey) noexcept;
    void forgetBesideNotesTheSustainLetGo (MpeChannel& slot) noexcept;
    bool sendsAs (const MpeChannel& slot, int noteNumber) const noexcept;
    static int sentNumber (int keyNumber, int sentTransposition) noexcept;

    ChannelPedals& pedals;
    ChannelWheels& wheels;
    BlockBends& blockBends;
    const BendArithmetic& bendArithmetic;
    const BlockTuning& tuning;
    const Transposition& transposition;

    std::array<MpeChannel, 16> mpeChannels;
    std::bitset<16> slotsBesideSustainedOnly; // the slots whose earlier notes some rang beside theirs only under a sustain
    juce::uint32 mpeNotesStarted = 0;
    // The key (its number as played, on channel 1) whose note Mono left on channel 1 as MPE took over, -1 none: while
    // the pedals' record says it rings there, channel 1 keeps its bend.
    int channelOneNote = -1;
};

inline std::bitset<16> MpeSlots::keyboardSlots (int channel) const noexcept
{
    // Where no note rings, what a keyboard reaches is its keys' sounding notes, or else the slot that last carried one
    // of its notes: one pass finds both.
    if (pedals.anyRings())
        return keyboardSlots (channel, findSourceSlot (channel));
    std::bitset<16> sounding;
    int firstStale = -1;
#pragma GCC unroll 16
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel)
            continue;
        if (slot.active)
            sounding.set (i);
        else if (firstStale < 0)
            firstStale = (int) i;
    }
    if (sounding.none() && firstStale >= 0)
        sounding.set ((size_t) firstStale);
    return sounding;
}

inline std::bitset<16> MpeSlots::slotsOfKey (int channel, int noteNumber) const noexcept
{
    // Asked for every note-on and note-off: the cheap tests go first.
    std::bitset<16> slots;
#pragma GCC unroll 16
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel == channel && slot.note.getNoteNumber() == noteNumber && slot.note.isNoteOn())
            slots.set (i);
    }
    return slots;
}
