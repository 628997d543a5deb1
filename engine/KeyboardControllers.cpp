#include "KeyboardControllers.h"

bool KeyboardControllers::holdsOthers (int channel, int sourceChannel) const noexcept
{
    if (! channelsHold[indexOf (channel)])
        return false;
    const auto& held = channels[indexOf (channel)];
    const auto& own = wanted (sourceChannel);
    for (size_t i = 0; i < held.size(); ++i)
        if (held[i] != unset && own[i] == unset)
            return true;
    return false;
}

void KeyboardControllers::align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept
{
    if (! setsValues (sourceChannel))
        return;
    const auto& own = wanted (sourceChannel);
    auto& held = channels[indexOf (channel)];
    for (size_t i = 0; i < held.size(); ++i)
        if (own[i] != unset && held[i] != own[i])
        {
            if (i == (size_t) pressure)
            {
                const juce::uint8 bytes[2] { (juce::uint8) (0xd0 + channel - 1), own[i] };
                out.add (bytes, 2, position);
            }
            else
            {
                out.add3 ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) i, own[i], position);
            }
            held[i] = own[i];
            channelsHold.set (indexOf (channel));
        }
}
