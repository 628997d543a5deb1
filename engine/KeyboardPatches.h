#pragma once

#include "MidiBufferWriter.h"
#include <array>

/**
    The patch of the 16 channels: the bank each input channel (a keyboard) and each output channel last selected, and
    the program its last program change chose with the bank selected then, so that in MPE a keyboard's program
    change, with the bank select before it, reaches every channel its notes sound on, and a channel that takes one of
    its later notes is given its patch ahead of the note-on, as played directly every note of a keyboard plays the
    patch its channel chose. A channel one keyboard's notes leave keeps none of its patch for another's: it is given
    the start patch (bank 0, program 0) the instrument held before anything chose one. A note from channel 1, the master
    channel, has its keyboard's patch there, so it wants the start patch on its own channel too.

    On every channel the bank select goes ahead of the program change it belongs to, and the bank the keyboard
    selected since (for its next program change) after it. KeyboardControllers owns it, with the values it carries.
    Audio thread only; nothing here allocates.
*/
class KeyboardPatches
{
public:
    /** Bank select (MSB or LSB) or program change: one step of choosing a patch. */
    static bool isPart (const quellgrade::MidiEventView& m) noexcept
    {
        return isProgramChange (m) || (m.isController() && isBankSelect (m.data1()));
    }

    static bool isBankSelect (int controller) noexcept { return controller == bankMsb || controller == bankLsb; }

    /** Input channel m.channel() chose m (isPart's): its notes from now on play what it chose. */
    void keyboardChose (const quellgrade::MidiEventView& m) noexcept { take (keyboards[indexOf (m.channel())], m); }

    /** Output channel `outChannel` received m (isPart's), whichever channel it came on. */
    void channelGot (int outChannel, const quellgrade::MidiEventView& m) noexcept { take (channels[indexOf (outChannel)], m); }

    /** m (isPart's) passed on its own channel (Mono, a bypass): the keyboard's patch and the channel's alike. */
    void passed (const quellgrade::MidiEventView& m) noexcept
    {
        keyboardChose (m);
        channelGot (m.channel(), m);
    }

    /** Sends output channel `channel`, at `position`, what it lacks of the patch of sourceChannel, the input channel
        whose note it takes. */
    void align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept;

private:
    static constexpr int bankMsb = 0, bankLsb = 32;

    struct Patch
    {
        juce::uint8 msb = 0, lsb = 0;                            // the bank selected for the next program change
        juce::uint8 program = 0, programMsb = 0, programLsb = 0; // the program chosen last, and the bank it came from

        bool operator== (const Patch& other) const noexcept
        {
            return msb == other.msb && lsb == other.lsb && program == other.program
                && programMsb == other.programMsb && programLsb == other.programLsb;
        }
    };

    static bool isProgramChange (const quellgrade::MidiEventView& m) noexcept
    {
        return m.kind() == 0xc0 && m.size >= 2 && m.data1() < 0x80;
    }
    static void take (Patch& patch, const quellgrade::MidiEventView& m) noexcept;
    static size_t indexOf (int channel) noexcept { return (size_t) juce::jlimit (1, 16, channel) - 1; }

    const Patch& wanted (int sourceChannel) const noexcept
    {
        static constexpr Patch start {};
        return sourceChannel >= 2 && sourceChannel <= 16 ? keyboards[(size_t) sourceChannel - 1] : start;
    }

    std::array<Patch, 16> keyboards {}, channels {};
};
