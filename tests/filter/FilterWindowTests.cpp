// The built LV2 and VST3 plug-ins, loaded by JUCE's own hosting formats, with their editors in real windows
// (run under Xvfb). The plug-in carries its own copy of JUCE, so nothing of its editor is reachable from here:
// the pointer is moved and clicked through the X server, and what the editor shows is read back from the screen.
#include "BuiltFilterPlugins.h"
#include "ChildProcesses.h"
#include "FakeXdgOpen.h"
#include "FilterTestSupport.h"
#include "NamesNotUtf8.h"
#include "QuellgradeAudioProcessor.h"
#include "QuellgradeAudioProcessorEditor.h"
#include "RealDisplay.h"
#include "Screenshots.h"

#include <optional>

using filtertest::BuiltFormat;
using filtertest::RealDisplay;
using testsupport::pumpPosted;
using testsupport::pumpUntil;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

constexpr int width = 680, height = 448;
constexpr int pitchClassE = 4;

/** Where things are in the editor: the built plug-in lays out exactly as the edition built into this test. */
struct ReferenceLayout
{
    ReferenceLayout()
    {
        QuellgradeAudioProcessor processor;
        QuellgradeAudioProcessorEditor editor (processor);
        auto centreOf = [&editor] (juce::Component& c) { return editor.getLocalArea (&c, c.getLocalBounds()).getCentre(); };
        dialE = centreOf (*editor.scalePage.tuningKnobs[pitchClassE]);
        for (auto* tab : editor.header.buttonGroup.getButtonsAsVector())
            tabs.push_back (centreOf (*tab));
        manualLink = centreOf (editor.helpPage.manualLink);
        auto& rows = editor.explorerPage.list.listBox;
        const auto row = editor.getLocalArea (&rows, rows.getRowPosition (beyatiRow, true));
        beyati = { row.getX() + 60, row.getCentreY() };
    }

    // "Beyati", whose tuning differs from the default one; near enough to the top to be in view.
    static constexpr int beyatiRow = 3;
    juce::Point<int> dialE, manualLink, beyati;
    std::vector<juce::Point<int>> tabs;
};

/** One built plug-in with its editor in a window of its own, as a host shows it. */
struct HostedFilter
{
    explicit HostedFilter (const BuiltFormat& format)
    {
        plugin = filtertest::loadPrepared (format, error);
        if (plugin == nullptr)
            return;
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (100) == "TUNING_VALUES_E_MI")
                tuningE = parameter;
        render ({}); // the first block: a wrapper may take its pending state here
        pumpPosted (100);
    }

    ~HostedFilter()
    {
        close();
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        pumpPosted (50);
    }

    /** Opens the editor in a window at the given place; false when the plug-in's own window never appeared. */
    bool open (RealDisplay& display, juce::Point<int> topLeft)
    {
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->setTopLeftPosition (topLeft);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        // The plug-in's window is a child, at some depth, of the host's: the one the size of the editor. It is
        // there once the server shows the editor's separator line under the header. With JUCE's LV2 host in the
        // same process, the plug-in's first frame can stay in its X connection until more input arrives there
        // (jalv shows it at once): a person would move the pointer over the blank window, and so does this.
        int polls = 0;
        const bool painted = pumpUntil ([&]
        {
            auto* peer = editor->getPeer();
            window = peer != nullptr ? display.findDescendantOfSize ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), width, height)
                                     : RealDisplay::Found {};
            if (window.window == 0)
                return false;
            if (++polls % 250 == 0)
                display.moveTo (window.screenBounds.getCentre() + juce::Point<int> (0, polls % 500 == 0 ? 1 : -1));
            return display.grab ({ window.screenBounds.getX() + 2, window.screenBounds.getY() + 48, 1, 1 }).getPixelAt (0, 0)
                == korvel::Colours::separator;
        });
        pumpPosted (200);
        return painted;
    }

    void close()
    {
        editor.reset();
        window = {};
        pumpPosted (100);
    }

    juce::MidiBuffer render (juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
        audio.clear();
        plugin->processBlock (audio, midi);
        return midi;
    }

    /** The pitch bend the plug-in sends with a note-on of the given key in its next block. */
    int bendForNote (int note)
    {
        juce::MidiBuffer on;
        on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        int bend = -1;
        for (const auto meta : render (on))
            if (meta.getMessage().isPitchWheel())
                bend = meta.getMessage().getPitchWheelValue();
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        render (off);
        return bend;
    }

    juce::Point<int> onScreen (juce::Point<int> inEditor) const { return window.screenBounds.getPosition() + inEditor; }

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioProcessorParameter* tuningE = nullptr;
    RealDisplay::Found window;
};

/** A person at the screen: moves, clicks and drags with the real pointer, letting the host's loop run in between
    (the plug-ins' editors get their events there). */
struct Person
{
    RealDisplay& display;

    void settle (int ms = 30) { pumpPosted (ms); }

    void moveAway()
    {
        display.moveTo ({ 1590, 990 });
        settle (300);
    }

    void click (juce::Point<int> at)
    {
        display.moveTo (at);
        settle();
        display.button (true);
        settle();
        display.button (false);
        settle (650); // past the double-click time
    }

    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        display.moveTo (from);
        settle();
        display.button (true);
        settle();
        for (int i = 1; i <= 20; ++i)
        {
            display.moveTo (from + (to - from) * i / 20);
            settle (15);
        }
        display.button (false);
        settle (650);
    }
};

/** Runs blocks until the host's parameter has moved away from the given value (a wrapper may report it from
    its next block); returns the last value seen. */
float hostValueAfter (HostedFilter& f, float before)
{
    pumpUntil ([&]
    {
        f.render ({});
        return f.tuningE->getValue() != before;
    });
    return f.tuningE->getValue();
}

/** What the edition sends with a note of E when its E parameter has the given value. */
int referenceBend (float normalisedE)
{
    QuellgradeAudioProcessor reference;
    reference.prepareToPlay (48000.0, 256); // as the hosted plug-ins were
    for (auto* parameter : reference.getParameters())
        if (parameter->getName (100) == "TUNING_VALUES_E_MI")
            parameter->setValueNotifyingHost (normalisedE);
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer none;
    reference.processBlock (audio, none);
    pumpPosted (100);
    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    reference.processBlock (audio, on);
    for (const auto meta : on)
        if (meta.getMessage().isPitchWheel())
            return meta.getMessage().getPitchWheelValue();
    return -1;
}

/** Where two pictures of the same size differ: the smallest rectangle around every differing pixel. A repaint
    of part of a window may round an edge's shading by a step or two: that is no difference. */
juce::Rectangle<int> differences (const juce::Image& a, const juce::Image& b)
{
    const auto differ = [] (juce::Colour p, juce::Colour q)
    {
        return std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2
            || std::abs (p.getBlue() - q.getBlue()) > 2;
    };
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (differ (a.getPixelAt (x, y), b.getPixelAt (x, y)))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

struct FilterWindow : ::testing::TestWithParam<BuiltFormat>
{
    void SetUp() override
    {
        if (! atoms.hasDisplay() || ! display.canSendInput())
            GTEST_SKIP() << "no display with the XTest extension";
    }

    juce::String name (const juce::String& what) const { return "window-" + juce::String (GetParam().format).toLowerCase() + "-" + what; }

    testsupport::ScopedTempHome home;
    RealDisplay display;
    Person person { display };
    ReferenceLayout layout;
};
} // namespace

TEST_P (FilterWindow, EditorOpensAtItsSizeAndADialDragRetunesTheNextBlock)
{
    HostedFilter f (GetParam());
    ASSERT_NE (f.plugin, nullptr) << f.error;
    ASSERT_NE (f.tuningE, nullptr);
    ASSERT_TRUE (f.open (display, { 20, 20 })) << "the plug-in's window never appeared";
    EXPECT_EQ (f.editor->getWidth(), width);
    EXPECT_EQ (f.editor->getHeight(), height);
    EXPECT_EQ (f.window.screenBounds.getWidth(), width);
    EXPECT_EQ (f.window.screenBounds.getHeight(), height);

    // Every page, chosen with the real pointer on its tab.
    const char* pages[] = { "explorer", "settings", "help", "scale" };
    for (int i = 0; i < 4; ++i)
    {
        person.click (f.onScreen (layout.tabs[(size_t) (i + 1) % 4]));
        person.moveAway();
        filtertest::writePng (display.grab (f.window.screenBounds), name (juce::String (pages[i]) + "-page"));
    }

    // Drag E's dial up: the host is told, and the plug-in's next block bends E by what the host was told.
    const float before = f.tuningE->getValue();
    EXPECT_EQ (before, 0.5f);
    const auto dial = f.onScreen (layout.dialE);
    person.drag (dial, dial - juce::Point<int> (0, 40));
    const float after = hostValueAfter (f, before);
    EXPECT_GT (after, before) << "the host never saw the dial move";
    const int bend = f.bendForNote (64);
    EXPECT_GT (bend, 8192);
    EXPECT_EQ (bend, referenceBend (after));

    person.moveAway();
    const auto tuned = display.grab (f.window.screenBounds);
    filtertest::writePng (tuned, name ("scale-page-tuned"));

    // Closed and opened again, the editor shows the same state.
    f.close();
    ASSERT_TRUE (f.open (display, { 20, 20 }));
    person.moveAway();
    const auto reopened = display.grab (f.window.screenBounds);
    filtertest::writePng (reopened, name ("scale-page-reopened"));
    EXPECT_TRUE (differences (tuned, reopened).isEmpty()) << "the reopened editor differs in " << differences (tuned, reopened).toString();
    EXPECT_EQ (f.tuningE->getValue(), after);
}

TEST_P (FilterWindow, TwoInstancesSideBySideStayApart)
{
    HostedFilter a (GetParam()), b (GetParam());
    ASSERT_NE (a.plugin, nullptr) << a.error;
    ASSERT_NE (b.plugin, nullptr) << b.error;
    ASSERT_TRUE (a.open (display, { 10, 20 }));
    ASSERT_TRUE (b.open (display, { 720, 20 }));
    ASSERT_FALSE (a.window.screenBounds.intersects (b.window.screenBounds));

    person.moveAway();
    const auto bBefore = display.grab (b.window.screenBounds);
    const auto dialA = a.onScreen (layout.dialE);
    person.drag (dialA, dialA - juce::Point<int> (0, 40));
    EXPECT_GT (hostValueAfter (a, 0.5f), 0.5f);
    b.render ({});
    EXPECT_EQ (b.tuningE->getValue(), 0.5f);
    EXPECT_EQ (b.bendForNote (64), referenceBend (0.5f)) << "E in the second instance was retuned";

    // A's Settings page and B's Scale page side by side; then A goes, and B goes on working.
    person.click (a.onScreen (layout.tabs[2]));
    person.moveAway();
    EXPECT_TRUE (differences (bBefore, display.grab (b.window.screenBounds)).isEmpty()) << "the second editor changed";
    filtertest::writePng (display.grab (a.window.screenBounds.getUnion (b.window.screenBounds)), name ("two-instances"));

    const float aValue = a.tuningE->getValue();
    a.close();
    person.moveAway();
    EXPECT_TRUE (differences (bBefore, display.grab (b.window.screenBounds)).isEmpty()) << "closing the first changed the second";
    const auto dialB = b.onScreen (layout.dialE);
    person.drag (dialB, dialB + juce::Point<int> (0, 40));
    EXPECT_LT (hostValueAfter (b, 0.5f), 0.5f);
    EXPECT_LT (b.bendForNote (64), 8192);
    a.render ({});
    EXPECT_EQ (a.tuningE->getValue(), aValue);
}

/** Restores a state the host saved, as it does when it reopens a session or loads a preset. */
void restore (HostedFilter& f, const juce::MemoryBlock& state)
{
    f.plugin->setStateInformation (state.getData(), (int) state.getSize());
}

// JUCE's own host and Ardour give every plug-in window the same run loop. Whichever editor closes first, the
// instance whose editor stays open goes on being served: what reaches it through its message thread (a restored
// state) plays in its next blocks, and its editor shows that and the host's automation.
TEST_P (FilterWindow, AnEditorStillOpenFollowsItsInstanceWhicheverEditorClosesFirst)
{
    HostedFilter a (GetParam()), b (GetParam());
    ASSERT_NE (a.plugin, nullptr) << a.error;
    ASSERT_NE (b.plugin, nullptr) << b.error;
    // E 40 cents sharp and 40 cents flat, as the host saved them.
    const auto sharp = filtertest::stateWithE (*b.plugin, 0.7f);
    const auto flat = filtertest::stateWithE (*b.plugin, 0.3f);
    ASSERT_TRUE (a.open (display, { 10, 20 }));
    ASSERT_TRUE (b.open (display, { 720, 20 }));
    person.moveAway();

    // The bend of E as it is played after D (unbent), so that it is sent even when E played last.
    const auto bendForE = [] (HostedFilter& f)
    {
        f.bendForNote (62);
        return f.bendForNote (64);
    };
    // The instance plays E at the given value, and its editor moves away from the picture it showed before; the
    // bounds are many of the message thread's polls, not a speed target. Returns what the editor shows then.
    const auto follows = [&] (HostedFilter& f, float normalisedE, const juce::Image& shownBefore, const char* what)
    {
        const int expected = referenceBend (normalisedE);
        EXPECT_TRUE (pumpUntil ([&] { return bendForE (f) == expected; })) << what << " never played";
        EXPECT_TRUE (pumpUntil ([&] { return ! differences (shownBefore, display.grab (f.window.screenBounds)).isEmpty(); }))
            << "the editor never showed " << what;
        person.settle (300);
        return display.grab (f.window.screenBounds);
    };

    auto shownB = display.grab (b.window.screenBounds);
    restore (b, sharp);
    shownB = follows (b, 0.7f, shownB, "a restore with both editors open");

    a.close();
    restore (b, flat);
    shownB = follows (b, 0.3f, shownB, "a restore after the other editor closed");
    b.tuningE->setValueNotifyingHost (0.6f);
    shownB = follows (b, 0.6f, shownB, "the host's automation after the other editor closed");

    // Nothing held back comes out when the last editor goes: the automation stays, and a fresh editor shows what
    // the one left open showed.
    b.close();
    person.settle (300);
    EXPECT_EQ (bendForE (b), referenceBend (0.6f));
    ASSERT_TRUE (b.open (display, { 720, 20 }));
    person.moveAway();
    const auto reopened = display.grab (b.window.screenBounds);
    EXPECT_TRUE (differences (shownB, reopened).isEmpty()) << "the editor left open differed in " << differences (shownB, reopened).toString();

    // The other way round: the editor opened last closes first.
    ASSERT_TRUE (a.open (display, { 10, 20 }));
    person.moveAway();
    const auto shownA = display.grab (a.window.screenBounds);
    b.close();
    restore (a, sharp);
    follows (a, 0.7f, shownA, "a restore after the editor opened first closed");
}

/** Every parameter's value as the host sees it, once the values have settled (a wrapper may report a change in
    its next block). */
std::vector<float> settledValues (HostedFilter& f)
{
    std::vector<float> last;
    int steady = 0;
    pumpUntil ([&]
    {
        f.render ({});
        std::vector<float> now;
        for (auto* parameter : f.plugin->getParameters())
            now.push_back (parameter->getValue());
        steady = now == last ? steady + 1 : 0;
        last = now;
        return steady >= 10;
    });
    return last;
}

TEST_P (FilterWindow, AClickOnAnExplorerRowAppliesItsScaleEveryTime)
{
    HostedFilter f (GetParam());
    ASSERT_NE (f.plugin, nullptr) << f.error;
    ASSERT_NE (f.tuningE, nullptr);
    ASSERT_TRUE (f.open (display, { 20, 20 }));
    const auto defaults = settledValues (f);

    person.click (f.onScreen (layout.tabs[1]));
    person.click (f.onScreen (layout.beyati));
    const auto beyati = settledValues (f);
    ASSERT_NE (beyati, defaults) << "the click applied nothing";

    // The scale changed on the Scale page; the row the list box still has selected is clicked again.
    person.click (f.onScreen (layout.tabs[0]));
    const auto dial = f.onScreen (layout.dialE);
    const float tunedE = f.tuningE->getValue();
    person.drag (dial, dial - juce::Point<int> (0, 40));
    hostValueAfter (f, tunedE);
    ASSERT_NE (settledValues (f), beyati);

    person.click (f.onScreen (layout.tabs[1]));
    person.click (f.onScreen (layout.beyati));
    EXPECT_EQ (settledValues (f), beyati) << "the second click on the row applied nothing";
}

// The plug-in looks for the manual from its own library, not from the host's program: each bundle carries one
// where that look finds it.
TEST_P (FilterWindow, TheHelpPagesLinkOpensTheManualTheBundleCarries)
{
    HostedFilter f (GetParam());
    ASSERT_NE (f.plugin, nullptr) << f.error;
    ASSERT_TRUE (f.open (display, { 20, 20 }));

    testsupport::FakeXdgOpen opener (0);
    person.click (f.onScreen (layout.tabs[3]));
    person.click (f.onScreen (layout.manualLink));
    ASSERT_TRUE (pumpUntil ([&] { return opener.record.existsAsFile(); })) << "the link opened nothing";
    pumpPosted (200);

    const auto arguments = opener.arguments();
    ASSERT_EQ (arguments.size(), 1) << arguments.joinIntoString ("|");
    const juce::File manual (arguments[0]);
    EXPECT_TRUE (manual.isAChildOf (juce::File (GetParam().bundle))) << manual.getFullPathName();
    EXPECT_EQ (manual.getFileName(), "QuellgradeManual.html");
    EXPECT_TRUE (manual.loadFileAsString().contains ("QuellGrade Manual"));
}

INSTANTIATE_TEST_SUITE_P (Built, FilterWindow, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);

namespace
{
/** Sets an environment variable for the children started while it lives. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToSet, const std::string& value) : name (nameToSet)
    {
        if (const auto* old = getenv (name))
            previous = old;
        setenv (name, value.c_str(), 1);
    }

    ~ScopedEnvironment() { previous.has_value() ? setenv (name, previous->c_str(), 1) : unsetenv (name); }

    const char* name;
    std::optional<std::string> previous;
};
} // namespace

// A host of another make: Debian's jalv (its GTK front-end) embeds the LV2 editor in a window of its own, in a
// process of its own, playing through a JACK server. So it does with the bundle where a drive from another system
// leaves it, in a folder whose name is not UTF-8: there the editor cannot name its own library.
TEST (FilterInJalv, EmbedsTheEditorAtItsSize)
{
    // A plug-in built with AddressSanitizer loads only into a process that has the sanitizer's runtime first, and
    // jalv's GTK front-end does not start with that runtime preloaded.
   #if defined (__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "jalv cannot load a plug-in built with AddressSanitizer";
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer)
    GTEST_SKIP() << "jalv cannot load a plug-in built with AddressSanitizer";
    #endif
   #endif
    RealDisplay display;
    if (! atoms.hasDisplay())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (juce::File ("/usr/bin/jalv.gtk3").existsAsFile()) << "run ./scripts/setup (jalv)";

    testsupport::ScopedTempHome home;
    testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.ready) << "no JACK server";

    const juce::File built (QG_FILTER_LV2);
    const auto away = testsupport::rawPath (home.root, testsupport::namesNotUtf8()[0]);
    ASSERT_TRUE (testsupport::copyRaw (built, away / built.getFileName().toStdString()));
    const struct { const char* where; std::string folder; } places[] {
        { "as built", built.getParentDirectory().getFullPathName().toStdString() },
        { "in a folder whose name is not UTF-8", away.string() },
    };

    for (auto& place : places)
    {
        SCOPED_TRACE (place.where);
        pid_t jalv = -1;
        {
            // jalv finds plug-ins through LV2_PATH.
            const ScopedEnvironment path ("LV2_PATH", place.folder + ":/usr/lib/lv2");
            jalv = testsupport::spawn ({ "jalv.gtk3", "https://korv.el/plugins/quellgrade-filter" });
        }
        ASSERT_GT (jalv, 0);

        RealDisplay::Found editor;
        const bool shown = pumpUntil ([&]
        {
            editor = display.findDescendantOfSize (display.root(), width, height);
            return editor.window != 0
                && display.grab ({ editor.screenBounds.getX() + 2, editor.screenBounds.getY() + 48, 1, 1 }).getPixelAt (0, 0)
                       == korvel::Colours::separator;
        });
        const int stillRunning = testsupport::waitFor (jalv, 0);
        if (shown && &place == places)
        {
            pumpPosted (500); // the pages' fades
            filtertest::writePng (display.grab (display.topLevelBounds (editor.window)), "jalv-editor");
        }
        testsupport::stop (jalv);
        EXPECT_TRUE (shown) << "jalv showed no editor of " << width << " x " << height;
        EXPECT_EQ (stillRunning, -1) << "jalv ended early";

        // The window is gone before the next place's is looked for.
        pumpUntil ([&] { return display.findDescendantOfSize (display.root(), width, height).window == 0; });
    }
}
