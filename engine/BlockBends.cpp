#include "BlockBends.h"
#include <cstring>

BlockBends::BlockBends (int size, std::array<int, 16>& wheels)
    : capacity ((size_t) juce::jmax (0, size)), channelWheels (wheels)
{
    bends.reserve (capacity);
}

void BlockBends::clear() noexcept
{
    bends.clear();
    next = 0;
}

bool BlockBends::add (const juce::uint8* wheel, int position, int note) noexcept
{
    if (bends.size() >= capacity)
        return false;

    // Mostly added in order of position; those at one position stay in the order they came.
    Bend bend { position, note, {}, false };
    std::memcpy (bend.wheel.data(), wheel, bend.wheel.size());
    bends.push_back (bend);
    for (auto i = bends.size() - 1; i > 0 && bends[i - 1].position > position; --i)
        std::swap (bends[i], bends[i - 1]);
    return true;
}

void BlockBends::write (quellgrade::MidiBufferWriter& out, Bend& bend)
{
    if (bend.written)
        return;
    out.add (bend.wheel.data(), (int) bend.wheel.size(), bend.position);
    bend.written = true;
    channelWheels[(size_t) (bend.wheel[0] & 0x0f)] = bend.wheel[1] | (bend.wheel[2] << 7);
}

void BlockBends::placeAheadOf (quellgrade::MidiBufferWriter& out, const quellgrade::MidiEventView& event)
{
    for (; next < bends.size() && bends[next].position < event.position; ++next)
        write (out, bends[next]);

    if (! event.isNoteOn())
        return;

    for (auto i = next; i < bends.size() && bends[i].position == event.position; ++i)
    {
        auto& bend = bends[i];
        if (! bend.written && bend.note == event.data1() && (bend.wheel[0] & 0x0f) + 1 == event.channel())
        {
            write (out, bend);
            return;
        }
    }
}

void BlockBends::writeRest (quellgrade::MidiBufferWriter& out)
{
    for (; next < bends.size(); ++next)
        write (out, bends[next]);
}
