#pragma once

#include "BlockBends.h"
#include "ChannelPedals.h"
#include "ChannelWheels.h"
#include "DegreesAheadOfTree.h"
#include "HeldKeys.h"
#include "KeyboardControllers.h"
#include "MessageThreadQueue.h"
#include "Module.h"
#include "ParameterSequences.h"
#include "PlayedTuning.h"
#include "ScaleWithListener.h"
#include <array>
#include <atomic>
#include <bitset>
#include <vector>

namespace quellgrade { class MidiBufferWriter; struct MidiEventView; }

/**
    The retuning engine. Once per block it rewrites the MIDI stream either as one mono voice with pitch bend or
    as MPE (one output channel per sounding note), appends the note-offs that settings changes asked for, and
    transposes every outgoing note.

    Threads: everything below "Audio-thread state" belongs to the audio thread. The settings listeners work
    out the settings the tree now asks for and publish them, with any note flush they imply, in one atomic
    word; processMidi takes that word at the start of the next block, so every settings change reaches the
    engine whole and between two blocks, and however many changes come while no block runs, the engine ends
    with the tree's settings. The tuning is read afresh at the start of every block, host automation that the
    tree has not taken yet included, so a value a host set before a block is played in that block. Changes the
    filters of the chain make on the audio thread (the hardware layout's transposition, detunes and reset, learned
    and triggered toggles) are taken the same way, in the block after the one that brought them, without waiting for
    the message thread to write them into the tree, but for the hardware layout's transposition, which counts from its
    controller's own sample in the block that brings it. Nothing in processMidi allocates, locks or waits.
*/
class MidiEngine : public korvel::Module,
                   public MessageThreadQueue::Listener
{
public:
    enum class MonoType { High, Last, Low };
    enum class MidiFormat { Mono, Mpe };

    struct MpeChannel
    {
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
        int sentTransposition = 0;  // the transposition `note` went out with (notStarted: not known)
        static constexpr int notStarted = std::numeric_limits<int>::min();
        bool struckAgain = false;   // its key has started a newer note on another channel: this one is no longer the key's

        // The wheel value of the slot's bend as last worked out, and what it was worked out from.
        struct BendValue
        {
            int note = -1, wheelCents = 0, span = 0;
            juce::uint64 tuning = 0;
            int value = 0;
        };
        BendValue bendValue;
    };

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
    /** Audio thread: the filters' toggles read a degree through this, so each acts on the ones before it. */
    void readAhead (const korvel::ScaleWithListener& source, int degree, float& cents, bool& enabled) const noexcept override;

    /** Any thread: the instrument may have lost its wheel positions (replaced, prepared or reset), so the next
        block sends every bend again rather than trusting what was sent before. */
    void forgetSentBends() noexcept { sentBendsUnknown.store (true, std::memory_order_release); }

    /** Audio thread, as the host starts bypassing the processor: writes into `out` (emptied first), at position 0,
        a note-off for every note the engine has sounding, on the channel and with the transposition it went out
        with, then gives each channel the pedals of the keyboard on that channel (as the bypass passes them), then
        the player's own wheel on that channel where the instrument holds another, and forgets every key, so no
        release can later reach a note that is gone. The mono voice's note a pedal keeps ringing stays known: it gets
        its bend back after the bypass and hears its channel's wheel. While bypassed the player's wheels reach the instrument, so the
        next block sends every bend again. */
    void endNotesForBypass (juce::MidiBuffer& out);

    /** Audio thread, while the host bypasses the processor: a controller, the channel pressure or a pitch wheel that
        reached the instrument as played. The notes after the bypass start with the pedals, controllers and wheels it
        leaves. */
    void notePassedController (int channel, int controller, int value) noexcept;
    void notePassedPressure (int channel, int value) noexcept;
    void notePassedWheel (int channel, int value14) noexcept;
    /** Audio thread, while the host bypasses the processor: a note-on that reached the instrument as played. */
    void notePassedNoteOn (int channel, int note) noexcept;
    /** Audio thread, before the first block the engine plays after a bypass in which notes passed: they were let go
        (or are about to be) on their own channels, `channels`, where a pedal may hold them. */
    void notePassedNotesLetGo (std::bitset<16> channels) noexcept { pedals.notesMayRing (channels); }

    // Pitch-bend arithmetic.
    float getBendCents (int noteNumber, int cents) const noexcept;
    juce::MidiMessage makePitchWheel (int channel, float bendCents) const noexcept;
    void updatePitchWheelSettingFromPWMessage (const juce::MidiMessage& message) noexcept;

    // Read-outs of the audio-thread state, for use while no block is being processed.
    MidiFormat getMidiFormat() const noexcept           { return midiFormat; }
    MonoType getMonoType() const noexcept               { return monoType; }
    bool isForcedMono() const noexcept                  { return forcedMono; }
    int getPitchBendSpan() const noexcept               { return pitchBendSpan; }
    bool isStandardPitchBendRange() const noexcept      { return standardPitchBendRange; }
    int getTransposition() const noexcept               { return transposition; }
    int getPendingTransposition() const noexcept        { return pendingTransposition; }
    /** The transposition the last block moved a note at that sample position by. */
    int getTranspositionAt (int position) const noexcept;
    float getPitchWheelCents() const noexcept           { return pitchWheelCents; }
    int getLastNoteChannel() const noexcept             { return lastNoteChannel; }
    const juce::MidiMessage& getCurrentNote() const noexcept { return currentNote; }
    const HeldKeys& getHeldNotes() const noexcept       { return heldNotes; }
    const MpeChannel& getMpeChannel (int slot) const noexcept { return mpeChannels[(size_t) slot]; }
    korvel::ScaleWithListener& getScale() noexcept      { return scale; }
    /** The cents the last block tuned a note by (what the filters changed ahead of the tree included). */
    float getPlayedTuningOf (int note) const noexcept   { return tuning.ofNote (note); }

private:
    // What the "MIDI_OPTIONS" listeners ask of the engine, packed into one word so it crosses threads whole.
    struct Settings
    {
        MidiFormat format = MidiFormat::Mono;
        MonoType monoType = MonoType::Last;
        bool forcedMono = false;
        bool standardRange = true;
        int span = 400;
        int transposition = 0;
        bool flushNotes = false;   // queue note-offs for everything sounding before taking the settings
        bool clearMono = false;    // and then empty the mono note stores

        juce::uint32 pack() const noexcept;
        static Settings unpack (juce::uint32 word) noexcept;
    };

    template <typename Change>
    void changeSettings (Change&& change) noexcept;
    // The constructor's steps: the scale's host parameters, and a listener per setting that publishes what it asks.
    void findScaleParameters();
    void listenToMonoOptions();
    void listenToFormat();
    void listenToPitchBendRange();
    void listenToTransposition();
    void listenToScale();
    /** Takes the settings the listeners published, their flush and the mono stores' clearing once. */
    Settings takePublishedSettings() noexcept;
    /** The start of every block, and the constructor: the settings published since the last block, with the flush
        they ask for, while the bends the last block sent are still known (see processMidi). */
    void takeSettings() noexcept;
    void switchFormat (MidiFormat format, const juce::MidiMessage& monoVoice) noexcept;
    void handMonoVoiceToSlots (const juce::MidiMessage& monoVoice) noexcept;
    void giveMasterChannelThePlayersWheel() noexcept;
    PlayedTuning readTuning() const noexcept;
    PlayedTuning readLiveTuning() const noexcept; // as read, not yet kept within the parameters' reach
    float bendCents (const PlayedTuning& t, int noteNumber, int cents) const noexcept;
    int pitchWheelValue (float bendCents) const noexcept;

    using MidiEventView = quellgrade::MidiEventView;
    void allNotesOff() noexcept;
    /** Ends every note the engine has sounding, end (channel, note) once for each, and forgets it sounds. */
    template <typename End>
    void endSoundingNotes (End&& end) noexcept;
    void processMono (juce::MidiBuffer& midi);
    void endMonoNotesAt (quellgrade::MidiBufferWriter& e, int position) noexcept;
    void processMpe (juce::MidiBuffer& midi);

    // One mono block's working state, from its first event to its last, for the voice's note (currentNote) and the
    // note ringing on (ringingVoice). Each bend goes to a place among E's events and is decided once.
    struct MonoBlock
    {
        quellgrade::MidiBufferWriter& e;
        // The voice's bend goes where its note took the voice: just ahead of its note-on, or, for a held key that
        // takes the voice back without one, right after the release that gave it; at the block start for a note that
        // took it before. takeVoice sets these; decideVoiceBend decides the bend, after the block's events, as the
        // note gives the voice up (giveUpVoice) or as a Reset All Controllers centres its channel (monoResetWheel:
        // the bend before it counts from what the channel held, and the note gets it again after it).
        BlockBends::Place voicePlace;
        bool voiceOwnBend = false; // the bend is its note-on's own, which it goes just ahead of
        bool voiceInBlock = false; // the note took the voice in this block
        bool voiceBent = false;    // its bend up to here is decided
        // The ringing note's bend goes right after its release (at the block start once released before); afterRelease
        // sets these as the voice's note starts to ring, and bendRinging decides the bend, as the note stops ringing
        // (stopRinging), as a new note takes the voice, as its channel's wheel moves, or after the block's events.
        BlockBends::Place ringingPlace;
        bool ringingBent = false;

        /** The place after every event E holds at a position so far. */
        BlockBends::Place here (int position) const noexcept { return { position, e.countAt (position) }; }
    };
    void monoNoteOn (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata,
                     BlockBends::Place played);
    void monoNoteOff (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void monoWheel (MonoBlock& block, const MidiEventView& m);
    void monoOtherMessage (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void monoSostenuto (MonoBlock& block, const MidiEventView& m, bool sostenutoWasDown);
    void releaseChannelKeys (MonoBlock& block, const MidiEventView& m);
    void monoResetWheel (MonoBlock& block, const MidiEventView& m);
    void afterRelease (MonoBlock& block, int p, bool soundingReleased, int releasedNote);
    void takeVoice (MonoBlock& block, const juce::MidiMessage& note, BlockBends::Place place, bool ownBend);
    void decideVoiceBend (MonoBlock& block) noexcept;
    void giveUpVoice (MonoBlock& block, int position) noexcept;
    void bendRinging (MonoBlock& block) noexcept;
    void bendRingingFrom (BlockBends::Place place) noexcept;
    void stopRinging (MonoBlock& block) noexcept;
    void endMonoNotesForTransposition (MonoBlock& block, int position) noexcept;
    void keepVoiceRinging (const juce::MidiMessage& voice) noexcept;
    bool stopsRinging (int controller) const noexcept;

    // One MPE block's working state, from its first event to its last.
    struct MpeBlock
    {
        quellgrade::MidiBufferWriter& e;
        std::bitset<16> rang;                   // slots whose note rang in the block, if only up to a pedal let up in it
    };
    void mpeNoteOn (MpeBlock& block, const MidiEventView& m);
    void endTakenOverNote (MpeBlock& block, MpeChannel& slot, int p);
    void noteRingingBeside (MpeChannel& slot, int noteNumber) noexcept;
    void forgetBesideNotesTheSustainLetGo (MpeChannel& slot) noexcept;
    bool sendsAs (const MpeChannel& slot, int noteNumber) const noexcept;
    static int sentNumber (int keyNumber, int sentTransposition) noexcept;
    int besideKeyChannel (const MpeChannel& slot, size_t sent) const noexcept;
    void mpeNoteOff (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void mpeWheel (MpeBlock& block, const MidiEventView& m);
    void decideBendUpTo (MpeBlock& block, MpeChannel& slot);
    void mpeMasterMessage (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata);
    void mpeKeyboardPedal (MpeBlock& block, const MidiEventView& m);
    void mpeKeyboardMessage (MpeBlock& block, const MidiEventView& m);
    void mpeKeyPressure (MpeBlock& block, const MidiEventView& m);
    void endKeyboardNotes (MpeBlock& block, const MidiEventView& m, MpeChannel& first, juce::uint8* bytes, int size);
    void resetKeyboardControllers (MpeBlock& block, int ch, std::bitset<16> reached, int p);
    void carryKeyboardControllers (MpeBlock& block, const MpeChannel& slot, int p);
    void returnValuesToRingingNotes (MpeBlock& block);
    void bendMpeSlotsAtBlockEnd (const std::bitset<16>& rang);
    bool sounds (const MpeChannel& slot) const noexcept;
    void bendFrom (MpeBlock& block, MpeChannel& slot, int position);
    void release (MpeBlock& block, MpeChannel& slot, int position, juce::uint8 velocity = 0);
    void letGoByModeMessage (MpeBlock& block, MpeChannel& slot, int position);
    void mpeTranspositionsUpTo (MpeBlock& block, int position);
    void appendQueuedNoteOffsAndTranspose (juce::MidiBuffer& midi);
    void applyTransposition (quellgrade::MidiBufferWriter& out, const juce::MidiMessageMetadata& event) noexcept;
    void transposeKeyPressure (quellgrade::MidiBufferWriter& out, const MidiEventView& e) noexcept;

    void bendVoice (BlockBends::Place place, bool ownNote) noexcept;
    void bendSlot (MpeChannel& slot) noexcept;
    bool lacksBend (MpeChannel& slot) noexcept;
    int bendValueOf (MpeChannel& slot) noexcept;
    int chooseChannel (int sourceChannel, int noteNumber, int wheelPosition, std::bitset<16> sameKey) noexcept;
    int channelWhereKeyRings (std::bitset<16> sameKey) noexcept;
    void workOutBendValue (MpeChannel& slot) noexcept;
    void monoPitchWheel (int channel, int value14) noexcept;
    void takeWheelOf (int channel) noexcept;
    void resetWheelOf (int channel) noexcept;
    std::bitset<16> mpePitchWheel (int channel, int value14) noexcept;
    static void takeWheel (MpeChannel& slot, int value14, int cents) noexcept
    {
        slot.wheelPosition = value14;
        slot.wheelCents = cents;
        slot.needsBend = true;
    }
    int wheelToCents (int value14) const noexcept;
    void addBend (int channel, float bend, BlockBends::Place place, bool ownNote, bool skipIfHeld) noexcept;
    void noteWheelResets (const juce::MidiMessageMetadata& event) noexcept;
    int findSourceSlot (int channel) const noexcept;
    /** The slots whose notes an input channel's wheel, controllers and pressure reach, `first` (findSourceSlot's)
        among them; mpePitchWheel answers with the slots it moved. */
    std::bitset<16> keyboardSlots (int channel, int first) const noexcept;
    std::bitset<16> keyboardSlots (int channel) const noexcept;
    /** The slots whose last note is the note-on of key `noteNumber` of input channel `channel`, sounding or not. */
    std::bitset<16> slotsOfKey (int channel, int noteNumber) const noexcept;

    /** Calls f (slot) for each slot in `slots`, in slot order. */
    template <typename Function>
    void forEachSlotIn (std::bitset<16> slots, Function&& f)
    {
        for (auto bits = (juce::uint32) slots.to_ulong(); bits != 0; bits &= bits - 1)
            f (mpeChannels[(size_t) juce::findHighestSetBit (bits & (0u - bits))]);
    }

    korvel::ScaleWithListener scale;

    // The scale's host parameters, per pitch class (null where there is none), for their not-yet-taken values.
    std::array<const juce::AudioProcessorParameter*, 12> tuningParameters {}, toggleParameters {};

    // Audio-thread state.
    HeldKeys heldNotes;
    juce::MidiMessage currentNote;
    // Mono: the voice's note let go with no key held, while a pedal of its channel may keep it ringing.
    juce::MidiMessage ringingVoice;
    // Forced mono, per channel: the voice's note the channel's sostenuto caught as it went down (its number + 1, 0
    // none), and whether its note-off waits, while its key is held, because another key took the voice.
    std::array<juce::uint8, 16> caughtNotes {};
    std::bitset<16> noteOffWaits;
    bool caughtBySostenuto (const juce::MidiMessage& note) const noexcept
    {
        return caughtNotes[(size_t) juce::jlimit (1, 16, note.getChannel()) - 1] == note.getNoteNumber() + 1;
    }
    void forgetCaught (int channel) noexcept
    {
        caughtNotes[(size_t) channel - 1] = 0;
        noteOffWaits.reset ((size_t) channel - 1);
    }
    bool monoKeySounds (int channel, int noteNumber) const noexcept;
    // Mono: the held keys a flush has ended, struck no more since.
    std::bitset<16 * 128> flushedKeys;
    int lastNoteChannel = 0;
    int transposition = 0;
    int pendingTransposition = 0;
    float pitchWheelCents = 0.0f;
    int pitchBendSpan = 400;
    // The span's scale both ways, worked out as it changes rather than for every wheel and bend.
    float wheelStepsPerCent = 16383.0f / 400.0f, centsPerWheelStep = (float) (400.0 / 16383.0);
    bool standardPitchBendRange = true;
    bool refreshAllChannels = false;
    juce::MidiBuffer noteOffQueue;
    std::array<MpeChannel, 16> mpeChannels;
    std::bitset<16> slotsBesideSustainedOnly; // the slots whose earlier notes some rang beside theirs only under a sustain
    juce::uint32 mpeNotesStarted = 0;
    bool forcedMono = false;
    MonoType monoType = MonoType::Last;
    MidiFormat midiFormat = MidiFormat::Mono;

    // The player's wheels and the instrument's, per channel: a note starts with its channel's wheel. In mono,
    // voiceWheel is the wheel that bends the voice, pitchWheelCents its cents.
    ChannelWheels wheels;
    int voiceWheel = 8192;

    ChannelPedals pedals;
    KeyboardControllers controllers;
    ParameterSequences sequences;
    // Audio thread: a bypass passed values onto channels where notes the engine let go may ring on.
    bool valuesPassed = false;

    PlayedTuning tuning; // this block's
    juce::uint64 tuningCount = 0; // how many times it moved
    // What the filters changed on the audio thread, played until the tree, which the live scale follows, has it.
    DegreesAheadOfTree degreesAhead { scale };

    // Transposition each sounding note started with, per output channel and note number as played, so its
    // note-off is moved by the same amount even after the transposition changed.
    static constexpr juce::int16 noTransposition = std::numeric_limits<juce::int16>::min();
    std::array<juce::int16, 16 * 128> noteTransposition {};
    // How many of those notes sound on each output channel and note number as sent.
    std::array<juce::uint8, 16 * 128> notesSounding {};
    // Mono: the transposition each key's last note went out with, kept after its release while a pedal may keep the
    // note ringing, so its key pressure reaches it.
    std::array<juce::int16, 16 * 128> keyTransposition {};

    // The block's output E is built in work; the bends wait in blockBends, each tied to its place among E's events, so
    // the last pass can place them, the queued note-offs and the transposition in one sweep. blockBends also knows
    // what each channel of the instrument holds from the bends that went out, so a bend is skipped only when the
    // instrument already has it.
    juce::MidiBuffer work, transposed;
    BlockBends blockBends;

    // The hardware layout's transposition changes in the block the filters are on, each from the sample of its
    // controller (the filters run on the block before the engine, on the audio thread): the block starts with the
    // transposition they moved from, the notes sounding end where each comes, and the keys from there on are moved by
    // it. Kept after the block for getTranspositionAt, until the filters start on the next.
    struct TranspositionChange
    {
        int position = 0;
        int semitones = 0;
    };
    std::array<TranspositionChange, 16> blockTranspositions {};
    int numBlockTranspositions = 0;
    int transpositionBeforeBlockChanges = 0;
    bool blockTranspositionsPlayed = false;
    int blockStartTransposition = 0;
    int transpositionsTaken = 0; // of them, those the pass over the block's events has reached
    int flushBytesInBlock = 0;   // written by the changes among the block's events, held within one flush of every key
    bool transpositionDue (int position) const noexcept
    {
        return transpositionsTaken < numBlockTranspositions
            && blockTranspositions[(size_t) transpositionsTaken].position <= position;
    }
    int dueTranspositionPosition() const noexcept { return blockTranspositions[(size_t) transpositionsTaken].position; }
    void takeDueTranspositions (int position) noexcept;
    void moveTransposition (int semitones) noexcept;
    void layoutMovedTransposition (int position, int from, int to) noexcept;

    // Message thread: the hardware layout's transposition is being written into the tree, which the engine has
    // already taken.
    bool writingTakenTransposition = false;
    // The hardware layout's latest transposition, as the engine took it on the audio thread.
    std::atomic<int> layoutTransposition { 0 };

    // Other threads -> audio thread.
    std::atomic<juce::uint32> settings;
    std::atomic<bool> scaleChanged { false };
    std::atomic<bool> sentBendsUnknown { false };
};
