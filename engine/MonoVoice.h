#pragma once

#include "BendArithmetic.h"
#include "BlockBends.h"
#include "BlockTuning.h"
#include "ChannelNotes.h"
#include "ChannelPedals.h"
#include "ChannelWheels.h"
#include "EngineMessages.h"
#include "EngineSettings.h"
#include "FlushedKeys.h"
#include "HeldKeys.h"
#include "KeyboardControllers.h"
#include "SostenutoCatches.h"
#include "Transposition.h"
#include "VoiceBend.h"
#include <array>
#include <bitset>

/**
    The mono voice: one note at a time, bent on the channel it was played on, chosen among the held keys by the mono
    type, and its block step. Without forced mono every key passes as played and only the wheels are folded into the
    voice's bend; with it, only the voice's key sounds.

    Holds the held keys and the voice's note, the channel it bends, the mono type and whether mono is forced; and the
    units that keep the rest: VoiceBend, the wheel that bends the voice and where its bend goes in a block;
    ChannelNotes, each channel's note where the voice is not and its bend; SostenutoCatches, what each channel's
    sostenuto caught; and FlushedKeys, the held keys a flush ended or forced mono left silent. It reads the pedals and
    the layout's transposition changes in the block, and writes the pedals' and controllers' record of what passed (in
    forced mono a portamento control waiting there for its keyboard's next key); through its units it reads the
    player's wheels, the bend arithmetic and the block's tuning, and writes the block's bends and the player's wheels.
    The engine writes it through the operations below, at a block's start and as the host bypasses the processor. Audio
    thread only.
*/
class MonoVoice
{
public:
    using MonoType = EngineSettings::MonoType;

    MonoVoice (ChannelPedals& channelPedals, ChannelWheels& channelWheels, KeyboardControllers& keyboardControllers,
               BlockBends& bends, const BendArithmetic& arithmetic, const BlockTuning& blockTuning,
               Transposition& layoutTransposition) noexcept
        : pedals (channelPedals), controllers (keyboardControllers), transposition (layoutTransposition),
          voiceBend (channelWheels, bends, arithmetic, blockTuning),
          catches (channelPedals),
          channelNotes (channelPedals, catches, channelWheels, bends, arithmetic, blockTuning), flushes (channelPedals)
    {
    }

    /** The mono step of one block: the block's events, rewritten into `work`. */
    void process (juce::MidiBuffer& midi, juce::MidiBuffer& work);

    /** The settings taken at a block's start. */
    void play (bool forced, MonoType type) noexcept
    {
        // Forced mono switched off leaves the keys held beside the voice sounding nothing, but the voice's own and a
        // note a sostenuto caught that is still down.
        if (forcedMono && ! forced)
            flushes.silenceHeldKeys (heldNotes, [this] (int channel, int note)
                                     { return engineMessages::isKeyOf (currentNote, channel, note) || catches.stillDown (channel, note); });
        forcedMono = forced;
        monoType = type;
    }
    /** A block starts: the flushes of its transposition changes start counting. */
    void startBlock() noexcept { flushBytesInBlock = 0; }

    /** The voice's note while it sounds and bends its channel. */
    juce::MidiMessage voice() const noexcept { return voiceChannel != 0 ? currentNote : juce::MidiMessage(); }

    /** Each channel's note where the voice is not, the note its bend is kept for: what MPE takes over from Mono. */
    const ChannelNotes& notesLeftOnChannels() const noexcept { return channelNotes; }

    /** Ending every note the engine sounds, end (channel, note) for each: the voice's note, and forgets it, but one
        whose key sounds nothing where the flush moves no transposition (`keepsSilentVoice`). */
    template <typename End>
    void endVoice (End&& end, bool keepsSilentVoice = false) noexcept;
    /** Then the held keys whose notes sound (the voice's, ended already, passed by end), forgetting what caught them. */
    template <typename End>
    void endHeldKeys (End&& end) noexcept;

    /** The held keys and the voice are forgotten (a format chosen). */
    void forgetKeys() noexcept
    {
        currentNote = juce::MidiMessage();
        heldNotes.clear();
        flushes.forgetStarted();
    }

    /** The voice's note `voiceNote` and each channel's note, ended by what ends notes (a bypass, a settings change) or
        let go already, ring on while a pedal of their channel holds them, if mono is played. */
    void keepRinging (const juce::MidiMessage& voiceNote, bool monoPlayed) noexcept
    {
        channelNotes.keepRinging (voiceNote, monoPlayed);
        newerNotesMayStop (1, 16);
    }

    /** What a wheel did under one format never offsets the notes of the other: a new format starts centred. Nor does a
        sostenuto's catch: the pedal may have gone up and down again while the other format played, and what it holds
        then reached Mono through the pedals' record. */
    void formatChanged() noexcept
    {
        catches.forgetNotes();
        channelNotes.clear();
        voiceBend.centre();
    }

    /** As Mono takes over from MPE, which let its notes go: the note of key `noteNumber` of keyboard `keyboard` rings
        on member channel `channel` as long as the pedals' record says something rings there. */
    void takeMpeNote (int channel, int noteNumber, int keyboard) noexcept { channelNotes.takeMpeNote (channel, noteNumber, keyboard); }

    /** As the host starts bypassing: every key is forgotten; each channel's note a pedal keeps ringing stays known. */
    void forgetKeysForBypass (bool monoPlayed) noexcept;

    /** A wheel the player moved, or a Reset All Controllers centred (value14 8192). */
    void wheelMoved (int channel, int value14) noexcept { voiceBend.wheelMoved (channel, value14, currentNote); }

    /** A controller that reached the instrument as played while the host bypassed the processor. */
    void passedController (int channel, int controller) noexcept;
    /** A note-on that reached the instrument as played while the host bypassed the processor: its key sounds a note. */
    void passedNoteOn (int channel, int note) noexcept { flushes.passedNoteOn (channel, note); }

    // Read-outs, for use while no block is being processed.
    MonoType type() const noexcept                         { return monoType; }
    bool isForced() const noexcept                         { return forcedMono; }
    float getPitchWheelCents() const noexcept              { return voiceBend.cents(); }
    int getLastNoteChannel() const noexcept                { return voiceBend.lastNoteChannel(); }
    const juce::MidiMessage& getCurrentNote() const noexcept { return currentNote; }
    const HeldKeys& getHeldNotes() const noexcept          { return heldNotes; }

private:
    using MidiEventView = quellgrade::MidiEventView;

    // One mono block's events, E. Each bend goes to a place among them and is decided once: the voice's where its note
    // took the voice (VoiceBend), each channel's note's where the channel was left with it (ChannelNotes).
    struct MonoBlock
    {
        quellgrade::MidiBufferWriter& e;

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
    void decideVoiceBend() noexcept { voiceBend.decide (currentNote, voiceChannel != 0); }
    void giveUpVoice (int position) noexcept { voiceBend.giveUp (currentNote, voiceChannel != 0, position); }
    void voiceLeft (int channel, int noteNumber, BlockBends::Place place) noexcept;
    void channelNoteMayStop (MonoBlock& block, int channel, int controller, int position) noexcept;
    void endMonoNotesForTransposition (MonoBlock& block, int position) noexcept;
    void endMonoNotesAt (quellgrade::MidiBufferWriter& e, int position) noexcept;
    bool channelNoteSounds (int channel, int controller) const noexcept;
    void mpeNotesMayStop (MonoBlock& block, int position) noexcept;
    bool heldBesideVoice (int channel, int noteNumber) const noexcept;
    int newestHeldBesideVoice (int channel) const noexcept;
    bool monoKeySounds (int channel, int noteNumber) const noexcept;
    void newerNotesMayStop (int first, int last) noexcept { catches.newerNotesMayStop (first, last, heldNotes, flushes, forcedMono, currentNote); }

    ChannelPedals& pedals;
    KeyboardControllers& controllers;
    Transposition& transposition;

    bool forcedMono = false;
    MonoType monoType = MonoType::Last;
    HeldKeys heldNotes;
    juce::MidiMessage currentNote;
    // Of the last note that took the voice, kept after it ends; 0 once a flush ended it, once a key struck again
    // there took the channel from a voice whose key sounds nothing, or while the voice's key rings only the note a flush
    // ended beside a newer note its channel's bend is kept for.
    int voiceChannel = 1;
    VoiceBend voiceBend;
    SostenutoCatches catches;
    ChannelNotes channelNotes;
    FlushedKeys flushes;
    int flushBytesInBlock = 0; // written by the transposition changes among the block's events, held within one flush of every key
};

template <typename End>
void MonoVoice::endVoice (End&& end, bool keepsSilentVoice) noexcept
{
    if (engineMessages::isSounding (currentNote))
    {
        // A voice whose key sounds nothing (a flush ended its note, or the transposition moved it beyond MIDI's range)
        // has no note to end: moved by the transposition now, its number may be another note's. Where nothing moves it,
        // nothing of it stops: its key keeps the voice, and let go gives it to a held key by the mono type, as a
        // monophonic instrument does; the note a pedal keeps ringing on its channel has that channel's bend.
        if (! flushes.soundsNothing (currentNote.getChannel(), currentNote.getNoteNumber()))
        {
            end (currentNote.getChannel(), currentNote.getNoteNumber());
            // Its key, held on, sounds nothing until it starts a note again, in forced mono too, where endHeldKeys counts
            // no key beside the voice as ended.
            flushes.noteEnded (currentNote.getChannel(), currentNote.getNoteNumber());
        }
        else if (keepsSilentVoice)
        {
            voiceChannel = 0;
            return;
        }
        currentNote = juce::MidiMessage();
        voiceBend.voiceEnded();
        // The keys stay held with no voice: a key struck again on its channel sounds beside none, bent for itself.
        voiceChannel = 0;
    }
}

template <typename End>
void MonoVoice::endHeldKeys (End&& end) noexcept
{
    flushes.endHeldKeys (heldNotes, forcedMono, [this] (int c, int n) { return catches.stillDown (c, n); }, end);
    catches.forgetVoices(); // a note whose note-off waits has its key held: ended above
    for (int channel = 1; channel <= 16; ++channel)
        flushes.channelFlushed (channel, channelNotes.noteOf (channel), heldNotes);
}
