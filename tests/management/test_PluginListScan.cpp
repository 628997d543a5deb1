// Scans of the plug-in list page through the real scanner executable: the folder chooser and its warnings, the
// one-scan-at-a-time rule, cancelling, dropped files, and a whole scan of real plug-in files.
#include "PluginListTestSupport.h"
#include "RealFolders.h"
#include "ScopedUnwritableFolder.h"
#include "Screenshot.h"

using namespace pluginlisttest;
using Page = KorvelPluginListComponent;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

const juce::String hint = "Plugin Manager has opened a separate window that may be hidden behind other windows";

/** What a modal window says (the class library keeps it as the window's description, after its title). */
juce::String messageOf (juce::AlertWindow& window)
{
    return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
}

/** Presses a button of a modal window and lets its answer arrive. */
void press (juce::AlertWindow& window, const juce::String& button)
{
    window.triggerButtonClick (button);
    testsupport::pumpPosted (30);
}

/** What is wrong with the place of a window's warning sign in a picture of the window, or nothing: a sign lies wholly
    inside the window with no text on it, or there is none. The sign's pixels are the red ones; text is light. */
juce::String signFault (const juce::Image& picture)
{
    const auto isSign = [] (juce::Colour c) { return c.getRed() > 2 * c.getGreen() + 20 && c.getRed() > 2 * c.getBlue() + 20; };
    const auto isText = [] (juce::Colour c) { return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) > 150; };

    juce::Rectangle<int> sign;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (isSign (picture.getPixelAt (x, y)))
                sign = sign.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : sign.getUnion ({ x, y, 1, 1 });

    if (sign.isEmpty())
        return {};
    // The window's own outline is a pixel wide; a sign reaching it is cut off by the window's edge.
    if (! picture.getBounds().reduced (2).contains (sign))
        return "the sign " + sign.toString() + " is cut off by the edge of the window " + picture.getBounds().toString();

    for (int y = sign.getY(); y < sign.getBottom(); ++y)
        for (int x = sign.getX(); x < sign.getRight(); ++x)
            if (isText (picture.getPixelAt (x, y)))
                return "text at " + juce::String (x) + ", " + juce::String (y) + " lies on the sign " + sign.toString();

    return {};
}

/** The window that names in full what a scan passed over, when one is open: the text of its list, after a picture of
    it is written under the given name and its warning sign is checked there. The window is dismissed. */
juce::String takePassedOverWindow (const juce::String& screenshotName = {})
{
    auto* modals = juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modals->getNumModalComponents(); ++i)
    {
        auto* window = dynamic_cast<juce::AlertWindow*> (modals->getModalComponent (i));
        if (window == nullptr || ! messageOf (*window).startsWith ("These cannot be scanned"))
            continue;

        EXPECT_EQ (window->getName(), "Plugin Scanning");
        EXPECT_EQ (messageOf (*window), "These cannot be scanned, as their names are not UTF-8 text; rename them to have them scanned:");
        juce::String text;
        for (auto* child : window->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                text = editor->getText();

        if (screenshotName.isNotEmpty())
        {
            const auto file = testsupport::writeScreenshot (*window, juce::File (QG_SCREENSHOT_DIR), screenshotName);
            const auto picture = juce::ImageFileFormat::loadFrom (file);
            EXPECT_TRUE (picture.isValid());
            const auto fault = signFault (picture);
            EXPECT_TRUE (fault.isEmpty()) << fault << " in " << file.getFullPathName();
        }

        press (*window, "OK");
        return text;
    }

    return {};
}

bool calfFound (juce::KnownPluginList& list)
{
    return list.getTypeForFile (hosttest::calfMonosynthUri) != nullptr;
}
} // namespace

TEST (PluginScan, FolderChooserOffersTheStoredFoldersAndStoresTheChosenOnes)
{
    PageHost host;
    auto& page = *host.page;
    auto* settings = host.processor->applicationProperties->getUserSettings();
    auto& vst3 = host.format ("VST3");
    TempFolder empty;

    // No stored folders: the format's default folders are offered, with the hint that the window may be hidden.
    ASSERT_TRUE (page.scanFor (vst3, {}));
    auto* scan = host.scan();
    ASSERT_NE (scan, nullptr);
    EXPECT_TRUE (scan->folderChooser.isCurrentlyModal (false));
    EXPECT_EQ (scan->folderChooser.getName(), "Select folders to scan...");
    EXPECT_EQ (scan->folderList.getPath().toString(), vst3.getDefaultLocationsToSearch().toString());
    EXPECT_EQ (host.takeFlash(), hint);
    EXPECT_TRUE (page.hasActiveScan());

    // "Scan" stores the chosen folders and saves the settings at once.
    scan->folderList.setPath (juce::FileSearchPath (empty.folder.getFullPathName()));
    press (scan->folderChooser, "Scan");
    EXPECT_EQ (settings->getValue ("lastPluginScanPath_VST3"), empty.folder.getFullPathName());
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_TRUE (juce::PropertiesFile (settings->getFile(), {}).getValue ("lastPluginScanPath_VST3") == empty.folder.getFullPathName());
    EXPECT_TRUE (host.waitForScanEnd());
    EXPECT_FALSE (page.hasActiveScan());
    EXPECT_FALSE (Page::isAnyScanRunning());

    // The stored folders are offered next time; "Cancel" scans nothing and stores nothing.
    ASSERT_TRUE (page.scanFor (vst3, {}));
    EXPECT_EQ (host.scan()->folderList.getPath().toString(), empty.folder.getFullPathName());
    host.scan()->folderList.setPath (juce::FileSearchPath ("/opt/elsewhere"));
    press (host.scan()->folderChooser, "Cancel");
    EXPECT_FALSE (page.hasActiveScan());
    EXPECT_EQ (settings->getValue ("lastPluginScanPath_VST3"), empty.folder.getFullPathName());

    // A blank stored value is dropped and the defaults are offered.
    settings->setValue ("lastPluginScanPath_VST3", "   ");
    ASSERT_TRUE (page.scanFor (vst3, {}));
    EXPECT_FALSE (settings->containsKey ("lastPluginScanPath_VST3"));
    EXPECT_EQ (host.scan()->folderList.getPath().toString(), vst3.getDefaultLocationsToSearch().toString());

    // An emptied folder list removes the key and ends at once, complete.
    host.scan()->folderList.setPath ({});
    settings->setValue ("lastPluginScanPath_VST3", empty.folder.getFullPathName());
    press (host.scan()->folderChooser, "Scan");
    EXPECT_FALSE (settings->containsKey ("lastPluginScanPath_VST3"));
    EXPECT_TRUE (host.waitForScanEnd());

    // LV2 finds its plug-ins in its default folders only: no folder chooser, nothing stored.
    ASSERT_TRUE (page.scanFor (host.format ("LV2"), {}));
    EXPECT_FALSE (host.scan()->folderChooser.isCurrentlyModal (false));
    EXPECT_TRUE (host.scan()->progressWindow.isCurrentlyModal (false));
    EXPECT_TRUE (host.waitForScanEnd (60000));
    EXPECT_FALSE (settings->containsKey ("lastPluginScanPath_LV2"));
}

TEST (PluginScan, ADamagedPropertiesFileIsKeptAsideAndTheDefaultFoldersOffered)
{
    // Bytes that send the class library's own XML reader into an endless loop.
    const juce::String damaged ("<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");
    PageHost host (testsupport::patienceMs, [&]
    {
        // Inside the test's own home, which exists from here on.
        const auto file = korvel::getApplicationPropertiesFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (damaged);
    });
    const auto file = korvel::getApplicationPropertiesFile();
    ASSERT_TRUE (file.isAChildOf (host.home.root));
    auto& vst3 = host.format ("VST3");

    EXPECT_FALSE (file.exists()) << "the damaged file is not left for the class library to read";
    EXPECT_EQ (file.getSiblingFile ("QuellGrade.settings.bak").loadFileAsString(), damaged);

    ASSERT_TRUE (host.page->scanFor (vst3, {}));
    ASSERT_NE (host.scan(), nullptr);
    EXPECT_TRUE (host.scan()->folderChooser.isCurrentlyModal (false));
    EXPECT_EQ (host.scan()->folderList.getPath().toString(), vst3.getDefaultLocationsToSearch().toString());
    press (host.scan()->folderChooser, "Cancel");
    EXPECT_FALSE (host.page->hasActiveScan());

    // The user hears of it once, in the message layer of the editor that opens next.
    const auto notice = "The settings file " + file.getFullPathName() + " was damaged and is kept as QuellGrade.settings.bak; "
                        "the default settings are used.";
    host.takeFlashes();
    // The editors' own layers, not the page's: the registry holds one message layer, as it does in the app.
    host.flash.reset();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.processor->createEditor());
        auto* layer = host.processor->commonObjects.getObject<korvel::FlashComponent> ("FlashComponent");
        ASSERT_NE (layer, nullptr);
        EXPECT_EQ (layer->messageComponent.label.getText(), notice);
    }
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.processor->createEditor());
        auto* layer = host.processor->commonObjects.getObject<korvel::FlashComponent> ("FlashComponent");
        ASSERT_NE (layer, nullptr);
        EXPECT_NE (layer->messageComponent.label.getText(), notice) << "said once";
    }
    host.flash = std::make_unique<korvel::FlashComponent> (&host.processor->commonObjects);
    testsupport::pumpPosted (30);
}

// A damaged file that cannot be kept aside (a folder left to root by a "sudo" run, a full disk) stays where it is,
// and the class library's reader, which never ends on these bytes, must not meet it: this run keeps its settings in
// memory, and the user hears once that they will not be kept.
TEST (PluginScan, ADamagedPropertiesFileThatCannotBeKeptAsideIsNeverReadAndThisRunsSettingsAreKeptInMemory)
{
    const juce::String damaged ("<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");
    // The configuration folder outlives the host, so that it is writable again before it is removed.
    TempFolder config;
    std::unique_ptr<testsupport::ScopedUnwritableFolder> unwritable;
    PageHost host (testsupport::patienceMs, [&]
    {
        setenv ("XDG_CONFIG_HOME", config.folder.getFullPathName().toRawUTF8(), 1);
        const auto file = korvel::getApplicationPropertiesFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (damaged);
        unwritable = std::make_unique<testsupport::ScopedUnwritableFolder> (file.getParentDirectory());
    });
    ASSERT_TRUE (unwritable->isHeld()) << "the folder could not be made unwritable";
    const auto file = korvel::getApplicationPropertiesFile();
    ASSERT_TRUE (file.isAChildOf (config.folder));
    auto& vst3 = host.format ("VST3");
    TempFolder chosen;

    EXPECT_EQ (file.loadFileAsString(), damaged);
    auto* settings = host.processor->getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getAllProperties().size(), 0);

    // The folders chosen for a scan are offered again during this run, without a word of their not being saved.
    host.takeFlashes();
    ASSERT_TRUE (host.page->scanFor (vst3, {}));
    EXPECT_EQ (host.scan()->folderList.getPath().toString(), vst3.getDefaultLocationsToSearch().toString());
    host.scan()->folderList.setPath (juce::FileSearchPath (chosen.folder.getFullPathName()));
    press (host.scan()->folderChooser, "Scan");
    EXPECT_EQ (host.takeFlash(), hint);
    EXPECT_TRUE (host.waitForScanEnd());
    ASSERT_TRUE (host.page->scanFor (vst3, {}));
    EXPECT_EQ (host.scan()->folderList.getPath().toString(), chosen.folder.getFullPathName());
    press (host.scan()->folderChooser, "Cancel");
    EXPECT_EQ (settings->getValue ("lastPluginScanPath_VST3"), chosen.folder.getFullPathName());
    EXPECT_EQ (file.loadFileAsString(), damaged) << "nothing is written over it";

    const auto notice = "The settings file " + file.getFullPathName() + " is damaged and could not be kept aside, so the "
                        "default settings are used and this run's settings will not be kept.";
    host.takeFlashes();
    host.flash.reset();
    for (auto expectShown : { true, false })
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.processor->createEditor());
        auto* layer = host.processor->commonObjects.getObject<korvel::FlashComponent> ("FlashComponent");
        ASSERT_NE (layer, nullptr);
        EXPECT_EQ (layer->messageComponent.label.getText() == notice, expectShown) << "said once";
    }
    host.flash = std::make_unique<korvel::FlashComponent> (&host.processor->commonObjects);
    testsupport::pumpPosted (30);

    host.processor->getUserSettings()->saveIfNeeded();
    EXPECT_EQ (file.loadFileAsString(), damaged);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (PluginScan, OverBroadFoldersAreWarnedAboutAndEndlessOnesRefused)
{
    PageHost host;
    auto& page = *host.page;
    auto& vst3 = host.format ("VST3");
    TempFolder plugins;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Only the first over-broad folder is named.
    ASSERT_TRUE (page.scanFor (vst3, {}));
    juce::FileSearchPath folders;
    folders.add (plugins.folder);
    folders.add (juce::File ("/usr"));
    folders.add (home);
    host.scan()->folderList.setPath (folders);
    host.takeFlash();
    press (host.scan()->folderChooser, "Scan");
    ASSERT_NE (host.scan()->warning, nullptr);
    auto& warning = *host.scan()->warning;
    EXPECT_TRUE (warning.isCurrentlyModal (false));
    EXPECT_EQ (warning.getName(), "Plugin Scanning");
    EXPECT_EQ (messageOf (warning),
               "If you choose to scan folders that contain non-plugin files, then scanning may take a long time, and can cause "
               "crashes when attempting to load unsuitable files.\r\nAre you sure you want to scan the folder \"/usr\"?");
    EXPECT_EQ (host.takeFlash(), hint);

    // "Cancel" ends the scan without a progress window or a stored folder.
    press (warning, "Cancel");
    EXPECT_FALSE (page.hasActiveScan());
    EXPECT_FALSE (host.processor->applicationProperties->getUserSettings()->containsKey ("lastPluginScanPath_VST3"));

    // The warning belongs to its scan: a scan that goes while it is open takes it along, and no answer arrives.
    ASSERT_TRUE (page.scanFor (vst3, {}));
    host.scan()->folderList.setPath (juce::FileSearchPath (home.getFullPathName()));
    press (host.scan()->folderChooser, "Scan");
    juce::Component::SafePointer<juce::AlertWindow> open (host.scan()->warning.get());
    ASSERT_NE (open, nullptr);
    page.currentScan.reset();
    testsupport::pumpPosted (50);
    EXPECT_EQ (open, nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_FALSE (Page::isAnyScanRunning());

    // A folder whose search never ends is refused, and the user picks again.
    ASSERT_TRUE (page.scanFor (vst3, {}));
    host.scan()->folderList.setPath (juce::FileSearchPath ("/proc"));
    press (host.scan()->folderChooser, "Scan");
    ASSERT_NE (host.scan()->warning, nullptr);
    EXPECT_EQ (messageOf (*host.scan()->warning),
               "The folder \"/proc\" cannot be scanned, as a search through it for plug-in files would never end.");
    press (*host.scan()->warning, "OK");
    EXPECT_TRUE (host.scan()->folderChooser.isCurrentlyModal (false));
    EXPECT_FALSE (host.scan()->progressWindow.isCurrentlyModal (false));
    press (host.scan()->folderChooser, "Cancel");
    EXPECT_FALSE (page.hasActiveScan());
}

TEST (PluginScan, OneScanAtATimeAndOnlyCancelEndsIt)
{
    PageHost host (60000);
    auto& vst3 = host.format ("VST3");
    TempFolder plugins;
    const auto sleeper = copyBundle (bundleOf (QG_SLEEPER_LIBRARY), plugins.folder);

    ASSERT_TRUE (host.page->scanFor (vst3, { sleeper.getFullPathName() }));
    EXPECT_FALSE (host.scan()->folderChooser.isCurrentlyModal (false));
    // A scanner that could not be started ends the scan at once; that is a failure here, not a crash.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { auto* s = host.scan(); return s == nullptr || s->getCustomScanner().getScannerProcessId() > 0; }));
    ASSERT_NE (host.scan(), nullptr) << "the scan ended before the scanner took the file";
    const int scannerPid = host.scan()->getCustomScanner().getScannerProcessId();

    // A second scan, from any page, is refused while this one runs.
    auto other = host.makePage();
    host.takeFlash();
    EXPECT_FALSE (other->scanFor (vst3, { sleeper.getFullPathName() }));
    EXPECT_FALSE (other->hasActiveScan());
    EXPECT_EQ (host.takeFlash(), "Another plug-in scan is still running");
    other->filesDropped ({ testSynthBundle().getFullPathName() }, 0, 0);
    EXPECT_FALSE (other->hasActiveScan());
    EXPECT_EQ (host.takeFlash(), "Another plug-in scan is still running");

    // Another modal window in front of the progress window does not end the scan. A window of its own, as every
    // modal of the app is: a modal without one above a modal window sends the class library's bring-to-front into
    // endless recursion the first time the window manager brings the progress window forward.
    juce::Component inFront;
    inFront.setSize (10, 10);
    inFront.addToDesktop (0);
    inFront.enterModalState (false);
    testsupport::pumpPosted (200);
    EXPECT_TRUE (host.page->hasActiveScan());
    inFront.exitModalState (0);
    testsupport::pumpPosted (50);
    EXPECT_TRUE (host.page->hasActiveScan());

    // "Cancel" does, long before the time limit, while the scanner still hangs on the file; the file is neither
    // listed nor blacklisted.
    const auto cancelled = juce::Time::getMillisecondCounter();
    press (host.scan()->progressWindow, "Cancel");
    EXPECT_TRUE (host.waitForScanEnd (20000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - cancelled, 20000u);
    EXPECT_TRUE (host.processor->knownPluginList.getBlacklistedFiles().isEmpty());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return processIsGone (scannerPid); }));
}

// A scan that fails early fails while the hint that its window may be hidden is still on screen. The errors wait
// for the hint and are shown after it. The message layer is left alone here, as a user's is: nothing clears it
// between messages.
TEST (PluginScan, ErrorsOfAScanThatFailsEarlyAreShownAfterTheHint)
{
    PageHost host;
    TempFolder plugins;
    copyBundle (testSynthBundle(), plugins.folder);
    const auto missing = plugins.folder.getChildFile ("QuellgradePluginScanner");
    host.page->createCustomScanner = [missing] { return std::make_unique<CustomPluginScanner> (missing); };
    auto& label = host.flash->messageComponent.label;

    ASSERT_TRUE (host.page->scanFor (host.format ("VST3"), {}));
    host.scan()->folderList.setPath (juce::FileSearchPath (plugins.folder.getFullPathName()));
    press (host.scan()->folderChooser, "Scan");
    EXPECT_EQ (label.getText(), hint);

    const juce::String cannotStart = "The plug-in scanner could not be started: " + missing.getFullPathName();
    const juce::String failureNote = "Note that some files appeared to be plugin files, but failed to load correctly";
    juce::StringArray shown;
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        if (label.getText().isNotEmpty() && shown[shown.size() - 1] != label.getText())
            shown.add (label.getText());
        return shown.contains (cannotStart) && shown.contains (failureNote);
    }, 60000)) << shown.joinIntoString ("|");
    EXPECT_FALSE (host.page->hasActiveScan());
    EXPECT_EQ (shown[0], hint);
    EXPECT_EQ (shown.size(), 3) << shown.joinIntoString ("|");
}

TEST (PluginScan, DroppedFilesAreScannedAsVst3OnThePoolThread)
{
    PageHost host;
    auto& list = host.processor->knownPluginList;
    TempFolder dropped;
    const auto synth = copyBundle (testSynthBundle(), dropped.folder);
    const auto folder = dropped.folder.getChildFile ("more");
    folder.getChildFile ("deeper").createDirectory();
    const auto notAPlugin = copyBundle (bundleOf (QG_NOT_A_PLUGIN_LIBRARY), folder.getChildFile ("deeper"));
    folder.getChildFile ("readme.txt").replaceWithText ("no plug-in");
    const auto text = dropped.folder.getChildFile ("notes.txt");
    text.replaceWithText ("no plug-in");

    EXPECT_TRUE (host.page->isInterestedInFileDrag ({ text.getFullPathName() }));

    // Nothing that the VST3 format does not take is scanned at all (no "Internal" request the scanner never answers).
    host.page->filesDropped ({ text.getFullPathName(), "/" }, 10, 10);
    EXPECT_FALSE (host.page->hasActiveScan());

    // Folders are searched by the scan, on its thread.
    host.page->filesDropped ({ synth.getFullPathName(), folder.getFullPathName(), text.getFullPathName() }, 10, 10);
    ASSERT_TRUE (host.page->hasActiveScan());
    host.replaceFlash();
    EXPECT_EQ (host.scan()->filesToScan, juce::StringArray (synth.getFullPathName()));
    EXPECT_EQ (host.scan()->foldersToSearch.toString(), folder.getFullPathName());
    EXPECT_EQ (&host.scan()->format, &host.format ("VST3"));
    EXPECT_NE (host.scan()->pool, nullptr);
    EXPECT_TRUE (host.waitForScanEnd());

    ASSERT_NE (list.getTypeForFile (synth.getFullPathName()), nullptr);
    EXPECT_EQ (list.getTypeForFile (synth.getFullPathName())->name, "QuellgradeTestSynth");
    const auto flashed = host.takeFlashes();
    EXPECT_EQ (list.getTypeForFile (notAPlugin.getFullPathName()), nullptr);
    EXPECT_TRUE (flashed.contains ("Note that some files appeared to be plugin files, but failed to load correctly"))
        << flashed.joinIntoString ("|") << " / blacklisted: " << list.getBlacklistedFiles().joinIntoString ("|");
    EXPECT_GE (std::count_if (host.page->getRows().begin(), host.page->getRows().end(),
                              [&] (auto& r) { return r.type.fileOrIdentifier == synth.getFullPathName(); }), 1);
}

// A plug-in folder holding files whose names are not UTF-8 (an archive from another system, a FAT drive mounted with
// another character set): the rest is scanned, and the plug-ins among them, which cannot be loaded, are said after
// the scan's other messages.
TEST (PluginScan, NamesThatAreNotUtf8AreSaidAndTheRestIsScanned)
{
    PageHost host (testsupport::patienceMs);
    auto& list = host.processor->knownPluginList;
    TempFolder plugins;
    const auto synth = copyBundle (testSynthBundle(), plugins.folder);
    const auto notAPlugin = copyBundle (bundleOf (QG_NOT_A_PLUGIN_LIBRARY), plugins.folder);
    const auto drive = testsupport::makeOldDrive (plugins.folder);
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (drive, "Caf\xe9 Synth.vst3")));
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (drive, "\x80 Euro Bass.VST3")));
    const auto noCharacter = juce::String::charToString (0xfffd);

    const auto collectUntil = [&] (int count)
    {
        testsupport::pumpUntil ([&] { host.collectFlash(); return host.flashed.size() >= count; });
        testsupport::pumpPosted (100);
        return host.takeFlashes();
    };

    // Chosen: the plug-in beside them is found, the library that is none fails, and the two plug-ins whose names are
    // not UTF-8 are said after the note about the failed file.
    ASSERT_TRUE (host.page->scanFor (host.format ("VST3"), {}));
    host.scan()->folderList.setPath (juce::FileSearchPath (plugins.folder.getFullPathName()));
    press (host.scan()->folderChooser, "Scan");
    host.replaceFlash();
    EXPECT_TRUE (host.waitForScanEnd (60000));
    EXPECT_NE (list.getTypeForFile (synth.getFullPathName()), nullptr);
    EXPECT_EQ (list.getTypeForFile (notAPlugin.getFullPathName()), nullptr);
    EXPECT_EQ (collectUntil (3).joinIntoString ("|"),
               hint + "|Note that some files appeared to be plugin files, but failed to load correctly|\"" + drive.getFullPathName()
                   + "/" + noCharacter + " Euro Bass.VST3\" and 1 more cannot be scanned, as their names are not UTF-8 text");
    EXPECT_EQ (takePassedOverWindow(), drive.getFullPathName() + "/" + noCharacter + " Euro Bass.VST3\n"
                                           + drive.getFullPathName() + "/Caf" + noCharacter + " Synth.vst3");

    // The folder alone, dropped: nothing is found in it, which is said after the one plug-in left there.
    std::filesystem::remove_all (testsupport::rawPath (drive, "\x80 Euro Bass.VST3"));
    host.page->filesDropped ({ drive.getFullPathName() }, 10, 10);
    ASSERT_TRUE (host.page->hasActiveScan());
    EXPECT_TRUE (host.waitForScanEnd (60000));
    host.flashed.removeString (hint);
    EXPECT_EQ (collectUntil (2).joinIntoString ("|"), "\"" + drive.getFullPathName() + "/Caf" + noCharacter
                                                          + " Synth.vst3\" cannot be scanned, as its name is not UTF-8 text"
                                                          + "|No VST3 plug-in found in \"old drive\"");
    EXPECT_EQ (takePassedOverWindow(), drive.getFullPathName() + "/Caf" + noCharacter + " Synth.vst3");
    EXPECT_EQ (list.getNumTypes(), 3); // the two internal node types and the plug-in beside the folder
}

// A folder of plug-ins named like a bundle, chosen or dropped, is searched and never taken for a plug-in itself; a
// folder whose name is not UTF-8 that holds a plug-in is said as a plug-in named so is.
TEST (PluginScan, AFolderNamedLikeABundleIsSearchedAndOneNamedInOtherBytesIsSaid)
{
    PageHost host;
    auto& list = host.processor->knownPluginList;
    TempFolder plugins;
    const auto mine = plugins.folder.getChildFile ("My Plugins.vst3");
    const auto a = copyBundleAs (testSynthBundle(), mine, "A Synth");
    const auto b = copyBundleAs (testSynthBundle(), mine, "B Synth");
    const auto other = plugins.folder.getChildFile ("other");
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (other, "f\xfcr Windows/Hidden Synth.vst3")));

    const auto bothFound = [&]
    {
        return list.getTypeForFile (a.getFullPathName()) != nullptr && list.getTypeForFile (b.getFullPathName()) != nullptr;
    };
    const auto collectUntil = [&] (int count)
    {
        testsupport::pumpUntil ([&] { host.collectFlash(); return host.flashed.size() >= count; });
        testsupport::pumpPosted (100);
        return host.takeFlashes();
    };

    // Chosen: both plug-ins are found, nothing fails to load, and the folder named in other bytes is said.
    ASSERT_TRUE (host.page->scanFor (host.format ("VST3"), {}));
    juce::FileSearchPath folders (mine.getFullPathName());
    folders.add (other);
    host.scan()->folderList.setPath (folders);
    press (host.scan()->folderChooser, "Scan");
    host.replaceFlash();
    EXPECT_TRUE (host.waitForScanEnd (60000));
    EXPECT_TRUE (bothFound());
    EXPECT_EQ (list.getTypeForFile (mine.getFullPathName()), nullptr);
    EXPECT_EQ (collectUntil (2).joinIntoString ("|"),
               hint + "|\"" + other.getFullPathName() + "/f" + juce::String::charToString (0xfffd)
                   + "r Windows\" cannot be scanned, as its name is not UTF-8 text");
    EXPECT_EQ (takePassedOverWindow(), other.getFullPathName() + "/f" + juce::String::charToString (0xfffd) + "r Windows");

    // Dropped: searched as a folder, not scanned as a file.
    for (auto& bundle : { a, b })
        if (auto type = list.getTypeForFile (bundle.getFullPathName()))
            list.removeType (*type);
    host.page->filesDropped ({ mine.getFullPathName() }, 10, 10);
    ASSERT_TRUE (host.page->hasActiveScan());
    EXPECT_TRUE (host.scan()->filesToScan.isEmpty());
    EXPECT_EQ (host.scan()->foldersToSearch.toString(), mine.getFullPathName());
    EXPECT_TRUE (host.waitForScanEnd (60000));
    EXPECT_TRUE (bothFound());
    host.flashed.removeString (hint);
    EXPECT_TRUE (host.takeFlashes().isEmpty());
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
}

// ~/.vst3 holding a bundle and a link named otherwise to it, first in name order: the class library loads a bundle's
// binary by the bundle's name, so the link leads to none. The instrument is listed once, under a path it loads from,
// and nothing fails to load; so too through a link named otherwise from a folder searched to a bundle outside them,
// and through a link of the bundle's own name.
TEST (PluginScan, ABundleLinkedUnderAnotherNameIsListedOnceUnderAPathThatLoads)
{
    PageHost host;
    auto& list = host.processor->knownPluginList;
    const auto home = host.home.root.getChildFile (".vst3");
    const auto synth = copyBundle (testSynthBundle(), home);
    ASSERT_TRUE (synth.createSymbolicLink (home.getChildFile ("AAA.vst3"), false));

    TempFolder temp;
    const auto outside = copyBundle (testSynthBundle(), temp.folder.getChildFile ("outside"));
    const auto other = temp.folder.getChildFile ("other"), same = temp.folder.getChildFile ("same");
    ASSERT_TRUE (other.createDirectory() && same.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (other.getChildFile ("AAA.vst3"), false));
    ASSERT_TRUE (outside.createSymbolicLink (same.getChildFile (outside.getFileName()), false));

    struct Case { juce::File searched, listed; };
    for (auto& c : { Case { home, synth }, Case { other, outside }, Case { same, same.getChildFile (outside.getFileName()) } })
    {
        SCOPED_TRACE (c.searched.getFullPathName());
        for (auto& type : list.getTypes())
            if (type.pluginFormatName == "VST3")
                list.removeType (type);

        ASSERT_TRUE (host.page->scanFor (host.format ("VST3"), {}));
        host.scan()->folderList.setPath (juce::FileSearchPath (c.searched.getFullPathName()));
        press (host.scan()->folderChooser, "Scan");
        host.replaceFlash();
        EXPECT_TRUE (host.waitForScanEnd (60000));
        testsupport::pumpPosted (100);

        juce::StringArray listed;
        for (auto& type : list.getTypes())
            if (type.pluginFormatName == "VST3")
                listed.add (type.fileOrIdentifier);
        EXPECT_EQ (listed.joinIntoString ("|"), c.listed.getFullPathName());
        EXPECT_EQ (host.typeNames ("VST3").joinIntoString ("|"), "QuellgradeTestSynth");

        auto flashed = host.takeFlashes();
        flashed.removeString (hint);
        EXPECT_TRUE (flashed.isEmpty()) << flashed.joinIntoString ("|");
        EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
    }
}

// ~/.vst3 holding folders whose names are not UTF-8 that hold plug-ins, one beside the bundle, one deep down, and a
// link named so back to ~: the report names the two folders, not the link, each in full in a window of its own
// beside the message, U+FFFD drawn as a character in both.
TEST (PluginScan, FoldersOutOfReachThatHoldPluginsAreNamedEachInFull)
{
    PageHost host;
    const auto home = host.home.root.getChildFile (".vst3");
    const auto synth = copyBundle (testSynthBundle(), home);
    const auto bundleName = synth.getFileName().toStdString();
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (home, "f\xfcr Windows/" + bundleName)));
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (home, "deep/a/\xe9t\xe9/b/" + bundleName)));
    std::filesystem::create_directory_symlink ("..", testsupport::rawPath (home, "\xff-up"));
    const auto noCharacter = juce::String::charToString (0xfffd);
    const auto forWindows = home.getFullPathName() + "/f" + noCharacter + "r Windows";
    const auto deep = home.getFullPathName() + "/deep/a/" + noCharacter + "t" + noCharacter;

    ASSERT_TRUE (host.page->scanFor (host.format ("VST3"), {}));
    host.scan()->folderList.setPath (juce::FileSearchPath (home.getFullPathName()));
    press (host.scan()->folderChooser, "Scan");
    host.replaceFlash();
    EXPECT_TRUE (host.waitForScanEnd (60000));
    EXPECT_NE (host.processor->knownPluginList.getTypeForFile (synth.getFullPathName()), nullptr);

    const auto report = "\"" + forWindows + "\" and 1 more cannot be scanned, as their names are not UTF-8 text";
    testsupport::pumpUntil ([&] { host.collectFlash(); return host.flashed.contains (report); });
    auto flashed = host.takeFlashes();
    flashed.removeString (hint);
    EXPECT_EQ (flashed.joinIntoString ("|"), report);
    EXPECT_EQ (takePassedOverWindow ("passed-over-window"), forWindows + "\n" + deep);

    // The message as the editor's strip shows it (910 x 40).
    korvel::FlashComponent strip (nullptr);
    strip.setSize (910, 40);
    strip.flashMessage (report, 5);
    strip.messageComponent.setAlpha (1.0f);
    testsupport::writeScreenshot (strip, juce::File (QG_SCREENSHOT_DIR), "passed-over-message");
}

namespace
{
/** The VST3 format, watching its own search inside one folder: a look at an entry there on the message thread is a
    search that freezes the window (and, with links, never ends), so it is stopped at once; a look on another
    thread waits until the message thread has run a message posted meanwhile. */
struct WatchedVst3 : juce::VST3PluginFormat
{
    explicit WatchedVst3 (const juce::File& folder) : watched (folder) {}

    bool fileMightContainThisPluginType (const juce::String& path) override
    {
        if (juce::File (path).isAChildOf (watched))
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                throw std::runtime_error ("searched on the message thread: " + path.toStdString());

            {
                const std::lock_guard<std::mutex> lock (seenLock);
                seen.addIfNotAlreadyThere (path);
            }

            auto ran = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([ran] { *ran = true; });
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testsupport::patienceMs;
            while (! *ran && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);
            ++(*ran ? answered : unanswered);
        }

        return juce::VST3PluginFormat::fileMightContainThisPluginType (path);
    }

    juce::StringArray takeSeen()
    {
        const std::lock_guard<std::mutex> lock (seenLock);
        auto all = std::exchange (seen, {});
        all.sort (false);
        return all;
    }

    const juce::File watched;
    std::mutex seenLock;
    juce::StringArray seen;
    std::atomic<int> answered { 0 }, unanswered { 0 };
};
} // namespace

TEST (PluginScan, FoldersWithLinksAreSearchedOffTheMessageThreadAndEachOnce)
{
    PageHost host;
    auto& list = host.processor->knownPluginList;

    // scan/ holds a link to itself, one to its parent (which holds nothing else) and one to /.
    TempFolder temp;
    const auto folder = temp.folder.getChildFile ("scan");
    const auto synth = copyBundle (testSynthBundle(), folder.getChildFile ("sub").getChildFile ("deeper"));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("self"), false));
    ASSERT_TRUE (temp.folder.createSymbolicLink (folder.getChildFile ("up"), false));
    ASSERT_TRUE (juce::File ("/").createSymbolicLink (folder.getChildFile ("root"), false));
    const auto empty = temp.folder.getChildFile ("empty");
    empty.createDirectory();

    // Every entry is looked at once, and nothing through the links to scan/ itself and to /.
    juce::StringArray expectedSeen;
    for (auto* path : { "root", "self", "sub", "sub/deeper", "up", "up/empty", "up/scan" })
        expectedSeen.add (folder.getChildFile (path).getFullPathName());
    expectedSeen.add (synth.getFullPathName());
    expectedSeen.sort (false);

    auto* watched = new WatchedVst3 (folder);
    juce::AudioPluginFormatManager formats;
    formats.addFormat (watched);
    Page page (formats, list, Page::getCrashListFile(), host.processor->applicationProperties->getUserSettings(),
               &host.processor->commonObjects, true);
    page.createCustomScanner = PageHost::scannerFactory (20000);
    auto scanEnds = [&] { return testsupport::pumpUntil ([&] { host.collectFlash(); return ! page.hasActiveScan(); }, 60000); };

    // A scan of the chosen folder: the progress window with its "Cancel" is there from the start.
    ASSERT_TRUE (page.scanFor (*watched, {}));
    page.currentScan->folderList.setPath (juce::FileSearchPath (folder.getFullPathName()));
    press (page.currentScan->folderChooser, "Scan");
    ASSERT_TRUE (page.hasActiveScan());
    EXPECT_TRUE (page.currentScan->progressWindow.isCurrentlyModal (false));
    EXPECT_TRUE (scanEnds());
    EXPECT_NE (list.getTypeForFile (synth.getFullPathName()), nullptr);
    EXPECT_EQ (watched->takeSeen(), expectedSeen);

    // The same folder dropped.
    list.removeType (*list.getTypeForFile (synth.getFullPathName()));
    page.filesDropped ({ folder.getFullPathName() }, 10, 10);
    ASSERT_TRUE (page.hasActiveScan());
    EXPECT_TRUE (page.currentScan->progressWindow.isCurrentlyModal (false));
    EXPECT_TRUE (scanEnds());
    EXPECT_NE (list.getTypeForFile (synth.getFullPathName()), nullptr);
    EXPECT_EQ (watched->takeSeen(), expectedSeen);

    EXPECT_GT (watched->answered.load(), 0);
    EXPECT_EQ (watched->unanswered.load(), 0);

    // A dropped folder without a plug-in says so when its search is done.
    host.takeFlashes();
    page.filesDropped ({ empty.getFullPathName() }, 10, 10);
    EXPECT_TRUE (scanEnds());
    EXPECT_TRUE (host.takeFlashes().contains ("No VST3 plug-in found in \"empty\""));
}

// Drives mounted under /run/media, NixOS's system profile and network shares under /run/user hold plug-ins: a
// folder there is scanned whether it is chosen, dropped or reached through ~/.vst3 as a link.
TEST (PluginScan, FoldersUnderRunAreScannedChosenDroppedAndThroughALink)
{
    RunFolder run;
    if (run.folder == juce::File())
        GTEST_SKIP() << "neither $XDG_RUNTIME_DIR nor /run can be written";

    PageHost host;
    auto& page = *host.page;
    auto& list = host.processor->knownPluginList;
    auto& vst3 = host.format ("VST3");
    const auto drive = run.folder.getChildFile ("vst3");
    const auto synth = copyBundle (testSynthBundle(), drive);
    TempFolder home;
    const auto link = home.folder.getChildFile (".vst3");
    ASSERT_TRUE (drive.createSymbolicLink (link, false));
    const auto linked = link.getChildFile (synth.getFileName());

    auto scanChosen = [&] (const juce::File& folder)
    {
        ASSERT_TRUE (page.scanFor (vst3, {}));
        host.scan()->folderList.setPath (juce::FileSearchPath (folder.getFullPathName()));
        press (host.scan()->folderChooser, "Scan");
        if (auto* s = host.scan(); s != nullptr && s->warning != nullptr)
        {
            ADD_FAILURE() << messageOf (*s->warning);
            page.currentScan.reset();
            return;
        }
        EXPECT_TRUE (host.waitForScanEnd (60000));
    };
    auto typeFor = [&] (const juce::File& file) { return list.getTypeForFile (file.getFullPathName()); };
    auto forget = [&] (const juce::File& file)
    {
        if (auto type = typeFor (file))
            list.removeType (*type);
    };

    // The link chosen, as the first scan offers ~/.vst3.
    scanChosen (link);
    if (auto type = typeFor (linked))
        EXPECT_EQ (type->name, "QuellgradeTestSynth");
    else
        ADD_FAILURE() << "not found through the link chosen";

    // A link dropped: ~/.vst3 itself, which the class library alone would take for a bundle, and one named
    // otherwise.
    const auto otherLink = home.folder.getChildFile ("drive");
    ASSERT_TRUE (drive.createSymbolicLink (otherLink, false));
    for (auto& dropped : { link, otherLink })
    {
        SCOPED_TRACE (dropped.getFileName());
        forget (linked);
        page.filesDropped ({ dropped.getFullPathName() }, 10, 10);
        EXPECT_TRUE (page.hasActiveScan()) << host.takeFlashes().joinIntoString ("|");
        EXPECT_TRUE (host.waitForScanEnd (60000));
        EXPECT_NE (typeFor (dropped.getChildFile (synth.getFileName())), nullptr);
        forget (dropped.getChildFile (synth.getFileName()));
    }

    // The folder under /run chosen directly.
    scanChosen (drive);
    EXPECT_NE (typeFor (synth), nullptr);

    for (auto& text : host.takeFlashes())
        EXPECT_FALSE (text.contains ("cannot be scanned")) << text;
}

TEST (PluginScan, RealScanOfAFolderAndTheLv2Folders)
{
    // Long enough for the test instrument to load in a sanitizer build on a busy machine; the hanger still
    // costs only this once.
    constexpr int timeLimitMs = 10000;
    PageHost host (timeLimitMs);
    auto& list = host.processor->knownPluginList;
    const auto crashList = Page::getCrashListFile();

    TempFolder plugins;
    const auto synth = copyBundle (testSynthBundle(), plugins.folder);
    const auto crasher = copyBundle (bundleOf (QG_CRASHER_LIBRARY), plugins.folder);
    const auto hanger = copyBundle (bundleOf (QG_SLEEPER_LIBRARY), plugins.folder.getChildFile ("sub"));
    const auto notAPlugin = copyBundle (bundleOf (QG_NOT_A_PLUGIN_LIBRARY), plugins.folder);

    juce::Array<int> scannerPids;

    ASSERT_TRUE (host.page->scanFor (host.format ("VST3"), {}));
    host.scan()->folderList.setPath (juce::FileSearchPath (plugins.folder.getFullPathName()));

    // A fresh home has no application-data folder yet: the scan makes it, or no crash list could be written.
    crashList.getParentDirectory().deleteRecursively();
    press (host.scan()->folderChooser, "Scan");
    host.replaceFlash();
    EXPECT_TRUE (host.scan()->progressWindow.isCurrentlyModal (false));
    EXPECT_EQ (host.scan()->progressWindow.getName(), "Scanning for plug-ins...");

    // The progress window names the file under examination, which is the crash list's last line meanwhile.
    juce::StringArray shown;
    bool hangerInCrashList = false;
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        host.collectFlash();
        if (auto* s = host.scan())
        {
            shown.addIfNotAlreadyThere (messageOf (s->progressWindow));
            if (s->getNameBeingScanned() == hanger.getFullPathName())
            {
                juce::StringArray lines;
                crashList.readLines (lines);
                lines.removeEmptyStrings();
                hangerInCrashList = hangerInCrashList || lines.contains (hanger.getFullPathName());
            }
            if (const auto pid = s->getCustomScanner().getScannerProcessId(); pid > 0)
                scannerPids.addIfNotAlreadyThere (pid);
        }
        return ! host.page->hasActiveScan();
    }, 4 * timeLimitMs + 20000));
    EXPECT_TRUE (shown.contains ("Testing:\n\n" + hanger.getFullPathName())) << shown.joinIntoString ("|");
    EXPECT_TRUE (hangerInCrashList);

    EXPECT_NE (list.getTypeForFile (synth.getFullPathName()), nullptr);
    EXPECT_TRUE (list.getBlacklistedFiles().contains (crasher.getFullPathName()));
    EXPECT_TRUE (list.getBlacklistedFiles().contains (hanger.getFullPathName()));
    EXPECT_FALSE (list.getBlacklistedFiles().contains (notAPlugin.getFullPathName()));
    EXPECT_EQ (list.getTypeForFile (notAPlugin.getFullPathName()), nullptr);
    EXPECT_EQ (host.takeFlashes(), juce::StringArray (hint, "Note that some files appeared to be plugin files, but failed to load correctly"));

    // The default LV2 folders: Calf's plug-ins.
    ASSERT_TRUE (host.page->scanFor (host.format ("LV2"), {}));
    EXPECT_TRUE (host.waitForScanEnd (120000, &scannerPids));
    EXPECT_TRUE (calfFound (list));
    EXPECT_GE (host.typeNames ("LV2").size(), 10);

    // The page shows it all: the types, then the two blacklisted files in red.
    const auto& rows = host.page->getRows();
    EXPECT_EQ (rows.size(), list.getNumTypes() + 2);
    EXPECT_TRUE (rows.getLast().blacklisted);

    // Nothing is left running, the crash list holds no entry, and the list file has it all.
    EXPECT_GE (scannerPids.size(), 3); // the crasher and the hanger each cost a scanner process
    for (auto pid : scannerPids)
        EXPECT_TRUE (testsupport::pumpUntil ([pid] { return processIsGone (pid); })) << pid;
    EXPECT_TRUE (childProcessesNamed ("QuellgradePluginScanner").isEmpty());
    juce::StringArray crashLines;
    crashList.readLines (crashLines);
    crashLines.removeEmptyStrings();
    EXPECT_TRUE (crashLines.isEmpty()) << crashLines.joinIntoString ("|");

    testsupport::pumpPosted (50);
    juce::KnownPluginList reread;
    if (auto xml = juce::parseXML (MidiHostPluginAudioProcessor::getPluginListFile()))
        reread.recreateFromXml (*xml);
    EXPECT_EQ (reread.getNumTypes(), list.getNumTypes());
    EXPECT_EQ (reread.getBlacklistedFiles().size(), 2);
}
