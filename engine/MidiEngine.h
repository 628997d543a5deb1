#pragma once

#include "BendArithmetic.h"
#include "BlockBends.h"
#include "BlockTuning.h"
#include "ChannelPedals.h"
#include "ChannelWheels.h"
#include "EngineSettings.h"
#include "KeyboardControllers.h"
#include "MessageThreadQueue.h"
#include "Module.h"
#include "MonoVoice.h"
#include "MpeStep.h"
#include "ScaleWithListener.h"
#include "TakenMessages.h"
#include "Transposition.h"
#include <atomic>
#include <bitset>

/**
    The retuning engine. Once per block it rewrites the MIDI stream either as one mono voice with pitch bend or
    as MPE (one output channel per sounding note), appends the note-offs that settings changes asked for, and
    transposes every outgoing note. Nothing in processMidi allocates, locks or waits.

    The engine keeps the block's order and hands each step to the unit that owns its state:
    - EngineSettings: the settings hand-over (the listeners, the packed word the engine takes at the block start);
    - BlockTuning: the tuning the block plays, read afresh at its start;
    - BendArithmetic: the bend range and the arithmetic from tuning and wheel to a wheel value;
    - MonoVoice (with VoiceBend, ChannelNotes, SostenutoCatches, FlushedKeys): the mono voice, its held keys, its
      bend, each channel's note where the voice is not (held or ringing), caught and flushed notes, and its block step;
    - MpeStep (with MpeSlots): the MPE slots, channel choice, notes ringing beside, keyboard routing, parameter
      sequences, and the MPE block step;
    - Transposition: the transposition at each sample, the layout's changes in a block, each note's record, and
      moving the output's notes.
    The engine itself holds what the steps share: the channels' pedals, the keyboards' controllers, the player's and
    the instrument's wheels, the block's bends, the queued note-offs, the block's working buffers, and the format.

    Threads: the settings listeners run on the message thread and publish what they ask; processMidi takes it at the
    start of the next block, so every settings change reaches the engine whole and between two blocks. The tuning is
    read afresh at the start of every block, host automation that the tree has not taken yet included. Changes the
    filters of the chain make on the audio thread (the hardware layout's transposition, detunes and reset, learned
    and triggered toggles) are taken the same way, in the block after the one that brought them, without waiting for
    the message thread to write them into the tree, but for the hardware layout's transposition, which counts from its
    controller's own sample in the block that brings it. Everything else is the audio thread's.
*/
class MidiEngine : public korvel::Module,
                   public MessageThreadQueue::Listener,
                   public TakenMessages
{
public:
    using MonoType = EngineSettings::MonoType;
    using MidiFormat = EngineSettings::MidiFormat;
    using MpeChannel = ::MpeChannel;

    explicit MidiEngine (korvel::CommonObjects* objects);
    ~MidiEngine() override;

    /** Audio thread: the engine step of one block. */
    void processMidi (juce::MidiBuffer& midi);

    /** The most bytes processMidi leaves in a block as large as the chain reserves room for. */
    static const int mostOutputBytes;

    /** The filters' queues: on the audio thread, a change they queued for the tree; on the message thread, the
        tree taking it. */
    void requestQueued (const MessageThreadQueue::Request& request, bool coalesced) noexcept override;
    void requestRunning (const MessageThreadQueue::Request& request, bool starting) override;
    /** Audio thread, as the filters start on a block: a transposition the hardware layout handed over in a block the
        engine did not play (its processor's graph was not ready) counts from the start of the next block it plays. */
    void filtersStartBlock() noexcept;
    /** Audio thread: a filter after the hardware layout took a message out of the block. */
    void messageTaken (int position, int rank) noexcept override { transposition.messageTaken (position, rank); }
    /** Audio thread: the filters' toggles read a degree through this, so each acts on the ones before it. */
    void readAhead (const korvel::ScaleWithListener& source, int degree, float& cents, bool& enabled) const noexcept override;

    /** Any thread: the instrument may have lost its wheel positions (replaced, prepared or reset), so the next
        block sends every bend again rather than trusting what was sent before. */
    void forgetSentBends() noexcept { sentBendsUnknown.store (true, std::memory_order_release); }

    /** Audio thread, as the host starts bypassing the processor: writes into `out` (emptied first), at position 0,
        a note-off for every note the engine has sounding, on the channel and with the transposition it went out
        with, then gives each channel the pedals of the keyboard on that channel (as the bypass passes them), but for
        a channel where a note of another keyboard rings on, which keeps that keyboard's pedals and follows them
        while bypassed (see followLentChannels), then the player's own wheel on each channel where the instrument
        holds another, and forgets every key, so no release can later reach a note that is gone. In mono, each
        channel's note a pedal keeps ringing stays known: it gets its bend back after the bypass and hears its
        channel's wheel. While bypassed the player's wheels reach the instrument, so the next block sends every bend
        again. */
    void endNotesForBypass (juce::MidiBuffer& out);

    /** Audio thread, while the host bypasses the processor: a controller, the channel pressure or a pitch wheel that
        reached the instrument as played. The notes after the bypass start with the pedals, controllers and wheels it
        leaves. notePassedController answers false for a pedal of a keyboard whose channel a note of another keyboard
        rings on: it is held back, and the channel takes it once that note has stopped. */
    bool notePassedController (int channel, int controller, int value) noexcept;
    /** Audio thread, while the host bypasses the processor: whether a channel follows the pedals of another
        keyboard, whose note rings there; and, after each message that passed, at its position, what those channels
        are given: that keyboard's pedals as they now stand, or their own keyboard's once nothing rings there. */
    bool lendsChannels() const noexcept { return pedals.lendsAny(); }
    void followLentChannels (quellgrade::MidiBufferWriter& out, int position) noexcept { pedals.followLent (out, position); }
    static constexpr int mostFollowBytes = ChannelPedals::mostFollowBytes;
    void notePassedPressure (int channel, int value) noexcept;
    void notePassedWheel (int channel, int value14) noexcept;
    /** Audio thread, while the host bypasses the processor: a program change that reached the instrument as played. */
    void notePassedProgram (const quellgrade::MidiEventView& m) noexcept { controllers.passed (m); }
    /** Audio thread, while the host bypasses the processor: a note-on that reached the instrument as played. */
    void notePassedNoteOn (int channel, int note) noexcept;
    /** Audio thread, before the first block the engine plays after a bypass in which notes passed: they were let go
        (or are about to be) on their own channels, `channels`, where a pedal may hold them. */
    void notePassedNotesLetGo (std::bitset<16> channels) noexcept { pedals.notesMayRing (channels); }

    // Pitch-bend arithmetic.
    float getBendCents (int noteNumber, int cents) const noexcept;
    juce::MidiMessage makePitchWheel (int channel, float bendCents) const noexcept { return bends.makePitchWheel (channel, bendCents); }
    void updatePitchWheelSettingFromPWMessage (const juce::MidiMessage& message) noexcept;

    // Read-outs of the audio-thread state, for use while no block is being processed.
    MidiFormat getMidiFormat() const noexcept           { return midiFormat; }
    MonoType getMonoType() const noexcept               { return mono.type(); }
    bool isForcedMono() const noexcept                  { return mono.isForced(); }
    int getPitchBendSpan() const noexcept               { return bends.span(); }
    bool isStandardPitchBendRange() const noexcept      { return standardPitchBendRange; }
    int getTransposition() const noexcept               { return transposition.current(); }
    int getPendingTransposition() const noexcept        { return transposition.pending(); }
    /** The transposition the last block moved a note at that sample position by. */
    int getTranspositionAt (int position) const noexcept { return transposition.at (position); }
    float getPitchWheelCents() const noexcept           { return mono.getPitchWheelCents(); }
    int getLastNoteChannel() const noexcept             { return mono.getLastNoteChannel(); }
    const juce::MidiMessage& getCurrentNote() const noexcept { return mono.getCurrentNote(); }
    const HeldKeys& getHeldNotes() const noexcept       { return mono.getHeldNotes(); }
    const MpeChannel& getMpeChannel (int slot) const noexcept { return mpe.getSlots()[(size_t) slot]; }
    korvel::ScaleWithListener& getScale() noexcept      { return scale; }
    /** The cents the last block tuned a note by (what the filters changed ahead of the tree included). */
    float getPlayedTuningOf (int note) const noexcept   { return tuning.played().ofNote (note); }

private:
    /** The start of every block, and the constructor: the settings published since the last block, with the flush
        they ask for, while the bends the last block sent are still known (see processMidi). */
    void takeSettings() noexcept;
    /** Hands send (channel, controller, value) what forced mono keeps for the player's next key on each channel. */
    template <typename Send>
    void giveBackNextKeyValues (Send&& send) noexcept;
    void switchFormat (MidiFormat format, const juce::MidiMessage& monoVoice, std::bitset<16> flushedOn) noexcept;
    void giveMonoTheRingingNotes() noexcept;
    void giveMasterChannelThePlayersWheel() noexcept;
    /** Queues a note-off for every note the engine has sounding, and forgets it sounds; answers the channels those
        notes were on. */
    std::bitset<16> allNotesOff (bool transpositionStays) noexcept;
    void appendQueuedNoteOffsAndTranspose (juce::MidiBuffer& midi);
    void noteWheelResets (const juce::MidiMessageMetadata& event) noexcept;

    korvel::ScaleWithListener scale;
    EngineSettings settings;
    BlockTuning tuning;
    BendArithmetic bends;

    // Audio-thread state the steps share: the pedals each channel holds, the keyboards' controllers, and the
    // player's wheels and the instrument's, per channel (a note starts with its channel's wheel).
    ChannelPedals pedals;
    KeyboardControllers controllers;
    ChannelWheels wheels;
    MidiFormat midiFormat = MidiFormat::Mono;
    bool standardPitchBendRange = true;
    juce::MidiBuffer noteOffQueue;

    // The block's output E is built in work; the bends wait in blockBends, each tied to its place among E's events, so
    // the last pass can place them, the queued note-offs and the transposition in one sweep. blockBends also knows
    // what each channel of the instrument holds from the bends that went out, so a bend is skipped only when the
    // instrument already has it.
    juce::MidiBuffer work, transposed;
    BlockBends blockBends;

    Transposition transposition;
    MonoVoice mono { pedals, wheels, controllers, blockBends, bends, tuning, transposition };
    MpeStep mpe { pedals, wheels, controllers, blockBends, bends, tuning, transposition };

    // Other threads -> audio thread.
    std::atomic<bool> sentBendsUnknown { false };
};
