#include "ChannelWheels.h"

ChannelWheels::ChannelWheels() noexcept
{
    wheelPositions.fill (8192);
    playerWheels.fill (8192);
    instrumentWheels.fill (8192);
}

void ChannelWheels::returnToPlayer (quellgrade::MidiBufferWriter& out)
{
    // The keys played while bypassed sound as if the engine were not there: where its bends, or its keeping the
    // player's wheel from the instrument, left a channel elsewhere, the channel gets the player's own wheel.
    for (size_t index = 0; index < playerWheels.size(); ++index)
    {
        const auto wheel = playerWheels[index];
        if (instrumentWheels[index] != wheel)
            out.add3 ((juce::uint8) (0xe0 + index), (juce::uint8) (wheel & 0x7f), (juce::uint8) (wheel >> 7), 0);
        instrumentWheels[index] = wheel;
    }
}
