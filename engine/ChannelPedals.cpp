#include "ChannelPedals.h"

void ChannelPedals::note (int inChannel, int outChannel, int controller, int value) noexcept
{
    // Reset All Controllers lets every pedal up. outChannel 0: the message went nowhere.
    const bool reset = controller == 121;
    const int k = controller - firstPedal;
    if (! reset && (k < 0 || k >= numPedals))
        return;

    auto take = [&] (Pedals& pedals)
    {
        if (reset)
            pedals.fill (0);
        else
            pedals[(size_t) k] = (juce::uint8) value;
    };
    take (keyboardPedals[(size_t) juce::jlimit (1, 16, inChannel) - 1]);
    if (outChannel >= 1 && outChannel <= 16)
        take (channelPedals[(size_t) outChannel - 1]);
}

void ChannelPedals::align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept
{
    // A member channel holds the pedals of the input channel whose note it carries; notes from channel 1 have theirs
    // on channel 1, which the instrument applies to every channel, so their own channel's stay up.
    static constexpr Pedals up {};
    const auto& wanted = sourceChannel >= 2 && sourceChannel <= 16 ? keyboardPedals[(size_t) sourceChannel - 1] : up;
    auto& held = channelPedals[(size_t) channel - 1];
    for (size_t k = 0; k < held.size(); ++k)
        if (held[k] != wanted[k])
        {
            out.add3 ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) (firstPedal + (int) k), wanted[k], position);
            held[k] = wanted[k];
        }
}
