#pragma once

namespace korvel
{
/** The class library's X11 event loop waits for the display connection to become readable, then hands on what
    the connection holds. Any other call that waits for the server's answer (a repaint's sync, a look at the
    pointer) also reads the events that came before that answer into the X library's own queue, where the loop
    does not look: a click made while the window was repainting then waits there until the next event arrives
    from the server, and a person who clicks without moving the mouse sees the click do nothing. On a loaded
    machine this meets a first click often.

    While one of these lives, events found waiting in that queue are handed on at the next refresh of the display
    the given component is on: it sends the program an event of its own, which makes the connection readable, and
    the loop then takes everything queued. It looks on the refresh the window already wakes for, so an idle window
    wakes no more often for it; a component on no window looks nowhere, and elsewhere than on X11 it does nothing. */
class XEventQueueWaker
{
public:
    explicit XEventQueueWaker (juce::Component& windowContent);

    /** Wakes the event loop when events wait in the queue; true when it did. */
    bool wakeIfEventsWait();

private:
    juce::VBlankAttachment refresh;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWaker)
};
} // namespace korvel
