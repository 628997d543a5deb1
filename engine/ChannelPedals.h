#pragma once

#include "MidiBufferWriter.h"
#include <array>

/**
    The pedals (the switch controllers 64..69) of the 16 channels: the value each input channel last sent, and the
    value each output channel last received from the engine, so that in MPE every channel carrying a keyboard's notes
    holds its pedals, and each channel gets its own keyboard's back once the notes no longer spread over channels.
    Audio thread only; nothing here allocates.
*/
class ChannelPedals
{
public:
    static constexpr int firstPedal = 64, numPedals = 6;

    static bool isPedal (int controller) noexcept { return controller >= firstPedal && controller < firstPedal + numPedals; }

    /** A controller from input channel inChannel that reached output channel outChannel (0: it went nowhere). */
    void note (int inChannel, int outChannel, int controller, int value) noexcept;

    /** Gives output channel `channel`, at `position`, the pedals of sourceChannel, the input channel whose note it
        carries. */
    void align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept;

    /** Sends, through send (status, controller, value) -> false when there is no room, each member channel's own
        keyboard's pedals where it holds others. */
    template <typename Send>
    void returnToTheirKeyboards (Send&& send) noexcept
    {
        // MPE put a keyboard's pedals on every channel of its notes; Mono, and a bypass, pass each key and pedal on its
        // own channel, where the pedals are that channel's own. Sent after the note-offs that end the notes, so the
        // ended notes are let go.
        for (int channel = 2; channel <= 16; ++channel)
        {
            auto& held = channelPedals[(size_t) channel - 1];
            const auto& own = keyboardPedals[(size_t) channel - 1];
            for (size_t k = 0; k < held.size(); ++k)
                if (held[k] != own[k] && send ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) (firstPedal + (int) k), own[k]))
                    held[k] = own[k];
        }
    }

private:
    using Pedals = std::array<juce::uint8, numPedals>;
    std::array<Pedals, 16> keyboardPedals {}, channelPedals {};
};
