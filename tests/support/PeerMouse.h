#pragma once

#include "MessagePump.h"
#include "MouseEventClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
/** Mouse input for a window on the desktop, sent through its peer as the window system would send it. The test
    holds the keyboard modifiers, which the window system would otherwise keep up to date. */
struct PeerMouse
{
    explicit PeerMouse (juce::Component& windowToUse) : window (windowToUse) {}

    ~PeerMouse() { juce::ModifierKeys::currentModifiers = {}; }

    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
        if (auto* peer = window.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, clock.next());
        pumpPosted (10);
    }

    /** Moves there, presses with the given buttons and keys, releases. */
    void click (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        send (p, {});
        send (p, mods);
        send (p, {});
    }

    /** Presses the left button at from, moves to to in 20 steps, releases. */
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        send (from, {});
        send (from, down);
        for (int i = 1; i <= 20; ++i)
            send (from + (to - from) * ((float) i / 20.0f), down);
        send (to, {});
    }

    /** Runs the message loop for `ms`, as long for the mouse's clock: the next click is a click of its own. */
    void wait (int ms) { clock.wait (ms); }

    juce::Component& window;
    MouseEventClock clock;
};
} // namespace testsupport
