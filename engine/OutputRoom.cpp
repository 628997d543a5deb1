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

OutputRoom::OutputRoom (Room r, int mostBlockBytes)
    : room (pack (r)),
      fate ((size_t) (mostBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 1))),
      offsetOf (fate.size())
{
    kept.ensureSize ((size_t) mostBlockBytes);
    deferredValues.ensureSize ((size_t) mostDeferredBytes);
}

std::uint64_t OutputRoom::pack (Room r) noexcept
{
    return ((std::uint64_t) (std::uint32_t) r.bytes << 32) | (std::uint32_t) r.events;
}

void OutputRoom::setRoom (Room r) noexcept
{
    room.store (pack (r), std::memory_order_release);
}

OutputRoom::Room OutputRoom::getRoom() const noexcept
{
    const auto packed = room.load (std::memory_order_acquire);
    return { (int) (std::uint32_t) (packed >> 32), (int) (std::uint32_t) packed };
}

int OutputRoom::bytesTaken (const juce::MidiBuffer& midi) noexcept
{
    return measure (midi).bytes;
}

OutputRoom::Taken OutputRoom::measure (const juce::MidiBuffer& midi) noexcept
{
    Taken taken;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        taken.bytes += bytesTaken (event.numBytes);
        ++taken.events;
    }
    return taken;
}

bool OutputRoom::keepWithin (juce::MidiBuffer& midi) noexcept
{
    const bool broughtValues = ! deferredValues.isEmpty();
    if (broughtValues)
        putDeferredAhead (midi);

    // No event takes more than 24/7 of the bytes it has in the buffer (a 1-byte message: 24 of 7), and none has fewer
    // than 7: most blocks are known to fit without a look at their events.
    const auto r = getRoom();
    const auto size = (juce::int64) midi.data.size();
    if (size / (quellgrade::MidiBufferWriter::headerSize + 1) <= r.events && size * 24 <= (juce::int64) r.bytes * 7)
        return broughtValues;
    if (fits (measure (midi), r))
        return broughtValues;

    if (! thinToFit (midi, r))
        giveWay (midi, thin (midi, 30, true), r);
    writeKept (midi);
    return true;
}

bool OutputRoom::thinToFit (const juce::MidiBuffer& midi, Room r) noexcept
{
    // The finest windows that fit, first within the stretches between a channel's notes, then across them. Coarser
    // windows only leave more out, so the finest that fits is searched for.
    const int lastPosition = midi.getLastEventTime();
    int wholeBlock = 0;
    while ((lastPosition >> wholeBlock) > 0 && wholeBlock < 30)
        ++wholeBlock;
    for (const bool acrossNotes : { false, true })
    {
        if (! fits (thin (midi, wholeBlock, acrossNotes), r))
            continue;
        int fitting = wholeBlock;
        for (int finer = -1; fitting - finer > 1;)
        {
            const int shift = (finer + fitting) / 2;
            (fits (thin (midi, shift, acrossNotes), r) ? fitting : finer) = shift;
        }
        thin (midi, fitting, acrossNotes);
        return true;
    }
    return false;
}

OutputRoom::Taken OutputRoom::thin (const juce::MidiBuffer& midi, int windowShift, bool acrossNotes) noexcept
{
    latest.fill ({});
    stretchOf.fill (0);
    pedalDown.fill (-1);

    const int reserved = (int) fate.size();
    Taken taken;
    int index = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        const MidiEventView e (event);
        const int bytes = bytesTaken (e.size);
        taken.bytes += bytes;
        ++taken.events;
        if (index++ >= reserved)
            continue; // beyond the storage: kept, and no earlier value gives way to it
        const int at = index - 1;
        fate[(size_t) at] = stays;
        offsetOf[(size_t) at] = (int) (event.data - quellgrade::MidiBufferWriter::headerSize - midi.data.begin());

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
        fate[(size_t) at] = mayGo ? mayGiveWay : stays;

        auto& last = latest[channel * kindsPerChannel + (size_t) kind];
        const int window = e.position >> windowShift;
        if (last.index >= 0 && last.mayGo && last.window == window && last.stretch == stretchOf[channel])
        {
            fate[(size_t) last.index] = leftOut;
            taken.bytes -= last.bytes;
            --taken.events;
        }
        last = { at, window, stretchOf[channel], bytes, mayGo };
    }
    return taken;
}

void OutputRoom::giveWay (const juce::MidiBuffer& midi, Taken taken, Room r) noexcept
{
    // From the block's end back, the values but the wheels, then the wheels. A channel's last value of its kind
    // comes in the next block; an earlier one, which that overrides, goes, and so does every one of a block longer
    // than the storage, whose last values are not known.
    const int blockEvents = measure (midi).events;
    const int events = juce::jmin (blockEvents, (int) fate.size());
    const bool wholeBlockSeen = blockEvents <= (int) fate.size();
    for (const bool wheels : { false, true })
    {
        for (int at = events - 1; at >= 0 && ! fits (taken, r); --at)
        {
            if (fate[(size_t) at] != mayGiveWay)
                continue;
            const auto* header = midi.data.begin() + offsetOf[(size_t) at];
            const int numBytes = juce::readUnaligned<juce::uint16> (header + sizeof (juce::int32));
            const MidiEventView e ({ header + quellgrade::MidiBufferWriter::headerSize, numBytes, 0 });
            const int kind = valueKindOf (e);
            if ((kind == wheelKind) != wheels)
                continue;

            const bool lastOfItsKind = latest[(size_t) (e.channel() - 1) * kindsPerChannel + (size_t) kind].index == at;
            fate[(size_t) at] = lastOfItsKind && wholeBlockSeen ? deferred : leftOut;
            taken.bytes -= bytesTaken (numBytes);
            --taken.events;
        }
    }
}

void OutputRoom::putDeferredAhead (juce::MidiBuffer& midi) noexcept
{
    // In front of the block's own events: they came before every one of them.
    kept.data.clearQuick();
    kept.data.addArray (deferredValues.data.begin(), deferredValues.data.size());
    kept.data.addArray (midi.data.begin(), midi.data.size());
    quellgrade::replaceContents (midi, kept);
    deferredValues.data.clearQuick();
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
    quellgrade::MidiBufferWriter toNextBlock (deferredValues);
    const int reserved = (int) fate.size();
    int index = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        const auto f = index++ < reserved ? fate[(size_t) index - 1] : stays;
        if (f == deferred)
            toNextBlock.add (event.data, event.numBytes, 0);
        else if (f != leftOut)
            kept.data.addArray (event.data - quellgrade::MidiBufferWriter::headerSize,
                                quellgrade::MidiBufferWriter::headerSize + event.numBytes);
    }
    quellgrade::replaceContents (midi, kept);
}
