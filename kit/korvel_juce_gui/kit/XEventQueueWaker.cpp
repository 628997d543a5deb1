// A translation unit of its own: it needs the class library's X11 declarations, which bring the X headers' macros
// with them, and those must not reach the rest of the kit.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventQueueWaker.h"

namespace juce
{
// The class library's own hidden window, whose events its loop reads and drops.
extern ::Window juce_messageWindowHandle;
} // namespace juce

namespace korvel
{
XEventQueueWaker::XEventQueueWaker (juce::Component& windowContent)
   #if JUCE_LINUX || JUCE_BSD
    : refresh (&windowContent, [this] { wakeIfEventsWait(); })
   #endif
{
    juce::ignoreUnused (windowContent);
}

bool XEventQueueWaker::wakeIfEventsWait()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what is already queued: this asks the server nothing.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return false;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.format = 32;
    x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    x->xFlush (display);
    return true;
   #else
    return false;
   #endif
}
} // namespace korvel
