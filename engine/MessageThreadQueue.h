#pragma once

#include "MessageThreadPoll.h"
#include "ParameterRegisteredObject.h"
#include "ScaleWithListener.h"
#include <juce_events/juce_events.h>
#include <functional>
#include <vector>

/**
    Work that the audio thread hands to the message thread: live-scale writes, a scale reset, a parameter
    write, and owner-defined requests. The audio side only copies a small record into a preallocated
    single-producer ring; the process's message-thread poll collects the records. Nothing on the audio side
    allocates, locks or wakes another thread (waking the message loop would allocate inside the class library's
    message queue), so a request waits at most one poll period.
*/
class MessageThreadQueue
{
public:
    struct Request
    {
        enum class Op { none, tuningValue, tuningEnabled, customName, resetScale, writeParameter, custom };
        Op op = Op::none;
        korvel::ScaleWithListener* scale = nullptr;
        korvel::ParameterRegisteredObject* writer = nullptr;
        const juce::Identifier* module = nullptr;    // long-lived identifiers: no reference counting here
        const juce::Identifier* parameter = nullptr;
        void* context = nullptr;
        int degree = 0;
        int value = 0;
        float cents = 0.0f;
        bool flag = false;
    };

    /** Told of the requests a queue takes: on the pushing thread as each is queued, and on the message thread
        around each that runs. The MIDI engine listens, to act on the audio thread's changes in its next block
        rather than when the message thread gets to them. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void requestQueued (const Request&) noexcept {}
        virtual void requestRunning (const Request&, bool starting) { juce::ignoreUnused (starting); }
    };

    explicit MessageThreadQueue (int capacity = 1024);
    ~MessageThreadQueue();

    /** Before the first push. */
    void setListener (Listener* newListener) noexcept { listener = newListener; }
    /** Stops collecting (waiting for a collection under way) and forgets the listener, so that the listener may
        go before the queue does. */
    void detachListener();

    /** Called on the message thread for every request of kind custom. */
    std::function<void (const Request&)> onCustomRequest;

    // Any one thread (the audio thread); false when the ring is full.
    bool push (const Request& request) noexcept;
    /** All of them or, when the ring cannot take them all, none: for writes that only make sense together. */
    bool push (const Request* requests, int count) noexcept;
    /** Whether the next count requests will be taken: the one thread that pushes can rely on it, since the
        message thread only ever makes room. */
    bool hasRoomFor (int count) const noexcept { return fifo.getFreeSpace() >= count; }
    static Request tuningValue (korvel::ScaleWithListener& scale, int degree, float cents) noexcept;
    static Request tuningEnabled (korvel::ScaleWithListener& scale, int degree, bool enabled) noexcept;
    static Request customName (korvel::ScaleWithListener& scale) noexcept;

    bool setTuningValue (korvel::ScaleWithListener& scale, int degree, float cents) noexcept;
    bool setTuningEnabled (korvel::ScaleWithListener& scale, int degree, bool enabled) noexcept;
    bool setCustomName (korvel::ScaleWithListener& scale) noexcept;
    bool resetScale (korvel::ScaleWithListener& scale) noexcept;
    bool writeParameter (korvel::ParameterRegisteredObject& writer, const juce::Identifier& module,
                         const juce::Identifier& parameter, int value) noexcept;

    /** Message thread: carries out every request queued so far, in order; true when there was any. */
    bool drain();

private:
    void run (const Request& request);

    std::vector<Request> slots;
    juce::AbstractFifo fifo;
    Listener* listener = nullptr;
    korvel::MessageThreadPoll::Client poll { [this] { return drain(); } };
};
