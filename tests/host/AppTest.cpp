// The application itself: started under Xvfb against a JACK server with the dummy driver (both started and
// ended here), it opens its audio device, restores the state the last run left, quits when its window is closed
// as a person would close it, and stores its state for the next start.
#include "ChildProcesses.h"
#include "HostTestSupport.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hosttest;
using testsupport::run;
using testsupport::spawn;
using testsupport::stop;
using testsupport::waitFor;

namespace
{
/** A window of the given process (by its _NET_WM_PID), searched on a connection of our own. */
Window findWindow (::Display* display, Window w, pid_t pid)
{
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data != nullptr)
    {
        const bool match = items == 1 && (pid_t) *reinterpret_cast<unsigned long*> (data) == pid;
        XFree (data);
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (display, w, &root, &parent, &children, &count))
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (display, children[i], pid);
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

/** What a window manager sends when the user clicks a window's close button. */
bool closeWindow (pid_t pid)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto window = findWindow (display, DefaultRootWindow (display), pid);
    if (window != 0)
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &e);
        XFlush (display);
    }
    XCloseDisplay (display);
    return window != 0;
}

/** The app's window as the X server shows it: what a person sees, decorations aside. A window that is not mapped
    (yet) gives an empty image; Xlib's default answer to that error would end the test program. */
juce::Image captureWindow (pid_t pid)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto previousHandler = XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    juce::Image image;
    if (const auto window = findWindow (display, DefaultRootWindow (display), pid))
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        if (auto* x = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, true);
            for (int py = 0; py < attributes.height; ++py)
                for (int px = 0; px < attributes.width; ++px)
                    image.setPixelAt (px, py, juce::Colour ((juce::uint32) XGetPixel (x, px, py)).withAlpha ((juce::uint8) 255));
            XDestroyImage (x);
        }
    }
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return image;
}

juce::File settingsFile()
{
    return juce::File ("~/.config/Quellgrade.settings");
}

std::unique_ptr<juce::XmlElement> savedState()
{
    juce::PropertiesFile settings (settingsFile(), {});
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settings.getValue ("filterState")))
        return nullptr;
    return juce::parseXML (state.toString());
}

juce::String instrumentIn (const juce::XmlElement& state)
{
    if (auto* graph = state.getChildByName ("FILTERGRAPH"))
        if (auto* filter = graph->getChildByName ("FILTER"))
            if (auto* plugin = filter->getChildByName ("PLUGIN"))
                return plugin->getStringAttribute ("name");
    return {};
}
} // namespace

TEST (App, StartsPlaysQuitsOnRequestAndKeepsItsStateAcrossStarts)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    // A home of our own: the app's settings, data and configuration all land there.
    testsupport::ScopedTempHome home;
    const auto oldHome = juce::String (getenv ("HOME"));
    setenv ("HOME", home.root.getFullPathName().toRawUTF8(), 1);

    // The state the "last run" left: the test instrument as node 2 and a preset name to recognise.
    {
        MidiHostPluginAudioProcessor p;
        p.prepareToPlay (sampleRate, blockSize);
        p.knownPluginList.addType (testSynth());
        ASSERT_TRUE (selectInstrument (p, testSynth()));
        p.parameters.currParameters.setProperty ("PRESET_NAME", "From the last run", nullptr);
        juce::MemoryBlock state;
        p.getStateInformation (state);
        testsupport::pumpPosted (50);

        settingsFile().getParentDirectory().createDirectory();
        juce::PropertiesFile settings (settingsFile(), {});
        settings.setValue ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }

    testsupport::ScopedJackServer jack;
    EXPECT_TRUE (jack.ready);

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start + 1));
        const auto app = spawn ({ QG_APP_EXECUTABLE });
        ASSERT_GT (app, 0);

        // The audio device is open and the app's client is in the JACK graph, connected to the outputs.
        EXPECT_TRUE (testsupport::pumpUntil ([] { return run ({ "jack_lsp", "-c" }).contains ("system:playback_1\n   "); }, 15000))
            << run ({ "jack_lsp", "-c" });

        if (start == 0)
        {
            // The editor opens on the Scale page: the Scale tab carries the accent underline.
            juce::Image window;
            testsupport::pumpUntil ([&]
            {
                window = captureWindow (app);
                return window.getWidth() == 950 && window.getPixelAt (3, 300) != juce::Colours::black; // painted
            }, 15000);
            ASSERT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 950, 550));
            juce::Colour underline;
            for (int py = 30; py < 44; ++py) // the accent line under the first tab's caption
                if (window.getPixelAt (290, py).getRed() > underline.getRed())
                    underline = window.getPixelAt (290, py);
            EXPECT_GT (underline.getRed(), 200) << underline.toDisplayString (false);
            EXPECT_LT (underline.getBlue(), 120) << underline.toDisplayString (false);
            juce::PNGImageFormat png;
            auto file = juce::File (QG_APP_EXECUTABLE).getSiblingFile ("app-first-start.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            png.writeImageToStream (window, out);
        }
        // Closing the window is the request to quit. The window may still be replaced while the editor comes up,
        // so the request is repeated until the app has gone.
        int exitStatus = -1;
        for (int attempt = 0; attempt < 20 && exitStatus == -1; ++attempt)
        {
            closeWindow (app);
            exitStatus = waitFor (app, 1000);
        }
        EXPECT_EQ (exitStatus, 0);
        stop (app);

        auto state = savedState();
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("PRESET_NAME"), "From the last run");
        EXPECT_EQ (instrumentIn (*state), "QuellgradeTestSynth") << "the restored instrument is saved again";
    }

    setenv ("HOME", oldHome.toRawUTF8(), 1);
}
