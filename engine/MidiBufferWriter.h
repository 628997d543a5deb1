#pragma once

#include "TakenMessages.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <climits>
#include <cstring>
#include <optional>

namespace quellgrade
{
/**
    Fills a MidiBuffer whose events mostly arrive in time order. MidiBuffer::addEvent searches the buffer from
    its start for every event, which turns one pass over a block into quadratic work; an event at or after the
    last appended position goes straight to the end instead, in the buffer's own layout (position, size, bytes).
    Anything earlier falls back to addEvent, which keeps events at one position in the order they were added.
    Storage grows only when the reserved capacity is exceeded.
*/
class MidiBufferWriter
{
public:
    /** Starts from an empty buffer. */
    explicit MidiBufferWriter (juce::MidiBuffer& target) noexcept : buffer (target) { buffer.clear(); }

    void add (const juce::uint8* bytes, int numBytes, int position)
    {
        if (numBytes <= 0 || numBytes > 0xffff)
            return;

        if (position < lastPosition)
        {
            buffer.addEvent (bytes, numBytes, position);
            return;
        }

        const auto size = (juce::uint16) numBytes;
        const auto pos = (juce::int32) position;

        if (numBytes <= 10)
        {
            // Channel messages and short system messages: one copy into the buffer.
            juce::uint8 event[headerSize + 10];
            std::memcpy (event, &pos, sizeof (pos));
            std::memcpy (event + sizeof (pos), &size, sizeof (size));
            std::memcpy (event + headerSize, bytes, (size_t) numBytes);
            buffer.data.addArray (&event[0], headerSize + numBytes);
        }
        else
        {
            juce::uint8 header[headerSize];
            std::memcpy (header, &pos, sizeof (pos));
            std::memcpy (header + sizeof (pos), &size, sizeof (size));
            buffer.data.addArray (&header[0], headerSize);
            buffer.data.addArray (bytes, numBytes);
        }
        atLastPosition = position == lastPosition ? atLastPosition + 1 : 1;
        lastPosition = position;
    }

    /** How many events add() has put at the end at a position that is the last one so far (0 for a later one): the
        rank the next event there takes among them. What addAllBefore copied is not counted. */
    int countAt (int position) const noexcept { return position == lastPosition ? atLastPosition : 0; }

    void add (const juce::MidiMessageMetadata& event) { add (event.data, event.numBytes, event.samplePosition); }

    /** Copies, in one piece, every event of a source buffer that comes before the given one (used when a stage
        that passed everything so far starts to drop or change events). */
    void addAllBefore (const juce::MidiBuffer& source, const juce::MidiMessageMetadata& event, int positionOfPrevious)
    {
        const auto* start = source.data.begin();
        const auto length = (int) ((event.data - headerSize) - start);
        if (length <= 0)
            return;
        buffer.data.addArray (start, length);
        lastPosition = juce::jmax (lastPosition, positionOfPrevious);
    }

    static constexpr int headerSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    void add3 (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int position)
    {
        const juce::uint8 bytes[3] { status, data1, data2 };
        add (bytes, 3, position);
    }

private:
    juce::MidiBuffer& buffer;
    int lastPosition = INT_MIN;
    int atLastPosition = 0;
};

/** Storage each stage of the chain reserves for a block: a host's panic (a note-off for every key of every
    channel, 2048 events of 9 bytes) fits with room to spare. */
constexpr int reservedBlockBytes = 32 * 1024;

/** Makes target hold what source holds, in target's own storage. Swapping the two would hand the stage's
    reserved storage to whoever owns the block and leave the stage with theirs, however small, so that a later
    block could make it grow on the audio thread. */
inline void replaceContents (juce::MidiBuffer& target, const juce::MidiBuffer& source)
{
    target.data.clearQuick();
    target.data.addArray (source.data.begin(), source.data.size());
}

/**
    Walks a MidiBuffer's events in place, inline (the class library's iterator is compiled out of line, which
    dominates a pass over a short block). Same layout: position, size, bytes.
*/
class MidiEvents
{
public:
    explicit MidiEvents (const juce::MidiBuffer& b) noexcept : first (b.data.begin()), last (b.data.end()) {}

    struct Iterator
    {
        const juce::uint8* p;

        juce::MidiMessageMetadata operator*() const noexcept
        {
            juce::int32 pos;
            juce::uint16 size;
            std::memcpy (&pos, p, sizeof (pos));
            std::memcpy (&size, p + sizeof (pos), sizeof (size));
            return { p + MidiBufferWriter::headerSize, (int) size, (int) pos };
        }

        Iterator& operator++() noexcept
        {
            juce::uint16 size;
            std::memcpy (&size, p + sizeof (juce::int32), sizeof (size));
            p += MidiBufferWriter::headerSize + size;
            return *this;
        }

        bool operator!= (const Iterator& other) const noexcept { return p != other.p; }
    };

    Iterator begin() const noexcept { return { first }; }
    Iterator end() const noexcept   { return { last }; }

private:
    const juce::uint8* first;
    const juce::uint8* last;
};

/**
    Takes out of a block every event `take` (asked of each in turn, once) returns true for, telling `taken` (if any) of
    each, as the filters of the chain do. Nothing is copied until the first event taken: a block that loses none is
    left as it is. The kept events gather in `room`, storage the caller reserved for a block, and are copied back into
    the block, so that the audio thread grows neither; `room` still holds them afterwards. Returns whether any event
    was taken.
*/
template <typename Take>
bool takeOut (juce::MidiBuffer& midi, juce::MidiBuffer& room, TakenMessages* taken, Take&& take)
{
    std::optional<MidiBufferWriter> writer;
    TakenCounter counter (taken);
    int previousPosition = INT_MIN;
    for (const auto event : MidiEvents (midi))
    {
        if (! take (event))
        {
            counter.kept (event.samplePosition);
            if (writer)
                writer->add (event);
            previousPosition = event.samplePosition;
            continue;
        }

        counter.taken (event.samplePosition);
        if (! writer)
        {
            writer.emplace (room);
            writer->addAllBefore (midi, event, previousPosition);
        }
    }

    if (! writer)
        return false;
    replaceContents (midi, room);
    return true;
}

/** Reads one event's bytes without trusting its length: a truncated message is never taken for a note. */
struct MidiEventView
{
    explicit MidiEventView (const juce::MidiMessageMetadata& m) noexcept
        : data (m.data), size (m.numBytes), position (m.samplePosition) {}

    int status() const noexcept        { return size > 0 ? data[0] : 0; }
    int kind() const noexcept          { return status() & 0xf0; }
    int channel() const noexcept       { return (status() & 0x0f) + 1; }
    bool isChannelMessage() const noexcept { return status() >= 0x80 && status() < 0xf0; }
    bool hasTwoDataBytes() const noexcept  { return size >= 3 && data[1] < 0x80 && data[2] < 0x80; }
    int data1() const noexcept         { return size > 1 ? data[1] : 0; }
    int data2() const noexcept         { return size > 2 ? data[2] : 0; }

    bool isNoteOn() const noexcept     { return kind() == 0x90 && size >= 3 && data[1] < 0x80 && data[2] != 0; }
    bool isNoteOff() const noexcept
    {
        // Asked of every message that is no note-on: most are told apart by their kind alone.
        const int k = kind();
        return (k == 0x80 || k == 0x90) && size >= 3 && data[1] < 0x80 && (k == 0x80 || data[2] == 0);
    }
    bool isController() const noexcept { return kind() == 0xb0 && hasTwoDataBytes(); }
    bool isPitchWheel() const noexcept { return kind() == 0xe0 && hasTwoDataBytes(); }
    bool isChannelPressure() const noexcept { return kind() == 0xd0 && size >= 2 && data[1] < 0x80; }
    bool isKeyPressure() const noexcept { return kind() == 0xa0 && hasTwoDataBytes(); }

    const juce::uint8* data;
    int size;
    int position;
};
} // namespace quellgrade
