#pragma once

#include "MidiBufferWriter.h"
#include <array>
#include <vector>

/**
    The pitch bends the engine sends in one block, held in order of position until the block's output is written
    among its other events. A bend that a note starts with goes just ahead of that note's note-on, so that a note
    sounding before it on the channel keeps its pitch up to its end, and the bend's own note never starts with the
    one meant for a note at the same position; any other bend goes after everything at its position, ahead of
    everything later. Storage is reserved at construction: adding never allocates.
*/
class BlockBends
{
public:
    /** channelWheels: the wheel each channel of the instrument holds, kept up to date as the bends are written. */
    BlockBends (int capacity, std::array<int, 16>& channelWheels);

    void clear() noexcept;

    /** A bend (a 3-byte pitch-wheel message) at a position. note: the number, as the block's events carry it, of the
        note-on on the bend's channel at that position that starts with this bend; -1 for none. False when there is
        no room: the bend is not sent. */
    bool add (const juce::uint8* wheel, int position, int note) noexcept;

    /** Writes what goes ahead of the event: every bend before its position and, for a note-on, the bend it starts
        with. */
    void writeAheadOf (quellgrade::MidiBufferWriter& out, const quellgrade::MidiEventView& event)
    {
        // Most events of a block have no bend to place: they cost one comparison.
        if (next < bends.size() && bends[next].position <= event.position)
            placeAheadOf (out, event);
    }

    /** Writes every bend not written yet. */
    void writeRest (quellgrade::MidiBufferWriter& out);

private:
    struct Bend
    {
        int position;
        int note;
        std::array<juce::uint8, 3> wheel;
        bool written;
    };

    void placeAheadOf (quellgrade::MidiBufferWriter& out, const quellgrade::MidiEventView& event);
    void write (quellgrade::MidiBufferWriter& out, Bend& bend);

    std::vector<Bend> bends;
    size_t capacity;
    std::array<int, 16>& channelWheels;
    size_t next = 0; // bends before this one are written
};
