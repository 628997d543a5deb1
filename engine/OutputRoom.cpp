#include "OutputRoom.h"
#include "ControllerMeanings.h"
#include "MidiBufferWriter.h"
#include <algorithm>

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

/** A value of the kind may go to the next block: it does not serve the very message after it. */
bool mayMove (int kind) noexcept
{
    return kind >= controllerMeanings::numNumbers || ! controllerMeanings::is (kind, controllerMeanings::boundToNext);
}

/** A Reset All Controllers returns the kind to its start. */
bool resetReturns (int kind) noexcept
{
    return kind >= controllerMeanings::numNumbers || ! controllerMeanings::is (kind, controllerMeanings::keptByReset);
}
} // namespace

OutputRoom::OutputRoom (Room r, int mostBlockBytes)
    : room (pack (r)),
      reservedEvents ((size_t) mostBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 1))
{
    // Left unwritten: a block writes the fates of its own events before it reads them, and pages never written stay
    // out of memory.
    fate.malloc (reservedEvents);
    offsetOf.malloc (reservedEvents);
    kept.ensureSize ((size_t) (mostBlockBytes + mostCarriedBytes));
    carried.ensureSize ((size_t) mostCarriedBytes);
    carriedNext.ensureSize ((size_t) mostCarriedBytes);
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
    const auto r = getRoom();
    const bool backlog = ! carried.isEmpty();
    if (! backlog && fitsAtAGlance (midi, r))
        return false;

    // The backlog was thinned as it formed: it goes first, as far as the room holds it, and the block has the room it
    // leaves, none while part of the backlog still waits.
    auto front = backlog ? frontWithin (r) : Front {};
    const bool backlogGoes = front.bytes == (int) carried.data.size();
    const Room left = backlogGoes ? Room { r.bytes - front.taken.bytes, r.events - front.taken.events } : Room { 0, 0 };

    cut = std::numeric_limits<int>::max();
    marked = 0;
    if (! fits (measure (midi), left))
        markWithin (midi, left);
    else if (! backlog)
        return false;

    keepCarriedWithinStorage (midi, front);
    writeKept (midi, front);
    return true;
}

bool OutputRoom::fitsAtAGlance (const juce::MidiBuffer& midi, Room r) noexcept
{
    // No event takes more than 24/7 of the bytes it has in the buffer (a 1-byte message: 24 of 7), and none has fewer
    // than 7: most blocks are known to fit without a look at their events.
    const auto size = (juce::int64) midi.data.size();
    if (size / (quellgrade::MidiBufferWriter::headerSize + 1) <= r.events && size * 24 <= (juce::int64) r.bytes * 7)
        return true;
    return fits (measure (midi), r);
}

OutputRoom::Front OutputRoom::frontWithin (Room r) const noexcept
{
    Front front;
    for (const auto event : quellgrade::MidiEvents (carried))
    {
        const Taken more { front.taken.bytes + bytesTaken (event.numBytes), front.taken.events + 1 };
        if (! fits (more, r))
            break;
        front.taken = more;
        front.bytes += quellgrade::MidiBufferWriter::headerSize + event.numBytes;
    }
    return front;
}

void OutputRoom::markWithin (const juce::MidiBuffer& midi, Room r) noexcept
{
    if (thinToFit (midi, r))
        return;
    if (const auto taken = giveWay (midi, thin (midi, 30, true), r); ! fits (taken, r))
    {
        cutAtRoom (midi, r);
        keepBoundWithWhatTheyServe (midi);
    }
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
    lastReset.fill (-1);
    pedalDown.fill (-1);

    const int reserved = (int) reservedEvents;
    Taken taken;
    int index = 0;
    marked = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        const MidiEventView e (event);
        const int bytes = bytesTaken (e.size);
        taken.bytes += bytes;
        ++taken.events;
        if (index++ >= reserved)
            continue; // beyond the storage: kept, and no earlier value gives way to it
        const int at = index - 1;
        marked = index;
        fate[(size_t) at] = stays;
        offsetOf[(size_t) at] = (int) (event.data - quellgrade::MidiBufferWriter::headerSize - midi.data.begin());

        const int kind = valueKindOf (e);
        if (kind < 0)
        {
            endStretch (e, at, acrossNotes);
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
        fate[(size_t) at] = mayGo && mayMove (kind) ? mayGiveWay : stays;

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

OutputRoom::Taken OutputRoom::giveWay (const juce::MidiBuffer& midi, Taken taken, Room r) noexcept
{
    // From the block's end back, the values but the wheels, then the wheels. A channel's last value of its kind
    // comes in the next block; an earlier one, which that overrides, goes, and so does one a later reset returns to
    // its start, and every one of a block longer than the storage, whose last values are not known.
    const int blockEvents = measure (midi).events;
    const int events = juce::jmin (blockEvents, (int) reservedEvents);
    const bool wholeBlockSeen = blockEvents <= (int) reservedEvents;
    for (const bool wheels : { false, true })
    {
        for (int at = events - 1; at >= 0 && ! fits (taken, r); --at)
        {
            if (fate[(size_t) at] != mayGiveWay)
                continue;
            const auto e = viewAt (midi, at);
            const int numBytes = e.size;
            const int kind = valueKindOf (e);
            if ((kind == wheelKind) != wheels)
                continue;

            const bool lastOfItsKind = latest[(size_t) (e.channel() - 1) * kindsPerChannel + (size_t) kind].index == at;
            fate[(size_t) at] = lastOfItsKind && wholeBlockSeen && ! resetLater (e, kind, at) ? deferred : leftOut;
            taken.bytes -= bytesTaken (numBytes);
            --taken.events;
        }
    }
    return taken;
}

bool OutputRoom::resetLater (const MidiEventView& e, int kind, int at) const noexcept
{
    return lastReset[(size_t) e.channel() - 1] > at && resetReturns (kind);
}

void OutputRoom::cutAtRoom (const juce::MidiBuffer& midi, Room r) noexcept
{
    // What nothing may leave out still outgrows the room: the block goes out as far as the room holds it.
    Taken taken;
    for (int at = 0; at < marked; ++at)
    {
        const auto f = fate[(size_t) at];
        if (f == leftOut || f == deferred)
            continue;
        taken.bytes += bytesTaken (numBytesAt (midi, at));
        ++taken.events;
        if (! fits (taken, r))
        {
            cut = at;
            return;
        }
    }
    cut = marked; // beyond the storage
}

void OutputRoom::keepBoundWithWhatTheyServe (const juce::MidiBuffer& midi) noexcept
{
    // The cut comes ahead of a bank select whose program change it would leave for the next block, or a portamento
    // control or velocity prefix whose note-on it would: both go next. Unless nothing would go out then: a block must
    // make way for the next.
    using namespace controllerMeanings;
    std::array<int, 16> bankSince, prefixSince;
    bankSince.fill (cut);
    prefixSince.fill (cut);
    int firstKept = -1;
    for (int at = 0; at < cut && at < marked; ++at)
    {
        if (fate[(size_t) at] == leftOut || fate[(size_t) at] == deferred)
            continue;
        firstKept = firstKept < 0 ? at : firstKept;
        const auto e = viewAt (midi, at);
        if (! e.isChannelMessage())
            continue;
        const auto channel = (size_t) e.channel() - 1;
        if (e.isController() && is (e.data1(), boundToNext))
        {
            auto& since = is (e.data1(), nextNoteOnly) ? prefixSince[channel] : bankSince[channel];
            since = juce::jmin (since, at);
        }
        else if (e.kind() == 0xc0)
        {
            bankSince[channel] = cut;
        }
        else if (e.isNoteOn())
        {
            prefixSince[channel] = cut;
        }
    }
    const int back = juce::jmin (*std::min_element (bankSince.begin(), bankSince.end()),
                                 *std::min_element (prefixSince.begin(), prefixSince.end()));
    if (back > firstKept)
        cut = back;
}

quellgrade::MidiEventView OutputRoom::viewAt (const juce::MidiBuffer& midi, int at) noexcept
{
    const auto* header = midi.data.begin() + offsetOf[(size_t) at];
    return MidiEventView ({ header + quellgrade::MidiBufferWriter::headerSize, numBytesAt (midi, at), 0 });
}

int OutputRoom::numBytesAt (const juce::MidiBuffer& midi, int at) noexcept
{
    return juce::readUnaligned<juce::uint16> (midi.data.begin() + offsetOf[(size_t) at] + sizeof (juce::int32));
}

void OutputRoom::endStretch (const MidiEventView& e, int at, bool acrossNotes) noexcept
{
    if (e.isController() && e.data1() == 121)
        lastReset[(size_t) e.channel() - 1] = at;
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

void OutputRoom::keepCarriedWithinStorage (const juce::MidiBuffer& midi, Front& front) noexcept
{
    // A backlog the storage for the next block cannot hold goes out in this block, past the room, its oldest first:
    // the backlog's rest, then the block's values that gave way, which stay where they were, then the block's end from
    // the cut on, as far as needed. What is carried stays the last events, in their order.
    const auto blockCarriedBytes = [&]
    {
        int bytes = 0, at = 0;
        for (const auto event : quellgrade::MidiEvents (midi))
        {
            if (carriedOn (at++))
                bytes += quellgrade::MidiBufferWriter::headerSize + event.numBytes;
        }
        return bytes;
    };
    int bytes = (int) carried.data.size() - front.bytes + blockCarriedBytes();
    if (bytes <= mostCarriedBytes)
        return;

    for (quellgrade::MidiEvents::Iterator it { carried.data.begin() + front.bytes };
         front.bytes < (int) carried.data.size() && bytes > mostCarriedBytes; ++it)
    {
        const int eventBytes = quellgrade::MidiBufferWriter::headerSize + (*it).numBytes;
        front.bytes += eventBytes;
        bytes -= eventBytes;
    }
    if (bytes <= mostCarriedBytes)
        return;

    for (int at = 0; at < marked; ++at)
        if (fate[(size_t) at] == deferred)
            fate[(size_t) at] = stays;

    bytes = (int) carried.data.size() - front.bytes + blockCarriedBytes();
    int at = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        if (bytes <= mostCarriedBytes)
            break;
        if (at >= cut && (at >= marked || fate[(size_t) at] != leftOut))
        {
            bytes -= quellgrade::MidiBufferWriter::headerSize + event.numBytes;
            cut = at + 1;
        }
        ++at;
    }
}

bool OutputRoom::carriedOn (int at) const noexcept
{
    const auto f = at < marked ? fate[(size_t) at] : stays;
    return f == deferred || (at >= cut && f != leftOut);
}

void OutputRoom::writeKept (juce::MidiBuffer& midi, const Front& front) noexcept
{
    // The backlog's front, then the block's events that go now; what waits is the backlog's rest, then the block's.
    kept.data.clearQuick();
    kept.data.addArray (carried.data.begin(), front.bytes);
    quellgrade::MidiBufferWriter toNextBlock (carriedNext);
    carriedNext.data.addArray (carried.data.begin() + front.bytes, (int) carried.data.size() - front.bytes);

    int at = 0;
    for (const auto event : quellgrade::MidiEvents (midi))
    {
        const auto f = at < marked ? fate[(size_t) at] : stays;
        const bool toNext = carriedOn (at);
        ++at;
        if (f == leftOut)
            continue;
        if (toNext)
            toNextBlock.add (event.data, event.numBytes, 0);
        else
            kept.data.addArray (event.data - quellgrade::MidiBufferWriter::headerSize,
                                quellgrade::MidiBufferWriter::headerSize + event.numBytes);
    }
    carried.swapWith (carriedNext);
    quellgrade::replaceContents (midi, kept);
}
