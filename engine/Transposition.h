#pragma once

#include "EngineMessages.h"
#include "MidiBufferWriter.h"
#include <array>
#include <limits>

/**
    The transposition: the one in force at each sample of a block, the hardware layout's changes within a block, and
    the record of what each note went out as, from which it moves the notes of the engine's output.

    The settings' transposition is taken at the block start. The hardware layout's changes in the block the filters are
    on count from the sample of their controller (the filters run on the block before the engine, on the audio thread):
    the block starts with the transposition they moved from, the formats' steps end the notes sounding where each comes
    (due, comesAheadOf, takeNext), and the keys from there on are moved by it. They are kept after the block for at(),
    until the filters start on the next. Every note-on is moved by the transposition at its sample and its note-off by
    what its note-on was moved by, whatever the transposition is now.

    Holds the current and pending transposition, the block's changes (each with its controller's place on its sample),
    and per output channel and note number the transposition each sounding note started with and how many notes sound
    at each number as sent; per key, the one its last note went out with. The engine owns it and writes it through the
    operations below (the settings' transposition, the layout's changes the filters hand over, the output moved); the
    mono voice and the MPE step take the block's changes as they come due, through the same. Audio thread only (the
    layout's changes are handed over there by the filters).
*/
class Transposition
{
public:
    Transposition() noexcept;

    /** At the block start, the settings' transposition: one the hardware layout moved within the block counts from
        there, unless a change made since has the last word. */
    void takeForBlock (int semitones) noexcept;

    /** The hardware layout moved the transposition, from the sample `position` of the block the filters are on, where
        `rank` of that sample's messages came ahead of the controller that moved it. */
    void layoutMoved (int position, int rank, int from, int to) noexcept;
    /** A filter after the layout took a message out of the block on the sample `position`, where `rank` of the
        messages it kept there came ahead of it: a change on that sample counts its place among those the engine plays. */
    void messageTaken (int position, int rank) noexcept;
    /** As the filters start on a block: answers whether changes were handed over in a block the engine did not play
        (they count from the start of the next block it plays, with a flush). */
    bool filtersStartBlock() noexcept;

    /** The transposition the last block moved a note at that sample position by. */
    int at (int position) const noexcept;
    int current() const noexcept { return transposition; }
    int pending() const noexcept { return pendingTransposition; }

    /** Whether a change of the layout's comes at or before `position` that the pass over the block's events has not
        reached, and where the first such comes. */
    bool due (int position) const noexcept
    {
        return transpositionsTaken < numBlockTranspositions
            && blockTranspositions[(size_t) transpositionsTaken].position <= position;
    }
    int duePosition() const noexcept { return blockTranspositions[(size_t) transpositionsTaken].position; }

    /** Whether the next change comes ahead of the block's event `m`, the next the pass reaches (due at its position
        first): one on an earlier sample, or one on m's own that its controller came ahead of, so that a pedal played
        there before it has its effect on the notes the change ends. The keys struck or let go on the change's sample
        (by their note-offs, or by All Sound Off, All Notes Off or a mode message) play under the new transposition all
        the same, so the change comes no later than the first: a key let go there gives the voice to no held key, whose
        note the change would end where it starts. */
    bool comesAheadOf (const quellgrade::MidiEventView& m) const noexcept
    {
        if (! due (m.position))
            return false;
        const auto& change = blockTranspositions[(size_t) transpositionsTaken];
        return change.position < m.position || m.isNoteOn() || m.isNoteOff() || engineMessages::endsNotes (m)
            || passedOnChangeSample >= change.rank;
    }
    /** The pass goes by `m`, every change that comes ahead of it taken: one more message passed on the sample of the
        next, if that is m's. */
    void passedBy (const quellgrade::MidiEventView& m) noexcept
    {
        if (due (m.position))
            ++passedOnChangeSample;
    }
    /** Taking the next change, as the pass over the block's events reaches it. */
    void takeNext() noexcept
    {
        transposition = blockTranspositions[(size_t) transpositionsTaken++].semitones;
        passedOnChangeSample = 0;
    }

    /** The block's output into `out`: the queued note-offs (emptied), then the formats' events, each moved, with
        aheadOf (event) called before each event of `work`. mono: key pressure is moved to the number its key's
        note went out as. */
    template <typename AheadOf>
    void transposeBlock (quellgrade::MidiBufferWriter& out, juce::MidiBuffer& queued, const juce::MidiBuffer& work,
                         bool mono, AheadOf&& aheadOf) noexcept;

    /** A note-off at position 0 for every note that went out and has had none since, each as it left; then none
        sounds. */
    void endSoundingNotes (quellgrade::MidiBufferWriter& out) noexcept;

    /** A note-on that reached the instrument as played while the host bypassed the processor: its key pressure after
        the bypass goes to it untransposed. */
    void notePassedNoteOn (int channel, int note) noexcept
    {
        keyTransposition[(size_t) ((juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f))] = 0;
    }

private:
    void move (quellgrade::MidiBufferWriter& out, const juce::MidiMessageMetadata& event, bool mono) noexcept;
    void moveKeyPressure (quellgrade::MidiBufferWriter& out, const quellgrade::MidiEventView& e) noexcept;
    void notesEndedOn (int channel) noexcept;

    int transposition = 0;
    int pendingTransposition = 0;

    // Transposition each sounding note started with, per output channel and note number as played, so its
    // note-off is moved by the same amount even after the transposition changed.
    static constexpr juce::int16 noTransposition = std::numeric_limits<juce::int16>::min();
    std::array<juce::int16, 16 * 128> noteTransposition {};
    // How many of those notes sound on each output channel and note number as sent.
    std::array<juce::uint8, 16 * 128> notesSounding {};
    // Mono: the transposition each key's last note went out with, kept after its release while a pedal may keep the
    // note ringing, so its key pressure reaches it.
    std::array<juce::int16, 16 * 128> keyTransposition {};

    // Each change comes from a controller of its own: a fast sweep of the knob brings many, so there is room for as many
    // controllers as the largest block the chain reserves room for holds.
    struct TranspositionChange
    {
        int position = 0;
        int rank = 0; // of the messages on its sample, how many came ahead of its controller
        int semitones = 0;
    };
    static constexpr int mostChanges = quellgrade::reservedBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 3);
    std::array<TranspositionChange, mostChanges> blockTranspositions {};
    int numBlockTranspositions = 0;
    int transpositionBeforeBlockChanges = 0;
    bool blockTranspositionsPlayed = false;
    int blockStartTransposition = 0;
    int transpositionsTaken = 0; // of them, those the pass over the block's events has reached
    int passedOnChangeSample = 0; // the block's messages the pass has gone by on the next change's sample
};

template <typename AheadOf>
void Transposition::transposeBlock (quellgrade::MidiBufferWriter& out, juce::MidiBuffer& queued, const juce::MidiBuffer& work,
                                    bool mono, AheadOf&& aheadOf) noexcept
{
    // The queued note-offs end notes that sounded before this block, so they go first: behind the block's position-0
    // events they would end a note this block starts at position 0 on the same channel and number.
    transposition = blockStartTransposition;
    for (const auto event : quellgrade::MidiEvents (queued))
        if (event.samplePosition >= 0)
            move (out, event, mono);
    queued.clear();

    // The hardware layout's transpositions move the notes from their own samples on, as the block's events took them.
    int swept = 0;
    for (const auto event : quellgrade::MidiEvents (work))
    {
        for (; swept < numBlockTranspositions && blockTranspositions[(size_t) swept].position <= event.samplePosition; ++swept)
            transposition = blockTranspositions[(size_t) swept].semitones;
        aheadOf (event);
        move (out, event, mono);
    }
    transposition = pendingTransposition;
}

inline void Transposition::move (quellgrade::MidiBufferWriter& out, const juce::MidiMessageMetadata& metadata, bool mono) noexcept
{
    const quellgrade::MidiEventView e (metadata);
    const int kind = e.kind();

    if (kind != 0x80 && kind != 0x90)
    {
        if (kind == 0xa0 && mono && e.isKeyPressure())
            moveKeyPressure (out, e);
        else
            out.add (metadata);
        if (mono && engineMessages::endsNotes (e))
            notesEndedOn (e.channel());
        return;
    }

    // A note message without a valid note number cannot be sent on; it is dropped.
    if (! e.isNoteOn() && ! e.isNoteOff())
        return;

    const int note = e.data1();
    const size_t key = (size_t) ((e.channel() - 1) * 128 + note);

    // How many notes that went out sound on the channel at a note number as sent.
    auto soundingAt = [this, &e] (int outNote) -> juce::uint8&
    {
        return notesSounding[(size_t) ((e.channel() - 1) * 128 + outNote)];
    };
    auto inRange = [] (int outNote) { return outNote >= 0 && outNote <= 127; };

    if (e.isNoteOn())
    {
        // A key played again while its earlier note still sounds under another transposition (one that began in the
        // block that took a new transposition) would leave that note without a note-off: it ends here.
        const auto earlier = noteTransposition[key];
        if (earlier != noTransposition && earlier != transposition && inRange (note + earlier))
        {
            out.add3 ((juce::uint8) (0x80 + e.channel() - 1), (juce::uint8) (note + earlier), 0, e.position);
            --soundingAt (note + earlier);
        }

        noteTransposition[key] = keyTransposition[key] = (juce::int16) transposition;
        const int outNote = note + transposition;
        if (inRange (outNote))
        {
            if (earlier != transposition)
                ++soundingAt (outNote);
            out.add3 ((juce::uint8) e.status(), (juce::uint8) outNote, engineMessages::clampVelocity (e.data2()), e.position);
        }
        return; // out of range: dropped, and so will its note-off be
    }

    // A note-off moves by what its note-on moved by, whatever the transposition is now. A key with no note sounding
    // (a settings change ended it, or it never sent one) ends nothing: moved by the transposition now, it may land on the
    // note another key holds, which began with the one before.
    const bool ownNote = noteTransposition[key] != noTransposition;
    const int outNote = note + (ownNote ? noteTransposition[key] : transposition);
    noteTransposition[key] = noTransposition;
    if (! inRange (outNote))
        return;
    if (ownNote)
        --soundingAt (outNote);
    else if (soundingAt (outNote) > 0)
        return;
    out.add3 ((juce::uint8) (0x80 + e.channel() - 1), (juce::uint8) outNote,
              kind == 0x90 ? (juce::uint8) 0 : engineMessages::clampVelocity (e.data2()), e.position);
}

// Mono: key pressure reaches the note its key sounds (the mono step passes only that), held or let go, as the number
// that note went out as. A key with no note of its own sounding reaches nothing where another key's note, moved there
// by the transposition since, sounds that number now: its own may have stopped, and played directly its pressure never
// reaches the other key's note. MPE routes it by its key's slots as it comes.
inline void Transposition::moveKeyPressure (quellgrade::MidiBufferWriter& out, const quellgrade::MidiEventView& e) noexcept
{
    const auto key = (size_t) ((e.channel() - 1) * 128 + e.data1());
    const bool ownNote = noteTransposition[key] != noTransposition;
    const auto shift = ownNote ? noteTransposition[key] : keyTransposition[key];
    const int outNote = e.data1() + shift;
    if (shift == noTransposition || outNote < 0 || outNote > 127)
        return;
    if (! ownNote && notesSounding[(size_t) ((e.channel() - 1) * 128 + outNote)] > 0)
        return;
    out.add3 ((juce::uint8) e.status(), (juce::uint8) outNote, (juce::uint8) e.data2(), e.position);
}
