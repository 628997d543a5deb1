// A first start in a real window (run under Xvfb): the prompt, the folder dialog, the scans through the real
// scanner and the plug-in list page they fill, with screenshots of each.
#include "ScanPromptTestSupport.h"

#include <PeerMouse.h>
#include <TempFolder.h>

using namespace editortest;
using namespace scanprompttest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

/** A first start: the editor of a processor that knows no plug-ins yet, on the desktop. */
struct FirstStartWindow : EditorHost
{
    FirstStartWindow() : EditorHost (true)
    {
        if (atoms.hasDisplay() && editor != nullptr)
        {
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
            testsupport::pumpUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); });
            testsupport::pumpPosted (400);
        }
    }

    /** A press and release of the button at the centre of the component, through the window's peer. */
    void clickOn (juce::Component& c, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        testsupport::PeerMouse (*editor).click (editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getCentre(), button);
    }
};

using testsupport::TempFolder;

juce::File copyBundleOfLibrary (const juce::String& library, const juce::File& into)
{
    const auto bundle = juce::File (library).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto copy = into.getChildFile (bundle.getFileName());
    bundle.copyDirectoryTo (copy);
    return copy;
}

juce::StringArray crashListEntries()
{
    juce::StringArray lines;
    KorvelPluginListComponent::getCrashListFile().readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (ScanPromptWindow, AFirstStartScansVst3ThenLv2AndShowsWhatItFound)
{
    FirstStartWindow host;
    if (host.editor == nullptr || host.editor->getPeer() == nullptr)
        GTEST_SKIP() << "no display";

    auto& list = host.processor->knownPluginList;
    auto* prompt = promptIn (*host.editor);
    ASSERT_NE (prompt, nullptr);
    writeScreenshot (*host.editor, "scan-prompt");

    TempFolder plugins;
    const auto synth = plugins.folder.getChildFile (juce::File (QG_TEST_SYNTH_VST3).getFileName());
    juce::File (QG_TEST_SYNTH_VST3).copyDirectoryTo (synth);
    const auto crasher = copyBundleOfLibrary (QG_CRASHER_LIBRARY, plugins.folder);
    host.processor->applicationProperties->getUserSettings()->setValue ("lastPluginScanPath_VST3", plugins.folder.getFullPathName());
    auto& page = *prompt->pluginListPage;
    useBuiltScanner (page, testsupport::patienceMs);

    // The click starts nothing at once; the prompt's next poll opens the VST3 folder dialog.
    host.clickOn (prompt->scanNowButton);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.hasActiveScan(); }));
    auto& chooser = page.currentScan->folderChooser;
    EXPECT_TRUE (chooser.isCurrentlyModal (false));
    EXPECT_TRUE (chooser.isShowing());
    testsupport::pumpPosted (200);
    writeScreenshot (chooser, "scan-folder-dialog");

    chooser.triggerButtonClick ("Scan");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.currentScan != nullptr && page.currentScan->progressWindow.isShowing(); }));
    testsupport::pumpPosted (100);
    writeScreenshot (page.currentScan->progressWindow, "scan-progress");

    // VST3, then LV2 without a dialog; the prompt goes once the LV2 scan has ended, not before.
    bool sawLv2 = false;
    juce::Component::SafePointer<ScanWarning> watched (prompt);
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        if (watched != nullptr && watched->pluginListPage->currentScan != nullptr)
            sawLv2 = sawLv2 || watched->pluginListPage->currentScan->format.getName() == "LV2";
        return watched == nullptr;
    }, 120000));
    EXPECT_TRUE (sawLv2);
    EXPECT_EQ (promptIn (*host.editor), nullptr);

    EXPECT_NE (list.getTypeForFile (synth.getFullPathName()), nullptr);
    EXPECT_NE (list.getTypeForFile (hosttest::calfMonosynthUri), nullptr);
    EXPECT_TRUE (list.getBlacklistedFiles().contains (crasher.getFullPathName()));
    EXPECT_FALSE (KorvelPluginListComponent::isAnyScanRunning());

    // The page the Settings page opens, with the real list.
    ASSERT_TRUE (PluginManagerPage::open (&host.processor->commonObjects, host.editor->getLookAndFeel()));
    auto* managePlugins = managePluginsIn (*host.editor);
    ASSERT_NE (managePlugins, nullptr);
    testsupport::pumpPosted (400);
    EXPECT_TRUE (managePlugins->isShowing());
    writeScreenshot (*host.editor, "plugin-list-page");
    managePlugins->table.scrollToEnsureRowIsOnscreen (managePlugins->getRows().size() - 1);
    testsupport::pumpPosted (100);
    writeScreenshot (*host.editor, "plugin-list-page-end");

    // A right-click on a row (the last, a blacklisted file) opens its menu.
    auto& table = managePlugins->table;
    juce::Component probe;
    table.addAndMakeVisible (probe);
    probe.setBounds (table.getRowPosition (managePlugins->getRows().size() - 1, true));
    probe.setInterceptsMouseClicks (false, false);
    host.clickOn (probe, juce::ModifierKeys::rightButtonModifier);
    testsupport::pumpPosted (200);
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpPosted (100);
}

TEST (ScanPromptWindow, AnEditorBuiltDuringAScanLeavesTheCrashListAlone)
{
    hosttest::Host app;
    if (! atoms.hasDisplay())
        GTEST_SKIP() << "no display";

    TempFolder plugins;
    const auto sleeper = copyBundleOfLibrary (QG_SLEEPER_LIBRARY, plugins.folder);
    auto page = PluginManagerPage::create (&app.processor->commonObjects, true);
    ASSERT_NE (page, nullptr);
    useBuiltScanner (*page, testsupport::patienceMs);
    ASSERT_TRUE (page->scanFor (*app.processor->formatManager.getFormat (0), { sleeper.getFullPathName() }));
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! crashListEntries().isEmpty(); }));

    // The crash list names the file being scanned: it is no crash, and nothing is blacklisted or offered.
    std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor (
        dynamic_cast<MidiHostPluginAudioProcessorEditor*> (app.processor->createEditor()));
    testsupport::pumpPosted (30);
    EXPECT_EQ (crashListEntries(), juce::StringArray (sleeper.getFullPathName()));
    EXPECT_TRUE (app.processor->knownPluginList.getBlacklistedFiles().isEmpty());
    EXPECT_FALSE (boxShown (*editor));

    page->currentScan->progressWindow.triggerButtonClick ("Cancel");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! page->hasActiveScan(); }));
    EXPECT_TRUE (crashListEntries().isEmpty());
    editor.reset();
    page.reset();
    testsupport::pumpPosted (30);
}
