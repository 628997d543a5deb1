#include "BlockBends.h"
#include <cstring>

BlockBends::BlockBends (int size, std::array<int, 16>& wheels)
    : capacity ((size_t) juce::jmax (0, size)), channelWheels (wheels)
{
    bends.reserve (capacity);
    sent.fill (8192); // every channel of the instrument starts centred
}

void BlockBends::clear() noexcept
{
    bends.clear();
    dropped.reset();
    next = 0;
    sweptPosition = -1;
    sweptRank = 0;
}

bool BlockBends::add (const juce::uint8* wheel, Place place, bool ownNote, bool skipIfHeld) noexcept
{
    if (bends.size() >= capacity)
    {
        dropped.set ((size_t) (wheel[0] & 0x0f));
        return false;
    }

    // Mostly decided in the order of their places (a note's own bend a few events after its note-on); those of one
    // place stay in the order they came.
    Bend bend { place, ownNote, skipIfHeld, {} };
    std::memcpy (bend.wheel.data(), wheel, bend.wheel.size());
    bends.push_back (bend);
    for (auto i = bends.size() - 1; i > 0 && goesBefore (bends[i], bends[i - 1]); --i)
        std::swap (bends[i], bends[i - 1]);
    return true;
}

void BlockBends::write (quellgrade::MidiBufferWriter& out, const Bend& bend)
{
    const auto index = (size_t) (bend.wheel[0] & 0x0f);
    const int value = bend.wheel[1] | (bend.wheel[2] << 7);
    if (bend.skipIfHeld && sent[index] == value)
        return;
    out.add (bend.wheel.data(), (int) bend.wheel.size(), bend.place.position);
    sent[index] = channelWheels[index] = value;
}

void BlockBends::writeRest (quellgrade::MidiBufferWriter& out)
{
    for (; next < bends.size(); ++next)
        write (out, bends[next]);

    // A bend there was no room for leaves its channel's wheel unknown, so a later block sends it.
    for (size_t index = 0; index < sent.size(); ++index)
        if (dropped[index])
            sent[index] = -1;
}
