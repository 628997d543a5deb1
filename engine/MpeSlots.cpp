#include "MpeSlots.h"
#include "MpeChannelChoice.h"

using engineMessages::isSounding;

MpeSlots::MpeSlots (ChannelPedals& channelPedals, ChannelWheels& channelWheels, BlockBends& bends,
                    const BendArithmetic& arithmetic, const BlockTuning& blockTuning, const Transposition& layoutTransposition) noexcept
    : pedals (channelPedals), wheels (channelWheels), blockBends (bends), bendArithmetic (arithmetic), tuning (blockTuning),
      transposition (layoutTransposition)
{
    for (size_t i = 0; i < mpeChannels.size(); ++i)
        mpeChannels[i].channel = (int) i + 1;
}

int MpeSlots::findSourceSlot (int channel) const noexcept
{
    // A sounding note's slot comes before a stale one that once carried a note from the same channel, and one whose
    // note was let go but rings on under a pedal comes next: the newest of those, which a key struck again has as its
    // note. One whose key was struck again after it started comes after the others: played directly, the key's note
    // is the newer one, started on another channel, or, where the engine passed the repeat over, one the sostenuto
    // that holds this note did not catch; released, it no longer sounds.
    // Asked for every message of a member channel, so one pass finds the sounding slot or the first stale one (laid
    // out flat it costs a comparison per slot), and the ringing ones are weighed only when some channel rings.
    int firstStale = -1;
#pragma GCC unroll 16
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel)
            continue;
        if (slot.active)
            return (int) i;
        if (firstStale < 0)
            firstStale = (int) i;
    }
    if (firstStale < 0 || ! pedals.anyRings())
        return firstStale;

    int ringing = -1;
    for (size_t i = (size_t) juce::jmax (1, firstStale); i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel || ! pedals.rings (slot.channel))
            continue;
        const auto& best = mpeChannels[(size_t) juce::jmax (0, ringing)];
        const bool bestStruck = best.struckAgain || pedals.repeatedUncaught (best.channel);
        const bool struck = slot.struckAgain || pedals.repeatedUncaught (slot.channel);
        if (ringing < 0 || (bestStruck && ! struck) || (bestStruck == struck && slot.startedAs - best.startedAs < 0x80000000u))
            ringing = (int) i;
    }
    return ringing >= 0 ? ringing : firstStale;
}

std::bitset<16> MpeSlots::keyboardSlots (int channel, int first) const noexcept
{
    // Played directly, a keyboard's wheel, controllers and pressure act on every note it sounds: the notes of its keys
    // held down and those its pedals keep ringing, here each on a channel of its own, a key's earlier note that rings on
    // beside the newer one its key started on another channel included. One whose key was struck again while a
    // sostenuto held it is passed over, unless a sustain holds it too (played directly, the note started again rings on
    // under the sustain, and the sostenuto holds nothing); findSourceSlot's own choice is always among them.
    std::bitset<16> slots;
    if (first >= 0)
        slots.set ((size_t) first);
    // Asked for every wheel and controller of a member channel: the cheap tests go first, and only a note let go on
    // that keyboard's channel is asked whether it rings.
#pragma GCC unroll 16
    for (size_t i = 1; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel)
            continue;
        const bool ringsAsItsKeys = ! slot.active && pedals.rings (slot.channel) && isSounding (slot.note)
                                 && (! pedals.repeatedUncaught (slot.channel) || pedals.holdersOf (slot.channel).sustain);
        if (slot.active || ringsAsItsKeys)
            slots.set (i);
    }
    return slots;
}

std::bitset<16> MpeSlots::mpePitchWheel (int channel, int value14) noexcept
{
    // Kept for the channel's next note too: an MPE controller sends a note's first bend ahead of its note-on.
    if (channel >= 2 && channel <= 16)
        wheels.playerMoved (channel, value14);

    // Each note of the keyboard folds the wheel into its own tuning.
    // Mostly one note: only the slots moved are visited.
    const auto moved = keyboardSlots (channel);
    const int cents = bendArithmetic.wheelToCents (value14);
    forEachSlotIn (moved, [&] (MpeChannel& slot) { takeWheel (slot, value14, cents); });
    return moved;
}

int MpeSlots::chooseChannel (int sourceChannel, int noteNumber, int wheelPosition, std::bitset<16> sameKey) noexcept
{
    using Choice = MpeChannelChoice;
    if (pedals.anyRings())
        if (const int again = channelWhereKeyRings (sourceChannel, noteNumber, sameKey); again > 0)
            return again;

    auto channelAt = [this] (int index)
    {
        const auto& slot = mpeChannels[(size_t) index];
        if (slot.active)
            return Choice::Channel { true };
        if (! pedals.rings (slot.channel))
            return Choice::Channel {};
        return Choice::Channel { false, pedals.surelyRings (slot.channel) ? Choice::Rings::surely : Choice::Rings::maybe,
                                 pedals.letGoAs (slot.channel) };
    };
    // What rings on a slot's channel sounds with the slot's bend (a note that came to share the channel moved to it),
    // once a note of its own is known there. The same key struck again starts its note again, as played directly; a
    // note of its number that another key left there is cut short.
    int needed = -1, neededCents = 0;
    auto sharing = [&] (int index)
    {
        auto& slot = mpeChannels[(size_t) index];
        if (needed < 0)
        {
            const float bend = slotBendCents (noteNumber, bendArithmetic.wheelToCents (wheelPosition));
            neededCents = BendArithmetic::truncate (bend);
            needed = bendArithmetic.makePitchWheel (1, bend).getPitchWheelValue();
        }
        const bool known = slot.note.isNoteOn();
        const bool sameNumber = known && slot.note.getNoteNumber() == noteNumber && pedals.lastNoteRings (slot.channel);
        const auto sent = (size_t) sentNumber (noteNumber, transposition.current());
        const bool beside = slot.ringingBeside[sent];
        // One that came to ring beside while the channel rang only as far as the instrument kept it (an All Sound
        // Off on channel 1 may have stopped it) is no note the key is known to start again: the channel may have rung
        // surely since only with the note that came to share it.
        const bool keysNote = (sameNumber && slot.sourceChannel == sourceChannel && slot.sentTransposition == transposition.current())
                           || (beside && ! slot.besideUnsure[sent] && besideKeyChannel (slot, sent) == sourceChannel);
        // Another key whose note went out as this one's number before the transposition moved: the note-on starts
        // that note again too.
        const bool restrikesAnother = ! keysNote && known && pedals.lastNoteRings (slot.channel) && sendsAs (slot, noteNumber);
        const bool otherKeyStruck = (beside && besideKeyChannel (slot, sent) != sourceChannel)
                                 || (sameNumber && slot.sourceChannel != sourceChannel) || restrikesAnother;
        // A key starting its own note again need not find the channel at the very bend its note-on would get: within
        // a cent and a wheel step of it (the cent the bend's whole cents drop, the step its wheel value rounds to),
        // the note sounds as the bend's own rounding leaves it, and the notes ringing beside it move by no more than
        // that as it takes its own bend.
        auto nearEnough = [&] (int value)
        {
            const double centsPerStep = (double) bendArithmetic.span() / 16383.0;
            return std::abs ((value - 8192) * centsPerStep - neededCents) <= 1.0 + centsPerStep;
        };
        return Choice::Sharing { pedals.keepsRingingUnder (slot.channel, sourceChannel) && ! otherKeyStruck,
                                 known && (bendValueOf (slot) == needed || (keysNote && nearEnough (bendValueOf (slot)))), keysNote };
    };
    return Choice::choose (sourceChannel != 1 ? sourceChannel - 1 : 0, channelAt, sharing);
}

// A key struck again while its earlier note rings on alone on its channel under a pedal starts that note again on the
// instrument played directly: here it takes that channel, ahead of a free one, so the key sounds one note, as played,
// and nothing else there moves. The newest such slot where there are several. The key's note may ring there alone
// beside a later note that has stopped since: the channel is the key's all the same. Where other notes ring beside it,
// the channel is shared as any other (the choice puts it first where nothing moves beyond the bend's own rounding).
int MpeSlots::channelWhereKeyRings (int sourceChannel, int noteNumber, std::bitset<16> sameKey) noexcept
{
    int found = -1;
    forEachSlotIn (sameKey, [&] (MpeChannel& slot)
    {
        const int i = slot.channel - 1;
        if (i > 0 && ! slot.active && pedals.rings (slot.channel) && pedals.lastNoteRings (slot.channel) && slot.ringingBeside.none()
            && slot.sentTransposition == transposition.current()
            && (found < 0 || slot.startedAs - mpeChannels[(size_t) found].startedAs < 0x80000000u))
            found = i;
    });
    if (found > 0)
        return found;

    const auto sent = (size_t) sentNumber (noteNumber, transposition.current());
    for (size_t i = 1; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (! slot.active && slot.ringingBeside[sent] && slot.ringingBeside.count() == 1 && besideKeyChannel (slot, sent) == sourceChannel
            && pedals.rings (slot.channel) && ! pedals.lastNoteRings (slot.channel))
            return (int) i;
    }
    return -1;
}

// Taken while notes ring there (channel 16's taken over included): the instrument starts the one of the number the
// note-on goes out as again, whether it is the slot's last note or an earlier one that a later note came to share the
// channel with, whichever key sent it before the transposition moved; the others ring on beside the new note.
void MpeSlots::noteRingingBeside (MpeChannel& slot, int noteNumber) noexcept
{
    if (! pedals.rings (slot.channel))
    {
        slot.ringingBeside.reset();
        return;
    }
    // The slot's last note may have stopped where the channel rings on with earlier ones: the sostenuto that holds
    // them went down before it started.
    const bool lastRings = slot.note.isNoteOn() && pedals.lastNoteRings (slot.channel);
    const bool sameNumber = lastRings && slot.note.getNoteNumber() == noteNumber;
    // The instrument starts the note of the number the note-on goes out as again, whichever key sent it.
    const bool restartsLast = lastRings && sendsAs (slot, noteNumber);
    const auto sent = (size_t) sentNumber (noteNumber, transposition.current());
    const bool restartsBeside = slot.ringingBeside[sent];
    if (sameNumber || restartsLast || restartsBeside)
    {
        auto others = slot.ringingBeside;
        others.reset (sent);
        // Alone where it is the only note that rings there: the slot's last note, or an earlier one beside a last
        // note that has stopped.
        pedals.noteRestarted (slot.channel, (int) sent, others.none() && (restartsLast || ! lastRings));
    }
    // What rings there only as far as the instrument keeps it stays as doubtful beside the new note, whose own
    // release may leave the channel ringing surely.
    if (! pedals.surelyRings (slot.channel))
        slot.besideUnsure |= slot.ringingBeside;
    if (lastRings && ! restartsLast)
    {
        const auto earlier = (size_t) sentNumber (slot.note.getNoteNumber(), slot.sentTransposition);
        slot.besideUnsure[earlier] = ! pedals.surelyRings (slot.channel);
        slot.ringingBeside.set (earlier);
        slot.besideFrom[earlier] = (juce::uint8) slot.sourceChannel;
        slot.besideTransposition[earlier] = slot.sentTransposition;
        slot.besideSustainedOnly[earlier] = ! pedals.lastNoteCaught (slot.channel);
        slotsBesideSustainedOnly.set ((size_t) slot.channel - 1, slot.besideSustainedOnly.any());
        slot.besideSustainLifts = pedals.sustainLifts (slot.channel);
    }
    slot.ringingBeside.reset (sent);
}

// The number a key's note-on went out as under `sentTransposition` (within MIDI's range; a note the engine did not
// start as its own keeps its key's number).
int MpeSlots::sentNumber (int keyNumber, int sentTransposition) noexcept
{
    if (sentTransposition == MpeChannel::notStarted)
        return keyNumber & 0x7f;
    return juce::jlimit (0, 127, keyNumber + sentTransposition);
}

// The slot's note went out as the number a note-on of noteNumber goes out as now.
bool MpeSlots::sendsAs (const MpeChannel& slot, int noteNumber) const noexcept
{
    return slot.note.isNoteOn() && slot.sentTransposition != MpeChannel::notStarted
        && slot.note.getNoteNumber() + slot.sentTransposition == noteNumber + transposition.current();
}

// The pedals' record of a channel holds one note's sostenuto: a sostenuto that caught the slot's later note does not
// hold the earlier ones that rang there only under the sustain, and they stop as the sustain lifts. Else a key struck
// again would count them as ringing beside its note, and neither the note's channel nor its controllers would be
// free again while that sostenuto stays down.
void MpeSlots::forgetBesideNotesTheSustainLetGo (MpeChannel& slot) noexcept
{
    if (slot.besideSustainedOnly.any() && pedals.sustainLifts (slot.channel) != slot.besideSustainLifts)
    {
        slot.ringingBeside &= ~slot.besideSustainedOnly;
        slot.besideSustainedOnly.reset();
        slotsBesideSustainedOnly.reset ((size_t) slot.channel - 1);
    }
}

// A note that rings beside a slot's note went out as another number than its key gives while the transposition stands
// elsewhere than where it went out: a key struck again starts it again, or its pressure reaches it, only where it
// stands there again.
int MpeSlots::besideKeyChannel (const MpeChannel& slot, size_t sent) const noexcept
{
    return slot.besideTransposition[sent] == transposition.current() ? slot.besideFrom[sent] : 0;
}

// Played directly, that note sounds at its own pitch, under its keyboard's wheel; the channel's bend, its last note's
// until now, goes back to it, and its key struck again finds it as the channel's own note.
void MpeSlots::takeBackCaughtNote (MpeChannel& slot, int sent, BlockBends::Place place) noexcept
{
    const int from = slot.besideFrom[(size_t) sent];
    const int sentTransposition = slot.besideTransposition[(size_t) sent];
    const int key = juce::jlimit (0, 127, sentTransposition == MpeChannel::notStarted ? sent : sent - sentTransposition);
    slot.note = juce::MidiMessage::noteOn (slot.channel, key, (juce::uint8) 100);
    slot.sourceChannel = from;
    slot.sentTransposition = sentTransposition;
    slot.ringingBeside.reset();
    slot.besideSustainedOnly.reset();
    slotsBesideSustainedOnly.reset ((size_t) slot.channel - 1);
    auto others = slotsOfKey (from, key);
    others.reset ((size_t) slot.channel - 1);
    slot.struckAgain = others.any();
    takeWheel (slot, wheels.positionOn (from), bendArithmetic.wheelToCents (wheels.positionOn (from)));
    pedals.caughtNoteIsLast (slot.channel);
    bendFrom (slot, place);
}

void MpeSlots::workOutBendValue (MpeChannel& slot) noexcept
{
    const int note = slot.note.getNoteNumber();
    slot.bendValue = { note, slot.wheelCents, bendArithmetic.span(), masterOffset(), tuning.moves(),
                       bendArithmetic.wheelValue (slotBendCents (note, slot.wheelCents)) };
}

void MpeSlots::bendSlot (MpeChannel& slot) noexcept
{
    // With the slot's wheel as it stands: just ahead of its note-on when that is in this block, else at its start.
    const float bend = slotBendCents (slot.note.getNoteNumber(), slot.wheelCents);
    slot.lastBendCents = bend;
    const bool inBlock = slot.noteOnPosition >= 0;
    addBend (slot.channel, bend, { juce::jmax (0, slot.noteOnPosition), inBlock ? slot.noteOnRank : 0 }, inBlock, false);
    slot.needsBend = false;
}

// The mono voice let its notes go on their own channels, where a pedal may hold them. What rings there is no note a
// slot carried before, so no slot bends it for its own; the voice's note, and each channel's note, if a pedal keeps it,
// becomes the ringing note of its channel's slot, which keeps it in tune and under its keyboard's wheel.
void MpeSlots::takeMonoNotes (const juce::MidiMessage& monoVoice, const ChannelNotes& monoNotes, std::bitset<16> flushedOn) noexcept
{
    // What Mono's own pedals held, read before the pedals' record takes the switch.
    const auto sustainedOn = monoNotes.ownNotesSustained();
    std::bitset<16> caughtOn;
    for (int channel = 1; channel <= 16; ++channel)
        caughtOn[(size_t) channel - 1] = monoNotes.caughtByOwnSostenuto (channel);
    // Notes may ring where the flush let them go, now under channel 1's pedals too, and where the voice left them; an
    // older note let go in Mono rings only where its channel's own pedal held it. Every other channel is free: what
    // was let go there stopped, for channel 1's pedals held no member channel's notes in Mono.
    pedals.mpeTakesOver();
    auto mayRing = flushedOn;
    for (int channel = 2; channel <= 16; ++channel)
        if (monoNotes.noteOf (channel) >= 0 || pedals.ownPedalDown (channel)
            || (isSounding (monoVoice) && monoVoice.getChannel() == channel))
            mayRing.set ((size_t) channel - 1);
    // Channel 1's sostenuto holds only what the record knows it caught in MPE: down as Mono played, it reached
    // channel 1 alone and caught none of these.
    pedals.notesMayRing (mayRing, true);
    // On channel 1, now the master channel, whose wheel bends every note, the note that rings on keeps its bend: no
    // slot carries it, and every slot is bent against it.
    const int leftOnOne = monoNotes.noteOf (1);
    pedals.channelOneNoteLetGo (leftOnOne >= 0, caughtOn[0]);
    channelOneNote = pedals.rings (1) ? leftOnOne : -1;
    // What the flush ended the engine had started and knew sounding: no note it did not start, nor one an All Sound Off
    // on channel 1 may have stopped. A sustain holds it surely, as it does a note the voice let go before the switch
    // under its channel's own sustain, which channel 1's All Sound Off in Mono did not reach.
    for (int channel = 2; channel <= 16; ++channel)
        if (flushedOn[(size_t) channel - 1] || sustainedOn[(size_t) channel - 1])
            pedals.monoNoteLetGo (channel);
    for (auto& slot : mpeChannels)
        if (! slot.active)
        {
            slot.note = juce::MidiMessage();
            slot.struckAgain = false;
        }
    for (int channel = 2; channel <= 16; ++channel)
    {
        const bool voiceHere = isSounding (monoVoice) && monoVoice.getChannel() == channel;
        const int left = monoNotes.noteOf (channel);
        if ((! voiceHere && left < 0) || ! pedals.rings (channel))
            continue;
        auto& slot = mpeChannels[(size_t) channel - 1];
        // What a slot keeps of its note is its number.
        slot.note = voiceHere ? monoVoice : juce::MidiMessage::noteOn (channel, left, (juce::uint8) 100);
        slot.sourceChannel = voiceHere ? channel : monoNotes.keyboardOf (channel);
        slot.startedAs = ++mpeNotesStarted;
        slot.sentTransposition = MpeChannel::notStarted; // by the voice, with a transposition the slot does not know
        slot.wheelCents = 0;
        slot.wheelPosition = 8192;
        // Mono knows what the channel's own sostenuto caught: that note rings surely, as one MPE let go under it would,
        // not merely as a note a pedal down may hold.
        if (caughtOn[(size_t) channel - 1] && slot.note.getNoteNumber() == left)
            pedals.monoNoteCaught (channel, left);
    }
}

void MpeSlots::start (MpeChannel& slot, const quellgrade::MidiEventView& m, int wheelPosition, std::bitset<16> sameKey) noexcept
{
    slot.wheelPosition = wheelPosition;
    slot.wheelCents = bendArithmetic.wheelToCents (slot.wheelPosition);
    slot.lastBendCents = 0.0f;
    slot.note = juce::MidiMessage (m.data, 3);
    slot.active = true;
    slot.needsBend = true;
    slot.sourceChannel = m.channel();
    slot.noteOnPosition = m.position;
    slot.bendDecided = false;
    slot.startedAs = ++mpeNotesStarted;
    slot.sentTransposition = transposition.current();
    slot.struckAgain = false;
    forEachSlotIn (sameKey, [&slot] (MpeChannel& other) { other.struckAgain = other.struckAgain || &other != &slot; });
}

void MpeSlots::resetWheelOf (int channel) noexcept
{
    // A Reset All Controllers centres the wheel of the channel it comes on, as an instrument fed it directly would: the
    // player's record there is centred, for the channel's notes from here and for what a bypass gives back.
    if (channel != 1)
        mpePitchWheel (channel, 8192);
    else
        wheels.playerMoved (1, 8192);
}
