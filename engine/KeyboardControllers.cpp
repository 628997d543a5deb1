/*
 * Compares one output channel's held controller values with those its note's keyboard wants, and
 * writes only the differences as MIDI. Bitsets per channel and per keyboard let those that hold
 * nothing skip the scan of every value. Channel pressure shares the value arrays at index 128 and
 * goes out as a two-byte message; every other index goes out as a control change.
 */
#include "KeyboardControllers.h"
#include <utility>

bool KeyboardControllers::holdsOthers (int channel, int sourceChannel) const noexcept
{
    if (! channelsHold[indexOf (channel)])
        return false;
    const auto& held = channels[indexOf (channel)];
    const auto& own = wanted (sourceChannel);
    for (size_t i = 0; i < held.size(); ++i)
        if (held[i] != unset && own[i] == unset && ! controllerMeanings::is ((int) i, controllerMeanings::keptByReset))
            return true;
    return false;
}

void KeyboardControllers::align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position, bool beforeNote) noexcept
{
    const auto index = indexOf (channel);
    // When the keyboard has set nothing and the channel holds nothing, there is nothing to send.
    if (! setsValues (sourceChannel) && ! channelsHold[index])
        return;
    auto* keyboard = setsValues (sourceChannel) ? &keyboards[(size_t) sourceChannel - 1] : nullptr;
    const auto& own = wanted (sourceChannel);
    auto& held = channels[index];
    bool holds = false;
    for (size_t i = 0; i < held.size(); ++i)
    {
        if (forNextNoteOnly ((int) i))
        {
            // Spent on this note; the instrument forgets it there too.
            if (beforeNote && keyboard != nullptr && (*keyboard)[i] != unset)
                send (out, channel, i, std::exchange ((*keyboard)[i], unset), position);
            continue;
        }
        if (own[i] != unset && held[i] != own[i])
        {
            send (out, channel, i, own[i], position);
            held[i] = own[i];
        }
        else if (own[i] == unset && held[i] != unset)
        {
            // Unset is the start value, which the channel holds once sent it.
            const auto start = controllerMeanings::of ((int) i).start;
            if (held[i] != start)
                send (out, channel, i, start, position);
            held[i] = unset;
        }
        holds = holds || held[i] != unset;
    }
    // The bit is recomputed from the scan, so later calls skip this channel once it holds nothing.
    channelsHold[index] = holds;
}

bool KeyboardControllers::reset (Values& values) noexcept
{
    bool any = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! controllerMeanings::is ((int) i, controllerMeanings::keptByReset))
            values[i] = unset;
        // The result becomes that keyboard's or channel's bit in its bitset.
        any = any || values[i] != unset;
    }
    return any;
}

void KeyboardControllers::send (quellgrade::MidiBufferWriter& out, int channel, size_t index, juce::uint8 value, int position) noexcept
{
    if (index == (size_t) pressure)
    {
        const juce::uint8 bytes[2] { (juce::uint8) (0xd0 + channel - 1), value };
        out.add (bytes, 2, position);
    }
    else
    {
        out.add3 ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) index, value, position);
    }
}
