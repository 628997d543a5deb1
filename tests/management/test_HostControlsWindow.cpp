// The bar, the plug-in selector, the instrument's window and the preset dialogs in a real window under Xvfb,
// driven through the window's peer as a person's mouse would.
#include "HostControlsTestSupport.h"

#include "PeerMouse.h"

#include <RealFolders.h>

using namespace hostcontrolstest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

struct WindowApp : App
{
    WindowApp()
    {
        if (! atoms.hasDisplay() || editor == nullptr)
            return;
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (20, 20);
        editor->setVisible (true);
        testsupport::pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; });
        testsupport::pumpPosted (100);
    }

    bool showing() const { return editor != nullptr && editor->getPeer() != nullptr; }

    void click (juce::Component& c, juce::Rectangle<int> area = {})
    {
        const auto local = area.isEmpty() ? c.getLocalBounds() : area;
        testsupport::PeerMouse (*editor).click (editor->getLocalArea (&c, local).toFloat().getCentre());
        testsupport::pumpPosted (400); // past the double-click time
    }

    void clickRow (korvel::ListBox& list, const juce::String& text)
    {
        juce::StringArray rows;
        for (auto* row : list.model.rowTexts)
            rows.add (*row);
        const auto index = rows.indexOf (text);
        ASSERT_GE (index, 0) << text;
        click (list, list.getRowPosition (index, true));
    }

    void screenshot (const juce::String& name)
    {
        testsupport::pumpPosted (700); // let fades finish
        editortest::writeScreenshot (*editor, name);
    }

    /** The whole screen, native windows (the instrument's own editor, a dialog) included. */
    static void screenshotOfScreen (const juce::String& name)
    {
        testsupport::pumpPosted (700);
        juce::File folder (QG_SCREENSHOT_DIR);
        folder.createDirectory();
        juce::ChildProcess import;
        if (import.start (juce::StringArray { "import", "-window", "root", folder.getChildFile (name + ".png").getFullPathName() }))
            import.waitForProcessToFinish (20000);
    }

    static bool screenHasWindowTitled (const juce::String& title)
    {
        juce::ChildProcess tree;
        if (! tree.start (juce::StringArray { "xwininfo", "-root", "-tree" }))
            return false;
        return tree.readAllProcessOutput().contains ("\"" + title + "\"");
    }
};
} // namespace

TEST (HostControlsWindowTest, PickCalfFromTheSelectorAndOpenItsWindowFromTheBar)
{
    WindowApp app;
    if (! app.showing())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (app.select (hosttest::testSynth()));
    auto& bar = app.bar();
    // The bar lays out its buttons anew once its poll has seen the instrument: a click aimed before that can land
    // between them.
    ASSERT_TRUE (testsupport::pumpUntil ([&bar] { return bar.openPluginButton.isVisible(); }));

    app.click (bar.selectPluginButton);
    auto& queue = app.editor->pageOverlay.queue;
    testsupport::pumpUntil ([&queue] { return queue.size() == 1; });
    ASSERT_EQ (queue.size(), 1);
    auto* page = dynamic_cast<PluginSelectorComponent*> (queue.getReference (0).component.get());
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->isShowing());

    const auto calf = hosttest::calfMonosynth();
    app.clickRow (page->manufacturerList, calf.manufacturerName);
    app.clickRow (page->pluginList, PluginSelectorComponent::rowTextFor (calf));
    app.screenshot ("plugin-selector");

    app.click (page->selectButton);
    ASSERT_TRUE (testsupport::pumpUntil ([&app, &calf] { return app.instrumentName() == calf.name; }));
    EXPECT_FALSE (app.editor->pageOverlay.isVisible());
    ASSERT_TRUE (testsupport::pumpUntil ([&bar, &calf] { return bar.pluginLabel.getText().contains (calf.name); }));
    app.clearFlash();
    app.screenshot ("host-controls-calf");
    editortest::writeScreenshot (bar, "host-controls-bar");

    // "Open Plugin" opens the instrument's own window, and a second click brings back the same one.
    auto& windows = app.processor->pluginGraph->openWindows;
    app.click (bar.openPluginButton);
    ASSERT_TRUE (testsupport::pumpUntil ([&windows] { return windows.size() == 1 && windows[0]->isShowing(); }));
    auto* window = windows[0];
    EXPECT_EQ (window->windowType, PluginWindow::Type::normal);
    EXPECT_EQ (window->graphNode.get(), app.instrument());
    app.click (bar.openPluginButton);
    EXPECT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0], window);
    WindowApp::screenshotOfScreen ("instrument-window");
}

TEST (HostControlsWindowTest, PresetButtonsOpenTheirDialogsInThePresetFolder)
{
    WindowApp app;
    if (! app.showing())
        GTEST_SKIP() << "no display";
    if (! juce::File ("/usr/bin/zenity").existsAsFile())
        GTEST_SKIP() << "zenity is not installed";

    const auto folder = korvel::getPresetFolder();
    ASSERT_FALSE (folder.exists());
    auto& bar = app.bar();

    struct Case { juce::TextButton& button; const char* title; };
    for (auto& c : { Case { bar.saveStateButton, "Save Preset" }, Case { bar.loadStateButton, "Open Preset" } })
    {
        // The open dialog shows what the app saved, whatever letters the extension was typed in.
        if (&c.button == &bar.loadStateButton)
            for (auto name : { "Bayati", "Rast.QuellGrade" })
                bar.savePreset (folder.getChildFile (name));

        app.click (c.button);
        EXPECT_TRUE (folder.isDirectory()) << c.title;
        ASSERT_NE (bar.fileChooser, nullptr);
        EXPECT_TRUE (testsupport::pumpUntil ([&c] { return WindowApp::screenHasWindowTitled (c.title); })) << c.title;
        WindowApp::screenshotOfScreen (juce::String (c.title).replaceCharacter (' ', '-').toLowerCase());

        // Closing the dialog's owner ends the dialog and calls nothing back.
        bar.fileChooser.reset();
        EXPECT_TRUE (testsupport::pumpUntil ([&c] { return ! WindowApp::screenHasWindowTitled (c.title); })) << c.title;
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2);
}
