#include "MessageThreadQueue.h"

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
    if (! hasRoomFor (count))
        return false; // the message thread has stalled; dropping beats blocking the audio thread

    {
        const auto scope = fifo.write (count);
        for (int i = 0; i < scope.blockSize1; ++i)
            slots[(size_t) (scope.startIndex1 + i)] = requests[i];
        for (int i = 0; i < scope.blockSize2; ++i)
            slots[(size_t) (scope.startIndex2 + i)] = requests[scope.blockSize1 + i];
    }

    if (listener != nullptr)
        for (int i = 0; i < count; ++i)
            listener->requestQueued (requests[i]);
    return true;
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
                                         const juce::Identifier& parameter, int value) noexcept
{
    Request r;
    r.op = Request::Op::writeParameter;
    r.writer = &writer;
    r.module = &module;
    r.parameter = &parameter;
    r.value = value;
    return push (r);
}

bool MessageThreadQueue::drain()
{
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
        if (listener != nullptr)
            listener->requestRunning (request, true);
        run (request);
        if (listener != nullptr)
            listener->requestRunning (request, false);
    }
    return ready > 0;
}

void MessageThreadQueue::run (const Request& r)
{
    static const juce::String custom ("Custom");

    switch (r.op)
    {
        case Request::Op::tuningValue:    r.scale->setTuningValue (r.degree, r.cents); break;
        case Request::Op::tuningEnabled:  r.scale->setTuningEnabled (r.degree, r.flag); break;
        case Request::Op::customName:
            if (r.scale->name != custom)
                r.scale->setName (custom);
            break;
        case Request::Op::resetScale:     r.scale->reset(); break;
        case Request::Op::writeParameter: r.writer->setParameter (*r.module, *r.parameter, r.value); break;
        case Request::Op::custom:
            if (onCustomRequest)
                onCustomRequest (r);
            break;
        case Request::Op::none:
            break;
    }
}
