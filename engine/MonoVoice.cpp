#include "MonoVoice.h"
#include <limits>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;
using engineMessages::clampVelocity;
using engineMessages::endsNotes;
using engineMessages::isKeyOf;
using engineMessages::isSounding;

void MonoVoice::process (juce::MidiBuffer& midi, juce::MidiBuffer& work)
{
    MidiBufferWriter e (work);
    MonoBlock block { e };
    voiceBend.startBlock();
    channelNotes.startBlock();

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
    decideVoiceBend();
    channelNotes.endBlock();
}

// The voice left `channel` at `place`, for another key or for none, with its note `noteNumber` (-1: none sounding, a
// flush ended it): the channel keeps its bend for that note while its key holds it beside the voice (without forced
// mono) or a pedal of the channel may keep it ringing; else for the newest key held there beside the voice, where the
// channel has no note of its own left.
void MonoVoice::voiceLeft (int channel, int noteNumber, BlockBends::Place place) noexcept
{
    const bool ringsOn = noteNumber >= 0 && (catches.pedalHolds (channel, noteNumber) || heldBesideVoice (channel, noteNumber));
    if (ringsOn)
        channelNotes.leave (channel, noteNumber, place);
    else if (const int held = newestHeldBesideVoice (channel); held >= 0 && (noteNumber >= 0 || channelNotes.noteOf (channel) < 0))
        channelNotes.leave (channel, held, place);
    else if (const int caught = catches.caughtRinging (channel, noteNumber);
             caught >= 0 && (noteNumber >= 0 || channelNotes.noteOf (channel) < 0))
        channelNotes.leave (channel, caught, place);
    else if (channelNotes.noteOf (channel) < 0)
        channelNotes.takeBack (channel, place);
    // The voice's note stopped: of its key, a note the sostenuto caught before the key was struck again may ring on.
    if (! ringsOn)
        catches.newerNoteStopped (channel, noteNumber);
}

// After a release, a controller or a flush on a channel the voice is not on: where its note no longer sounds, the
// channel's bend goes to the newest key held there beside the voice, from right after the message.
forcedinline void MonoVoice::channelNoteMayStop (MonoBlock& block, int channel, int controller, int position) noexcept
{
    if (channelNotes.noteOf (channel) < 0 || channelNoteSounds (channel, controller))
        return;
    const int stopped = channelNotes.noteOf (channel);
    channelNotes.forget (channel);
    if (const int held = newestHeldBesideVoice (channel); held >= 0)
        channelNotes.leave (channel, held, block.here (position));
    else if (const int caught = catches.caughtRinging (channel, stopped); caught >= 0)
        channelNotes.leave (channel, caught, block.here (position));
    else if (! isSounding (currentNote) || voiceChannel != channel)
        channelNotes.takeBack (channel, block.here (position));
    catches.newerNoteStopped (channel, stopped);
}

// A channel's note sounds on while its key holds it beside the voice, or a pedal of its channel may keep it ringing
// (the message that lifts them has reached the pedals); All Sound Off stops it, and a Reset All Controllers lifts the
// pedals. One MPE left rings while the pedals' record has something ring there (no key holds it).
inline bool MonoVoice::channelNoteSounds (int channel, int controller) const noexcept
{
    return controller != 120
        && (channelNotes.pedalKeeps (channel) || (! channelNotes.leftByMpe (channel) && heldBesideVoice (channel, channelNotes.noteOf (channel))));
}

// Channel 1's pedals hold the notes MPE left on every channel: each that no longer rings gives its channel up, as a
// note its own channel's pedal lets go does.
void MonoVoice::mpeNotesMayStop (MonoBlock& block, int position) noexcept
{
    for (int channel = 2; channel <= 16; ++channel)
        if (channelNotes.leftByMpe (channel))
            channelNoteMayStop (block, channel, -1, position);
}

// Without forced mono every key held sounds its note; a key a flush ended sounds nothing until it is struck again. On
// the channel the voice is on, its notes share the voice's bend; once a flush ended the voice, no channel is its.
inline bool MonoVoice::heldBesideVoice (int channel, int noteNumber) const noexcept
{
    return ! forcedMono && channel != voiceChannel && noteNumber >= 0 && heldNotes.contains (channel, noteNumber)
        && ! flushes.soundsNothing (channel, noteNumber);
}

inline int MonoVoice::newestHeldBesideVoice (int channel) const noexcept
{
    if (forcedMono || channel == voiceChannel)
        return -1;
    const auto newest = heldNotes.newestOn (channel, [this] (int c, int n) { return flushes.soundsNothing (c, n); });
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
    const bool flushed = flushes.soundsNothing (channel, note.getNoteNumber());
    if (! flushed)
        channelNotes.forget (channel);
    currentNote = note;
    voiceBend.took (place, ownBend);
    voiceChannel = flushed ? 0 : channel;
    if (leftChannel != 0 && leftChannel != voiceChannel)
        voiceLeft (leftChannel, leftNote, place);
    if (flushed && flushes.voiceTakesChannel (channel, channelNotes.noteOf (channel), note.getNoteNumber(), channelNotes.leftByMpe (channel),
                                              heldNotes, catches.pedalHolds (channel, note.getNoteNumber())))
    {
        channelNotes.forget (channel);
        voiceChannel = channel;
    }
}

// After keys were let go: with none held the voice is over; else, where the sounding key was among them, the voice
// goes to a held key by the mono type (in forced mono behind the voice's note-off, which the release sent: the player's
// own note-off, or the one that follows a message ending the channel's notes).
forcedinline void MonoVoice::afterRelease (MonoBlock& block, int p, bool soundingReleased)
{
    auto& e = block.e;
    if (heldNotes.empty())
    {
        giveUpVoice (p);
        if (soundingReleased && voiceChannel != 0)
            voiceLeft (currentNote.getChannel(), currentNote.getNoteNumber(), block.here (p));
        currentNote = juce::MidiMessage();
    }
    else if (soundingReleased)
    {
        giveUpVoice (p);

        const auto chosen = heldNotes.chosenBy (monoType);
        // A caught note whose note-off waits is still down on the instrument: it needs its bend, not a new note-on,
        // which would start a note the pedal does not hold; with no note-on to go ahead of, its bend comes before a
        // wheel that moves it at the same place.
        const bool stillDown = forcedMono && catches.stillDown (chosen.getChannel(), chosen.getNoteNumber());
        // So is one a flush let go where its channel's sostenuto had caught it and holds it still: the note the key
        // plays rings on there, as played directly the pedal holds the key's.
        const bool flushedUnderSostenuto = forcedMono && flushes.soundsNothing (chosen.getChannel(), chosen.getNoteNumber())
                                        && pedals.sostenutoDown (chosen.getChannel()) && catches.holds (chosen.getChannel(), chosen.getNoteNumber());
        // In forced mono its key sounds a note again, which the next flush must end like any other, whatever an
        // earlier one did, and so does a key forced mono left silent before it was switched off; without, a key a flush
        // ended sounds nothing to bend.
        const bool restarts = forcedMono ? ! stillDown && ! flushedUnderSostenuto : flushes.silenced (chosen.getChannel(), chosen.getNoteNumber());
        if (restarts)
            flushes.keyStartsNote (chosen.getChannel(), chosen.getNoteNumber(), transposition.current());
        takeVoice (block, chosen, block.here (p), restarts);
        voiceBend.takeWheelOf (chosen.getChannel()); // the wheel of its own keyboard, not of the key released
        if (stillDown)
            catches.noteOffGone (chosen.getChannel());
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
    flushes.keyStartsNote (m.channel(), m.data1(), transposition.current());
    // Struck, its note starts anew, one the sostenuto did not catch, but for the notes it still holds of the key.
    catches.keyStruck (m.channel(), m.data1(), transposition.current(), forcedMono, heldNotes.contains (m.channel(), m.data1()));

    // A key is its channel and its note number: the same number on another channel is another key, so a note-off
    // there can never end this one's voice.
    if (heldNotes.contains (m.channel(), m.data1()))
    {
        voiceBend.lastNoteWasOn (m.channel());
        // Without forced mono it passed as played, starting its note again: the newest of its channel, unless the voice
        // is there, or the transposition moves it beyond MIDI's range, where it starts none and the channel's bend
        // stays with the note that sounds there. A voice whose key sounds nothing (a flush ended its note, or the
        // transposition moves it beyond the range) has nothing to bend against it: the channel is no longer the voice's.
        if (! forcedMono && ! flushes.soundsNothing (m.channel(), m.data1()))
        {
            // The voice's own key, which sounded nothing, starts its note: the voice bends its channel again.
            if (voiceChannel == 0 && isKeyOf (currentNote, m.channel(), m.data1()))
            {
                takeVoice (block, juce::MidiMessage (currentNote), played, true);
                return;
            }
            if (m.channel() == voiceChannel && flushes.soundsNothing (voiceChannel, currentNote.getNoteNumber()))
            {
                giveUpVoice (p);
                voiceChannel = 0;
            }
            if (m.channel() != voiceChannel)
                channelNotes.leave (m.channel(), m.data1(), played);
        }
        return;
    }
    // In forced mono a key the transposition moves beyond MIDI's range cannot sound: it leaves the voice to the note
    // that does, as without forced mono, where the instrument hears that note on.
    if (forcedMono && flushes.soundsNothing (m.channel(), m.data1()))
        return;
    giveUpVoice (p);
    voiceBend.takeWheelOf (m.channel());

    if (forcedMono && isSounding (currentNote))
    {
        // The note its channel's sostenuto caught sounds on beside the new one whatever the note-off: it stays down
        // while its key is, until that pedal lets it go.
        if (catches.caughtVoice (currentNote) && pedals.sostenutoDown (currentNote.getChannel()))
            catches.noteOffWaits (currentNote.getChannel());
        else if (! flushes.soundsNothing (currentNote.getChannel(), currentNote.getNoteNumber()))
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
    if (catches.caughtVoice (currentNote))
        catches.forgetVoice (m.channel());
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
        voiceBend.lastNoteWasOn (m.channel());

    const bool soundingReleased = isKeyOf (currentNote, m.channel(), note);

    // In forced mono the voice's note ends with the player's note-off alone, its release velocity with it, whatever
    // key the voice goes to next. A voice whose key sounds nothing (a flush ended its note) has no note to end.
    if (forcedMono && soundingReleased && ! flushes.soundsNothing (m.channel(), note))
        e.add (metadata);

    // The caught note whose note-off waited is let go as its key is: the pedal holds it from here.
    if (catches.stillDown (m.channel(), note) && ! soundingReleased)
    {
        if (forcedMono)
            e.add (metadata);
        catches.forgetVoice (m.channel());
    }

    afterRelease (block, m.position, soundingReleased);
    channelNoteMayStop (block, m.channel(), -1, m.position);
    newerNotesMayStop (m.channel(), m.channel());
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
    const bool onChannelNote = channelNotes.noteOf (channel) >= 0;
    // Mostly MPE left no note: one test tells.
    const bool anyMpeNote = channelNotes.anyLeftByMpe();
    const auto mpeNotesElsewhere = anyMpeNote ? channelNotes.leftByMpeFor (channel) : std::bitset<16>();
    if (onVoice)
        decideVoiceBend();
    if (onChannelNote)
        channelNotes.bendUpToHere (channel);
    if (anyMpeNote)
        channelNotes.bendAllUpToHere (mpeNotesElsewhere);
    wheelMoved (channel, wheel);
    if (onVoice)
        voiceBend.bendFrom (currentNote, voiceChannel != 0, block.here (position), false);
    if (onChannelNote)
        channelNotes.bendFrom (channel, block.here (position));
    if (anyMpeNote)
        channelNotes.bendAllFrom (mpeNotesElsewhere, block.here (position));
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
    flushes.mayStop (m.channel());
    // All Sound Off, All Notes Off and the mode messages end the channel's notes, which passed with them: its keys are
    // no longer held, so pressed again each starts a note of its own, and the voice on the channel goes to a key held
    // elsewhere.
    if (endsNotes (m) && ! heldNotes.empty())
        releaseChannelKeys (block, m);
    channelNoteMayStop (block, m.channel(), m.data1(), m.position);
    if (channelNotes.anyLeftByMpe() && m.channel() == 1)
        mpeNotesMayStop (block, m.position);
    // A Reset All Controllers centres the player's wheel and the instrument's on its channel.
    if (m.data1() == 121)
        wheelMovesAt (block, m.channel(), 8192, m.position);
    newerNotesMayStop (m.channel(), m.channel());
}

// Without forced mono the sostenuto going down catches every note its key holds down on its channel, not one let go
// that rings on under the sustain (the channel's note may be one). In forced mono it catches the voice's note alone,
// kept as the voice's too: going up (a Reset All Controllers lifts it too), or where the channel's notes are ended or
// released, it lets that note go. Once forced mono is off, the key's own release passes as played, and the pedal holds
// the note it caught.
forcedinline void MonoVoice::monoSostenuto (MonoBlock& block, const MidiEventView& m, bool sostenutoWasDown)
{
    const bool sostenutoDown = pedals.sostenutoDown (m.channel());
    if (! sostenutoWasDown && sostenutoDown)
        catches.goesDown (m.channel(), transposition.current(),
                          voiceChannel == m.channel() && isSounding (currentNote) ? currentNote.getNoteNumber() : -1, forcedMono,
                          heldNotes, [this] (int channel, int note) { return ! flushes.soundsNothing (channel, note); });
    if (forcedMono && ! sostenutoWasDown && sostenutoDown && isSounding (currentNote)
        && currentNote.getChannel() == m.channel())
        catches.catchVoice (m.channel(), currentNote.getNoteNumber());
    else if ((sostenutoWasDown && ! sostenutoDown) || endsNotes (m))
    {
        if (forcedMono && catches.waits (m.channel()))
            block.e.add3 ((juce::uint8) (0x80 + m.channel() - 1), (juce::uint8) catches.waitingNote (m.channel()),
                          0, m.position);
        catches.forgetVoice (m.channel());
    }
    // All Sound Off stops the notes the pedal holds too, which no longer ring wherever the channel's bend goes next.
    if (m.data1() == 120)
        catches.soundStopped (m.channel());
}

void MonoVoice::releaseChannelKeys (MonoBlock& block, const MidiEventView& m)
{
    const bool soundingReleased = isSounding (currentNote) && currentNote.getChannel() == m.channel();
    bool released = false;
    for (int note = 0; note < 128; ++note)
        released = heldNotes.release (m.channel(), note) || released;
    flushes.forgetStartedOn (m.channel());
    if (! released)
        return;
    voiceBend.lastNoteWasOn (m.channel());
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
    if (flushes.soundsNothing (channel, noteNumber & 0x7f))
        return flushes.silenced (channel, noteNumber & 0x7f) && channelNotes.noteOf (channel) == noteNumber;
    if (! forcedMono)
        return heldNotes.contains (channel, noteNumber) || pedals.ownPedalDown (channel);
    return isKeyOf (currentNote, channel, noteNumber) || channelNotes.noteOf (channel) == noteNumber
        || catches.stillDown (channel, noteNumber);
}

// The voice's note, its bend decided up to here, ends with the held keys, those held beside it included; where its
// channel's pedal holds it, it rings on from here as the note its channel was left with, and so does each channel's
// note its pedal holds, as after a flush between blocks. A voice whose key sounds nothing leaves its channel to the note
// that rings there.
void MonoVoice::endMonoNotesForTransposition (MonoBlock& block, int position) noexcept
{
    giveUpVoice (position);
    const auto voice = this->voice();
    endMonoNotesAt (block.e, position);
    for (int channel = 1; channel <= 16; ++channel)
        channelNoteMayStop (block, channel, -1, position);
    // The voice's note, ended, rings on as one let go does: where no pedal holds it, the channel goes to a note that
    // still rings there.
    if (isSounding (voice))
        voiceLeft (voice.getChannel(), voice.getNoteNumber(), block.here (position));
    newerNotesMayStop (1, 16);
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

void MonoVoice::forgetKeysForBypass (bool monoPlayed) noexcept
{
    const auto monoVoice = voice();
    heldNotes.clear();
    flushes.forgetStarted();
    currentNote = juce::MidiMessage();
    keepRinging (monoVoice, monoPlayed);
    catches.forgetVoices();
}

void MonoVoice::passedController (int channel, int controller) noexcept
{
    flushes.mayStop (channel);
    if (controller == 120)
        catches.soundStopped (channel);
    if (channelNotes.noteOf (channel) >= 0 && ! channelNoteSounds (channel, controller))
        channelNotes.stops (channel);
}
