#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace korvel
{
/**
    The one poll through which the message thread collects what other threads left for it: the live scales'
    requests, the parameter registry's queued writes and host automation, the MIDI modules' queues. Each of them
    registers a collect function while it lives, and one timer per process calls them all (every plug-in instance
    in a host shares it). It polls every busyIntervalMs while anything turned up within the last staysBusyMs, and
    every idleIntervalMs otherwise, so an idle process wakes a couple of dozen times a second, and a change made
    on another thread reaches the tree within idleIntervalMs and the time its collection takes. What must act at
    once does not wait for it: the MIDI engine takes audio-thread changes in its next block by itself.
*/
class MessageThreadPoll
{
public:
    static constexpr int idleIntervalMs = 40;
    static constexpr int busyIntervalMs = 10;
    static constexpr int staysBusyMs = 1000;

    /** Message thread: collects at once what the next poll would (for a caller that needs the tree up to date
        now, such as a test). */
    static void collectNow();

    /** Message thread: while one lives, the poll collects nothing of its own accord (collectNow still does), so that
        what is posted to the message thread meanwhile runs ahead of the next collection however slowly the thread
        goes (a test that needs a value to wait uncollected). */
    class ScopedHold
    {
    public:
        ScopedHold();
        ~ScopedHold();

        JUCE_DECLARE_NON_COPYABLE (ScopedHold)
    };

    /** A registration: collect runs on the message thread and returns whether it found anything. Registered from
        construction until stop() or destruction, on any thread; stop() waits for a collection under way, so an
        owner that calls it first in its destructor is never collected while it is torn down. */
    class Client
    {
    public:
        explicit Client (std::function<bool()> collect);
        ~Client();

        void stop();

    private:
        friend class MessageThreadPoll;
        struct Hub;
        std::function<bool()> collect;
        bool registered = false;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };
};
} // namespace korvel
