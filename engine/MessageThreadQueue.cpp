#include "MessageThreadQueue.h"
#include <algorithm>
#include <cstring>

MessageThreadQueue::MessageThreadQueue (int capacity)
    : slots ((size_t) capacity), fifo (capacity)
{
}

MessageThreadQueue::~MessageThreadQueue()
{
    poll.stop();
}

bool MessageThreadQueue::push (const Request& request) noexcept
{
    return push (&request, 1);
}

bool MessageThreadQueue::push (const Request* requests, int count) noexcept
{
    return through != nullptr ? through->pushFrom (*this, requests, count) : pushFrom (*this, requests, count);
}

bool MessageThreadQueue::pushFrom (MessageThreadQueue& origin, const Request* requests, int count) noexcept
{
    bool eachRuns = false;
    for (int i = 0; i < count; ++i)
        eachRuns = eachRuns || requests[i].op == Request::Op::custom;

    // While writes wait in the table, the ring takes none: they would run ahead of the older ones there.
    if (! hasRoomFor (count) || (! eachRuns && latestWaiting.load (std::memory_order_acquire) > 0))
        return ! eachRuns && pushLatest (requests, count);

    {
        const auto scope = fifo.write (count);
        auto take = [&] (int slot, int i)
        {
            slots[(size_t) slot] = requests[i];
            slots[(size_t) slot].origin = &origin;
        };
        for (int i = 0; i < scope.blockSize1; ++i)
            take (scope.startIndex1 + i, i);
        for (int i = 0; i < scope.blockSize2; ++i)
            take (scope.startIndex2 + i, scope.blockSize1 + i);
    }

    if (listener != nullptr)
        for (int i = 0; i < count; ++i)
            listener->requestQueued (requests[i], false);
    return true;
}

namespace
{
using Request = MessageThreadQueue::Request;

constexpr juce::uint64 waitingBit = (juce::uint64) 1 << 63;
constexpr juce::uint32 stampMask = 0x7fffffff;

bool sameIdentifier (const juce::Identifier* a, const juce::Identifier* b) noexcept
{
    return a == b || (a != nullptr && b != nullptr && *a == *b);
}

bool sameTarget (const Request& a, const Request& b) noexcept
{
    return a.op == b.op && a.scale == b.scale && a.writer == b.writer && a.degree == b.degree
        && sameIdentifier (a.module, b.module) && sameIdentifier (a.parameter, b.parameter);
}

juce::uint32 valueOf (const Request& r) noexcept
{
    switch (r.op)
    {
        case Request::Op::tuningValue:    { juce::uint32 bits; std::memcpy (&bits, &r.cents, sizeof (bits)); return bits; }
        case Request::Op::tuningEnabled:  return r.flag ? 1u : 0u;
        case Request::Op::writeParameter: return (juce::uint32) r.value;
        default:                          return 0;
    }
}

Request withValue (Request r, juce::uint32 value) noexcept
{
    switch (r.op)
    {
        case Request::Op::tuningValue:    std::memcpy (&r.cents, &value, sizeof (value)); break;
        case Request::Op::tuningEnabled:  r.flag = value != 0; break;
        case Request::Op::writeParameter: r.value = (int) value; break;
        default:                          break;
    }
    return r;
}

juce::uint32 stampOf (juce::uint64 word) noexcept { return (juce::uint32) (word >> 32) & stampMask; }
} // namespace

bool MessageThreadQueue::pushLatest (const Request* requests, int count) noexcept
{
    if (count <= 0 || count > latestCapacity)
        return count == 0;

    // Every target is found or given an entry before anything is written, so either all go or none.
    std::array<int, latestCapacity> entry {};
    const int known = numLatest.load (std::memory_order_relaxed); // only this thread adds entries
    int used = known;
    for (int i = 0; i < count; ++i)
    {
        entry[(size_t) i] = -1;
        for (int e = 0; e < used && entry[(size_t) i] < 0; ++e)
            if (sameTarget (latest[(size_t) e].target, requests[i]))
                entry[(size_t) i] = e;
        if (entry[(size_t) i] < 0)
        {
            if (used == latestCapacity)
                return false;
            latest[(size_t) used].target = requests[i];
            entry[(size_t) i] = used++;
        }
    }
    if (used != known)
        numLatest.store (used, std::memory_order_release);

    std::array<bool, latestCapacity> coalesced {};
    for (int i = 0; i < count; ++i)
    {
        latestStamp = (latestStamp + 1) & stampMask;
        const auto word = waitingBit | (juce::uint64) latestStamp << 32 | valueOf (requests[i]);
        const auto before = latest[(size_t) entry[(size_t) i]].word.exchange (word, std::memory_order_acq_rel);
        // Still waiting: the message thread has not taken the earlier value, and now never will.
        coalesced[(size_t) i] = (before & waitingBit) != 0;
        if (! coalesced[(size_t) i])
            latestWaiting.fetch_add (1, std::memory_order_release);
    }
    latestPublished.store (latestStamp, std::memory_order_release);

    if (listener != nullptr)
        for (int i = 0; i < count; ++i)
            listener->requestQueued (requests[i], coalesced[(size_t) i]);
    return true;
}

void MessageThreadQueue::readDegree (const korvel::ScaleWithListener& scale, int degree, float& cents, bool& enabled) const noexcept
{
    if (through != nullptr)
        return through->readDegree (scale, degree, cents, enabled);

    cents = scale.getTuningValueRealtime (degree);
    enabled = scale.isTuningEnabledRealtime (degree);
    if (listener != nullptr)
        listener->readAhead (scale, degree, cents, enabled);
}

void MessageThreadQueue::detachListener()
{
    poll.stop();
    listener = nullptr;
}

MessageThreadQueue::Request MessageThreadQueue::tuningValue (korvel::ScaleWithListener& scale, int degree, float cents) noexcept
{
    Request r;
    r.op = Request::Op::tuningValue;
    r.scale = &scale;
    r.degree = degree;
    r.cents = cents;
    return r;
}

MessageThreadQueue::Request MessageThreadQueue::tuningEnabled (korvel::ScaleWithListener& scale, int degree, bool enabled) noexcept
{
    Request r;
    r.op = Request::Op::tuningEnabled;
    r.scale = &scale;
    r.degree = degree;
    r.flag = enabled;
    return r;
}

MessageThreadQueue::Request MessageThreadQueue::customName (korvel::ScaleWithListener& scale) noexcept
{
    Request r;
    r.op = Request::Op::customName;
    r.scale = &scale;
    return r;
}

bool MessageThreadQueue::setTuningValue (korvel::ScaleWithListener& scale, int degree, float cents) noexcept
{
    return push (tuningValue (scale, degree, cents));
}

bool MessageThreadQueue::setTuningEnabled (korvel::ScaleWithListener& scale, int degree, bool enabled) noexcept
{
    return push (tuningEnabled (scale, degree, enabled));
}

bool MessageThreadQueue::setCustomName (korvel::ScaleWithListener& scale) noexcept
{
    return push (customName (scale));
}

bool MessageThreadQueue::resetScale (korvel::ScaleWithListener& scale) noexcept
{
    Request r;
    r.op = Request::Op::resetScale;
    r.scale = &scale;
    return push (r);
}

bool MessageThreadQueue::writeParameter (korvel::ParameterRegisteredObject& writer, const juce::Identifier& module,
                                         const juce::Identifier& parameter, int value, int position, int rank) noexcept
{
    Request r;
    r.op = Request::Op::writeParameter;
    r.writer = &writer;
    r.module = &module;
    r.parameter = &parameter;
    r.value = value;
    r.position = position;
    r.rank = rank;
    return push (r);
}

bool MessageThreadQueue::drain()
{
    // What this queue took before it sent through another is older than anything there.
    const bool ranOwn = drainOwn();
    return (through != nullptr && through->drain()) || ranOwn;
}

bool MessageThreadQueue::drainOwn()
{
    // Writes waiting in the table are newer than anything in the ring now: the ring takes nothing while any
    // waits. So the ring is read after the table is seen waiting, and its requests run first.
    const bool latestWaits = latestWaiting.load (std::memory_order_acquire) > 0;

    // Only what is there now: the audio thread may keep adding while this runs, and the message thread must
    // get back to its other work.
    const int ready = fifo.getNumReady();
    for (int remaining = ready; remaining > 0; --remaining)
    {
        Request request;
        {
            // The slot is released before the request runs: running it may drain again.
            const auto scope = fifo.read (1);
            if (scope.blockSize1 + scope.blockSize2 != 1)
                break;
            request = slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
        }
        carryOut (request);
    }

    const int ranLatest = latestWaits ? runLatest() : 0;
    return ready > 0 || ranLatest > 0;
}

int MessageThreadQueue::runLatest()
{
    // Only whole pushes: a write stamped after the last published one belongs to a push still under way.
    const auto upTo = latestPublished.load (std::memory_order_acquire);
    const int known = numLatest.load (std::memory_order_acquire);

    struct Taken { juce::uint32 age; int entry; juce::uint32 value; };
    std::array<Taken, latestCapacity> taken;
    int numTaken = 0;

    for (int e = 0; e < known; ++e)
    {
        auto& word = latest[(size_t) e].word;
        auto current = word.load (std::memory_order_acquire);
        while ((current & waitingBit) != 0)
        {
            const auto age = (upTo - stampOf (current)) & stampMask;
            if (age > stampMask / 2)
                break;
            // Taken only as it is: a value written meanwhile stays waiting, for the next drain.
            if (word.compare_exchange_weak (current, current & ~waitingBit, std::memory_order_acq_rel, std::memory_order_acquire))
            {
                taken[(size_t) numTaken++] = { age, e, (juce::uint32) current };
                break;
            }
        }
    }

    if (numTaken == 0)
        return 0;

    // From here the ring may take requests again; they run in a later drain, after these.
    latestWaiting.fetch_sub (numTaken, std::memory_order_acq_rel);

    // In the order of their last writes: a reset runs after a detune written before it and before one written after.
    std::sort (taken.begin(), taken.begin() + numTaken, [] (const Taken& a, const Taken& b) { return a.age > b.age; });
    for (int i = 0; i < numTaken; ++i)
        carryOut (withValue (latest[(size_t) taken[(size_t) i].entry].target, taken[(size_t) i].value));
    return numTaken;
}

void MessageThreadQueue::carryOut (const Request& request)
{
    if (listener != nullptr)
        listener->requestRunning (request, true);
    run (request);
    if (listener != nullptr)
        listener->requestRunning (request, false);
}

void MessageThreadQueue::run (const Request& r)
{
    static const juce::String custom ("Custom");

    switch (r.op)
    {
        // Into the tree before the listener hears that the request has run, so a write queued after a reset
        // lands after the reset's own writes.
        case Request::Op::tuningValue:    r.scale->applyTuningValueNow (r.degree, r.cents); break;
        case Request::Op::tuningEnabled:  r.scale->applyTuningEnabledNow (r.degree, r.flag); break;
        case Request::Op::resetScale:     r.scale->applyResetNow(); break;
        case Request::Op::customName:
            if (r.scale->name != custom)
                r.scale->setName (custom);
            break;
        case Request::Op::writeParameter: r.writer->setParameter (*r.module, *r.parameter, r.value); break;
        case Request::Op::custom:
        {
            auto* owner = r.origin != nullptr ? r.origin : this;
            if (owner->onCustomRequest)
                owner->onCustomRequest (r);
            break;
        }
        case Request::Op::none:
            break;
    }
}
