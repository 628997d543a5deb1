#include "MpeStep.h"
#include <cstring>
#include <utility>
#include <limits>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;
using engineMessages::clampVelocity;
using engineMessages::endsNotes;
using engineMessages::isSounding;
using engineMessages::noteOffVelocity;

void MpeStep::process (juce::MidiBuffer& midi, juce::MidiBuffer& work)
{
    MidiBufferWriter e (work);
    MpeBlock block { e };
    returnValuesToRingingNotes (block);

    // The note Mono left ringing on channel 1 has its bend there from the block start (the tuning may have moved it, a
    // bypass given channel 1 the player's wheel), and once it has stopped (its pedals let go while bypassed) channel 1
    // has the player's wheel alone.
    if (slots.keepsChannelOneNote())
        slots.bendChannelOne ({ 0, 0 });

    // A note that rings in the block, if only up to a pedal let up in it, has its bend for as long as it rings.
    if (pedals.anyRings())
        for (size_t i = 1; i < slots.size(); ++i)
            block.rang[i] = ! slots[i].isActive() && slots.sounds (slots[i]);

    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const MidiEventView m (metadata);
        if (transposition.due (m.position))
        {
            while (transposition.comesAheadOf (m))
                endSlotsForNextTransposition (block);
            transposition.passedBy (m);
        }

        if (m.isNoteOn())
            mpeNoteOn (block, m);
        else if (m.isNoteOff())
            mpeNoteOff (block, m, metadata);
        else if (m.kind() == 0xe0 && m.channel() != 1)
            mpeWheel (block, m);
        else if (m.isKeyPressure())
            mpeKeyPressure (block, m);
        else if (! m.isChannelMessage() || m.channel() == 1)
            mpeMasterMessage (block, m, metadata);
        else if (m.isController() && ChannelPedals::isPedal (m.data1()))
            mpeKeyboardPedal (block, m);
        else
            mpeKeyboardMessage (block, m);
    }
    while (transposition.due (std::numeric_limits<int>::max()))
        endSlotsForNextTransposition (block);

    bendMpeSlotsAtBlockEnd (block.rang);
}

// The hardware layout's next transposition change: it ends the notes sounding where it comes, as a key's release
// would, and moves the keys struck from there on.
void MpeStep::endSlotsForNextTransposition (MpeBlock& block)
{
    const int at = transposition.duePosition();
    for (auto& slot : slots)
        if (slot.isActive())
            release (block, slot, at, noteOffVelocity);
    transposition.takeNext();
}

// The note-off of the note a slot carries, at a place in the block. A note that ends in the block it started in
// started with a bend all the same; one that sounded from before the block up to here has the bend it lacks from
// the block start; one a Reset All Controllers bent has its bends already. The key's note let go, its channel is
// free again once nothing rings there.
void MpeStep::release (MpeBlock& block, MpeChannel& slot, int position, juce::uint8 velocity)
{
    block.e.add3 ((juce::uint8) (0x80 + slot.getChannel() - 1), (juce::uint8) slot.getNote().getNoteNumber(), velocity, position);
    if (slot.isActive())
    {
        if (slots.wantsBendUpToItsEnd (slot, position))
            slots.bendSlot (slot);
        slots.letGo (slot);
        block.rang[(size_t) slot.getChannel() - 1] = block.rang[(size_t) slot.getChannel() - 1] || slots.sounds (slot);
    }
    if (slot.getLastBendCents() != 0.0f)
        refreshAllChannels = true;
}

// All Notes Off, the mode messages and All Sound Off end the notes a slot keeps by its key, as the key's release
// would. The note-off after the message ends the note also on an instrument that takes those messages only on the
// channel the keyboard played them on (played directly, the note was there), and where the slot is taken again
// before the key is released.
void MpeStep::letGoByModeMessage (MpeBlock& block, MpeChannel& slot, int position)
{
    if (slot.isActive())
        release (block, slot, position);
}

void MpeStep::mpeNoteOn (MpeBlock& block, const MidiEventView& m)
{
    auto& e = block.e;
    const int p = m.position;
    const int ch = m.channel();
    // A key the transposition moves out of MIDI's range sounds nothing (its note-on is dropped on the way out): it
    // takes no channel, which a channel-16 takeover would then cut a sounding note to free.
    const int sent = m.data1() + transposition.current();
    if (sent < 0 || sent > 127)
        return;
    // A key that already sounds (a repeated message, two keyboards merged) takes no second channel: one
    // note-off would end only one of the two, and the other would never stop.
    // Played directly the note starts again all the same, free of a sostenuto that caught the earlier one.
    // The other slots that carry this key's note, sounding or let go, are found in the same pass: a new note of
    // the key leaves them behind.
    const auto sameKey = slots.slotsOfKey (ch, m.data1());
    bool alreadySounding = false;
    slots.forEachSlotIn (sameKey, [&] (MpeChannel& slot)
    {
        if (slot.isActive())
        {
            alreadySounding = true;
            pedals.noteRepeated (slot.getChannel());
        }
    });
    if (alreadySounding)
        return;

    slots.forgetBesideNotesSustainsLetGo();

    // The note starts with its channel's wheel, which an MPE controller sets ahead of the note-on; the channel
    // it takes is the one where its key's earlier note rings on alone, or else one that its bend moves no ringing note
    // on, where there is one.
    const int wheelPosition = ch != 1 ? wheels.positionOn (ch) : 8192;
    const int index = slots.chooseChannel (ch, m.data1(), wheelPosition, sameKey);
    auto& slot = slots[(size_t) index];

    if (slot.isActive())
        endTakenOverNote (block, slot, p);

    // A note that rang here up to now has its bend up to the new note's.
    if (! slot.isActive() && block.rang[(size_t) index] && slots.wantsBend (slot, false))
        slots.bendSlot (slot);

    slots.noteRingingBeside (slot, m.data1());

    slots.start (slot, m, wheelPosition, sameKey);

    carryKeyboardControllers (block, slot, p);
    // The pedals the new note brings may have let go what rang beside it.
    slots.forgetBesideNotesWhereNothingRings (slot);
    pedals.noteStarted (slot.getChannel(), sent);
    slots.noteOnGoesOutAs (slot, e.countAt (p));
    e.add3 ((juce::uint8) (0x90 + slot.getChannel() - 1), (juce::uint8) m.data1(), clampVelocity (m.data2()), p);
}

// Channel 16 taken over. The displaced note sounds up to the new one: it ends where that begins, just ahead of it, with
// the bend it has had since its own note-on or the block start.
void MpeStep::endTakenOverNote (MpeBlock& block, MpeChannel& slot, int p)
{
    if (slots.wantsBendUpToItsEnd (slot, p))
        slots.bendSlot (slot);
    block.e.add3 ((juce::uint8) (0x80 + slot.getChannel() - 1), (juce::uint8) slot.getNote().getNoteNumber(), 0, p);
    pedals.noteLetGo (slot.getChannel());
}

inline void MpeStep::mpeNoteOff (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    auto& e = block.e;
    const int ch = m.channel();
    const int note = m.data1();
    // The sounding note first, so a stale slot with the same source and number never takes its note-off.
    int index = -1, stale = -1;
    slots.forEachSlotIn (slots.slotsOfKey (ch, note), [&] (MpeChannel& slot)
    {
        const int i = slot.getChannel() - 1;
        if (slot.isActive() && index < 0)
            index = i;
        else if (stale < 0)
            stale = i;
    });
    if (index < 0)
        index = stale;

    if (index < 0)
    {
        // A note-off of no slot's key passes on its own channel, unless a slot sounds there: the only note
        // on that channel is then the slot's, which another key is holding (after a transposition change
        // even a different number as played can land on it).
        if (! (ch != 1 && slots[(size_t) ch - 1].isActive()))
            e.add (metadata);
        return;
    }

    release (block, slots[(size_t) index], m.position);
}

inline void MpeStep::mpeWheel (MpeBlock& block, const MidiEventView& m)
{
    // A wheel is heard from where it moves: each note it reaches has its bend up to here with the wheel as it stood,
    // and from here with the wheel where it now stands.
    // Done for every wheel message: the slots it reaches are visited once (mostly one note).
    if (! m.isPitchWheel())
        return;
    const int ch = m.channel(), value14 = m.data1() | (m.data2() << 7), cents = bendArithmetic.wheelToCents (value14);
    wheels.playerMoved (ch, value14); // kept for the channel's next note too, as mpePitchWheel keeps it
    slots.forEachSlotIn (slots.keyboardSlots (ch), [&] (MpeChannel& slot)
    {
        decideBendUpTo (block, slot);
        MpeSlots::takeWheel (slot, value14, cents);
        if (slots.sounds (slot))
            bendFrom (block, slot, m.position);
    });
}

// The bend a slot's note has from its note-on in the block, or from the block start, up to a change that moves it
// later in the block: decided there, it is not decided again at the block's end with what came after. A note that
// rang in the block and stopped before here keeps the bend it had.
inline void MpeStep::decideBendUpTo (MpeBlock& block, MpeChannel& slot)
{
    if ((block.rang[(size_t) slot.getChannel() - 1] || slots.sounds (slot)) && slots.wantsBend (slot, refreshAllChannels))
        slots.bendSlot (slot);
    slots.bendDecidedFor (slot);
}

void MpeStep::mpeMasterMessage (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    const int ch = m.channel();
    // While the note Mono left on channel 1 rings there, channel 1's wheel is that note's bend with the player's master
    // wheel added: the player's wheel moves it rather than passing as played, and a controller may let the note go.
    // Every note of the zone has its bend up to here against channel 1's wheel as it stood.
    const bool channelOneMoves = slots.channelOneNoteSounds() && (m.isPitchWheel() || m.isController());
    if (channelOneMoves)
        for (size_t i = 1; i < slots.size(); ++i)
            decideBendUpTo (block, slots[i]);
    if (! (channelOneMoves && m.isPitchWheel()))
        block.e.add (metadata);
    // On the master channel it reaches every note of the zone.
    if (ch == 1 && m.isChannelMessage() && endsNotes (m))
        for (auto& slot : slots)
            letGoByModeMessage (block, slot, m.position);
    // Channel 1's pedals hold the notes of every channel.
    if (m.isController())
    {
        pedals.note (1, 1, m.data1(), m.data2());
        if (letsUpPedals (m))
            bendBackToCaughtNotes (block, m.position);
    }
    // Its wheel passes as played: the player's own, on the master channel.
    if (m.isPitchWheel())
        wheels.playerMoved (1, m.data1() | (m.data2() << 7));
    else if (m.isController() && m.data1() == 121)
        slots.resetWheelOf (1);
    // From here channel 1 has its new wheel, and every note of the zone its bend against it.
    if (channelOneMoves)
    {
        slots.bendChannelOne ({ m.position, block.e.countAt (m.position) });
        for (size_t i = 1; i < slots.size(); ++i)
            if (slots.sounds (slots[i]))
                bendFrom (block, slots[i], m.position);
    }
}

void MpeStep::mpeKeyboardPedal (MpeBlock& block, const MidiEventView& m)
{
    // A pedal acts on every note of its keyboard, whichever channel each sounds on: every channel that
    // carries this channel's notes takes it, and one that takes a note later gets it with the note-on.
    pedals.note (m.channel(), 0, m.data1(), m.data2());
    for (size_t i = 1; i < slots.size(); ++i)
        pedals.align (block.e, slots[i].getChannel(), slots[i].getSourceChannel(), m.position);
    if (letsUpPedals (m))
        bendBackToCaughtNotes (block, m.position);
}

// A sustain or a sostenuto let up (or a Reset All Controllers letting them up) may stop a channel's last note and leave
// an earlier note a sostenuto caught ringing there alone: from here the channel is bent for that note.
void MpeStep::bendBackToCaughtNotes (MpeBlock& block, int position)
{
    for (size_t i = 1; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        if (slot.isActive() || ! slot.hasNotesBeside())
            continue;
        if (const int sent = slots.caughtNoteRingingAlone (slot); sent >= 0)
        {
            decideBendUpTo (block, slot);
            slots.takeBackCaughtNote (slot, sent, { position, block.e.countAt (position) });
        }
    }
}

void MpeStep::mpeKeyboardMessage (MpeBlock& block, const MidiEventView& m)
{
    auto& e = block.e;
    const int p = m.position;
    const int ch = m.channel();
    // Follows the note it belongs to: the channel of the slot fed from this channel, else channel 1.
    const int index = slots.findSourceSlot (ch);

    // A parameter sequence goes whole to one channel, never the master channel, nor one where it would set the
    // parameter of another keyboard's note.
    if (m.isController() && ParameterSequences::isPart (m.data1()))
    {
        const int target = sequences.channelFor (ch, m.data1(), [&] { return index > 0 ? slots[(size_t) index].getChannel() : ch; },
                                                 [&] (int channel) { return soundsAnotherKeyboard (channel, ch); });
        if (target != ParameterSequences::heldBack)
            e.add3 ((juce::uint8) (0xb0 + target - 1), (juce::uint8) m.data1(), (juce::uint8) m.data2(), p);
        return;
    }

    // A channel-mode message (All Sound Off, Reset All Controllers, All Notes Off and the mode messages) acts
    // on its own keyboard's notes, pedals and wheel. With no channel carrying that keyboard's notes there is
    // nothing for it to reach; on channel 1 it would end, or let up the pedals and centre the wheel of, every
    // note of every keyboard. The keyboard's own pedals and wheel are reset for its later notes all the same.
    if (index < 0 && m.isController() && controllerMeanings::is (m.data1(), controllerMeanings::modeMessage))
    {
        if (m.data1() == 121)
        {
            slots.resetWheelOf (ch);
            pedals.note (ch, 0, 121, 0);
            controllers.keyboardReset (ch);
        }
        return;
    }

    // A program change, and the bank select it goes with, set the patch of every note the keyboard sounds, on whichever
    // channel each sounds, in the order they come; with none sounding, its next note's channel takes them ahead of it.
    // On the master channel they would set the patch of every keyboard's notes.
    if (KeyboardPatches::isPart (m))
    {
        controllers.getPatches().keyboardChose (m);
        if (index >= 0 && slots.sounds (slots[(size_t) index]))
            slots.forEachSlotIn (slots.keyboardSlots (ch, index), [&] (const MpeChannel& slot) { sendPatchPart (block, m, slot.getChannel()); });
        return;
    }

    // A controller's value and the channel pressure reach the keyboard's notes that sound; with none sounding yet,
    // its next note's channel carries them ahead of it (an MPE controller sends a note's pressure and timbre just
    // before its note-on), rather than the master channel, which would give them to every note, or a channel another
    // keyboard's note has taken since.
    // A portamento control names where the keyboard's next note glides from: it goes ahead of that note alone.
    const int value = KeyboardControllers::valueOf (m);
    if (value >= 0)
    {
        controllers.keyboardSet (ch, value, KeyboardControllers::valueIn (m));
        if (index < 0 || ! slots.sounds (slots[(size_t) index]) || KeyboardControllers::forNextNoteOnly (value))
            return;
    }

    const int target = index >= 0 ? slots[(size_t) index].getChannel() : 1;
    juce::uint8 bytes[3] {};
    const int size = juce::jmin (3, m.size);
    std::memcpy (bytes, m.data, (size_t) size);
    bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (target - 1));
    e.add (bytes, size, p);

    // A controller and channel pressure reach every note the keyboard sounds, on whichever channel each sounds, as
    // its pedals do; what ends notes reaches them below.
    std::bitset<16> reached;
    if (index >= 0 && ((m.isController() && ! endsNotes (m)) || m.isChannelPressure()))
        reached = slots.keyboardSlots (ch, index);
    for (size_t i = 1; i < slots.size(); ++i)
        if (reached[i] && (int) i != index)
        {
            bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (slots[i].getChannel() - 1));
            e.add (bytes, size, p);
        }
    if (value >= 0)
        slots.forEachSlotIn (reached, [&] (const MpeChannel& slot) { controllers.channelGot (slot.getChannel(), value, KeyboardControllers::valueIn (m)); });

    if (m.isController() && m.data1() == 120)
        pedals.note (ch, target, 120, 0);

    if (index >= 0 && endsNotes (m))
        endKeyboardNotes (block, m, slots[(size_t) index], bytes, size);

    if (m.isController() && m.data1() == 121)
        resetKeyboardControllers (block, ch, reached, p);
}

// Held by its key, ringing on under a pedal, or ringing beside the channel's last note. The master channel's messages
// reach every note of the zone as played directly: no other keyboard's sounds there.
bool MpeStep::soundsAnotherKeyboard (int channel, int keyboard) const noexcept
{
    if (channel < 2)
        return false;
    const auto& slot = slots[(size_t) channel - 1];
    if (slot.getSourceChannel() != keyboard && slots.sounds (slot))
        return true;
    return slot.hasNotesBeside() && pedals.rings (channel) && slot.ringsBesideFromOtherThan (keyboard);
}

// Key pressure belongs to one key: it reaches each note of that key that sounds, held or ringing on under a pedal, on
// the note's own channel and as the number it went out as, as the keyboard's wheel reaches them, and an earlier note of
// the key that rings on beside a later note its channel took. Where the key sounds nothing it reaches nothing: on the
// master channel it would reach every keyboard's notes of that number.
void MpeStep::mpeKeyPressure (MpeBlock& block, const MidiEventView& m)
{
    const int ch = m.channel(), key = m.data1();
    auto send = [&] (int channel, int number)
    {
        if (number >= 0 && number <= 127)
            block.e.add3 ((juce::uint8) (0xa0 + channel - 1), (juce::uint8) number, (juce::uint8) m.data2(), m.position);
    };
    slots.forEachSlotIn (slots.slotsOfKey (ch, key) & slots.keyboardSlots (ch), [&] (const MpeChannel& slot)
    {
        if (slots.sounds (slot))
            send (slot.getChannel(), slot.sentNumberOf (key));
    });

    if (! pedals.anyRings())
        return;
    slots.forgetBesideNotesSustainsLetGo();
    // What rings beside a slot's note is known by its key only while the transposition it went out with holds.
    const int sent = key + transposition.current();
    if (sent < 0 || sent > 127)
        return;
    for (size_t i = 1; i < slots.size(); ++i)
    {
        const auto& slot = slots[i];
        if (slot.ringsBeside (sent) && slots.besideKeyChannel (slot, (size_t) sent) == ch && pedals.rings (slot.getChannel()))
            send (slot.getChannel(), sent);
    }
}

// It reaches every note the keyboard holds, on whichever channel each sounds, and All Sound Off also those that ring on.
void MpeStep::endKeyboardNotes (MpeBlock& block, const MidiEventView& m, MpeChannel& first, juce::uint8* bytes, int size)
{
    const int ch = m.channel();
    for (auto& slot : slots)
        if (slot.getSourceChannel() == ch && slot.getChannel() != first.getChannel()
            && (slot.isActive() || (m.data1() == 120 && pedals.rings (slot.getChannel()))))
        {
            bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (slot.getChannel() - 1));
            block.e.add (bytes, size, m.position);
            if (m.data1() == 120)
                pedals.note (ch, slot.getChannel(), 120, 0);
            letGoByModeMessage (block, slot, m.position);
        }
    if (first.getSourceChannel() == ch)
        letGoByModeMessage (block, first, m.position);
}

// A keyboard's Reset All Controllers centres its wheel and the wheel of every channel it reached: each note sounding
// there has its bend up to it with the wheel as it stood, and again right after it with the wheel centred.
void MpeStep::resetKeyboardControllers (MpeBlock& block, int ch, std::bitset<16> reached, int p)
{
    slots.forEachSlotIn (reached, [&] (MpeChannel& slot) { decideBendUpTo (block, slot); });
    slots.resetWheelOf (ch);
    for (auto& slot : slots)
        if (reached[(size_t) slot.getChannel() - 1] && slots.sounds (slot))
        {
            bendFrom (block, slot, p);
            slots.bendDecidedFor (slot);
        }
    // The channels it reached let their pedals up and forget their controllers; the other channels of the keyboard
    // follow.
    controllers.keyboardReset (ch);
    for (const auto& slot : slots)
        if (reached[(size_t) slot.getChannel() - 1])
        {
            pedals.note (ch, slot.getChannel(), 121, 0);
            controllers.channelReset (slot.getChannel());
        }
    for (size_t i = 1; i < slots.size(); ++i)
        pedals.align (block.e, slots[i].getChannel(), slots[i].getSourceChannel(), p);
    bendBackToCaughtNotes (block, p);
}

// A part of a keyboard's patch, on the channel of one of its notes.
void MpeStep::sendPatchPart (MpeBlock& block, const MidiEventView& m, int channel)
{
    const juce::uint8 bytes[3] { (juce::uint8) ((m.status() & 0xf0) | (channel - 1)), (juce::uint8) m.data1(), (juce::uint8) m.data2() };
    const int size = m.kind() == 0xc0 ? 2 : 3;
    block.e.add (bytes, size, m.position);
    controllers.getPatches().channelGot (channel, MidiEventView (juce::MidiMessageMetadata (bytes, size, m.position)));
}

// The channel a note takes carries its keyboard's controllers, pressure, patch and pedals ahead of it, as played
// directly the note would hear them. Where it holds values another keyboard set that this one has not, a Reset All
// Controllers takes them away first, unless a note the engine knows of rings on there beside the new one (one of the
// same number the new note-on starts again) under the pedals the new note brings: the reset would let them up under it.
// Where channel 1's pedals hold what rings there, the reset lets nothing up, so it goes all the same. (A note that may
// ring only as far as an instrument that is no MPE one keeps it is not worth another keyboard's values on this one.)
void MpeStep::carryKeyboardControllers (MpeBlock& block, const MpeChannel& slot, int p)
{
    if (! controllers.carries (slot.getChannel(), slot.getSourceChannel()))
    {
        const bool ringsOn = slot.hasNotesBeside() && pedals.surelyRings (slot.getChannel())
                          && pedals.keepsRingingUnder (slot.getChannel(), slot.getSourceChannel())
                          && ! pedals.ringsThroughReset (slot.getChannel());
        if (controllers.holdsOthers (slot.getChannel(), slot.getSourceChannel()) && ! ringsOn)
        {
            block.e.add3 ((juce::uint8) (0xb0 + slot.getChannel() - 1), 121, 0, p);
            controllers.channelReset (slot.getChannel());
            pedals.letUp (slot.getChannel());
        }
        controllers.align (block.e, slot.getChannel(), slot.getSourceChannel(), p, true);
    }
    controllers.getPatches().align (block.e, slot.getChannel(), slot.getSourceChannel(), p);
    pedals.align (block.e, slot.getChannel(), slot.getSourceChannel(), p);
}

// A bypass passed each keyboard's values on its own channel, where a note the engine let go may ring on under a pedal
// for another keyboard: it hears its own keyboard's values again as the engine plays on, sent as values (a reset
// would let up the pedals that keep it).
void MpeStep::returnValuesToRingingNotes (MpeBlock& block)
{
    if (! std::exchange (valuesPassed, false))
        return;
    for (size_t i = 1; i < slots.size(); ++i)
    {
        const auto& slot = slots[i];
        if (slots.sounds (slot) && ! controllers.carries (slot.getChannel(), slot.getSourceChannel()))
            controllers.align (block.e, slot.getChannel(), slot.getSourceChannel(), 0, false);
    }
}

void MpeStep::bendMpeSlotsAtBlockEnd (const std::bitset<16>& rang)
{
    // Every note that started in this block takes its bend just ahead of its note-on, so that a note its channel
    // sounded before keeps its pitch up to its end (those that ended or were displaced took theirs as they went);
    // the others' bends go at the block start. A released slot that was bent asks for every sounding slot to be
    // refreshed once. A slot whose channel no longer holds its bend gets it again: the wheel value meant other
    // cents before the range changed, and a wheel the engine did not compute or a new instrument moved it. The mono
    // voice's wheel is no MPE note's. A slot a Reset All Controllers bent in the block has its bends where they belong.
    const bool refresh = refreshAllChannels;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        if ((rang[i] || slots.sounds (slot)) && slots.wantsBend (slot, refresh))
            slots.bendSlot (slot);
    }
    refreshAllChannels = false;
}
