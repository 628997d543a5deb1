#pragma once

#include "ControllerMeanings.h"
#include "KeyboardPatches.h"
#include "MidiBufferWriter.h"
#include <array>
#include <bitset>
#include <utility>

/**
    The controllers and the channel pressure of the 16 channels: the values each input channel (a keyboard) last set,
    and those each output channel last received, so that in MPE a channel that takes a keyboard's note carries that
    keyboard's values ahead of the note-on, as played directly the note would hear them, and a channel one keyboard's
    notes leave keeps none of its values for another's.

    Only values a channel holds are carried (controllerMeanings::held): the pedals have ChannelPedals. Bank select,
    data entry, increment, decrement and the parameter numbers are not: they choose a program or write a parameter as
    a sequence, which played again on another channel would write that parameter there. Portamento control and the
    high-resolution velocity prefix are carried to the keyboard's next note alone, and spent there. A Reset All
    Controllers takes away only the values it returns to their start: a channel that must lose one it keeps is sent
    the start value. The bank select goes with the program change instead, as the keyboard's patch (KeyboardPatches,
    which this holds).
    The engine owns it; the mono voice and the MPE step write it through the operations below as they pass a block's
    messages on, and the engine as messages pass while the host bypasses the processor. Audio thread only; nothing
    here allocates.
*/
class KeyboardControllers
{
public:
    /** A channel's values: one per controller number, and the channel pressure after them. */
    static constexpr int pressure = 128, numValues = 129;
    static_assert (pressure == controllerMeanings::channelPressure && numValues == controllerMeanings::numNumbers);
    /** How many of them are carried: the most a note-on's channel is sent (a Reset All Controllers ahead of them
        means the keyboard has not set them all). */
    static constexpr int mostCarried = controllerMeanings::countOf (controllerMeanings::held)
                                     + controllerMeanings::countOf (controllerMeanings::nextNoteOnly);

    /** Controller `index` acts on the next note of its channel alone: it never reaches the notes that sound. */
    static bool forNextNoteOnly (int index) noexcept { return controllerMeanings::is (index, controllerMeanings::nextNoteOnly); }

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

    /** A message that passed on its own channel (Mono, a bypass): the keyboard's values and patch and the channel's
        alike. */
    void passed (const quellgrade::MidiEventView& m) noexcept
    {
        if (m.isChannelPressure())
            passedPressure (m.channel(), m.data1());
        else if (m.isController())
            passedController (m.channel(), m.data1(), m.data2());
        else if (KeyboardPatches::isPart (m))
            patches.passed (m);
    }
    void passedController (int channel, int controller, int value) noexcept
    {
        if (KeyboardPatches::isBankSelect (controller))
        {
            const juce::uint8 bytes[3] { (juce::uint8) (0xb0 + juce::jlimit (1, 16, channel) - 1), (juce::uint8) controller,
                                         (juce::uint8) value };
            patches.passed (quellgrade::MidiEventView (juce::MidiMessageMetadata (bytes, 3, 0)));
        }
        // A portamento control that passed is the instrument's, for the next note of its channel.
        if (controllerMeanings::is (controller, controllerMeanings::held))
        {
            keyboardSet (channel, controller, value);
            channelGot (channel, controller, value);
        }
        else if (controllerMeanings::is (controller, controllerMeanings::resetsControllers))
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

    /** A Reset All Controllers from input channel `inChannel`: its notes carry only the values it keeps. */
    void keyboardReset (int inChannel) noexcept
    {
        keyboardsSet[indexOf (inChannel)] = reset (keyboards[indexOf (inChannel)]);
    }

    /** Output channel `outChannel` received a Reset All Controllers: it holds only the values it keeps. */
    void channelReset (int outChannel) noexcept
    {
        channelsHold[indexOf (outChannel)] = reset (channels[indexOf (outChannel)]);
    }

    /** Output channel `channel` holds a value its note from sourceChannel must not hear that a Reset All Controllers
        takes away. */
    bool holdsOthers (int channel, int sourceChannel) const noexcept;

    /** Sends output channel `channel`, at `position`, the values of sourceChannel (the input channel whose note it
        takes) that it does not hold, and the start value of each it holds that sourceChannel has not set. Ahead of a
        note-on (`beforeNote`), the keyboard's portamento control too, which is spent on that note. */
    void align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position, bool beforeNote) noexcept;

    /** Hands send (controller, value) each value input channel `inChannel` set for its next note alone (its
        portamento control), and forgets it: spent on that note, or given back where the keyboard's notes reach the
        instrument as played. */
    template <typename Send>
    void spendNextNoteValues (int inChannel, Send&& send) noexcept
    {
        auto& keyboard = keyboards[indexOf (inChannel)];
        for (const auto index : nextNoteValues)
            if (keyboard[index] != unset)
                send ((int) index, (int) std::exchange (keyboard[index], unset));
    }

    /** The keyboards' patches and those the channels hold. */
    KeyboardPatches& getPatches() noexcept { return patches; }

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

    // The numbers of the values spent on a keyboard's next note.
    static constexpr auto nextNoteValues = []
    {
        std::array<size_t, (size_t) controllerMeanings::countOf (controllerMeanings::nextNoteOnly)> numbers {};
        size_t n = 0;
        for (int i = 0; i < controllerMeanings::numNumbers; ++i)
            if (controllerMeanings::is (i, controllerMeanings::nextNoteOnly))
                numbers[n++] = (size_t) i;
        return numbers;
    }();

    static bool isCarried (int controller) noexcept
    {
        using namespace controllerMeanings;
        return is (controller, held) || is (controller, nextNoteOnly);
    }

    /** Unsets the values a Reset All Controllers returns to their start: whether any value is left. */
    static bool reset (Values& values) noexcept;

    /** Sends `channel` value `index`. */
    static void send (quellgrade::MidiBufferWriter& out, int channel, size_t index, juce::uint8 value, int position) noexcept;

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
    KeyboardPatches patches;
};
