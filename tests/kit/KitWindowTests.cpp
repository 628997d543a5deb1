// Kit widgets in a real window (run under Xvfb): mouse events go through the window's peer and JUCE's own
// mouse-input handling, as a person's clicks would.
// The class library's X11 declarations, to put its display connection in the state a loaded machine leaves it in.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "KitTestSupport.h"
#include "MouseEventClock.h"
#include <X11/extensions/XTest.h>

using namespace korvel;
using namespace kittest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display and reads them.
const WindowManagerAtoms atoms;

struct Editor : public juce::Component
{
    Editor()
    {
        setSize (950, 550);
        addAndMakeVisible (openButton);
        openButton.setBounds (20, 500, 100, 30);
        addAndMakeVisible (knob);
        knob.setBounds (300, 480, 50, 63);
        addChildComponent (overlay);
        overlay.setBounds (getLocalBounds());
    }

    CommonObjects objects;
    juce::TextButton openButton { "Open" };
    Knob knob { &objects };
    PageOverlayComponent overlay { &objects };
};

struct KitWindow : public KitFixture
{
    KitWindow()
    {
        if (! atoms.hasDisplay())
            return;
        editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor.setVisible (true);
        testsupport::pumpUntil ([this] { return editor.isShowing() && editor.getPeer() != nullptr; });
        testsupport::pumpPosted (100);
    }

    ~KitWindow() override
    {
        juce::ModifierKeys::currentModifiers = {};
        if (editor.isOnDesktop())
            editor.removeFromDesktop();
    }

    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        // Keyboard modifiers reach mouse events through the library's current modifier keys, which the window
        // system keeps up to date from the real keyboard; here the test holds the keys.
        juce::ModifierKeys::currentModifiers = mods;
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                0.0f, clock.next());
        testsupport::pumpPosted (10);
    }

    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        send (p, mods);
        send (p, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
        send (p, mods);
        clock.wait (650); // past the double-click time (400 ms), so the next click is a single one
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        send (from, {});
        send (from, down);
        for (int i = 1; i <= 10; ++i)
            send (from + (to - from) * ((float) i / 10.0f), down);
        send (to, {});
        clock.wait (650);
    }

    testsupport::MouseEventClock clock;
    Editor editor;
};
} // namespace

TEST_F (KitWindow, OverlayIgnoresTheOpeningClickAndDismissesOnTheDimmedArea)
{
    if (editor.getPeer() == nullptr)
        GTEST_SKIP() << "no display";

    int closed = 0;
    auto page = std::make_shared<juce::Component>();
    editor.openButton.onClick = [&] { editor.overlay.showOverlay (page, "Manage Plugins", [&] { ++closed; }); };

    click ({ 60, 515 });
    EXPECT_TRUE (editor.overlay.isVisible()); // the opening click's mouse-up was swallowed
    EXPECT_EQ (closed, 0);

    click ({ 475, 275 }); // inside the frame
    EXPECT_TRUE (editor.overlay.isVisible());

    click ({ 20, 20 }); // the dimmed area
    EXPECT_FALSE (editor.overlay.isVisible());
    EXPECT_EQ (closed, 1);

    // The "Dismiss" button itself.
    click ({ 60, 515 });
    ASSERT_TRUE (editor.overlay.isVisible());
    const auto b = editor.overlay.pageDisplay.dismissButton.getScreenBounds().toFloat().getCentre()
                 - editor.getScreenPosition().toFloat();
    click (b);
    EXPECT_FALSE (editor.overlay.isVisible());
}

TEST_F (KitWindow, KnobDragResetAndTextEntry)
{
    if (editor.getPeer() == nullptr)
        GTEST_SKIP() << "no display";

    auto& knob = editor.knob;
    knob.setLabelText ("Gain");
    knob.type = Knob::fromCentre;
    knob.setValue (0.5, juce::sendNotificationSync);

    drag ({ 325, 505 }, { 325, 445 }); // upwards raises the value
    EXPECT_GT (knob.getValue(), 0.55);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! knob.textAndValueLabel.showingValue; }));
    const auto dragged = knob.getValue();

    click ({ 325, 505 }, juce::ModifierKeys::altModifier); // Alt-release: reset toggle
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    click ({ 325, 505 }, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (knob.getValue(), dragged, 1e-6); // kept as a float

    // A double click on the dial toggles too.
    send ({ 325, 505 }, {});
    for (int i = 0; i < 2; ++i)
    {
        send ({ 325, 505 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send ({ 325, 505 }, {});
    }
    testsupport::pumpPosted (50);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    clock.wait (650);

    // Ctrl-click opens the text box without moving the value.
    click ({ 325, 505 }, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (knob.manualEntry);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    click ({ 325, 505 });
    EXPECT_FALSE (knob.manualEntry);
}

TEST_F (KitWindow, FlashFadeOutLeavesTheBoxTransparentSoTheNextQuestionFadesIn)
{
    if (editor.getPeer() == nullptr)
        GTEST_SKIP() << "no display";

    FlashComponent flash (&editor.objects);
    editor.addAndMakeVisible (flash);
    flash.setBounds (20, 490, 910, 40);

    int answers = 0;
    flash.showOkCancelBox ("First?", [&] (bool) { ++answers; });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.animator.isAnimating(); }));
    click ({ 20 + 800, 490 + 20 }); // "Cancel"
    EXPECT_EQ (answers, 1);
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.animator.isAnimating(); }));
    EXPECT_EQ (flash.okCancelComponent.getAlpha(), 0.0f);

    flash.showOkCancelBox ("Second?", [&] (bool) { ++answers; });
    EXPECT_TRUE (flash.animator.isAnimating (&flash.okCancelComponent));
    editor.removeChildComponent (&flash);
}

// A click that reached the display connection while the program was waiting for an answer from the server (a
// repaint's sync, a look at the pointer) sits in the X library's queue, where the class library's loop does not
// look until the next event comes; with no mouse move after it, it would wait for good. The waker hands it on at the
// window's next refresh. As in the app, it is made before its component is on a window, and the window is made
// again while it lives (the app's switch to the native title bar does that).
TEST_F (KitWindow, AClickQueuedWhileTheProgramWaitedForTheServerIsHandedOn)
{
    if (editor.getPeer() == nullptr)
        GTEST_SKIP() << "no display";

    int clicks = 0;
    editor.openButton.onClick = [&] { ++clicks; };

    juce::Component content;
    const XEventQueueWaker waker { content };
    content.setInterceptsMouseClicks (false, false);
    editor.addAndMakeVisible (content);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const std::unique_ptr<Display, int (*) (Display*)> other (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (other, nullptr);

    const auto clickWhileTheProgramWaits = [&]
    {
        // Until the server shows the window, a click at its place would reach the screen behind it.
        const auto window = (::Window) (juce::pointer_sized_int) editor.getPeer()->getNativeHandle();
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            XWindowAttributes attributes {};
            return XGetWindowAttributes (other.get(), window, &attributes) != 0 && attributes.map_state == IsViewable;
        }));

        const auto at = editor.openButton.getScreenBounds().getCentre();
        XTestFakeMotionEvent (other.get(), -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent (other.get(), 1, True, CurrentTime);
        XTestFakeButtonEvent (other.get(), 1, False, CurrentTime);
        XSync (other.get(), False);

        // The program asks the server something at that moment: the click comes in before the answer and is queued.
        juce::ignoreUnused (juce::ModifierKeys::getCurrentModifiersRealtime());
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the click waits in the queue";
    };

    ASSERT_NO_FATAL_FAILURE (clickWhileTheProgramWaits());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == 1; }));

    const auto before = editor.getPeer()->getNativeHandle();
    editor.addToDesktop (editor.getPeer()->getStyleFlags() | juce::ComponentPeer::windowHasTitleBar);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor.getPeer() != nullptr && editor.isShowing(); }));
    ASSERT_NE (editor.getPeer()->getNativeHandle(), before) << "the window was made again";

    ASSERT_NO_FATAL_FAILURE (clickWhileTheProgramWaits());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == 2; }));
}
