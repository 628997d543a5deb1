#pragma once

#include "ControllerMeanings.h"
#include <juce_core/juce_core.h>
#include <array>

/**
    Where each keyboard's parameter numbers and data entry go in MPE. They act as a sequence on the channel that takes
    them: a parameter number (98..101) chooses which parameter the channel's data entry, increment and decrement (6, 38,
    96, 97) write. So a keyboard's whole sequence goes to one channel: the first parameter number after its data (a new
    sequence) goes where its notes are, the channel of its sounding note or of its last one, else its own input channel
    as played directly (never the master channel, which would retune every note), and the rest follows it there, a
    note-on between them taking another channel or not. Data with no parameter number before it goes where the
    keyboard's last one went, where the instrument holds that number. On a channel where another keyboard's note
    sounds it would set that note's parameter: the sequence is held back there, whole, up to the keyboard's next one.

    A keyboard's messages that passed on its own channel (mono, a bypass) left its sequence there.
    Holds, per keyboard, where its sequence goes and whether its last message was data. The MPE step owns it and alone
    writes it, through the operations below. Audio thread only.
*/
class ParameterSequences
{
public:
    ParameterSequences() noexcept { onOwnChannels(); }

    /** The controller is part of a parameter sequence: a parameter number, data entry, increment or decrement. */
    static bool isPart (int controller) noexcept
    {
        return controller >= 0 && controller < 128 && controllerMeanings::is (controller, controllerMeanings::parameter);
    }

    /** The output channel for controller `controller` (isPart's) of input channel `inChannel`, or heldBack;
        channelOfNotes() gives the channel where its notes are, asked only as a sequence starts, and
        soundsAnotherKeyboard (channel) whether a note of another keyboard than inChannel's sounds there. */
    template <typename ChannelOfNotes, typename SoundsAnotherKeyboard>
    int channelFor (int inChannel, int controller, ChannelOfNotes&& channelOfNotes,
                    SoundsAnotherKeyboard&& soundsAnotherKeyboard) noexcept
    {
        auto& k = keyboards[indexOf (inChannel)];
        const bool number = controller >= firstNumber;
        if (number && k.dataSent)
            k.channel = (juce::uint8) channelOfNotes();
        k.dataSent = ! number;
        if (k.channel != heldBack && soundsAnotherKeyboard ((int) k.channel))
            k.channel = heldBack;
        return k.channel;
    }

    static constexpr int heldBack = 0;

    /** Controller `controller` of `channel` reached the instrument on that channel. */
    void passed (int channel, int controller) noexcept
    {
        if (! isPart (controller))
            return;
        auto& k = keyboards[indexOf (channel)];
        k.channel = (juce::uint8) indexOf (channel) + 1;
        k.dataSent = controller < firstNumber;
    }

    /** Every keyboard's sequence is on its own channel, as mono plays it. */
    void onOwnChannels() noexcept
    {
        for (size_t i = 0; i < keyboards.size(); ++i)
            keyboards[i] = { (juce::uint8) (i + 1), true };
    }

private:
    static constexpr int firstNumber = 98;
    static size_t indexOf (int channel) noexcept { return (size_t) juce::jlimit (1, 16, channel) - 1; }

    struct Keyboard
    {
        juce::uint8 channel = 1; // where its sequence goes (heldBack: nowhere)
        bool dataSent = true;    // its last message of a sequence was data: a parameter number starts a new one
    };
    std::array<Keyboard, 16> keyboards;
};
