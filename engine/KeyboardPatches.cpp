/*
 * Records bank selects and program changes into one patch per channel. It brings an output
 * channel's patch into line with its source keyboard's by sending only the bank bytes that differ,
 * plus a program change when the program or its bank differs.
 */
#include "KeyboardPatches.h"

void KeyboardPatches::take (Patch& patch, const quellgrade::MidiEventView& m) noexcept
{
    if (m.kind() == 0xc0)
    {
        patch.program = (juce::uint8) m.data1();
        // A program change fixes the bank selected at that moment as the bank the program came
        // from.
        patch.programMsb = patch.msb;
        patch.programLsb = patch.lsb;
    }
    else if (m.data1() == bankMsb)
        patch.msb = (juce::uint8) m.data2();
    else
        patch.lsb = (juce::uint8) m.data2();
}

void KeyboardPatches::align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept
{
    const auto& want = wanted (sourceChannel);
    auto& has = channels[indexOf (channel)];
    // Asked at every note-on: mostly the channel holds it already.
    if (has == want)
        return;

    const auto status = (juce::uint8) (0xb0 + channel - 1);
    auto select = [&] (juce::uint8 msb, juce::uint8 lsb)
    {
        if (has.msb != msb)
            out.add3 (status, (juce::uint8) bankMsb, has.msb = msb, position);
        if (has.lsb != lsb)
            out.add3 (status, (juce::uint8) bankLsb, has.lsb = lsb, position);
    };
    if (has.program != want.program || has.programMsb != want.programMsb || has.programLsb != want.programLsb)
    {
        select (want.programMsb, want.programLsb);
        const juce::uint8 programChange[2] { (juce::uint8) (0xc0 + channel - 1), want.program };
        out.add (programChange, 2, position);
        has.program = want.program;
        has.programMsb = want.programMsb;
        has.programLsb = want.programLsb;
    }
    // The keyboard's pending bank is sent last. For example, with program 5 chosen from bank 1 and
    // bank 2 selected since, the channel gets bank 1, then program 5, then bank 2.
    select (want.msb, want.lsb);
}
