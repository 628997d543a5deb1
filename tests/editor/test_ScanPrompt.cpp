// The two steps that end the editor's construction: the scan prompt of a first start, and the check of the crash
// list a scan the application did not survive leaves behind.
#include "ScanPromptTestSupport.h"

using namespace editortest;
using namespace scanprompttest;

TEST (ScanPrompt, ShownOnAFirstStartOnly)
{
    {
        // The true argument makes this a first start; the default host built after this block is
        // not one.
        EditorHost host (true);
        auto* prompt = promptIn (*host.editor);
        ASSERT_NE (prompt, nullptr);
        EXPECT_EQ (host.editor->pageOverlay.queue.getFirst().title, "Warning");
        EXPECT_TRUE (host.editor->pageOverlay.queue.getFirst().dismissable);
        EXPECT_TRUE (host.editor->pageOverlay.isVisible());
        EXPECT_EQ (prompt->messageLabel.getText(),
                   "Quellgrade will need to scan the plugins in your directory before they can be loaded, this scan can be "
                   "performed now, or you can do it later via the Plugin Management page");
        EXPECT_EQ (prompt->scanNowButton.getButtonText(), "Scan now for VST3 and LV2");
        EXPECT_EQ (prompt->laterButton.getButtonText(), "I'll do It later");
        // A plain push button, not a toggle.
        EXPECT_FALSE (prompt->scanNowButton.getClickingTogglesState());

        // VST3, then LV2; the internal node types are never scanned.
        ASSERT_NE (prompt->pluginListPage, nullptr);
        const auto formats = prompt->getFormatsToScan();
        ASSERT_EQ (formats.size(), 2);
        EXPECT_EQ (formats[0]->getName(), "VST3");
        EXPECT_EQ (formats[1]->getName(), "LV2");

        // Message above, the two buttons side by side in the bottom quarter, inset by 15.
        prompt->setBounds (0, 0, 600, 301);
        EXPECT_EQ (prompt->messageLabel.getBounds(), juce::Rectangle<int> (0, 0, 600, 226));
        EXPECT_EQ (prompt->scanNowButton.getBounds(), juce::Rectangle<int> (15, 241, 270, 45));
        EXPECT_EQ (prompt->laterButton.getBounds(), juce::Rectangle<int> (315, 241, 270, 45));
    }

    // Built after the first host is gone; an application that has scanned before gets no prompt.
    EditorHost scannedBefore;
    EXPECT_EQ (promptIn (*scannedBefore.editor), nullptr);
    EXPECT_FALSE (scannedBefore.editor->pageOverlay.isVisible());
}

TEST (ScanPrompt, LaterClosesItOnTheNextMessageLoopTurn)
{
    EditorHost host (true);
    juce::Component::SafePointer<ScanWarning> prompt (promptIn (*host.editor));
    ASSERT_NE (prompt, nullptr);

    prompt->laterButton.triggerClick();
    testsupport::pumpPosted (50);
    EXPECT_EQ (promptIn (*host.editor), nullptr);
    // The SafePointer going null shows that the prompt was deleted, not just hidden.
    EXPECT_EQ (prompt, nullptr);
    EXPECT_FALSE (host.editor->pageOverlay.isVisible());
}

TEST (CrashList, EntriesAreBlacklistedOnceWhenTheEditorIsBuilt)
{
    struct Case { juce::String text; juce::StringArray entries; };
    const std::vector<Case> cases {
        { "/p/A.vst3\n/p/B.vst3", { "/p/A.vst3", "/p/B.vst3" } },
        { "/p/A.vst3", { "/p/A.vst3" } },              // one line, no line break
        { "/p/A.vst3\n   \n\t\n", { "/p/A.vst3" } },     // blank lines are no entries
        { "  \n", {} },
        { "", {} },                                      // only the byte-order mark
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text.quoted());
        // Each case gets a fresh application with its own crash list.
        hosttest::Host app;
        writeCrashList (c.text);
        // A known plugin type makes the editor see an earlier scan, so no first-start prompt is
        // shown and the crash box is free to appear.
        app.processor->knownPluginList.addType (EditorHost::scannedBefore());
        std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor (
            dynamic_cast<MidiHostPluginAudioProcessorEditor*> (app.processor->createEditor()));
        testsupport::pumpPosted (30);

        // Every non-blank line becomes one blacklisted file, in order. The crash list file is
        // deleted whether or not it held entries.
        EXPECT_EQ (app.processor->knownPluginList.getBlacklistedFiles(), c.entries);
        EXPECT_FALSE (KorvelPluginListComponent::getCrashListFile().exists());
        // The box is shown only when at least one entry was found.
        EXPECT_EQ (boxShown (*editor), ! c.entries.isEmpty());
        if (boxShown (*editor))
            EXPECT_EQ (editor->flash.okCancelComponent.label.getText(),
                       "It seems a plugin crashed during the scanning process, would you like to continue scanning available plugins?");
        // The editor is destroyed before the next case's application is built.
        editor.reset();
        testsupport::pumpPosted (30);
    }
}

TEST (CrashList, AFileThatIsNoTextNamesNothingAndGoes)
{
    hosttest::Host app;
    const auto file = KorvelPluginListComponent::getCrashListFile();
    file.getParentDirectory().createDirectory();
    // Bytes that are not valid text; sizeof - 1 leaves out the terminating zero. Such a file names
    // nothing, shows no box and is still deleted.
    const char notText[] = "/p/\xff\xfe.vst3";
    file.replaceWithData (notText, sizeof (notText) - 1);
    app.processor->knownPluginList.addType (EditorHost::scannedBefore());
    std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor (
        dynamic_cast<MidiHostPluginAudioProcessorEditor*> (app.processor->createEditor()));
    testsupport::pumpPosted (30);

    EXPECT_TRUE (app.processor->knownPluginList.getBlacklistedFiles().isEmpty());
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (boxShown (*editor));
    editor.reset();
    testsupport::pumpPosted (30);
}

TEST (CrashList, OkOpensManagePluginsOnceAndCancelOpensNothing)
{
    for (bool ok : { true, false })
    {
        hosttest::Host app;
        writeCrashList ("/p/A.vst3\n/p/B.vst3");
        app.processor->knownPluginList.addType (EditorHost::scannedBefore());
        std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor (
            dynamic_cast<MidiHostPluginAudioProcessorEditor*> (app.processor->createEditor()));
        testsupport::pumpPosted (30);
        ASSERT_TRUE (boxShown (*editor));

        (ok ? editor->flash.okCancelComponent.okButton : editor->flash.okCancelComponent.cancelButton).triggerClick();
        testsupport::pumpPosted (30);

        // OK queues the Manage Plugins page; Cancel queues nothing.
        auto* page = managePluginsIn (*editor);
        EXPECT_EQ (page != nullptr, ok);
        if (page != nullptr)
        {
            EXPECT_EQ (editor->pageOverlay.queue.getFirst().title, "Manage Plugins");
            EXPECT_TRUE (editor->pageOverlay.queue.getFirst().dismissable);
            // The page opened from the box is allowed to scan asynchronously.
            EXPECT_TRUE (page->allowAsync);
            const auto& rows = page->getRows();
            ASSERT_GE (rows.size(), 2);
            // The two crash entries are the last two rows, in the order they had in the file.
            EXPECT_EQ (rows[rows.size() - 2].blacklistEntry, "/p/A.vst3");
            EXPECT_EQ (rows.getLast().blacklistEntry, "/p/B.vst3");

            // The Settings page's "Manage Plugins" while the page is queued opens nothing more.
            EXPECT_FALSE (PluginManagerPage::open (&app.processor->commonObjects, editor->getLookAndFeel()));
            EXPECT_EQ (editor->pageOverlay.queue.size(), 1);
        }

        // Either way the entries are blacklisted, and not offered again by the next editor.
        EXPECT_EQ (app.processor->knownPluginList.getBlacklistedFiles().size(), 2);
        editor.reset();
        testsupport::pumpPosted (30);
        // A second editor on the same application finds no crash list, so it shows no box.
        editor.reset (dynamic_cast<MidiHostPluginAudioProcessorEditor*> (app.processor->createEditor()));
        testsupport::pumpPosted (30);
        EXPECT_FALSE (boxShown (*editor));
        editor.reset();
        testsupport::pumpPosted (30);
    }
}

TEST (CrashList, AFirstStartShowsThePromptInsteadOfTheBox)
{
    hosttest::Host app;
    writeCrashList ("/p/A.vst3");
    // No scanned type is added, so this is a first start: the prompt is shown instead of the box,
    // yet the entry is still blacklisted and the file deleted.
    std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor (
        dynamic_cast<MidiHostPluginAudioProcessorEditor*> (app.processor->createEditor()));
    testsupport::pumpPosted (30);

    EXPECT_NE (promptIn (*editor), nullptr);
    EXPECT_FALSE (boxShown (*editor));
    EXPECT_EQ (app.processor->knownPluginList.getBlacklistedFiles(), juce::StringArray ("/p/A.vst3"));
    EXPECT_FALSE (KorvelPluginListComponent::getCrashListFile().exists());
    editor.reset();
    testsupport::pumpPosted (30);
}
