#pragma once

#include "MidiBufferWriter.h"
#include <array>
#include <bitset>

/**
    The controllers and the channel pressure of the 16 channels: the values each input channel (a keyboard) last set,
    and those each output channel last received, so that in MPE a channel that takes a keyboard's note carries that
    keyboard's values ahead of the note-on, as played directly the note would hear them, and a channel one keyboard's
    notes leave keeps none of its values for another's.

    Only values a channel holds are carried: the pedals have ChannelPedals. Bank select, data entry, increment,
    decrement and the parameter numbers are not: they choose a program or write a parameter as a sequence, which played
    again on another channel would write that parameter there.
    Audio thread only; nothing here allocates.
*/
class KeyboardControllers
{
public:
    /** A channel's values: one per controller number, and the channel pressure after them. */
    static constexpr int pressure = 128, numValues = 129;
    /** How many of them are carried: the most a note-on's channel is sent (a Reset All Controllers ahead of them
        means the keyboard has not set them all). */
    static constexpr int mostCarried = numValues - 10 - 6 - 8;

    /** The value `m` sets (a controller number, or `pressure`), or -1 where it is none that is carried. */
    static int valueOf (const quellgrade::MidiEventView& m) noexcept
    {
        if (m.isChannelPressure())
            return pressure;
        return m.isController() && isCarried (m.data1()) ? m.data1() : -1;
    }

    /** The value a message valueOf() knows sets. */
    static int valueIn (const quellgrade::MidiEventView& m) noexcept { return m.isChannelPressure() ? m.data1() : m.data2(); }

    /** Input channel `inChannel` set value `index` (valueOf's) to `value`: its notes from now on carry it. */
    void keyboardSet (int inChannel, int index, int value) noexcept
    {
        keyboards[indexOf (inChannel)][(size_t) index] = (juce::uint8) value;
        keyboardsSet.set (indexOf (inChannel));
    }

    /** Output channel `outChannel` received value `index`. */
    void channelGot (int outChannel, int index, int value) noexcept
    {
        channels[indexOf (outChannel)][(size_t) index] = (juce::uint8) value;
        channelsHold.set (indexOf (outChannel));
    }

    /** A message that passed on its own channel (Mono, a bypass): the keyboard's values and the channel's alike. */
    void passed (const quellgrade::MidiEventView& m) noexcept
    {
        if (m.isChannelPressure())
            passedPressure (m.channel(), m.data1());
        else if (m.isController())
            passedController (m.channel(), m.data1(), m.data2());
    }
    void passedController (int channel, int controller, int value) noexcept
    {
        if (isCarried (controller))
        {
            keyboardSet (channel, controller, value);
            channelGot (channel, controller, value);
        }
        else if (controller == 121)
        {
            keyboardReset (channel);
            channelReset (channel);
        }
    }
    void passedPressure (int channel, int value) noexcept
    {
        keyboardSet (channel, pressure, value);
        channelGot (channel, pressure, value);
    }

    /** A Reset All Controllers from input channel `inChannel`: its notes carry none of its values any more. */
    void keyboardReset (int inChannel) noexcept
    {
        keyboards[indexOf (inChannel)].fill (unset);
        keyboardsSet.reset (indexOf (inChannel));
    }

    /** Output channel `outChannel` received a Reset All Controllers: it holds none of the values. */
    void channelReset (int outChannel) noexcept
    {
        channels[indexOf (outChannel)].fill (unset);
        channelsHold.reset (indexOf (outChannel));
    }

    /** Output channel `channel` holds a value its note from sourceChannel must not hear: only a Reset All Controllers
        takes it away. */
    bool holdsOthers (int channel, int sourceChannel) const noexcept;

    /** Sends output channel `channel`, at `position`, the values of sourceChannel (the input channel whose note it
        takes) that it does not hold. */
    void align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept;

    /** Output channel `channel` holds sourceChannel's values and no other. */
    bool carries (int channel, int sourceChannel) const noexcept
    {
        // Most keyboards set none of these values: a note-on then costs no comparison of them.
        if (! channelsHold[indexOf (channel)] && ! setsValues (sourceChannel))
            return true;
        return channels[indexOf (channel)] == wanted (sourceChannel);
    }

private:
    using Values = std::array<juce::uint8, numValues>;
    static constexpr juce::uint8 unset = 0xff;

    static bool isCarried (int controller) noexcept
    {
        // Bank select (0, 32), data entry (6, 38), increment and decrement (96, 97), the parameter numbers (98..101),
        // the pedals (64..69), and the channel-mode messages (120..127).
        return ! (controller == 0 || controller == 32 || controller == 6 || controller == 38 || (controller >= 96 && controller <= 101)
                  || (controller >= 64 && controller <= 69) || controller >= 120);
    }

    static size_t indexOf (int channel) noexcept { return (size_t) juce::jlimit (1, 16, channel) - 1; }

    /** The notes of sourceChannel want a value on their channels. */
    bool setsValues (int sourceChannel) const noexcept
    {
        return sourceChannel >= 2 && sourceChannel <= 16 && keyboardsSet[(size_t) sourceChannel - 1];
    }

    static Values none() noexcept
    {
        Values values;
        values.fill (unset);
        return values;
    }

    /** What a note from sourceChannel hears on its channel: its keyboard's values; a note from channel 1, the master
        channel, hears its keyboard's there, so none on its own channel. */
    const Values& wanted (int sourceChannel) const noexcept
    {
        return sourceChannel >= 2 && sourceChannel <= 16 ? keyboards[(size_t) sourceChannel - 1] : nothing;
    }

    const Values nothing = none();
    std::array<Values, 16> keyboards { nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
                                       nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing };
    std::array<Values, 16> channels = keyboards;
    // Which keyboards have set a value, and which channels hold one, since they were last reset.
    std::bitset<16> keyboardsSet, channelsHold;
};
