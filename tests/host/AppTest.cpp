// The application itself: started under Xvfb against a JACK server with the dummy driver (both started and
// ended here), it shows up in JACK under its own name, plays its hosted instrument into JACK, restores the state
// the last run left, quits when its window is closed as a person would close it or when it is sent SIGTERM or
// SIGINT, and in every case stores its state for the next start.
#include "ChildProcesses.h"
#include "FakeXdgOpen.h"
#include "HostTestSupport.h"
#include "MidiHostPluginAudioProcessorEditor.h"
#include "NamesNotUtf8.h"
#include "RealFolders.h"
#include "ScanWarning.h"
#include "ScopedUnwritableFolder.h"
#include <PluginListScanner.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/auxv.h>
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
// Before main(), so the atoms exist when the class library connects to the display (this program lays out a first
// start's windows itself).
const korvel::WindowManagerAtoms atoms;

/** A window of the given process (by its _NET_WM_PID), of the given size if one is given and of the given title if
    one is given, searched on a connection of our own. */
Window findWindow (::Display* display, Window w, pid_t pid, juce::Rectangle<int> size = {}, const char* title = nullptr)
{
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data != nullptr)
    {
        bool match = items == 1 && (pid_t) *reinterpret_cast<unsigned long*> (data) == pid;
        XFree (data);
        XWindowAttributes attributes {};
        if (match && ! size.isEmpty())
            match = XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable
                 && attributes.width == size.getWidth() && attributes.height == size.getHeight();
        if (match && title != nullptr)
        {
            // The class library sets the title as UTF8_STRING, which XFetchName does not hand back.
            XTextProperty name {};
            match = XGetWMName (display, w, &name) != 0 && name.value != nullptr
                 && std::strcmp (reinterpret_cast<const char*> (name.value), title) == 0;
            if (name.value != nullptr)
                XFree (name.value);
        }
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (display, w, &root, &parent, &children, &count))
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (display, children[i], pid, size, title);
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

/** A connection of our own to the display, on which the app's windows are looked at. While the app opens and closes
    its windows, one can go between two requests about it; Xlib's own handler would end this process on that error
    (the handler is the process's, whichever connection asks), so while such a connection is open an error only
    makes the request come back empty, and the caller asks again. */
struct OwnConnection
{
    OwnConnection() : display (XOpenDisplay (nullptr)), previous (XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; })) {}
    ~OwnConnection()
    {
        if (display != nullptr)
        {
            XSync (display, False);
            XCloseDisplay (display);
        }
        XSetErrorHandler (previous);
    }

    ::Display* const display;
    const XErrorHandler previous;
};

/** What a window manager sends when the user clicks a window's close button. */
bool closeWindow (pid_t pid)
{
    OwnConnection connection;
    auto* display = connection.display;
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
    return window != 0;
}

/** The app's window (the one of that title, if one is given) as the X server shows it: what a person sees,
    decorations aside. */
juce::Image captureWindow (pid_t pid, const char* title = nullptr)
{
    OwnConnection connection;
    auto* display = connection.display;
    if (display == nullptr)
        return {};
    juce::Image image;
    if (const auto window = findWindow (display, DefaultRootWindow (display), pid, {}, title))
    {
        XWindowAttributes attributes {};
        // A window not yet on screen cannot be read, and the X library ends the process on that error.
        const bool viewable = XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
        if (auto* x = ! viewable ? nullptr : XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, true);
            for (int py = 0; py < attributes.height; ++py)
                for (int px = 0; px < attributes.width; ++px)
                    image.setPixelAt (px, py, juce::Colour ((juce::uint32) XGetPixel (x, px, py)).withAlpha ((juce::uint8) 255));
            XDestroyImage (x);
        }
    }
    return image;
}

/** Where on the screen the process's window of that size has its top left corner; nothing while it has none. */
std::optional<juce::Point<int>> windowOrigin (pid_t pid, juce::Rectangle<int> size)
{
    OwnConnection connection;
    auto* display = connection.display;
    if (display == nullptr)
        return {};
    std::optional<juce::Point<int>> origin;
    if (const auto window = findWindow (display, DefaultRootWindow (display), pid, size))
    {
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
            origin = juce::Point<int> (x, y);
    }
    return origin;
}

/** A click of the left button where a person would click, through the XTest extension. */
void clickAt (juce::Point<int> screen)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
    XFlush (display);
    juce::Thread::sleep (150);
    for (const auto down : { True, False })
    {
        XTestFakeButtonEvent (display, 1, down, CurrentTime);
        XFlush (display);
        juce::Thread::sleep (80);
    }
    XCloseDisplay (display);
}

/** Where the app puts what a first start clicks: the prompt's "Scan now" in the editor (which fills the window), and
    the VST3 folder dialog's "Scan" in that dialog, which has a window of its own of the size given. The same code
    lays them out in this process, in the same home. */
struct FirstStartLayout
{
    juce::Point<int> scanNow, scan, helpTab, manualLink;
    juce::Rectangle<int> editor, dialog;
};

FirstStartLayout firstStartLayout()
{
    FirstStartLayout layout;
    MidiHostPluginAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* ours = dynamic_cast<MidiHostPluginAudioProcessorEditor*> (editor.get());
    if (ours == nullptr)
        return layout;
    editor->addToDesktop (0);
    editor->setVisible (true);
    testsupport::pumpPosted (300);

    ScanWarning* prompt = nullptr;
    for (auto& queued : ours->pageOverlay.queue)
        if (auto* p = dynamic_cast<ScanWarning*> (queued.component.get()))
            prompt = p;
    if (prompt == nullptr)
        return layout;
    layout.editor = editor->getLocalBounds();
    layout.scanNow = editor->getLocalArea (&prompt->scanNowButton, prompt->scanNowButton.getLocalBounds()).getCentre();
    const auto tabs = ours->header.buttonGroup.getButtonsAsVector();
    if (tabs.size() == 4)
        layout.helpTab = editor->getLocalArea (tabs[3], tabs[3]->getLocalBounds()).getCentre();
    auto& link = ours->pages.helpPage.manualLink;
    layout.manualLink = editor->getLocalArea (&link, link.getLocalBounds()).getCentre();

    auto& page = *prompt->pluginListPage;
    for (auto* format : page.formatManager.getFormats())
        if (format->getName() == "VST3" && page.scanFor (*format, {}))
        {
            auto& chooser = page.currentScan->folderChooser;
            testsupport::pumpUntil ([&] { return chooser.isShowing(); });
            for (auto* child : chooser.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Scan")
                    layout.scan = chooser.getLocalArea (button, button->getLocalBounds()).getCentre();
            layout.dialog = chooser.getLocalBounds();
            chooser.triggerButtonClick ("Cancel");
            testsupport::pumpPosted (50);
        }

    editor.reset();
    testsupport::pumpPosted (50);
    return layout;
}

/** Waits until the app shows its first start's window, then starts the scan it offers as a person would: "Scan now
    for VST3 and LV2", then "Scan" in the folder dialog, which offers ~/.vst3. False when a window did not come. */
bool clickFirstStartScan (pid_t app, const FirstStartLayout& layout)
{
    std::optional<juce::Point<int>> window, dialog;
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        const auto image = captureWindow (app);
        window = windowOrigin (app, layout.editor);
        return window.has_value() && image.getWidth() == layout.editor.getWidth() && image.getPixelAt (3, 300) != juce::Colours::black;
    })) << "the window opened and was painted";
    if (! window.has_value())
        return false;
    juce::Thread::sleep (500);

    // "Scan now for VST3 and LV2", once: the first click must land, on a loaded machine too. Then "Scan" in the
    // folder dialog.
    clickAt (*window + layout.scanNow);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return (dialog = windowOrigin (app, layout.dialog)).has_value(); }))
        << "the folder dialog opened";
    if (! dialog.has_value())
        return false;
    juce::Thread::sleep (300);
    clickAt (*dialog + layout.scan);
    return true;
}

/** HOME set to a folder while it lives, so that the app's "~/.config" lands there. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& root) { setenv ("HOME", root.getFullPathName().toRawUTF8(), 1); }
    ~ScopedHome() { setenv ("HOME", old.toRawUTF8(), 1); }
    const juce::String old { getenv ("HOME") };
};

/** A first start in a home of its own: the test instrument in ~/.vst3, and where the app puts what a first start
    clicks. */
struct FirstStart
{
    testsupport::ScopedTempHome home;
    const ScopedHome scopedHome { home.root };
    const FirstStartLayout layout = firstStartLayout();
    const juce::File synth = home.root.getChildFile (".vst3").getChildFile (juce::File (QG_TEST_SYNTH_VST3).getFileName());
    const bool ready = ! layout.dialog.isEmpty() && juce::File (QG_TEST_SYNTH_VST3).copyDirectoryTo (synth);
};

/** The built app folder (the app with the manual beside it, and the scanner in "Plugins") copied into a folder whose
    name is not UTF-8 (a byte that starts no character and 240 letters), as on a drive from another system. Returns
    the copied app's path, empty when the copy failed. */
std::string copyAppIntoFolderNotUtf8 (const juce::File& root)
{
    const auto built = juce::File (QG_APP_EXECUTABLE).getParentDirectory();
    const auto folder = testsupport::rawPath (root, testsupport::namesNotUtf8()[0]);
    const bool copied = testsupport::copyRaw (built, folder / "app") && testsupport::copyRaw (built.getSiblingFile ("Plugins"), folder / "Plugins");
    return copied ? (folder / "app" / "Quellgrade").string() : std::string();
}

/** Waits until the app has written the text to its standard error (kept in that file), sees that it is still up a
    moment later, and ends it as a desktop session would: it must quit normally. */
void expectSaysThenQuitsNormally (pid_t app, const juce::File& errors, const juce::String& text)
{
    int ended = -1;
    const auto gone = [&] { return ended != -1 || (ended = waitFor (app, 0)) != -1; };
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return errors.loadFileAsString().contains (text) || gone(); }));
    EXPECT_TRUE (errors.loadFileAsString().contains (text)) << errors.loadFileAsString();

    juce::Thread::sleep (1000);
    ASSERT_FALSE (gone()) << "the app ended with status " << ended << "\n" << errors.loadFileAsString();
    kill (app, SIGTERM);
    const auto status = waitFor (app, testsupport::patienceMs);
    EXPECT_EQ (status, 0) << "a normal quit";
    if (status == -1)
        stop (app);
}

juce::File settingsFile()
{
    return juce::File ("~/.config/Quellgrade.settings");
}

juce::String savedStateText()
{
    juce::PropertiesFile settings (settingsFile(), {});
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settings.getValue ("filterState")))
        return {};
    return state.toString();
}

/** Stores a state as the last run's, with LF line ends: the app writes CR LF, so a state it saved is told apart. */
bool storeState (const juce::String& text)
{
    settingsFile().getParentDirectory().createDirectory();
    juce::PropertiesFile settings (settingsFile(), {});
    const auto lf = text.replace ("\r\n", "\n");
    settings.setValue ("filterState", juce::MemoryBlock (lf.toRawUTF8(), lf.getNumBytesAsUTF8()).toBase64Encoding());
    return settings.save();
}

juce::String instrumentIn (const juce::XmlElement& state)
{
    if (auto* graph = state.getChildByName ("FILTERGRAPH"))
        if (auto* filter = graph->getChildByName ("FILTER"))
            if (auto* plugin = filter->getChildByName ("PLUGIN"))
                return plugin->getStringAttribute ("name");
    return {};
}

/** A second of a JACK port, recorded by jack_rec; empty when that fails. */
std::vector<float> record (const juce::String& port, const juce::File& wav)
{
    wav.deleteFile();
    run ({ "jack_rec", "-f", wav.getFullPathName(), "-d", "1", port });
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
}

/** The frequency of a plain tone recorded at 48 kHz, from the median distance between its upward zero crossings:
    a block the app did not deliver in time on a loaded machine leaves a gap in the recording, which changes how
    many crossings a second holds but not the distance between most of them. */
double frequencyOf (const std::vector<float>& samples)
{
    std::vector<size_t> periods;
    size_t lastCrossing = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (lastCrossing != 0)
                periods.push_back (i - lastCrossing);
            lastCrossing = i;
        }
    if (periods.empty())
        return 0.0;
    const auto median = periods.begin() + (std::ptrdiff_t) (periods.size() / 2);
    std::nth_element (periods.begin(), median, periods.end());
    return 48000.0 / (double) *median;
}
} // namespace

TEST (App, PlaysUnderItsOwnNameQuitsOnRequestOrSignalAndKeepsItsState)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    // A home of our own: the app's settings, data and configuration all land there.
    testsupport::ScopedTempHome home;
    const auto oldHome = juce::String (getenv ("HOME"));
    setenv ("HOME", home.root.getFullPathName().toRawUTF8(), 1);

    // The state the "last run" left: the test instrument droning A4 as node 2, and a preset name to recognise.
    juce::String state;
    {
        MidiHostPluginAudioProcessor p;
        p.prepareToPlay (sampleRate, blockSize);
        p.knownPluginList.addType (testSynth());
        ASSERT_TRUE (selectInstrument (p, testSynth()));
        for (auto* parameter : instrumentNode (p)->getProcessor()->getParameters())
            if (parameter->getName (100) == "Drone")
                parameter->setValueNotifyingHost (1.0f);
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer none;
        p.processBlock (audio, none); // the instrument takes its parameter as it processes
        p.parameters.currParameters.setProperty ("PRESET_NAME", "From the last run", nullptr);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        state = block.toString();
        testsupport::pumpPosted (50);
    }

    testsupport::ScopedJackServer jack;
    EXPECT_TRUE (jack.ready);

    struct Quit { const char* how; std::function<int (pid_t)> request; };
    const Quit quits[] {
        { "window closed", [] (pid_t app)
          {
              // The window may still be replaced while the editor comes up, so the request is repeated.
              int status = -1;
              for (int attempt = 0; attempt < 60 && status == -1; ++attempt)
              {
                  closeWindow (app);
                  status = waitFor (app, 1000);
              }
              return status;
          } },
        // A desktop session logging out, or `kill`.
        { "SIGTERM", [] (pid_t app) { kill (app, SIGTERM); return waitFor (app, testsupport::patienceMs); } },
        // Ctrl+C in the terminal that started it.
        { "SIGINT", [] (pid_t app) { kill (app, SIGINT); return waitFor (app, testsupport::patienceMs); } },
    };

    for (auto& quit : quits)
    {
        SCOPED_TRACE (quit.how);
        const bool firstStart = &quit == &quits[0];
        ASSERT_TRUE (storeState (state));
        auto app = spawn ({ QG_APP_EXECUTABLE });
        ASSERT_GT (app, 0);

        // Its audio device is open and its client, named after it, is in the JACK graph, connected to the outputs.
        const auto playsThroughJack = [] { return run ({ "jack_lsp", "-c" }).contains ("Quellgrade:out_1\n   system:playback_1"); };
        // Debian's libjack (1.9.21) now and then hangs for good in jack_client_close when a client is closed just as it
        // opened, which JUCE's scan of the JACK devices does as the app starts; on a loaded machine about one start in
        // thirty. An app that never reaches the graph is started once more: one that hangs twice fails.
        if (! testsupport::pumpUntil (playsThroughJack))
        {
            std::printf ("%s: the app never reached the JACK graph; started once more\n", quit.how);
            stop (app);
            ASSERT_TRUE (storeState (state));
            app = spawn ({ QG_APP_EXECUTABLE });
            ASSERT_GT (app, 0);
        }
        EXPECT_TRUE (testsupport::pumpUntil (playsThroughJack)) << run ({ "jack_lsp", "-c" });

        if (firstStart)
        {
            // The editor opens on the Scale page: the Scale tab carries the accent underline.
            juce::Image window;
            testsupport::pumpUntil ([&]
            {
                window = captureWindow (app);
                return window.getWidth() == 950 && window.getPixelAt (3, 300) != juce::Colours::black; // painted
            });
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

        // Its audio callbacks run: the restored instrument's drone reaches JACK.
        if (firstStart)
        {
            const auto recorded = record ("Quellgrade:out_1", home.root.getChildFile ("out.wav"));
            ASSERT_FALSE (recorded.empty()) << "jack_rec recorded nothing";
            float peak = 0.0f;
            for (auto sample : recorded)
                peak = std::max (peak, std::abs (sample));
            EXPECT_GT (peak, 0.1f);
            EXPECT_NEAR (frequencyOf (recorded), 440.0, 5.0);
        }

        const auto status = quit.request (app);
        EXPECT_EQ (status, 0) << "a normal quit";
        if (status == -1)
            stop (app); // still running: a process that has ended and been waited for is gone already

        // The state was written by this run (CR LF) and holds what the last run left.
        state = savedStateText();
        EXPECT_TRUE (state.contains ("\r\n")) << "the state was saved on the way out";
        auto xml = juce::parseXML (state);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("PRESET_NAME"), "From the last run");
        EXPECT_EQ (instrumentIn (*xml), "QuellgradeTestSynth") << "the restored instrument is saved again";
    }

    setenv ("HOME", oldHome.toRawUTF8(), 1);
}

TEST (App, OpensWithADamagedSettingsFileKeptAside)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    // Bytes on which the class library's own XML reader never ends: the app once spun for ever before its window,
    // on the whole file, and on the audio setup that the wrapper reads as XML again at start.
    juce::XmlElement setup ("PROPERTIES");
    auto* value = setup.createNewChildElement ("VALUE");
    value->setAttribute ("name", "audioSetup");
    value->setAttribute ("val", "<DEVICESETUP><?x?>y</DEVICESETUP>");
    const juce::String damagedFiles[] { "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>", setup.toString() };

    for (auto& damaged : damagedFiles)
    {
        SCOPED_TRACE (damaged);
        testsupport::ScopedTempHome home;
        const ScopedHome scopedHome (home.root);
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (damaged));
        const auto written = settingsFile().loadFileAsString();

        const auto app = spawn ({ QG_APP_EXECUTABLE });
        ASSERT_GT (app, 0);

        juce::Image window;
        EXPECT_TRUE (testsupport::pumpUntil ([&]
        {
            window = captureWindow (app);
            return window.getWidth() == 950 && window.getPixelAt (3, 300) != juce::Colours::black;
        })) << "the window opened and was painted";
        EXPECT_EQ (settingsFile().getSiblingFile ("Quellgrade.settings.bak").loadFileAsString(), written);

        kill (app, SIGTERM);
        const auto status = waitFor (app, testsupport::patienceMs);
        EXPECT_EQ (status, 0) << "a normal quit";
        if (status == -1)
            stop (app);

        // The run went on with the defaults and saved its state in a new file.
        auto state = juce::parseXML (savedStateText());
        EXPECT_NE (state, nullptr);
    }
}

// Both settings files damaged in folders that no copy can be written to (left to root by a "sudo" run): neither
// may reach the class library's reader, which never ends on these bytes, so the app opens with the defaults, quits
// normally, and leaves both files as they were.
TEST (App, OpensWithDamagedSettingsFilesThatCannotBeKeptAside)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    testsupport::ScopedTempHome home;
    const ScopedHome scopedHome (home.root);

    const juce::String damaged ("<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");
    const juce::File files[] { settingsFile(), korvel::getApplicationPropertiesFile() };
    std::vector<std::unique_ptr<testsupport::ScopedUnwritableFolder>> unwritable;
    for (auto& file : files)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (damaged));
        unwritable.push_back (std::make_unique<testsupport::ScopedUnwritableFolder> (file.getParentDirectory()));
        ASSERT_TRUE (unwritable.back()->isHeld()) << "the folder could not be made unwritable";
    }

    const auto app = spawn ({ QG_APP_EXECUTABLE });
    ASSERT_GT (app, 0);

    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        const auto window = captureWindow (app);
        return window.getWidth() == 950 && window.getPixelAt (3, 300) != juce::Colours::black;
    })) << "the window opened and was painted";

    kill (app, SIGTERM);
    const auto status = waitFor (app, testsupport::patienceMs);
    EXPECT_EQ (status, 0) << "a normal quit";
    if (status == -1)
        stop (app);

    for (auto& file : files)
    {
        EXPECT_EQ (file.loadFileAsString(), damaged) << file.getFullPathName();
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

// A first start with ~/.vst3 as other systems leave it: beside the test instrument, a folder of files whose names are
// not UTF-8 (a bundle among them), as an archive from another system or a FAT drive mounted with another character
// set leaves them; and the app started with an argument that is not UTF-8. The scan that a person starts with two
// clicks lists the instrument, goes on to the LV2 plug-ins, and the app stays up.
TEST (App, AFirstStartScanPassesOverNamesThatAreNotUtf8)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    const FirstStart start;
    ASSERT_TRUE (start.ready);
    const auto& synth = start.synth;
    const auto drive = testsupport::makeOldDrive (synth.getParentDirectory());
    ASSERT_TRUE (testsupport::copyRaw (synth, testsupport::rawPath (drive, "Caf\xe9 Synth.vst3")));

    const auto app = spawn ({ QG_APP_EXECUTABLE, testsupport::namesNotUtf8()[0] });
    ASSERT_GT (app, 0);
    ASSERT_TRUE (clickFirstStartScan (app, start.layout));

    // The instrument beside the folder is listed, then the LV2 plug-ins; nothing from the folder. An app that has
    // ended is noticed (and reaped) at once.
    int ended = -1;
    const auto gone = [&] { return ended != -1 || (ended = waitFor (app, 0)) != -1; };
    const auto listed = [] { return MidiHostPluginAudioProcessor::getPluginListFile().loadFileAsString(); };
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return listed().contains (synth.getFullPathName()) || gone(); }));
    EXPECT_TRUE (listed().contains (synth.getFullPathName())) << listed();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return listed().contains (hosttest::calfMonosynthUri) || gone(); }, 180000));
    EXPECT_FALSE (listed().contains ("old drive")) << listed();

    // The plug-in in the folder is named in full in a window of its own.
    juce::Image passedOver;
    EXPECT_TRUE (testsupport::pumpUntil ([&] { passedOver = captureWindow (app, "Plugin Scanning"); return passedOver.isValid() || gone(); }));
    if (passedOver.isValid())
    {
        auto file = juce::File (QG_APP_EXECUTABLE).getSiblingFile ("app-passed-over.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (passedOver, out);
    }

    juce::Thread::sleep (2000);
    ASSERT_FALSE (gone()) << "the app ended with status " << ended;
    kill (app, SIGTERM);
    const auto status = waitFor (app, testsupport::patienceMs);
    EXPECT_EQ (status, 0) << "a normal quit";
    if (status == -1)
        stop (app);
}

// The built app folder on a drive from another system, in a folder whose name is not UTF-8. The app cannot name its
// own path there. It starts, and the scan that a first start
// offers says that the scanner cannot be started from there and lists nothing.
TEST (App, StartsFromAFolderWhoseNameIsNotUtf8AndSaysThatItCannotScanThere)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    const FirstStart start;
    ASSERT_TRUE (start.ready);

    const auto copied = copyAppIntoFolderNotUtf8 (start.home.root);
    ASSERT_FALSE (copied.empty());

    const auto errors = start.home.root.getChildFile ("errors.txt");
    const auto app = spawn ({ copied }, errors.getFullPathName().toStdString());
    ASSERT_GT (app, 0);
    ASSERT_TRUE (clickFirstStartScan (app, start.layout)) << errors.loadFileAsString();

    expectSaysThenQuitsNormally (app, errors, "The plug-in scanner cannot be started from the app's folder, as its path is not UTF-8 text");
    EXPECT_FALSE (MidiHostPluginAudioProcessor::getPluginListFile().loadFileAsString().contains (start.synth.getFullPathName()));
}

// The same app folder, and the last run's instrument a VST3 plug-in made without the class library. Its loading makes
// the host side of a VST3 load, which asks the class library for the app's path and reads the working folder; the app
// gets as far as asking the plug-in for its instrument, and stays up, also when started in that folder.
TEST (App, LoadsAVst3InstrumentFromAFolderWhoseNameIsNotUtf8)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    testsupport::ScopedTempHome home;
    const ScopedHome scopedHome (home.root);

    juce::PluginDescription bare;
    bare.name = "Bare Synth";
    bare.pluginFormatName = "VST3";
    bare.fileOrIdentifier = QG_BARE_SYNTH_VST3;
    bare.isInstrument = true;
    juce::uint32 classHash = 0; // the class library's hash of the class id, as it matches a description to a class
    for (const char c : std::string ("QgBareSynthClass"))
        classHash = classHash * 31 + (juce::uint32) c;
    bare.uniqueId = bare.deprecatedUid = (int) classHash;

    juce::String stateWithBareSynth;
    {
        MidiHostPluginAudioProcessor p;
        p.knownPluginList.addType (bare);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        auto state = juce::parseXML (block.toString());
        ASSERT_NE (state, nullptr);
        auto* graph = state->getChildByName ("FILTERGRAPH");
        ASSERT_NE (graph, nullptr);
        graph->deleteAllChildElementsWithTagName ("FILTER");
        auto* filter = graph->createNewChildElement ("FILTER");
        filter->setAttribute ("uid", (int) PluginGraph::instrumentNodeId);
        filter->addChildElement (bare.createXml().release());
        stateWithBareSynth = state->toString();
        testsupport::pumpPosted (100);
    }
    ASSERT_TRUE (MidiHostPluginAudioProcessor::getPluginListFile().loadFileAsString().contains ("Bare Synth"));

    const auto copied = copyAppIntoFolderNotUtf8 (home.root);
    ASSERT_FALSE (copied.empty());
    const auto errors = home.root.getChildFile ("errors.txt");

    // Started by its path, and from its folder, as a file manager starts a program in the folder that holds it.
    const struct { const char* how; std::string program; std::filesystem::path workingFolder; } starts[] {
        { "by its path", copied, {} },
        { "from its folder", "./app/Quellgrade", std::filesystem::path (copied).parent_path().parent_path() },
    };
    for (auto& how : starts)
    {
        SCOPED_TRACE (how.how);
        ASSERT_TRUE (storeState (stateWithBareSynth)); // a run that could not make the instrument saved none

        // The child empties the file only once it runs: the last start's words must not be read as this one's.
        ASSERT_TRUE (errors.deleteFile());
        const auto previous = std::filesystem::current_path();
        if (! how.workingFolder.empty())
            std::filesystem::current_path (how.workingFolder);
        const auto app = spawn ({ how.program }, errors.getFullPathName().toStdString());
        std::filesystem::current_path (previous);
        ASSERT_GT (app, 0);

        expectSaysThenQuitsNormally (app, errors, "Bare Synth: instance requested");
    }
}

namespace
{
/** How a person or a desktop starts the app: the program name it is given, the working folder it runs in, and a
    folder put first on PATH for it. */
struct Start
{
    const char* how;
    std::vector<std::string> command;
    std::filesystem::path workingFolder;
    juce::File onPath;
};

/** The app started as the start says, its standard error kept in that file; ended by its id when this goes. */
struct StartedApp
{
    StartedApp (const Start& start, const juce::File& errors)
    {
        // The child empties the file only once it runs: the last start's words must not be read as this one's.
        errors.deleteFile();
        const juce::String path (getenv ("PATH"));
        if (start.onPath != juce::File())
            setenv ("PATH", (start.onPath.getFullPathName() + ":" + path).toRawUTF8(), 1);
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path (start.workingFolder);
        pid = spawn (start.command, errors.getFullPathName().toStdString());
        std::filesystem::current_path (previous);
        setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~StartedApp()
    {
        if (! gone())
            stop (pid);
    }

    /** Whether it has ended; one that has is reaped at once. */
    bool gone() { return ended != -1 || (ended = waitFor (pid, 0)) != -1; }

    pid_t pid = -1;
    int ended = -1;
};

/** Clicks there, and again every few seconds, until the condition holds or the bound passes; the condition's last
    value. */
bool clickUntil (juce::Point<int> screen, const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testsupport::patienceMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        clickAt (screen);
        if (testsupport::pumpUntil (condition, 3000))
            return true;
    }
    return condition();
}

/** Waits until the app's window is on screen and painted; its top left corner, nothing when it did not come. */
std::optional<juce::Point<int>> paintedWindow (pid_t app, const FirstStartLayout& layout)
{
    std::optional<juce::Point<int>> window;
    testsupport::pumpUntil ([&]
    {
        const auto image = captureWindow (app);
        window = windowOrigin (app, layout.editor);
        return window.has_value() && image.getWidth() == layout.editor.getWidth() && image.getPixelAt (3, 300) != juce::Colours::black;
    });
    return window;
}
} // namespace

/** The dynamic loader this program runs under, which can also be started as a program that runs another. */
std::string dynamicLoader()
{
    Dl_info loader {};
    const auto base = getauxval (AT_BASE);
    return base != 0 && dladdr (reinterpret_cast<void*> (base), &loader) != 0 && loader.dli_fname != nullptr
               ? std::string (loader.dli_fname) : std::string();
}

// The app finds what lies beside it, the scanner and the manual, however it was started: by its name through PATH
// from another working folder, through a chain of links as update-alternatives makes them, by a relative name from
// a working folder whose name is not UTF-8 while the app's own folder is plain text, and by the dynamic loader run as
// a program (the system then names the loader as the running program). A first start's scan lists the test
// instrument, and at the next start Help's link opens the manual beside the app.
TEST (App, FindsItsScannerAndManualHoweverItWasStarted)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";

    const juce::File built (QG_APP_EXECUTABLE);
    const auto manualBeside = [] (const juce::File& app) { return app.getSiblingFile ("QuellgradeManual.html"); };
    ASSERT_TRUE (manualBeside (built).existsAsFile());
    const auto loader = dynamicLoader();
    ASSERT_FALSE (loader.empty());

    for (int kind = 0; kind < 4; ++kind)
    {
        const FirstStart first;
        ASSERT_TRUE (first.ready);
        const auto& home = first.home.root;
        const auto homePath = home.getFullPathName().toStdString();

        Start start;
        juce::File app = built;
        if (kind == 0)
        {
            start = { "through PATH from the home folder", { "Quellgrade" }, homePath, built.getParentDirectory() };
        }
        else if (kind == 1)
        {
            const auto link = home.getChildFile ("bin/quellgrade"), alternative = home.getChildFile ("alternatives/quellgrade");
            ASSERT_TRUE (link.getParentDirectory().createDirectory() && alternative.getParentDirectory().createDirectory());
            ASSERT_TRUE (built.createSymbolicLink (alternative, false));
            ASSERT_TRUE (alternative.createSymbolicLink (link, false));
            start = { "through a chain of two links", { link.getFullPathName().toStdString() }, homePath, {} };
        }
        else if (kind == 2)
        {
            // The app folder copied, and the start made from a folder beside it.
            ASSERT_TRUE (testsupport::copyRaw (built.getParentDirectory(), testsupport::rawPath (home, "app"))
                         && testsupport::copyRaw (built.getParentDirectory().getSiblingFile ("Plugins"), testsupport::rawPath (home, "Plugins")));
            const auto workingFolder = testsupport::rawPath (home, testsupport::namesNotUtf8()[0]);
            ASSERT_TRUE (testsupport::makeRawFolder (workingFolder));
            app = home.getChildFile ("app/Quellgrade");
            start = { "by a relative name from a working folder that is not UTF-8", { "../app/Quellgrade" }, workingFolder, {} };
        }
        else
        {
            start = { "by the dynamic loader", { loader, built.getFullPathName().toStdString() }, homePath, {} };
        }
        SCOPED_TRACE (start.how);

        const auto errors = home.getChildFile ("errors.txt");
        const auto listed = [] { return MidiHostPluginAudioProcessor::getPluginListFile().loadFileAsString(); };
        {
            StartedApp scanning (start, errors);
            ASSERT_GT (scanning.pid, 0);
            ASSERT_TRUE (clickFirstStartScan (scanning.pid, first.layout)) << errors.loadFileAsString();
            // A scanner that cannot be started says so at once. The scan then goes on with the LV2 plug-ins, and the
            // app is ended in it.
            EXPECT_TRUE (testsupport::pumpUntil ([&]
            {
                return listed().contains (first.synth.getFullPathName()) || errors.loadFileAsString().contains ("scanner")
                    || scanning.gone();
            }));
            EXPECT_TRUE (listed().contains (first.synth.getFullPathName())) << errors.loadFileAsString();
        }

        // The scan that was ended may leave its file in the crash list, which the next start would ask about.
        korvel::getApplicationDataFolder().getChildFile ("RecentlyCrashedPluginsList").deleteFile();

        testsupport::FakeXdgOpen opener (0);
        StartedApp next (start, errors);
        ASSERT_GT (next.pid, 0);
        const auto window = paintedWindow (next.pid, first.layout);
        ASSERT_TRUE (window.has_value()) << "the window opened and was painted";
        // A click that reaches a window still busy with its start can be lost: each is given again until it shows.
        EXPECT_TRUE (clickUntil (*window + first.layout.helpTab, [&]
        {
            const auto image = captureWindow (next.pid);
            for (int py = 30; py < 44; ++py) // the accent line under the tab's caption
                if (const auto c = image.getPixelAt (first.layout.helpTab.x, py); c.getRed() > 200 && c.getBlue() < 120)
                    return true;
            return next.gone();
        })) << "the Help page was not shown";
        EXPECT_TRUE (clickUntil (*window + first.layout.manualLink, [&] { return opener.record.existsAsFile() || next.gone(); }))
            << "the link opened nothing";
        testsupport::pumpPosted (200);
        EXPECT_EQ (opener.arguments().joinIntoString ("|"), manualBeside (app).getFullPathName()) << errors.loadFileAsString();
    }
}
