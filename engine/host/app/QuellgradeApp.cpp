#include "MidiHostPluginAudioProcessor.h"
#include <X11/Xlib.h>

// The standalone wrapper asks for the processor through this one function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MidiHostPluginAudioProcessor();
}

namespace
{
/** On an X server without a window manager (a bare Xvfb, a kiosk session) the window-manager atoms have never
    been interned, and the class library would set window properties through atom 0, which the server answers
    with an error that ends the program. Interning them before the first window exists makes such a server look
    like any desktop's; where a window manager runs they exist already and nothing changes. The connection stays
    open so that the server cannot reset and forget them. */
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ::Display* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
