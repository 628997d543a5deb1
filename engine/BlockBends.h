#pragma once

#include "MidiBufferWriter.h"
#include <array>
#include <bitset>
#include <vector>

/**
    The pitch bends the engine sends in one block, each tied to the place in the block's output where it was decided,
    and the wheel each channel of the instrument holds from them. Events at one sample sound at once, so what counts is
    the order: a bend a note starts with goes just ahead of that very note-on, so that a note sounding before it on the
    channel keeps its pitch up to its end; any other bend goes where it was decided among the events, so that a note's
    own bend decided later at the same position comes after it. Whether a channel already holds a bend is known only
    as the bends are written in output order: a bend that may be skipped is skipped then, and the record follows what
    went out. A channel never gets the wheel it holds a second time at one position, whoever decided it: the note's
    own bend decided again at its release under a pedal would reach the instrument twice. Storage is reserved at
    construction: adding never allocates.
*/
class BlockBends
{
public:
    /** A place among the engine's events of a block: ahead of the event that is the rank-th (from 0) at a position,
        or after every event at that position when it has fewer. */
    struct Place
    {
        int position = 0;
        int rank = 0;
    };

    /** channelWheels: the wheel each channel of the instrument holds, kept up to date as the bends are written. */
    BlockBends (int capacity, std::array<int, 16>& channelWheels);

    void clear() noexcept;

    /** A bend: a wheel value (0..16383) for a channel (1..16). ownNote: the bend of the note-on at that place, which it
        goes just ahead of (after any other bend of the place). skipIfHeld: left out if the channel holds it as it is
        written. False when there is no room: the bend is not sent, and the channel's wheel is unknown after the block. */
    bool add (int channel, int value, Place place, bool ownNote, bool skipIfHeld) noexcept
    {
        // Inline, as are the writes: a block of per-note wheels adds and writes a bend for nearly every message.
        if (bends.size() >= capacity)
        {
            dropped.set (indexOf (channel));
            return false;
        }
        const Bend bend { place, ownNote, skipIfHeld, (juce::uint8) indexOf (channel), value, bends.size() };
        inOrder = inOrder && (bends.empty() || ! goesBefore (bend, bends.back()));
        bends.push_back (bend);
        return true;
    }

    /** Writes what goes ahead of the block's next event. */
    void writeAheadOf (quellgrade::MidiBufferWriter& out, const quellgrade::MidiEventView& event)
    {
        if (! inOrder)
            putInOrder();
        if (event.position != sweptPosition)
        {
            sweptPosition = event.position;
            sweptRank = 0;
        }
        const Place here { event.position, sweptRank++ };
        // Most events of a block have no bend to place: they cost one comparison.
        while (next < bends.size() && ! before (here, bends[next].place))
            write (out, bends[next++]);
    }

    /** Writes every bend not written yet. */
    void writeRest (quellgrade::MidiBufferWriter& out);

    // What each channel of the instrument holds from the engine's bends, as they were written; -1 unknown.
    int sentOn (int channel) const noexcept { return sent[indexOf (channel)]; }
    /** The instrument may have lost them all (replaced, prepared or reset). */
    void forgetSent() noexcept { sent.fill (-1); }
    /** A wheel the engine did not compute reached the channel. */
    void forgetSentOn (int channel) noexcept { sent[indexOf (channel)] = -1; }
    /** A Reset All Controllers reached the channel: its wheel is centred. */
    void centredOn (int channel) noexcept { sent[indexOf (channel)] = 8192; }

private:
    struct Bend
    {
        Place place;
        bool ownNote, skipIfHeld;
        juce::uint8 index; // the channel's, from 0
        int value;
        size_t added; // how many came before it
    };

    static size_t indexOf (int channel) noexcept { return (size_t) juce::jlimit (1, 16, channel) - 1; }
    static bool before (const Place& a, const Place& b) noexcept
    {
        return a.position != b.position ? a.position < b.position : a.rank < b.rank;
    }
    static bool goesBefore (const Bend& a, const Bend& b) noexcept
    {
        return before (a.place, b.place) || (! before (b.place, a.place) && ! a.ownNote && b.ownNote);
    }

    void write (quellgrade::MidiBufferWriter& out, const Bend& bend)
    {
        const auto index = (size_t) bend.index;
        if ((bend.skipIfHeld || writtenAt[index] == bend.place.position) && sent[index] == bend.value)
            return;
        out.add3 ((juce::uint8) (0xe0 + index), (juce::uint8) (bend.value & 0x7f), (juce::uint8) (bend.value >> 7),
                  bend.place.position);
        sent[index] = channelWheels[index] = bend.value;
        writtenAt[index] = bend.place.position;
    }
    void putInOrder() noexcept;

    std::vector<Bend> bends;
    size_t capacity;
    std::array<int, 16>& channelWheels;
    std::array<int, 16> sent {};
    std::array<int, 16> writtenAt {}; // the position of each channel's last bend written in this block, -1 none
    std::bitset<16> dropped;
    size_t next = 0; // bends before this one are written
    bool inOrder = true; // bends are in the order they are written
    int sweptPosition = -1, sweptRank = 0;
};
