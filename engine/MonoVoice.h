#pragma once

#include "BendArithmetic.h"
#include "BlockBends.h"
#include "BlockTuning.h"
#include "ChannelPedals.h"
#include "ChannelWheels.h"
#include "EngineMessages.h"
#include "EngineSettings.h"
#include "HeldKeys.h"
#include "KeyboardControllers.h"
#include "Transposition.h"
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

/**
    The mono voice: one note at a time, bent on the channel it was played on, chosen among the held keys by the mono
    type, and its block step. Without forced mono every key passes as played and only the wheels are folded into the
    voice's bend; with it, only the voice's key sounds.

    Holds the held keys and the voice's note; per channel the voice is not on, the note the channel's bend is kept for
    (the latest the engine sounds there, held beside the voice or ringing under the channel's pedal, or one MPE left
    ringing there, with its keyboard) and one MPE left that rings on behind a newer note there; per channel, the notes
    its sostenuto caught as it went down, the order their keys were pressed in and the transposition they went out
    with, and in forced mono the voice's note it caught and whether that note-off waits;
    the held keys a flush ended, or forced mono left silent as it was switched off, and per channel the newest of them
    and the key that started the channel's latest note since; the channel whose wheel bends the voice, that wheel and
    its cents; the mono type and whether mono is forced. It reads the pedals, the player's wheels, the bend arithmetic,
    the block's tuning and the layout's transposition changes in the block, and writes the block's bends, the pedals'
    and controllers' record of what passed (in forced mono a portamento control waiting there for its keyboard's next
    key) and the player's wheels. The engine writes it through the operations below, at a block's start and as the host
    bypasses the processor. Audio thread only.
*/
class MonoVoice
{
public:
    using MonoType = EngineSettings::MonoType;

    MonoVoice (ChannelPedals& channelPedals, ChannelWheels& channelWheels, KeyboardControllers& keyboardControllers,
               BlockBends& bends, const BendArithmetic& arithmetic, const BlockTuning& blockTuning,
               Transposition& layoutTransposition) noexcept
        : pedals (channelPedals), wheels (channelWheels), controllers (keyboardControllers), blockBends (bends),
          bendArithmetic (arithmetic), tuning (blockTuning), transposition (layoutTransposition)
    {
    }

    /** The mono step of one block: the block's events, rewritten into `work`. */
    void process (juce::MidiBuffer& midi, juce::MidiBuffer& work);

    /** The settings taken at a block's start. */
    void play (bool forced, MonoType type) noexcept
    {
        if (forcedMono && ! forced)
            silenceKeysBesideVoice();
        forcedMono = forced;
        monoType = type;
    }
    /** A block starts: the flushes of its transposition changes start counting. */
    void startBlock() noexcept { flushBytesInBlock = 0; }

    /** The voice's note while it sounds and bends its channel. */
    juce::MidiMessage voice() const noexcept { return voiceChannel != 0 ? currentNote : juce::MidiMessage(); }

    /** Per channel, the note its bend is kept for where the voice is not (its number + 1, 0 none). */
    const std::array<juce::uint8, 16>& notesLeftOnChannels() const noexcept { return channelNotes; }
    /** And the keyboard (input channel) of that note: the channel's own, but for a note MPE left there. */
    int keyboardOfNoteLeftOn (int channel) const noexcept { return keyboardOfChannelNote (channel); }
    /** The member channels whose note left there is one the voice started and let go, not one MPE left, that the
        channel's own sustain holds: it surely rings. */
    std::bitset<16> ownNotesSustained() const noexcept
    {
        std::bitset<16> sustained;
        for (int channel = 2; channel <= 16; ++channel)
        {
            const auto index = (size_t) channel - 1;
            sustained[index] = channelNotes[index] != 0 && ! mpeNotes[index] && pedals.ownPedalHolds (channel, false);
        }
        return sustained;
    }

    /** Whether the sostenuto of `channel`, down, caught the note left there as it went down. */
    bool caughtNoteLeftOn (int channel) const noexcept
    {
        const int note = channelNoteOf (channel);
        return note >= 0 && pedals.sostenutoDown (channel) && sostenutoCaught[(size_t) channel - 1][(size_t) note];
    }

    /** Ending every note the engine sounds, end (channel, note) for each: the voice's note, and forgets it. */
    template <typename End>
    void endVoice (End&& end) noexcept;
    /** Then the held keys whose notes sound (the voice's, ended already, passed by end), forgetting what caught them. */
    template <typename End>
    void endHeldKeys (End&& end) noexcept;

    /** The held keys and the voice are forgotten (a format chosen). */
    void forgetKeys() noexcept
    {
        currentNote = juce::MidiMessage();
        heldNotes.clear();
        startedKeys.fill (0);
    }

    /** The voice's note `voiceNote` and each channel's note, ended by what ends notes (a bypass, a settings change) or
        let go already, ring on while a pedal of their channel holds them, if mono is played. */
    void keepRinging (const juce::MidiMessage& voiceNote, bool monoPlayed) noexcept;

    /** What a wheel did under one format never offsets the notes of the other: a new format starts centred. Nor does a
        sostenuto's catch: the pedal may have gone up and down again while the other format played, and what it holds
        then reached Mono through the pedals' record. */
    void formatChanged() noexcept
    {
        for (auto& caught : sostenutoCaught)
            caught.reset();
        channelNotes.fill (0);
        mpeNotes.reset();
        mpeNotesBehind.reset();
        voiceWheel = 8192;
        pitchWheelCents = 0.0f;
    }

    /** As Mono takes over from MPE, which let its notes go: the note of key `noteNumber` of keyboard `keyboard` rings
        on member channel `channel` as long as the pedals' record says something rings there. */
    void takeMpeNote (int channel, int noteNumber, int keyboard) noexcept
    {
        channelNotes[(size_t) channel - 1] = (juce::uint8) (noteNumber + 1);
        mpeNotes.set ((size_t) channel - 1);
        mpeKeyboards[(size_t) channel - 1] = (juce::uint8) keyboard;
    }

    /** As the host starts bypassing: every key is forgotten; each channel's note a pedal keeps ringing stays known. */
    void forgetKeysForBypass (bool monoPlayed) noexcept;

    /** A wheel the player moved, or a Reset All Controllers centred (value14 8192). */
    void wheelMoved (int channel, int value14) noexcept;

    /** A controller that reached the instrument as played while the host bypassed the processor. */
    void passedController (int channel, int controller) noexcept;
    /** A note-on that reached the instrument as played while the host bypassed the processor: its key sounds a note. */
    void passedNoteOn (int channel, int note) noexcept
    {
        flushedKeys.reset ((size_t) ((juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f)));
        silencedKeys.reset ((size_t) ((juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f)));
        startedKeys[(size_t) juce::jlimit (1, 16, channel) - 1] = 0;
    }

    // Read-outs, for use while no block is being processed.
    MonoType type() const noexcept                         { return monoType; }
    bool isForced() const noexcept                         { return forcedMono; }
    float getPitchWheelCents() const noexcept              { return pitchWheelCents; }
    int getLastNoteChannel() const noexcept                { return lastNoteChannel; }
    const juce::MidiMessage& getCurrentNote() const noexcept { return currentNote; }
    const HeldKeys& getHeldNotes() const noexcept          { return heldNotes; }

private:
    using MidiEventView = quellgrade::MidiEventView;

    // One mono block's working state, from its first event to its last, for the voice's note (currentNote) and each
    // channel's note where the voice is not (channelNotes). Each bend goes to a place among E's events and is decided
    // once.
    struct MonoBlock
    {
        quellgrade::MidiBufferWriter& e;
        // The voice's bend goes where its note took the voice: just ahead of its note-on, or, for a held key that
        // takes the voice back without one, right after the release that gave it; at the block start for a note that
        // took it before. takeVoice sets these; decideVoiceBend decides the bend, after the block's events, as the
        // note gives the voice up (giveUpVoice) or as a Reset All Controllers centres its channel (wheelMovesAt:
        // the bend before it counts from what the channel held, and the note gets it again after it).
        BlockBends::Place voicePlace;
        bool voiceOwnBend = false; // the bend is its note-on's own, which it goes just ahead of
        bool voiceInBlock = false; // the note took the voice in this block
        bool voiceBent = false;    // its bend up to here is decided
        // A channel's note's bend goes where the channel was left with it: right after the release or the new note
        // that took the voice from it (at the block start for one left before). leaveOnChannel sets these, and
        // bendChannelNote decides the bend, as the note stops (forgetChannelNote), as the voice comes back to its
        // channel, as the channel's wheel moves, or after the block's events.
        std::array<BlockBends::Place, 16> channelNotePlaces {};
        std::bitset<16> channelNoteBent;

        /** The place after every event E holds at a position so far. */
        BlockBends::Place here (int position) const noexcept { return { position, e.countAt (position) }; }
    };
    void monoNoteOn (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata,
                     BlockBends::Place played);
    void monoNoteOff (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void monoWheel (MonoBlock& block, const MidiEventView& m);
    void wheelMovesAt (MonoBlock& block, int channel, int wheel, int position);
    void monoOtherMessage (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void monoSostenuto (MonoBlock& block, const MidiEventView& m, bool sostenutoWasDown);
    void releaseChannelKeys (MonoBlock& block, const MidiEventView& m);
    void afterRelease (MonoBlock& block, int p, bool soundingReleased);
    void takeVoice (MonoBlock& block, const juce::MidiMessage& note, BlockBends::Place place, bool ownBend);
    void takeChannelForFlushedNote (MonoBlock& block, int channel, int noteNumber) noexcept;
    void decideVoiceBend (MonoBlock& block) noexcept;
    void giveUpVoice (MonoBlock& block, int position) noexcept;
    void voiceLeft (MonoBlock& block, int channel, int noteNumber, BlockBends::Place place) noexcept;
    void leaveOnChannel (MonoBlock& block, int channel, int noteNumber, BlockBends::Place place) noexcept;
    void channelNoteMayStop (MonoBlock& block, int channel, int controller, int position) noexcept;
    void bendChannelNote (MonoBlock& block, int channel) noexcept;
    void bendChannelNoteFrom (int channel, BlockBends::Place place) noexcept;
    void forgetChannelNote (MonoBlock& block, int channel) noexcept;
    void endMonoNotesForTransposition (MonoBlock& block, int position) noexcept;
    void endMonoNotesAt (quellgrade::MidiBufferWriter& e, int position) noexcept;
    bool channelNoteSounds (int channel, int controller) const noexcept;
    int keyboardOfChannelNote (int channel) const noexcept
    {
        return mpeNotes[(size_t) channel - 1] ? mpeKeyboards[(size_t) channel - 1] : channel;
    }
    /** The channels other than its own where a note MPE left rings for keyboard `keyboard`. */
    std::bitset<16> mpeNotesOfKeyboard (int keyboard) const noexcept
    {
        std::bitset<16> found;
        for (size_t index = 0; index < 16; ++index)
            found[index] = mpeNotes[index] && mpeKeyboards[index] == keyboard && (int) index + 1 != keyboard;
        return found;
    }
    void mpeNotesMayStop (MonoBlock& block, int position) noexcept;
    bool mpeNoteTakesChannelBack (int channel) noexcept;
    void mpeNoteTakesChannelBack (MonoBlock& block, int channel, BlockBends::Place place) noexcept;
    void bendChannelNotes (MonoBlock& block, std::bitset<16> channels) noexcept;
    void bendChannelNotesFrom (std::bitset<16> channels, BlockBends::Place place) noexcept;
    bool heldBesideVoice (int channel, int noteNumber) const noexcept;
    int newestHeldBesideVoice (int channel) const noexcept;
    int channelNoteOf (int channel) const noexcept { return channelNotes[(size_t) juce::jlimit (1, 16, channel) - 1] - 1; }
    bool anyChannelNote() const noexcept
    {
        // Asked at the end of every block: mostly there is none, and two words tell.
        std::uint64_t words[2];
        std::memcpy (words, channelNotes.data(), sizeof (words));
        return (words[0] | words[1]) != 0;
    }
    bool monoKeySounds (int channel, int noteNumber) const noexcept;
    /** The key starts its note where the block's events have reached: moved beyond MIDI's range, none sounds. */
    void keyStartsNote (int channel, int noteNumber) noexcept
    {
        const int moved = noteNumber + transposition.current();
        const bool beyondRange = moved < 0 || moved > 127;
        flushedKeys.set ((size_t) ((channel - 1) * 128 + noteNumber), beyondRange);
        silencedKeys.reset ((size_t) ((channel - 1) * 128 + noteNumber));
        if (! beyondRange)
            startedKeys[(size_t) channel - 1] = (juce::uint8) (noteNumber + 1);
    }
    /** The key pressed last on `channel` among those held, whatever its note. */
    juce::MidiMessage pressedLastOn (int channel) const noexcept
    {
        return heldNotes.newestOn (channel, [] (int, int) { return false; });
    }
    bool soundsNothing (int channel, int noteNumber) const noexcept
    {
        return flushedKeys[(size_t) ((channel - 1) * 128 + noteNumber)];
    }
    /** The notes the last flush ended on `channel` may ring on: a pedal of the channel was down, and they have not all
        gone up since. */
    bool flushedNotesMayRing (int channel) const noexcept { return flushRang[(size_t) channel - 1]; }
    /** After a controller on `channel`: where no pedal of the channel is down, what a flush left ringing there stops. */
    void flushedNotesMayStop (int channel) noexcept
    {
        if (flushRang[(size_t) channel - 1] && ! pedals.ownPedalDown (channel))
            flushRang.reset ((size_t) channel - 1);
    }
    void silenceKeysBesideVoice() noexcept;
    void bendVoice (BlockBends::Place place, bool ownNote) noexcept;
    void takeWheelOf (int channel) noexcept;
    void addBend (int channel, float bend, BlockBends::Place place, bool ownNote, bool skipIfHeld) noexcept
    {
        blockBends.add (channel, bendArithmetic.wheelValue (bend), place, ownNote, skipIfHeld);
    }

    /** A pedal of the channel holds its note `noteNumber` let go there: its sustain, or its sostenuto where it caught
        the note. */
    bool ownPedalHolds (int channel, int noteNumber) const noexcept
    {
        return pedals.ownPedalHolds (channel, noteNumber >= 0 && sostenutoCaught[(size_t) channel - 1][(size_t) noteNumber]);
    }
    /** A pedal keeps the channel's note ringing, let go or ended by a flush: one MPE left while the pedals' record says
        something rings there (channel 1's pedals hold it too), any other while a pedal of its channel holds it. */
    bool pedalKeepsChannelNote (int channel) const noexcept
    {
        return mpeNotes[(size_t) channel - 1] ? pedals.rings (channel) : ownPedalHolds (channel, channelNoteOf (channel));
    }
    /** The newest note other than `besides` that the channel's sostenuto caught and still holds (-1: none): in forced
        mono the voice's as it went down, or one it caught before forced mono came on, which rings on as well. */
    int caughtRinging (int channel, int besides) const noexcept;
    void sostenutoCatches (int channel) noexcept;
    bool caughtBySostenuto (const juce::MidiMessage& note) const noexcept
    {
        return caughtNotes[(size_t) juce::jlimit (1, 16, note.getChannel()) - 1] == note.getNoteNumber() + 1;
    }
    void forgetCaught (int channel) noexcept
    {
        caughtNotes[(size_t) channel - 1] = 0;
        noteOffWaits.reset ((size_t) channel - 1);
    }

    ChannelPedals& pedals;
    ChannelWheels& wheels;
    KeyboardControllers& controllers;
    BlockBends& blockBends;
    const BendArithmetic& bendArithmetic;
    const BlockTuning& tuning;
    Transposition& transposition;

    bool forcedMono = false;
    MonoType monoType = MonoType::Last;
    HeldKeys heldNotes;
    juce::MidiMessage currentNote;
    // Per channel where the voice is not: the note the channel's bend is kept for (its number + 1, 0 none), the latest
    // the engine sounds there: the voice's note the channel was left with, or a newer key struck there again, held
    // beside the voice (without forced mono) or let go while a pedal of the channel may keep it ringing; once it stops,
    // the newest key held there beside the voice. Other notes sounding on the channel share its bend.
    std::array<juce::uint8, 16> channelNotes {};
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
    // Of the last note that took the voice, kept after it ends; 0 once a flush ended it, once a key struck again
    // there took the channel from a voice whose key sounds nothing, or while the voice's key rings only the note a flush
    // ended beside a newer note its channel's bend is kept for.
    int voiceChannel = 1;
    // Forced mono, per channel: the voice's note the channel's sostenuto caught as it went down (its number + 1, 0
    // none), and whether its note-off waits, while its key is held, because another key took the voice.
    std::array<juce::uint8, 16> caughtNotes {};
    std::bitset<16> noteOffWaits;
    // Per channel: the notes (as played) that sounded there as its sostenuto went down, which it holds while it is
    // down: the voice's, and without forced mono every key held there that sounds (not a note let go). A key
    // struck again starts a note it does not hold (in forced mono a held key struck again starts none); without forced
    // mono, under a transposition moved since, the note it caught, another number, rings on beside it at its pitch.
    std::array<std::bitset<128>, 16> sostenutoCaught {};
    // And the transposition the notes it caught went out with, and the order their keys were pressed in (the higher,
    // the newer).
    std::array<int, 16> caughtTranspositions {};
    std::array<std::array<juce::uint8, 128>, 16> caughtRanks {};
    // The held keys that sound no note: a flush ended theirs and they have started none since (struck again, given the
    // voice back, or played through a bypass), or the transposition moved the one they started beyond MIDI's range.
    std::bitset<16 * 128> flushedKeys;
    // Of them, the keys forced mono left beside the voice as it was switched off, with no note of their own: as forced
    // mono would, each starts its note again when the voice goes back to it.
    std::bitset<16 * 128> silencedKeys;
    // Per channel: a pedal of the channel was down as the last flush ended its notes, and none has gone up since; and
    // the key of the newest note it ended there (its number + 1, 0 none): the key that started it, the channel's note,
    // or the key pressed last.
    std::bitset<16> flushRang;
    std::array<juce::uint8, 16> newestFlushedKeys {};
    // Per channel: the key whose note the engine started there last since the last flush (its number + 1, 0 none, or
    // one played through a bypass, which no flush ends).
    std::array<juce::uint8, 16> startedKeys {};
    int lastNoteChannel = 0;
    // The wheel that bends the voice, and its cents.
    int voiceWheel = 8192;
    float pitchWheelCents = 0.0f;
    int flushBytesInBlock = 0; // written by the transposition changes among the block's events, held within one flush of every key
};

template <typename End>
void MonoVoice::endVoice (End&& end) noexcept
{
    if (engineMessages::isSounding (currentNote))
    {
        // A voice whose key sounds nothing (a flush ended its note, or the transposition moved it beyond MIDI's range)
        // has no note to end: moved by the transposition now, its number may be another note's.
        if (! soundsNothing (currentNote.getChannel(), currentNote.getNoteNumber()))
        {
            end (currentNote.getChannel(), currentNote.getNoteNumber());
            // Its key, held on, sounds nothing until it starts a note again, in forced mono too, where endHeldKeys counts
            // no key beside the voice as ended.
            flushedKeys.set ((size_t) ((currentNote.getChannel() - 1) * 128 + currentNote.getNoteNumber()));
        }
        currentNote = juce::MidiMessage();
        pitchWheelCents = 0.0f;
        // The keys stay held with no voice: a key struck again on its channel sounds beside none, bent for itself.
        voiceChannel = 0;
    }
}

template <typename End>
void MonoVoice::endHeldKeys (End&& end) noexcept
{
    // A held key whose note an earlier flush ended has sounded nothing since, unless it took the voice again. In
    // forced mono a key held beside the voice sounds nothing either, but for a note a sostenuto caught that is still
    // down: a note-off for it would end a note of that number the engine did not start there (one played while the
    // host bypassed the processor).
    for (const auto held : heldNotes)
    {
        const auto key = (size_t) ((juce::jlimit (1, 16, held.getChannel()) - 1) * 128 + (held.getNoteNumber() & 0x7f));
        const auto c = key / 128;
        const bool ends = ! flushedKeys[key] && (! forcedMono || (noteOffWaits[c] && caughtNotes[c] == held.getNoteNumber() + 1));
        if (ends)
            end (held.getChannel(), held.getNoteNumber());
        // In forced mono the flush ends nothing of a key it leaves beside the voice (the voice's own note endVoice ended,
        // and its key leaves no voice now): a note of that key's ringing on under its channel's pedal is still its own.
        if (ends || ! forcedMono)
            flushedKeys.set (key);
    }
    for (int channel = 1; channel <= 16; ++channel)
    {
        forgetCaught (channel); // a note whose note-off waits has its key held: ended above
        flushRang[(size_t) channel - 1] = pedals.ownPedalDown (channel);
        // The key that started the channel's latest note, while that note sounds (its key holds it, or it is the
        // channel's note; a key struck again beside the voice among them): a voice given back to an older held key,
        // which starts no note, leaves the channel with that older note. Else the channel's note; else the key pressed
        // last there.
        const auto index = (size_t) channel - 1;
        const auto started = startedKeys[index];
        const bool startedSounds = started != 0 && (heldNotes.contains (channel, started - 1) || channelNotes[index] == started);
        newestFlushedKeys[index] = startedSounds ? started
                                 : channelNotes[index] != 0 ? channelNotes[index]
                                                            : (juce::uint8) (pressedLastOn (channel).getNoteNumber() + 1);
        startedKeys[index] = 0;
    }
}
