#pragma once

#include "MessageThreadPoll.h"
#include "ParameterRegisteredObject.h"
#include "ScaleWithListener.h"
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

/**
    Work that the audio thread hands to the message thread: live-scale writes, a scale reset, a parameter
    write, and owner-defined requests. The audio side only copies a small record into a preallocated
    single-producer ring; the process's message-thread poll collects the records. Nothing on the audio side
    allocates, locks or wakes another thread (waking the message loop would allocate inside the class library's
    message queue), so a request waits at most one poll period.

    When the ring is full (the message thread has fallen behind), a write does not get lost: it waits in a
    preallocated table that keeps the latest value per target (a degree's tuning or enable, the name, a reset, a
    parameter), and everything queued after it waits there too until the message thread has taken the table, so
    nothing overtakes an older write. The table's writes run after the ring's, in the order of their last change.

    Several queues whose writes reach the same targets keep one order by sending them through one queue
    (sendThrough): each queue drains on its own, so writes in different queues would otherwise run queue by queue.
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
        MessageThreadQueue* origin = nullptr; // kind custom: whose onCustomRequest carries it out (null: the queue's own)
        int degree = 0;
        int value = 0;
        int position = 0; // the sample position, in the block being filtered, of the message that asked for it
        int rank = 0;     // and how many of the block's messages on that sample came ahead of it
        float cents = 0.0f;
        bool flag = false;
    };

    /** Told of the requests a queue takes: on the pushing thread as each is queued, and on the message thread
        around each that runs. The MIDI engine listens, to act on the audio thread's changes in its next block
        rather than when the message thread gets to them. */
    struct Listener
    {
        virtual ~Listener() = default;
        /** coalesced: the request took the place of one for the same target that had not run yet, so it runs
            instead of that one and adds no run of its own. */
        virtual void requestQueued (const Request&, bool coalesced) noexcept { juce::ignoreUnused (coalesced); }
        virtual void requestRunning (const Request&, bool starting) { juce::ignoreUnused (starting); }
        /** Audio thread: a degree of a live scale as the requests queued so far leave it, where the scale has not
            taken them yet; cents and enabled come in holding the scale's own values. */
        virtual void readAhead (const korvel::ScaleWithListener&, int degree, float& cents, bool& enabled) const noexcept
        {
            juce::ignoreUnused (degree, cents, enabled);
        }
    };

    explicit MessageThreadQueue (int capacity = 1024);
    ~MessageThreadQueue();

    /** Before the first push. */
    void setListener (Listener* newListener) noexcept { listener = newListener; }
    /** Stops collecting (waiting for a collection under way) and forgets the listener, so that the listener may
        go before the queue does. */
    void detachListener();

    /** Called on the message thread for every request of kind custom pushed to this queue, also one that went
        through another (see sendThrough). */
    std::function<void (const Request&)> onCustomRequest;

    /** Message thread, while nothing is pushed: from now on this queue hands every push, read-ahead and room check
        to shared, and a drain drains shared too, so that the writes of several queues reach the message thread
        in the one order they were made in (null: this queue works on its own again). shared and its listener
        serve in place of this queue's own; shared must stay until this is called again with null. */
    void sendThrough (MessageThreadQueue* shared) noexcept { through = shared; }

    // Any one thread (the audio thread). Requests of kind custom are each carried out, so they need room in the
    // ring (false when it is full) and may overtake writes waiting in the table; any other is taken while the
    // table has room for its target.
    bool push (const Request& request) noexcept;
    /** All of them or none: for writes that only make sense together. */
    bool push (const Request* requests, int count) noexcept;
    /** Whether the ring will take the next count requests of kind custom: the one thread that pushes can rely
        on it, since the message thread only ever makes room. */
    bool hasRoomFor (int count) const noexcept { return through != nullptr ? through->hasRoomFor (count) : fifo.getFreeSpace() >= count; }

    /** Audio thread: a degree of the live scale as the requests queued so far (through any queue the listener
        hears) leave it, for a rule that acts on the result of the writes before it. */
    void readDegree (const korvel::ScaleWithListener& scale, int degree, float& cents, bool& enabled) const noexcept;
    static Request tuningValue (korvel::ScaleWithListener& scale, int degree, float cents) noexcept;
    static Request tuningEnabled (korvel::ScaleWithListener& scale, int degree, bool enabled) noexcept;
    static Request customName (korvel::ScaleWithListener& scale) noexcept;

    bool setTuningValue (korvel::ScaleWithListener& scale, int degree, float cents) noexcept;
    bool setTuningEnabled (korvel::ScaleWithListener& scale, int degree, bool enabled) noexcept;
    bool setCustomName (korvel::ScaleWithListener& scale) noexcept;
    bool resetScale (korvel::ScaleWithListener& scale) noexcept;
    bool writeParameter (korvel::ParameterRegisteredObject& writer, const juce::Identifier& module,
                         const juce::Identifier& parameter, int value, int position = 0, int rank = 0) noexcept;

    /** Message thread: carries out every request queued so far, in order; true when there was any. */
    bool drain();

private:
    static constexpr int latestCapacity = 64; // a module writes one live scale: 12 tunings, 12 enables and a few more

    // One target of the table. The target is written once by the pushing thread before the entry is counted in
    // numLatest; the word holds the waiting bit, the stamp of the last write (a 31-bit count of the table's
    // writes) and the value, so the message thread takes a value and its place in the order in one step.
    struct Latest
    {
        Request target;
        std::atomic<juce::uint64> word { 0 };
    };

    bool drainOwn();
    void run (const Request& request);
    void carryOut (const Request& request);
    bool pushFrom (MessageThreadQueue& origin, const Request* requests, int count) noexcept;
    bool pushLatest (const Request* requests, int count) noexcept;
    int runLatest();

    std::vector<Request> slots;
    juce::AbstractFifo fifo;
    Listener* listener = nullptr;
    MessageThreadQueue* through = nullptr;

    std::array<Latest, latestCapacity> latest;
    std::atomic<int> numLatest { 0 };
    std::atomic<int> latestWaiting { 0 };         // entries whose value has not been taken
    std::atomic<juce::uint32> latestPublished { 0 }; // stamp of the last write of a whole push
    juce::uint32 latestStamp = 0;                 // pushing thread only
    korvel::MessageThreadPoll::Client poll { [this] { return drain(); } };
};
