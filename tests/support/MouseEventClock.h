#pragma once

#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
/** The times a test's mouse events carry. JUCE reads a double click, and a press held long enough to count as a drag,
    from those times, so each event comes a fixed step after the last, however long a loaded machine took between
    them; a wait the test means to separate two clicks moves the clock on by as much. It runs an hour ahead of the real
    clock, so the moves JUCE makes up itself, stamped with the later of its last event's time and the real time, never
    come before the test's own events. Held by one test's mouse, on the message thread. */
class MouseEventClock
{
public:
    /** The time of the next event. */
    juce::int64 next() noexcept { return time += stepMs; }

    /** Runs the message loop for `ms`, and the clock on by as much. */
    void wait (int ms)
    {
        pumpPosted (ms);
        time += ms;
    }

private:
    static constexpr int stepMs = 10;
    juce::int64 time = juce::Time::currentTimeMillis() + 60 * 60 * 1000;
};
} // namespace testsupport
