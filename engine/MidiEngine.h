#pragma once

#include "Module.h"
#include "ScaleWithListener.h"
#include <array>
#include <atomic>
#include <vector>

namespace quellgrade { class MidiBufferWriter; }

/**
    The retuning engine. Once per block it rewrites the MIDI stream either as one mono voice with pitch bend or
    as MPE (one output channel per sounding note), appends the note-offs that settings changes asked for, and
    transposes every outgoing note.

    Threads: everything below "Audio-thread state" belongs to the audio thread. The settings listeners run on
    the message thread and only push commands into a preallocated lock-free queue; processMidi drains it at
    the start of the next block, in order, so every settings change (with the note flush it implies) reaches
    the engine whole and between two blocks. Nothing in processMidi allocates, locks or waits.
*/
class MidiEngine : public korvel::Module
{
public:
    enum class MonoType { High, Last, Low };
    enum class MidiFormat { Mono, Mpe };

    struct MpeChannel
    {
        juce::MidiMessage note;     // the note-on the slot carries; kept after release
        bool active = false;
        int wheelCents = 0;
        float lastBendCents = 0.0f;
        int channel = 1;            // output channel, fixed
        int sourceChannel = 0;      // input channel of the note; kept after release
        bool needsBend = false;
        int noteOnPosition = -1;    // position of the slot's note-on in the current block, -1 when earlier
    };

    explicit MidiEngine (korvel::CommonObjects* objects);
    ~MidiEngine() override;

    /** Audio thread: the engine step of one block. */
    void processMidi (juce::MidiBuffer& midi);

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
    float getPitchWheelCents() const noexcept           { return pitchWheelCents; }
    int getLastNoteChannel() const noexcept             { return lastNoteChannel; }
    const juce::MidiMessage& getCurrentNote() const noexcept { return currentNote; }
    const std::vector<juce::MidiMessage>& getHeldNotes() const noexcept { return heldNotes; }
    const MpeChannel& getMpeChannel (int slot) const noexcept { return mpeChannels[(size_t) slot]; }
    korvel::ScaleWithListener& getScale() noexcept      { return scale; }

private:
    struct Command
    {
        enum class Kind { monoType, forcedMono, formatMono, formatMpe, bendRange, transposition };
        Kind kind = Kind::monoType;
        int value = 0;
        bool flag = false;
    };

    void push (Command command);
    void applyPendingSettings() noexcept;
    void apply (const Command& command) noexcept;

    void allNotesOff() noexcept;
    void processMono (juce::MidiBuffer& midi);
    void processMpe (juce::MidiBuffer& midi);
    void appendQueuedNoteOffsAndTranspose (juce::MidiBuffer& midi);
    void applyTransposition (quellgrade::MidiBufferWriter& out, const juce::MidiMessageMetadata& event) noexcept;

    void monoPitchWheel (int channel, int value14) noexcept;
    void mpePitchWheel (int channel, int value14) noexcept;
    int wheelToCents (int value14) const noexcept;
    bool sendBendIfNotReceived (int channel, float bend) noexcept;
    void addBend (int channel, float bend) noexcept;
    int findSourceSlot (int channel) const noexcept;

    korvel::ScaleWithListener scale;

    // Audio-thread state.
    std::vector<juce::MidiMessage> heldNotes;
    juce::MidiMessage currentNote;
    int lastNoteChannel = 0;
    int transposition = 0;
    int pendingTransposition = 0;
    float pitchWheelCents = 0.0f;
    int pitchBendSpan = 400;
    bool standardPitchBendRange = true;
    bool refreshAllChannels = false;
    juce::MidiBuffer noteOffQueue;
    std::array<MpeChannel, 16> mpeChannels;
    bool forcedMono = false;
    MonoType monoType = MonoType::Last;
    MidiFormat midiFormat = MidiFormat::Mono;

    // What each output channel last received from the engine's bends, so that a bend is skipped only when the
    // instrument already has it: cents and the span they were scaled with (NaN: unknown).
    std::array<float, 16> sentBendCents {};
    std::array<int, 16> sentBendSpan {};

    // Transposition each sounding note started with, per output channel and note number as played, so its
    // note-off is moved by the same amount even after the transposition changed.
    static constexpr juce::int16 noTransposition = std::numeric_limits<juce::int16>::min();
    std::array<juce::int16, 16 * 128> noteTransposition {};

    // The block's output E is built in work; the bends that go to its position 0 wait here, so the last pass
    // can place them, the queued note-offs and the transposition in one sweep.
    juce::MidiBuffer work, transposed;
    std::array<std::array<juce::uint8, 3>, 16> bends {};
    int numBends = 0;

    // Message thread -> audio thread.
    std::array<Command, 1024> commands;
    juce::AbstractFifo commandFifo { 1024 };
    std::atomic<bool> scaleChanged { false };
};
