#include "MonoVoice.h"
#include <limits>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;
using engineMessages::clampVelocity;
using engineMessages::endsNotes;
using engineMessages::isSounding;

void MonoVoice::process (juce::MidiBuffer& midi, juce::MidiBuffer& work)
{
    MidiBufferWriter e (work);
    MonoBlock block { e };

    // The wheel's cents at the span in force, also after a flush.
    pitchWheelCents = (float) bendArithmetic.wheelToCents (voiceWheel);

    // The hardware layout's transposition changes end what sounds where each comes (the voice's note with its bend up
    // to there).
    auto endForNextTransposition = [&]
    {
        endMonoNotesForTransposition (block, transposition.duePosition());
        transposition.takeNext();
    };

    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const MidiEventView m (metadata);
        if (transposition.due (m.position))
        {
            while (transposition.comesAheadOf (m))
                endForNextTransposition();
            transposition.passedBy (m);
        }

        // Without forced mono everything but the wheels passes as played; E holds it, and the bends go among it. Key
        // pressure reaches a note only where its key sounds one.
        const auto played = block.here (m.position);
        if (! forcedMono && m.kind() != 0xe0 && (! m.isKeyPressure() || monoKeySounds (m.channel(), m.data1())))
            e.add (metadata);

        if (m.isNoteOn())
            monoNoteOn (block, m, metadata, played);
        else if (m.isNoteOff())
            monoNoteOff (block, m, metadata);
        else if (m.kind() == 0xe0)
            monoWheel (block, m);
        else
            monoOtherMessage (block, m, metadata);
    }

    while (transposition.due (std::numeric_limits<int>::max()))
        endForNextTransposition();
    decideVoiceBend (block);
    if (anyChannelNote())
        for (int channel = 1; channel <= 16; ++channel)
            bendChannelNote (block, channel);
}

inline void MonoVoice::decideVoiceBend (MonoBlock& block) noexcept
{
    if (! block.voiceBent)
        bendVoice (block.voicePlace, block.voiceOwnBend);
    block.voiceBent = true;
}

// A note that took the voice before the block and gives it up later than its start had it up to there, too.
inline void MonoVoice::giveUpVoice (MonoBlock& block, int position) noexcept
{
    if (block.voiceInBlock || position > 0)
        decideVoiceBend (block);
}

// A channel's note bends with its keyboard's wheel, as on an instrument played directly: its channel's, but for a note
// MPE left on another keyboard's channel.
inline void MonoVoice::bendChannelNoteFrom (int channel, BlockBends::Place place) noexcept
{
    const int wheel = wheels.positionOn (keyboardOfChannelNote (channel));
    addBend (channel, bendArithmetic.bendCents (tuning.played(), channelNoteOf (channel), bendArithmetic.wheelToCents (wheel)),
             place, false, true);
}

inline void MonoVoice::bendChannelNote (MonoBlock& block, int channel) noexcept
{
    const auto index = (size_t) channel - 1;
    if (channelNotes[index] == 0 || block.channelNoteBent[index])
        return;
    bendChannelNoteFrom (channel, block.channelNotePlaces[index]);
    block.channelNoteBent.set (index);
}

// The notes of the channels in `channels` (MPE's, which another channel's wheel bends): their bends up to here, and
// from a place on.
void MonoVoice::bendChannelNotes (MonoBlock& block, std::bitset<16> channels) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
        if (channels[(size_t) channel - 1])
            bendChannelNote (block, channel);
}

void MonoVoice::bendChannelNotesFrom (std::bitset<16> channels, BlockBends::Place place) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
        if (channels[(size_t) channel - 1])
            bendChannelNoteFrom (channel, place);
}

inline void MonoVoice::forgetChannelNote (MonoBlock& block, int channel) noexcept
{
    const auto index = (size_t) channel - 1;
    if (channelNotes[index] == 0)
        return;
    bendChannelNote (block, channel);
    // A note MPE left that still rings sounds on behind the newer note that takes its channel: the channel's bend goes
    // back to it once that one stops.
    if (mpeNotes[index] && pedals.rings (channel))
    {
        mpeNotesBehind.set (index);
        mpeNotesBehindNumbers[index] = channelNotes[index];
    }
    channelNotes[index] = 0;
    mpeNotes.reset (index);
}

// The channel has no note left whose bend it keeps, nor the voice: the note MPE left there behind them, while the
// pedals' record says it rings, has the channel's bend again.
bool MonoVoice::mpeNoteTakesChannelBack (int channel) noexcept
{
    const auto index = (size_t) channel - 1;
    if (! mpeNotesBehind[index] || channelNotes[index] != 0)
        return false;
    mpeNotesBehind.reset (index);
    if (! pedals.rings (channel))
        return false;
    channelNotes[index] = mpeNotesBehindNumbers[index];
    mpeNotes.set (index);
    return true;
}

// As above, from `place` in the block.
void MonoVoice::mpeNoteTakesChannelBack (MonoBlock& block, int channel, BlockBends::Place place) noexcept
{
    if (! mpeNotesBehind[(size_t) channel - 1] || ! mpeNoteTakesChannelBack (channel))
        return;
    block.channelNotePlaces[(size_t) channel - 1] = place;
    block.channelNoteBent.reset ((size_t) channel - 1);
}

// From `place` the channel's bend is kept for its note `noteNumber`.
inline void MonoVoice::leaveOnChannel (MonoBlock& block, int channel, int noteNumber, BlockBends::Place place) noexcept
{
    forgetChannelNote (block, channel);
    const auto index = (size_t) channel - 1;
    channelNotes[index] = (juce::uint8) (noteNumber + 1);
    block.channelNotePlaces[index] = place;
    block.channelNoteBent.reset (index);
}

// The voice left `channel` at `place`, for another key or for none, with its note `noteNumber` (-1: none sounding, a
// flush ended it): the channel keeps its bend for that note while its key holds it beside the voice (without forced
// mono) or a pedal of the channel may keep it ringing; else for the newest key held there beside the voice, where the
// channel has no note of its own left.
void MonoVoice::voiceLeft (MonoBlock& block, int channel, int noteNumber, BlockBends::Place place) noexcept
{
    if (noteNumber >= 0 && (ownPedalHolds (channel, noteNumber) || heldBesideVoice (channel, noteNumber)))
        leaveOnChannel (block, channel, noteNumber, place);
    else if (const int held = newestHeldBesideVoice (channel); held >= 0 && (noteNumber >= 0 || channelNoteOf (channel) < 0))
        leaveOnChannel (block, channel, held, place);
    else if (const int caught = caughtRinging (channel, noteNumber); caught >= 0 && (noteNumber >= 0 || channelNoteOf (channel) < 0))
        leaveOnChannel (block, channel, caught, place);
    else if (channelNoteOf (channel) < 0)
        mpeNoteTakesChannelBack (block, channel, place);
}

// After a release, a controller or a flush on a channel the voice is not on: where its note no longer sounds, the
// channel's bend goes to the newest key held there beside the voice, from right after the message.
forcedinline void MonoVoice::channelNoteMayStop (MonoBlock& block, int channel, int controller, int position) noexcept
{
    if (channelNoteOf (channel) < 0 || channelNoteSounds (channel, controller))
        return;
    const int stopped = channelNoteOf (channel);
    forgetChannelNote (block, channel);
    if (const int held = newestHeldBesideVoice (channel); held >= 0)
        leaveOnChannel (block, channel, held, block.here (position));
    else if (const int caught = caughtRinging (channel, stopped); caught >= 0 && controller != 120)
        leaveOnChannel (block, channel, caught, block.here (position));
    else if (! isSounding (currentNote) || voiceChannel != channel)
        mpeNoteTakesChannelBack (block, channel, block.here (position));
}

int MonoVoice::caughtRinging (int channel, int besides) const noexcept
{
    if (! pedals.sostenutoDown (channel))
        return -1;
    // Of several, the newest: the channel's one wheel follows the latest note that sounds there.
    const auto& caught = sostenutoCaught[(size_t) channel - 1];
    const auto& ranks = caughtRanks[(size_t) channel - 1];
    int newest = -1;
    for (int note = 127; note >= 0; --note)
        if (caught[(size_t) note] && note != besides && (newest < 0 || ranks[(size_t) note] > ranks[(size_t) newest]))
            newest = note;
    return newest;
}

// Without forced mono the sostenuto going down catches every note its key holds down on its channel, not one let go
// that rings on under the sustain (the channel's note may be one). In forced mono it catches the voice's note alone:
// kept here too, it holds that note once forced mono goes off.
void MonoVoice::sostenutoCatches (int channel) noexcept
{
    auto& caught = sostenutoCaught[(size_t) channel - 1];
    auto& ranks = caughtRanks[(size_t) channel - 1];
    caught.reset();
    caughtTranspositions[(size_t) channel - 1] = transposition.current();
    if (voiceChannel == channel && isSounding (currentNote))
    {
        caught.set ((size_t) currentNote.getNoteNumber());
        ranks[(size_t) currentNote.getNoteNumber()] = 0;
    }
    if (forcedMono)
        return;
    // Every key held sounds its note, on the voice's channel too, where it shares the voice's bend; they come oldest
    // first.
    juce::uint8 rank = 0;
    for (const auto held : heldNotes)
        if (held.getChannel() == channel && ! soundsNothing (channel, held.getNoteNumber()))
        {
            caught.set ((size_t) held.getNoteNumber());
            ranks[(size_t) held.getNoteNumber()] = ++rank;
        }
}

// The notes of the channels the voice is not on, and the voice's note, ended by what ends notes (a bypass, a settings
// change) or let go already, ring on while a pedal of their channel holds them: the instrument got their note-offs,
// or none, and the pedal keeps them sounding. Each keeps its bend, given again where a bypass gave the channel the
// player's wheel, and hears its channel's wheel.
void MonoVoice::keepRinging (const juce::MidiMessage& voice, bool monoPlayed) noexcept
{
    if (isSounding (voice))
    {
        channelNotes[(size_t) voice.getChannel() - 1] = (juce::uint8) (voice.getNoteNumber() + 1);
        mpeNotes.reset ((size_t) voice.getChannel() - 1);
    }
    for (int channel = 1; channel <= 16; ++channel)
        if (! monoPlayed || ! pedalKeepsChannelNote (channel))
        {
            // Where the note stops, the channel goes to one that still rings there, as after a flush in the block.
            const int stopped = channelNoteOf (channel);
            channelNotes[(size_t) channel - 1] = 0;
            mpeNotes.reset ((size_t) channel - 1);
            if (! monoPlayed)
                continue;
            if (const int caught = caughtRinging (channel, stopped); caught >= 0 && stopped >= 0)
                channelNotes[(size_t) channel - 1] = (juce::uint8) (caught + 1);
            else
                mpeNoteTakesChannelBack (channel);
        }
    if (! monoPlayed)
        mpeNotesBehind.reset();
}

// A channel's note sounds on while its key holds it beside the voice, or a pedal of its channel may keep it ringing
// (the message that lifts them has reached the pedals); All Sound Off stops it, and a Reset All Controllers lifts the
// pedals. One MPE left rings while the pedals' record has something ring there (no key holds it).
inline bool MonoVoice::channelNoteSounds (int channel, int controller) const noexcept
{
    return controller != 120
        && (pedalKeepsChannelNote (channel) || (! mpeNotes[(size_t) channel - 1] && heldBesideVoice (channel, channelNoteOf (channel))));
}

// Channel 1's pedals hold the notes MPE left on every channel: each that no longer rings gives its channel up, as a
// note its own channel's pedal lets go does.
void MonoVoice::mpeNotesMayStop (MonoBlock& block, int position) noexcept
{
    for (int channel = 2; channel <= 16; ++channel)
        if (mpeNotes[(size_t) channel - 1])
            channelNoteMayStop (block, channel, -1, position);
}

// Without forced mono every key held sounds its note; a key a flush ended sounds nothing until it is struck again. On
// the channel the voice is on, its notes share the voice's bend; once a flush ended the voice, no channel is its.
inline bool MonoVoice::heldBesideVoice (int channel, int noteNumber) const noexcept
{
    return ! forcedMono && channel != voiceChannel && noteNumber >= 0 && heldNotes.contains (channel, noteNumber)
        && ! flushedKeys[(size_t) ((channel - 1) * 128 + noteNumber)];
}

inline int MonoVoice::newestHeldBesideVoice (int channel) const noexcept
{
    if (forcedMono || channel == voiceChannel)
        return -1;
    const auto newest = heldNotes.newestOn (channel, [this] (int c, int n) { return flushedKeys[(size_t) ((c - 1) * 128 + n)]; });
    return newest.isNoteOn() ? newest.getNoteNumber() : -1;
}

forcedinline void MonoVoice::takeVoice (MonoBlock& block, const juce::MidiMessage& note, BlockBends::Place place, bool ownBend)
{
    // The voice's note, while it sounds, is on voiceChannel. A key that sounds nothing (a flush ended its note, and no
    // pedal down since may keep that ringing, or the transposition moves it beyond MIDI's range) has nothing to bend:
    // its channel's bend stays with the note that sounds there, the note the voice leaves there among them; nor does
    // one whose note only a flush left ringing take it from a newer note there.
    const int leftChannel = voiceChannel;
    const int leftNote = isSounding (currentNote) ? currentNote.getNoteNumber() : -1;
    const int channel = note.getChannel();
    const bool flushed = soundsNothing (channel, note.getNoteNumber());
    if (! flushed)
        forgetChannelNote (block, channel);
    currentNote = note;
    block.voicePlace = place;
    block.voiceOwnBend = ownBend;
    block.voiceInBlock = true;
    block.voiceBent = false;
    voiceChannel = flushed ? 0 : channel;
    if (leftChannel != 0 && leftChannel != voiceChannel)
        voiceLeft (block, leftChannel, leftNote, place);
    if (flushed)
        takeChannelForFlushedNote (block, channel, note.getNoteNumber());
}

// The voice went to a held key whose note a flush ended, which may ring on under a pedal down since: its sustain, or
// its sostenuto where it caught that note. The note the channel's bend is kept for, the one it was left with or the
// voice's note left ringing there (voiceLeft kept it), keeps the bend where it is the newer: one the engine started
// since that flush (its key sounds it, or forced mono, switched off since, left the key silent with its note ringing),
// or one it ended as well where that key was not the channel's newest as it did. The voice bends the channel only
// where no such note is kept.
void MonoVoice::takeChannelForFlushedNote (MonoBlock& block, int channel, int noteNumber) noexcept
{
    if (! flushedNotesMayRing (channel) || ! ownPedalHolds (channel, noteNumber))
        return;
    const auto index = (size_t) channel - 1;
    const int kept = channelNoteOf (channel);
    // A note let go before the flush that rings on under a pedal (no key holds it, and the engine has started none there
    // since) is the newer only where it was the channel's newest as the flush came, and the key's note rings too. One MPE
    // left is older than any of Mono's.
    const bool letGoBefore = kept >= 0 && (mpeNotes[index] || (! heldNotes.contains (channel, kept) && startedKeys[index] != kept + 1));
    const bool keptIsNewer = letGoBefore ? ! mpeNotes[index] && (newestFlushedKeys[index] == kept + 1 || ! ownPedalHolds (channel, noteNumber))
                                         : ! soundsNothing (channel, kept) || silencedKeys[index * 128 + (size_t) kept]
                                               || newestFlushedKeys[index] != noteNumber + 1;
    if (kept >= 0 && kept != noteNumber && keptIsNewer)
        return;
    forgetChannelNote (block, channel);
    voiceChannel = channel;
}

// After keys were let go: with none held the voice is over; else, where the sounding key was among them, the voice
// goes to a held key by the mono type (in forced mono behind the voice's note-off, which the release sent: the player's
// own note-off, or the one that follows a message ending the channel's notes).
forcedinline void MonoVoice::afterRelease (MonoBlock& block, int p, bool soundingReleased)
{
    auto& e = block.e;
    if (heldNotes.empty())
    {
        giveUpVoice (block, p);
        if (soundingReleased && voiceChannel != 0)
            voiceLeft (block, currentNote.getChannel(), currentNote.getNoteNumber(), block.here (p));
        currentNote = juce::MidiMessage();
    }
    else if (soundingReleased)
    {
        giveUpVoice (block, p);

        const auto chosen = monoType == MonoType::Last ? heldNotes.newest()
                          : monoType == MonoType::High ? heldNotes.highest()
                                                       : heldNotes.lowest();
        // A caught note whose note-off waits is still down on the instrument: it needs its bend, not a new note-on,
        // which would start a note the pedal does not hold; with no note-on to go ahead of, its bend comes before a
        // wheel that moves it at the same place.
        const auto chosenChannel = (size_t) chosen.getChannel() - 1;
        const bool stillDown = forcedMono && noteOffWaits[chosenChannel] && caughtBySostenuto (chosen);
        // So is one a flush let go where its channel's sostenuto had caught it and holds it still: the note the key
        // plays rings on there, as played directly the pedal holds the key's.
        const auto chosenKey = chosenChannel * 128 + (size_t) chosen.getNoteNumber();
        const bool flushedUnderSostenuto = forcedMono && flushedKeys[chosenKey] && pedals.sostenutoDown (chosen.getChannel())
                                        && sostenutoCaught[chosenChannel][(size_t) chosen.getNoteNumber()];
        // In forced mono its key sounds a note again, which the next flush must end like any other, whatever an
        // earlier one did, and so does a key forced mono left silent before it was switched off; without, a key a flush
        // ended sounds nothing to bend.
        const bool restarts = forcedMono ? ! stillDown && ! flushedUnderSostenuto : silencedKeys[chosenKey];
        if (restarts)
            keyStartsNote (chosen.getChannel(), chosen.getNoteNumber());
        takeVoice (block, chosen, block.here (p), restarts);
        takeWheelOf (chosen.getChannel()); // the wheel of its own keyboard, not of the key released
        if (stillDown)
            noteOffWaits.reset (chosenChannel);
        else if (restarts)
        {
            e.add3 ((juce::uint8) (0x90 + chosen.getChannel() - 1), (juce::uint8) chosen.getNoteNumber(),
                    clampVelocity (chosen.getRawData()[2]), p);
            // Played directly the key's note went on under the pressure the player keeps on it; the new note starts
            // without any.
            if (const int pressure = heldNotes.pressureOf (chosen.getChannel(), chosen.getNoteNumber()); pressure >= 0)
                e.add3 ((juce::uint8) (0xa0 + chosen.getChannel() - 1), (juce::uint8) chosen.getNoteNumber(),
                        (juce::uint8) pressure, p);
        }
    }
}

forcedinline void MonoVoice::monoNoteOn (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata,
                             BlockBends::Place played)
{
    auto& e = block.e;
    const int p = m.position;
    keyStartsNote (m.channel(), m.data1());
    // Struck, its note starts anew; in forced mono a key held starts none, and the note it sounds stays caught. Under a
    // transposition moved since the pedal went down, in either mono, the new note is another number: the one the pedal
    // caught rings on beside it, at the key's pitch, so the pedal still holds a note of the key.
    const auto c = (size_t) m.channel() - 1;
    if ((! forcedMono || ! heldNotes.contains (m.channel(), m.data1())) && transposition.current() == caughtTranspositions[c])
        sostenutoCaught[c].reset ((size_t) m.data1());

    // A key is its channel and its note number: the same number on another channel is another key, so a note-off
    // there can never end this one's voice.
    if (heldNotes.contains (m.channel(), m.data1()))
    {
        lastNoteChannel = m.channel();
        // Without forced mono it passed as played, starting its note again: the newest of its channel, unless the voice
        // is there, or the transposition moves it beyond MIDI's range, where it starts none and the channel's bend
        // stays with the note that sounds there. A voice whose key sounds nothing (a flush ended its note, or the
        // transposition moves it beyond the range) has nothing to bend against it: the channel is no longer the voice's.
        if (! forcedMono && ! soundsNothing (m.channel(), m.data1()))
        {
            // The voice's own key, which sounded nothing, starts its note: the voice bends its channel again.
            if (voiceChannel == 0 && isSounding (currentNote) && currentNote.getChannel() == m.channel()
                && currentNote.getNoteNumber() == m.data1())
            {
                takeVoice (block, juce::MidiMessage (currentNote), played, true);
                return;
            }
            if (m.channel() == voiceChannel && soundsNothing (voiceChannel, currentNote.getNoteNumber()))
            {
                giveUpVoice (block, p);
                voiceChannel = 0;
            }
            if (m.channel() != voiceChannel)
                leaveOnChannel (block, m.channel(), m.data1(), played);
        }
        return;
    }
    // In forced mono a key the transposition moves beyond MIDI's range cannot sound: it leaves the voice to the note
    // that does, as without forced mono, where the instrument hears that note on.
    if (forcedMono && soundsNothing (m.channel(), m.data1()))
        return;
    giveUpVoice (block, p);
    takeWheelOf (m.channel());

    if (forcedMono && isSounding (currentNote))
    {
        // The note its channel's sostenuto caught sounds on beside the new one whatever the note-off: it stays down
        // while its key is, until that pedal lets it go.
        if (caughtBySostenuto (currentNote) && pedals.sostenutoDown (currentNote.getChannel()))
            noteOffWaits.set ((size_t) currentNote.getChannel() - 1);
        else if (! soundsNothing (currentNote.getChannel(), currentNote.getNoteNumber()))
            e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) currentNote.getNoteNumber(),
                    clampVelocity (m.data2()), p);
    }

    heldNotes.press (m.channel(), m.data1(), m.data[2]);
    if (forcedMono)
        controllers.spendNextNoteValues (m.channel(), [&] (int controller, int value)
        {
            e.add3 ((juce::uint8) (0xb0 + m.channel() - 1), (juce::uint8) controller, (juce::uint8) value, p);
        });
    takeVoice (block, juce::MidiMessage (m.data, 3), forcedMono ? block.here (p) : played, true);

    // Struck again, the key starts a note of its own, which the pedal did not catch.
    if (caughtBySostenuto (currentNote))
        forgetCaught (m.channel());
    if (forcedMono)
        e.add (metadata);
}

forcedinline void MonoVoice::monoNoteOff (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    auto& e = block.e;
    const int note = m.data1();

    // Only the release of a key the engine holds takes the wheel to its channel (its next message counts; the
    // sounding note keeps its pitch): one the filters took the note-on of (a trigger key, a learned note), or one
    // never pressed, leaves the wheel where it is.
    if (heldNotes.release (m.channel(), note))
        lastNoteChannel = m.channel();

    const bool soundingReleased = isSounding (currentNote) && currentNote.getNoteNumber() == note
                               && currentNote.getChannel() == m.channel();

    // In forced mono the voice's note ends with the player's note-off alone, its release velocity with it, whatever
    // key the voice goes to next. A voice whose key sounds nothing (a flush ended its note) has no note to end.
    if (forcedMono && soundingReleased && ! soundsNothing (m.channel(), note))
        e.add (metadata);

    // The caught note whose note-off waited is let go as its key is: the pedal holds it from here.
    if (noteOffWaits[(size_t) m.channel() - 1] && caughtNotes[(size_t) m.channel() - 1] == note + 1 && ! soundingReleased)
    {
        if (forcedMono)
            e.add (metadata);
        forgetCaught (m.channel());
    }

    afterRelease (block, m.position, soundingReleased);
    channelNoteMayStop (block, m.channel(), -1, m.position);
}

// The player's wheel is folded into the bend; it never reaches the instrument itself.
forcedinline void MonoVoice::monoWheel (MonoBlock& block, const MidiEventView& m)
{
    if (m.isPitchWheel())
        wheelMovesAt (block, m.channel(), m.data1() | (m.data2() << 7), m.position);
}

// A wheel is heard from where it moves: the note it bends, the voice's, the one ringing on its channel or one MPE left
// ringing for its keyboard, has its bend up to here with the wheel as it stood, and from here with the wheel where it
// now stands.
forcedinline void MonoVoice::wheelMovesAt (MonoBlock& block, int channel, int wheel, int position)
{
    const bool onVoice = isSounding (currentNote) && voiceChannel == channel;
    const bool onChannelNote = channelNoteOf (channel) >= 0;
    // Mostly MPE left no note: one test tells.
    const bool anyMpeNote = mpeNotes.any();
    const auto mpeNotesElsewhere = anyMpeNote ? mpeNotesOfKeyboard (channel) : std::bitset<16>();
    if (onVoice)
        decideVoiceBend (block);
    if (onChannelNote)
        bendChannelNote (block, channel);
    if (anyMpeNote)
        bendChannelNotes (block, mpeNotesElsewhere);
    wheelMoved (channel, wheel);
    if (onVoice)
        bendVoice (block.here (position), false);
    if (onChannelNote)
        bendChannelNoteFrom (channel, block.here (position));
    if (anyMpeNote)
        bendChannelNotesFrom (mpeNotesElsewhere, block.here (position));
}

// Controllers, pressure, program changes and system messages.
forcedinline void MonoVoice::monoOtherMessage (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    // In forced mono a portamento control waits for the player's next key on its channel (monoNoteOn): a held key the
    // voice goes back to before that starts a note of the engine's, which would take it.
    const bool forNextKey = forcedMono && m.isController() && KeyboardControllers::forNextNoteOnly (m.data1());
    if (forNextKey)
        controllers.keyboardSet (m.channel(), m.data1(), m.data2());
    else if (forcedMono && (! m.isKeyPressure() || monoKeySounds (m.channel(), m.data1())))
        block.e.add (metadata);
    if (m.isKeyPressure())
        heldNotes.setPressure (m.channel(), m.data1(), (juce::uint8) m.data2());
    const bool sostenutoWasDown = pedals.sostenutoDown (m.channel());
    if (m.isController())
        pedals.note (m.channel(), m.channel(), m.data1(), m.data2());
    controllers.passed (m);
    if (! m.isController())
        return;

    monoSostenuto (block, m, sostenutoWasDown);
    flushedNotesMayStop (m.channel());
    // All Sound Off, All Notes Off and the mode messages end the channel's notes, which passed with them: its keys are
    // no longer held, so pressed again each starts a note of its own, and the voice on the channel goes to a key held
    // elsewhere.
    if (endsNotes (m) && ! heldNotes.empty())
        releaseChannelKeys (block, m);
    channelNoteMayStop (block, m.channel(), m.data1(), m.position);
    if (mpeNotes.any() && m.channel() == 1)
        mpeNotesMayStop (block, m.position);
    // A Reset All Controllers centres the player's wheel and the instrument's on its channel.
    if (m.data1() == 121)
        wheelMovesAt (block, m.channel(), 8192, m.position);
}

// Forced mono: the sostenuto going down catches the voice's note on its channel. Going up (a Reset All Controllers
// lifts it too), or where the channel's notes are ended or released, it lets the note go. Once forced mono is off, the
// key's own release passes as played.
forcedinline void MonoVoice::monoSostenuto (MonoBlock& block, const MidiEventView& m, bool sostenutoWasDown)
{
    const bool sostenutoDown = pedals.sostenutoDown (m.channel());
    if (! sostenutoWasDown && sostenutoDown)
        sostenutoCatches (m.channel());
    if (forcedMono && ! sostenutoWasDown && sostenutoDown && isSounding (currentNote)
        && currentNote.getChannel() == m.channel())
        caughtNotes[(size_t) m.channel() - 1] = (juce::uint8) (currentNote.getNoteNumber() + 1);
    else if ((sostenutoWasDown && ! sostenutoDown) || endsNotes (m))
    {
        if (forcedMono && noteOffWaits[(size_t) m.channel() - 1])
            block.e.add3 ((juce::uint8) (0x80 + m.channel() - 1), (juce::uint8) (caughtNotes[(size_t) m.channel() - 1] - 1),
                          0, m.position);
        forgetCaught (m.channel());
    }
}

void MonoVoice::releaseChannelKeys (MonoBlock& block, const MidiEventView& m)
{
    const bool soundingReleased = isSounding (currentNote) && currentNote.getChannel() == m.channel();
    bool released = false;
    for (int note = 0; note < 128; ++note)
        released = heldNotes.release (m.channel(), note) || released;
    startedKeys[(size_t) m.channel() - 1] = 0;
    if (! released)
        return;
    lastNoteChannel = m.channel();
    // In forced mono the voice's note-off follows the message, so an instrument that takes no mode message is left
    // with no note sounding either.
    if (forcedMono && soundingReleased)
        block.e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) currentNote.getNoteNumber(), 0,
                      m.position);
    afterRelease (block, m.position, soundingReleased);
}

// The key sounds a note of its own here. Without forced mono every key held sounds its note, and one let go may ring on
// while a pedal of its channel is down. In forced mono only the voice's key does, whether its key holds the note, a
// pedal keeps it ringing with no key held, or a sostenuto caught it still down as another key took the voice: a key
// held beside the voice sounds nothing of its own, as on a monophonic instrument.
bool MonoVoice::monoKeySounds (int channel, int noteNumber) const noexcept
{
    // A key whose note a flush ended sounds nothing until it starts one again: the number that note went out as may be
    // another key's now. One forced mono left silent sounds, as there, the note its channel was left with.
    const auto key = (size_t) ((channel - 1) * 128 + (noteNumber & 0x7f));
    if (flushedKeys[key])
        return silencedKeys[key] && channelNoteOf (channel) == noteNumber;
    if (! forcedMono)
        return heldNotes.contains (channel, noteNumber) || pedals.ownPedalDown (channel);
    auto isKeyOf = [&] (const juce::MidiMessage& note)
    {
        return isSounding (note) && note.getChannel() == channel && note.getNoteNumber() == noteNumber;
    };
    const auto c = (size_t) channel - 1;
    return isKeyOf (currentNote) || channelNoteOf (channel) == noteNumber || (noteOffWaits[c] && caughtNotes[c] == noteNumber + 1);
}

// The voice's note, its bend decided up to here, ends with the held keys, those held beside it included; where its
// channel's pedal holds it, it rings on from here as the note its channel was left with, and so does each channel's
// note its pedal holds, as after a flush between blocks. A voice whose key sounds nothing leaves its channel to the note
// that rings there.
void MonoVoice::endMonoNotesForTransposition (MonoBlock& block, int position) noexcept
{
    giveUpVoice (block, position);
    const auto voice = this->voice();
    endMonoNotesAt (block.e, position);
    for (int channel = 1; channel <= 16; ++channel)
        channelNoteMayStop (block, channel, -1, position);
    // The voice's note, ended, rings on as one let go does: where no pedal holds it, the channel goes to a note that
    // still rings there.
    if (isSounding (voice))
        voiceLeft (block, voice.getChannel(), voice.getNoteNumber(), block.here (position));
}

// As the flush between blocks does, at a place among the block's events, within one flush of every key per block.
void MonoVoice::endMonoNotesAt (MidiBufferWriter& e, int position) noexcept
{
    auto end = [&] (int channel, int note)
    {
        if ((flushBytesInBlock += engineMessages::eventBytes) <= engineMessages::noteOffQueueBytes)
            e.add3 ((juce::uint8) (0x80 + channel - 1), (juce::uint8) note, engineMessages::noteOffVelocity, position);
    };
    // No MPE slot sounds while the mono voice plays: its notes are all there are.
    engineMessages::EachNoteOnce<decltype (end)> once (end);
    endVoice (once);
    endHeldKeys (once);
}

// Forced mono switched off: every key from here passes as played, but the keys held beside the voice sound nothing, as
// forced mono left them (its note-off reached the note each sounded, or it started none). Each sounds nothing until it
// starts its note again: struck, or given the voice back, as forced mono would give it.
void MonoVoice::silenceKeysBesideVoice() noexcept
{
    for (const auto held : heldNotes)
    {
        const int channel = held.getChannel(), note = held.getNoteNumber();
        const auto c = (size_t) channel - 1;
        const bool voiceKey = isSounding (currentNote) && currentNote.getChannel() == channel && currentNote.getNoteNumber() == note;
        const bool stillDown = noteOffWaits[c] && caughtNotes[c] == note + 1;
        // A key whose note a flush ended sounds nothing until struck again, in either mono: it has no note to start.
        if (voiceKey || stillDown || soundsNothing (channel, note))
            continue;
        flushedKeys.set (c * 128 + (size_t) note);
        silencedKeys.set (c * 128 + (size_t) note);
    }
}

void MonoVoice::bendVoice (BlockBends::Place place, bool ownNote) noexcept
{
    // With the voice's wheel as it stands, unless its channel already holds it where it goes; not where a key struck
    // again took the channel from a voice that sounds nothing.
    if (isSounding (currentNote) && voiceChannel != 0)
        addBend (currentNote.getChannel(), bendArithmetic.bendCents (tuning.played(), currentNote.getNoteNumber(), BendArithmetic::truncate (pitchWheelCents)),
                 place, ownNote, true);
}

void MonoVoice::wheelMoved (int channel, int value14) noexcept
{
    // Every channel's wheel is kept, so that a note starts with its channel's wheel where the player holds it, one
    // moved before the first note included. The voice follows the wheel of the channel it sounds on, as an instrument
    // bends a note with its own channel's wheel; while none sounds, that of the last note's channel.
    wheels.playerMoved (channel, value14);
    if (channel == (isSounding (currentNote) ? currentNote.getChannel() : lastNoteChannel))
    {
        voiceWheel = value14;
        pitchWheelCents = (float) bendArithmetic.wheelToCents (voiceWheel);
    }
}

void MonoVoice::takeWheelOf (int channel) noexcept
{
    lastNoteChannel = channel;
    voiceWheel = wheels.positionOn (channel);
    pitchWheelCents = (float) bendArithmetic.wheelToCents (voiceWheel);
}


void MonoVoice::forgetKeysForBypass (bool monoPlayed) noexcept
{
    const auto monoVoice = voice();
    heldNotes.clear();
    startedKeys.fill (0);
    currentNote = juce::MidiMessage();
    keepRinging (monoVoice, monoPlayed);
    for (int channel = 1; channel <= 16; ++channel)
        forgetCaught (channel);
}

void MonoVoice::passedController (int channel, int controller) noexcept
{
    flushedNotesMayStop (channel);
    if (channelNoteOf (channel) >= 0 && ! channelNoteSounds (channel, controller))
    {
        channelNotes[(size_t) channel - 1] = 0;
        mpeNotes.reset ((size_t) channel - 1);
        mpeNoteTakesChannelBack (channel);
    }
}
