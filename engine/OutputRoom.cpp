#include "OutputRoom.h"
#include "ControllerMeanings.h"
#include "MidiBufferWriter.h"

namespace
{
using quellgrade::MidiEventView;

constexpr int pressureKind = 128, wheelKind = 129;
constexpr int firstPedal = 64, pedals = 6;

/** The kind of value a message sets on its channel, which a later one of the kind overrides; -1 for any other. */
int valueKindOf (const MidiEventView& e) noexcept
{
    if (e.isPitchWheel())
        return wheelKind;
    if (e.isChannelPressure())
        return pressureKind;
    if (! e.isController())
        return -1;
    return controllerMeanings::is (e.data1(), controllerMeanings::overridden) ? e.data1() : -1;
}
} // namespace

OutputRoom::OutputRoom (int room, int mostBlockBytes)
    : roomBytes (room),
      leftOut ((size_t) (mostBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 1)))
{
    kept.ensureSize ((size_t) mostBlockBytes);
}

int OutputRoom::bytesTaken (const juce::MidiBuffer& midi) noexcept
{
    int taken = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
        taken += bytesTaken (event.numBytes);
    return taken;
}

bool OutputRoom::keepWithin (juce::MidiBuffer& midi) noexcept
{
    // No event takes more than 24/7 of the bytes it has in the buffer (a 1-byte message: 24 of 7): most blocks are
    // known to fit without a look at their events.
    if ((juce::int64) midi.data.size() * 24 <= (juce::int64) roomBytes * 7 || bytesTaken (midi) <= roomBytes)
        return false;

    // The finest windows that fit, first within the stretches between a channel's notes, then across them; else the
    // shortest the rule makes the block. Coarser windows only leave more out, so the finest that fits is searched for.
    const int lastPosition = midi.getLastEventTime();
    int wholeBlock = 0;
    while ((lastPosition >> wholeBlock) > 0 && wholeBlock < 30)
        ++wholeBlock;
    for (const bool acrossNotes : { false, true })
    {
        if (thin (midi, wholeBlock, acrossNotes) > roomBytes)
            continue;
        int fits = wholeBlock;
        for (int finer = -1; fits - finer > 1;)
        {
            const int shift = (finer + fits) / 2;
            (thin (midi, shift, acrossNotes) <= roomBytes ? fits : finer) = shift;
        }
        thin (midi, fits, acrossNotes);
        writeKept (midi);
        return true;
    }
    writeKept (midi);
    return true;
}

int OutputRoom::thin (const juce::MidiBuffer& midi, int windowShift, bool acrossNotes) noexcept
{
    latest.fill ({});
    stretchOf.fill (0);
    pedalDown.fill (-1);

    const int reserved = (int) leftOut.size();
    int taken = 0, index = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        const MidiEventView e (event);
        const int bytes = bytesTaken (e.size);
        taken += bytes;
        if (index++ >= reserved)
            continue; // beyond the storage: kept, and no earlier value gives way to it
        const int at = index - 1;
        leftOut[(size_t) at] = false;

        const int kind = valueKindOf (e);
        if (kind < 0)
        {
            endStretch (e, acrossNotes);
            continue;
        }

        const auto channel = (size_t) e.channel() - 1;
        bool mayGo = true;
        if (kind >= firstPedal && kind < firstPedal + pedals)
        {
            auto& down = pedalDown[channel * pedals + (size_t) (kind - firstPedal)];
            const signed char now = e.data2() >= 64 ? 1 : 0;
            mayGo = down == now;
            down = now;
        }

        auto& last = latest[channel * kindsPerChannel + (size_t) kind];
        const int window = e.position >> windowShift;
        if (last.index >= 0 && last.mayGo && last.window == window && last.stretch == stretchOf[channel])
        {
            leftOut[(size_t) last.index] = true;
            taken -= last.bytes;
        }
        last = { at, window, stretchOf[channel], bytes, mayGo };
    }
    return taken;
}

void OutputRoom::endStretch (const MidiEventView& e, bool acrossNotes) noexcept
{
    if (acrossNotes && (e.isNoteOn() || e.isNoteOff()))
        return;

    if (! e.isChannelMessage())
    {
        // A system message may reset the instrument: what the pedals were is no longer known.
        for (auto& stretch : stretchOf)
            ++stretch;
        pedalDown.fill (-1);
        return;
    }
    const auto channel = (size_t) e.channel() - 1;
    ++stretchOf[channel];
    if (e.isController() && e.data1() == 121)
        std::fill_n (pedalDown.begin() + (std::ptrdiff_t) (channel * pedals), pedals, (signed char) 0);
}

void OutputRoom::writeKept (juce::MidiBuffer& midi) noexcept
{
    kept.data.clearQuick();
    const int reserved = (int) leftOut.size();
    int index = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        if (index >= reserved || ! leftOut[(size_t) index])
            kept.data.addArray (event.data - quellgrade::MidiBufferWriter::headerSize,
                                quellgrade::MidiBufferWriter::headerSize + event.numBytes);
        ++index;
    }
    quellgrade::replaceContents (midi, kept);
}
