// The application's editor in a real window (run under Xvfb), hosting a real instrument: mouse events go
// through the window's peer and JUCE's own input handling, as a person's would.
#include "EditorTestSupport.h"

#include "FileSaveNameSelection.h"

using namespace editortest;
using namespace hosttest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

struct EditorWindow : public MonosynthHost
{
    EditorWindow()
    {
        editor.reset (dynamic_cast<MidiHostPluginAudioProcessorEditor*> (processor->createEditor()));
        if (! atoms.hasDisplay() || editor == nullptr)
            return;
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        testsupport::pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; });
        testsupport::pumpPosted (100);
    }

    ~EditorWindow()
    {
        juce::ModifierKeys::currentModifiers = {};
        editor.reset();
        testsupport::pumpPosted (50);
    }

    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        sendMouse (*editor, p, mods, clock);
    }

    void click (juce::Point<float> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send (p, {});
        send (p, button);
        send (p, {});
        clock.wait (650); // past the double-click time
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        send (from, {});
        send (from, down);
        for (int i = 1; i <= 20; ++i)
            send (from + (to - from) * ((float) i / 20.0f), down);
        send (to, {});
        clock.wait (650);
    }

    juce::Point<float> centreOf (juce::Component& c)
    {
        return editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getCentre();
    }

    juce::Point<float> keyPoint (int note, float heightFraction)
    {
        auto& keyboard = editor->pages.scalePage.keyboard;
        auto key = keyboard.getRectangleForKey (note);
        return editor->getLocalPoint (&keyboard, juce::Point<float> (key.getCentreX(), key.getY() + key.getHeight() * heightFraction));
    }

    void screenshot (const juce::String& name)
    {
        testsupport::pumpPosted (400); // let fades finish
        writeScreenshot (*editor, name);
    }

    testsupport::MouseEventClock clock;
    std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor;
};

double pitchOfNote (EditorWindow& host, int note)
{
    constexpr int settle = 4800, measured = 24000;
    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    const auto audio = host.render (settle + measured + 8192, on);
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    host.render (4800, off);
    return centsFrom (audio, settle, measured, hzForCents ((note - 69) * 100.0)) ;
}
} // namespace

TEST (EditorWindowTest, KeyClicksMenuAndDialDragRetuneWhatTheInstrumentPlays)
{
    EditorWindow host;
    if (host.editor == nullptr || host.editor->getPeer() == nullptr)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (host.ready);
    auto& page = host.editor->pages.scalePage;
    host.screenshot ("window-scale-page");

    // A right-click on E opens its learn menu.
    host.click (host.keyPoint (64, 0.85f), juce::ModifierKeys::rightButtonModifier);
    ASSERT_NE (page.keyboard.learnMenuBox.getComponent(), nullptr);
    host.screenshot ("window-learn-menu");
    page.keyboard.learnMenuBox->dismiss();
    testsupport::pumpPosted (100);

    // A left click on E: 0 cents becomes -50, still on.
    host.click (host.keyPoint (64, 0.85f));
    testsupport::pumpPosted (100);
    EXPECT_FLOAT_EQ (host.processor->scaleModel.tuningValues[4], -50.0f);
    EXPECT_NEAR (pitchOfNote (host, 64), -50.0, 0.1);

    // Dragging E's dial up retunes it to a whole number of cents, and the next note sounds there.
    auto& dial = *page.tuningKnobs[4];
    const auto from = host.centreOf (dial);
    host.drag (from, from - juce::Point<float> (0.0f, 40.0f));
    testsupport::pumpPosted (100);
    const float tuned = host.processor->scaleModel.tuningValues[4];
    EXPECT_GT (tuned, -50.0f);
    EXPECT_EQ (tuned, std::round (tuned));
    EXPECT_EQ (dial.getTextFromValue (dial.getValue()), ScaleComponent::dialText (tuned));
    EXPECT_NEAR (pitchOfNote (host, 64), tuned, 0.1);
    host.screenshot ("window-scale-page-tuned");
}

TEST (EditorWindowTest, SaveScalePageAndPluginWindows)
{
    EditorWindow host;
    if (host.editor == nullptr || host.editor->getPeer() == nullptr)
        GTEST_SKIP() << "no display";

    host.click (host.centreOf (host.editor->pages.scalePage.saveButton));
    EXPECT_TRUE (host.editor->pageOverlay.isVisible());
    host.screenshot ("window-save-scale-page");

    // The instrument's window is open when the editor goes: it is closed first.
    auto* node = instrumentNode (*host.processor);
    ASSERT_NE (node, nullptr);
    ASSERT_NE (host.processor->pluginGraph->getOrCreateWindowFor (node, PluginWindow::Type::normal), nullptr);
    EXPECT_EQ (host.processor->pluginGraph->openWindows.size(), 1);
    host.editor.reset();
    EXPECT_EQ (host.processor->pluginGraph->openWindows.size(), 0);
}
