// The plug-in list page on the processor's own list: its table, its menus and what its row actions act on.
#include "PluginListTestSupport.h"

using namespace pluginlisttest;
using Page = KorvelPluginListComponent;

namespace
{
struct MenuEntry
{
    juce::String text;
    bool enabled = false;
    std::function<void()> action;
};

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            entries.push_back ({ it.getItem().text, it.getItem().isEnabled, it.getItem().action });
    return entries;
}

void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (auto& e : entriesOf (menu))
        if (e.text == text)
        {
            ASSERT_TRUE (e.enabled) << text;
            e.action();
            return;
        }
    FAIL() << "no item " << text;
}

int rowOf (Page& page, const juce::String& nameOrEntry)
{
    const auto& rows = page.getRows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].blacklisted ? rows[i].blacklistEntry == nameOrEntry : rows[i].type.name == nameOrEntry)
            return i;
    return -1;
}

juce::StringArray selectedNames (Page& page)
{
    juce::StringArray names;
    for (int i = 0; i < page.getRows().size(); ++i)
        if (page.table.isRowSelected (i))
            names.add (page.getRows()[i].blacklisted ? page.getRows()[i].blacklistEntry : page.getRows()[i].type.name);
    return names;
}

juce::StringArray namesIn (juce::KnownPluginList& list)
{
    juce::StringArray names;
    for (auto& t : list.getTypes())
        names.add (t.name);
    return names;
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (PluginListPage, TableLayoutAndCells)
{
    PageHost host;
    auto& page = *host.page;
    auto& header = page.table.getHeader();

    EXPECT_EQ (page.getWidth(), 400);
    EXPECT_EQ (page.getHeight(), 600);
    EXPECT_EQ (page.table.getHeaderHeight(), 22);
    EXPECT_EQ (page.table.getRowHeight(), 26);
    EXPECT_TRUE (page.optionsButton.getTriggeredOnMouseDown());
    EXPECT_EQ (page.optionsButton.getButtonText(), "Options...");

    const std::vector<std::tuple<int, const char*, int>> columns {
        { 1, "Name", 200 }, { 2, "Format", 80 }, { 3, "Category", 100 }, { 4, "Manufacturer", 200 }, { 5, "Description", 300 },
    };
    ASSERT_EQ (header.getNumColumns (true), 5);
    for (auto& [id, title, width] : columns)
    {
        EXPECT_EQ (header.getColumnIdOfIndex ((int) id - 1, true), id);
        EXPECT_EQ (header.getColumnName (id), title);
        EXPECT_EQ (header.getColumnWidth (id), width) << title;
    }
    EXPECT_EQ (header.getSortColumnId(), 1);
    EXPECT_TRUE (header.isSortedForwards());

    // The button along the bottom as wide as its text, 3 pixels free above it, the table over the rest.
    const int buttonWidth = page.getLookAndFeel().getTextButtonWidthToFitText (page.optionsButton, 24);
    EXPECT_EQ (page.optionsButton.getBounds(), juce::Rectangle<int> (2, 574, buttonWidth, 24));
    EXPECT_EQ (page.table.getBounds(), juce::Rectangle<int> (2, 2, 396, 569));
    page.optionsButton.setVisible (false);
    page.resized();
    EXPECT_EQ (page.table.getBounds(), juce::Rectangle<int> (2, 2, 396, 596));

    auto type = makeType ("Synth", "VST3", "/p/Synth.vst3", "Maker");
    type.version = "1.2";
    const Page::Row typeRow { type, {}, false }, blacklisted { {}, "/p/Broken.vst3", true };

    struct Case { juce::String descriptive, version, category, description, shownCategory; };
    const std::vector<Case> cases {
        { "Synth", "1.2", "Instrument", "1.2", "Instrument" },              // same name: left out
        { "Synth Deluxe", "1.2", "", "Synth Deluxe - 1.2", "-" },           // no category shows "-"
        { "Synth Deluxe", "  ", "Fx", "Synth Deluxe", "Fx" },                // blank version left out
        { "", "", "Fx", "", "Fx" },
    };
    for (auto& c : cases)
    {
        auto row = typeRow;
        row.type.descriptiveName = c.descriptive;
        row.type.version = c.version;
        row.type.category = c.category;
        EXPECT_EQ (Page::getCellText (row, Page::descriptionColumn), c.description) << c.descriptive;
        EXPECT_EQ (Page::getCellText (row, Page::categoryColumn), c.shownCategory);
    }
    EXPECT_EQ (Page::getCellText (typeRow, Page::nameColumn), "Synth");
    EXPECT_EQ (Page::getCellText (typeRow, Page::formatColumn), "VST3");
    EXPECT_EQ (Page::getCellText (typeRow, Page::manufacturerColumn), "Maker");

    EXPECT_EQ (Page::getCellText (blacklisted, Page::nameColumn), "/p/Broken.vst3");
    EXPECT_EQ (Page::getCellText (blacklisted, Page::descriptionColumn), "Deactivated after failing to initialise correctly");
    for (int column : { 2, 3, 4 })
        EXPECT_EQ (Page::getCellText (blacklisted, column), "");

    auto& lf = page.getLookAndFeel();
    const auto text = lf.findColour (juce::ListBox::textColourId);
    EXPECT_EQ (Page::TableModel::textColourFor (blacklisted, 1, lf), juce::Colour (0xffff0000));
    EXPECT_EQ (Page::TableModel::textColourFor (typeRow, 1, lf), text);
    EXPECT_EQ (Page::TableModel::textColourFor (typeRow, 4, lf), text.interpolatedWith (juce::Colours::transparentBlack, 0.3f));
}

TEST (PluginListPage, OptionsMenuItemsAndWhenTheyAreEnabled)
{
    PageHost host;
    auto& page = *host.page;
    auto& list = host.processor->knownPluginList;
    testsupport::pumpPosted (30);

    using Expected = std::vector<std::pair<juce::String, bool>>;
    auto itemsOf = [&page]
    {
        Expected items;
        for (auto& e : entriesOf (page.createOptionsMenu()))
            items.push_back ({ e.text, e.enabled });
        return items;
    };

    // Only the internal node types: nothing of a format to remove, nothing selected.
    EXPECT_EQ (itemsOf(), (Expected {
        { "Clear list", true },
        { "Remove all VST3 plug-ins", false },
        { "Remove all LV2 plug-ins", false },
        { "Remove selected plug-in from list", false },
        { "Remove any plug-ins whose files no longer exist", true },
        { "Show folder containing selected plug-in", false },
        { "Scan for new or updated VST3 plug-ins", true },
        { "Scan for new or updated LV2 plug-ins", true },
    }));

    TempFolder temp;
    const auto synth = copyBundle (testSynthBundle(), temp.folder);
    list.addType (makeType ("Here", "VST3", synth.getFullPathName()));
    list.addType (makeType ("Gone", "VST3", temp.folder.getChildFile ("Gone.vst3").getFullPathName()));
    list.addToBlacklist ("/p/Broken.vst3");
    testsupport::pumpPosted (30);

    // A blacklisted row first in the selection has no folder to show; a VST3 type that exists has.
    page.table.selectRow (rowOf (page, "/p/Broken.vst3"));
    auto items = itemsOf();
    EXPECT_TRUE (items[1].second);
    EXPECT_FALSE (items[2].second);
    EXPECT_TRUE (items[3].second);
    EXPECT_FALSE (items[5].second);
    page.table.selectRow (rowOf (page, "Here"));
    EXPECT_TRUE (itemsOf()[5].second);

    choose (page.createOptionsMenu(), "Remove any plug-ins whose files no longer exist");
    EXPECT_EQ (namesIn (list).size(), 3);
    EXPECT_TRUE (namesIn (list).contains ("Here"));

    choose (page.createOptionsMenu(), "Remove all VST3 plug-ins");
    EXPECT_EQ (namesIn (list).size(), 2);
    EXPECT_EQ (list.getBlacklistedFiles().size(), 1);
}

TEST (PluginListPage, RowActionsActOnTheSelectedPluginsWhereverTheyMoved)
{
    PageHost host;
    auto& page = *host.page;
    auto& list = host.processor->knownPluginList;
    list.addType (makeType ("Bravo", "VST3", "/p/Bravo.vst3"));
    list.addType (makeType ("Delta", "VST3", "/p/Delta.vst3"));
    list.addToBlacklist ("/p/Crashed.vst3");
    testsupport::pumpPosted (30);

    // The user selects Bravo and the blacklisted file; a scan adds a type in front of every row before the list's
    // change has reached the page, and then the user presses Delete.
    page.table.selectRow (rowOf (page, "Bravo"));
    page.table.selectRow (rowOf (page, "/p/Crashed.vst3"), false, false);
    list.addType (makeType ("Alpha", "VST3", "/p/Alpha.vst3"));
    page.tableModel->deleteKeyPressed (0);
    testsupport::pumpPosted (30);
    EXPECT_EQ (namesIn (list), juce::StringArray ({ "Alpha", "Audio Output", "Delta", "MIDI Input" }));
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());

    // A row menu opened on Alpha, then a type added and the table re-sorted before the item is chosen: the
    // selection stays on its plug-in, and the item removes Alpha.
    page.table.selectRow (rowOf (page, "Delta"));
    const auto alphaMenu = page.createMenuForRow (rowOf (page, "Alpha"));
    list.addType (makeType ("Aardvark", "VST3", "/p/Aardvark.vst3"));
    testsupport::pumpPosted (30);
    page.table.getHeader().setSortColumnId (Page::nameColumn, false);
    testsupport::pumpPosted (30);
    EXPECT_EQ (selectedNames (page), juce::StringArray ("Delta"));
    choose (alphaMenu, "Remove plug-in from list");
    testsupport::pumpPosted (30);
    EXPECT_EQ (namesIn (list), juce::StringArray ({ "MIDI Input", "Delta", "Audio Output", "Aardvark" }));
    EXPECT_EQ (selectedNames (page), juce::StringArray ("Delta"));

    // The graph's own node types stay, whatever removes rows.
    list.addToBlacklist ("/p/Other.vst3");
    testsupport::pumpPosted (30);
    page.removePluginItem (rowOf (page, "MIDI Input"));
    page.table.selectRangeOfRows (0, page.getRows().size());
    page.removeSelectedPlugins();
    EXPECT_EQ (namesIn (list), juce::StringArray ({ "MIDI Input", "Audio Output" }));
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());

    list.addType (makeType ("Bravo", "VST3", "/p/Bravo.vst3"));
    list.addToBlacklist ("/p/Crashed.vst3");
    choose (page.createOptionsMenu(), "Clear list");
    EXPECT_EQ (list.getNumTypes(), 2);
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());

    // Rows beyond the table act on nothing and offer nothing.
    page.removePluginItem (99);
    EXPECT_EQ (entriesOf (page.createMenuForRow (99)).size(), 0u);
    EXPECT_EQ (list.getNumTypes(), 2);
}

TEST (PluginListPage, TheGraphsOwnRowsOfferNoRemoval)
{
    PageHost host;
    auto& page = *host.page;
    auto& list = host.processor->knownPluginList;
    list.addType (makeType ("Bravo", "VST3", "/p/Bravo.vst3"));
    list.addToBlacklist ("/p/Crashed.vst3");
    testsupport::pumpPosted (30);

    auto isEnabled = [] (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (auto& e : entriesOf (menu))
            if (e.text == text)
                return e.enabled;
        ADD_FAILURE() << "no item " << text;
        return false;
    };

    struct Case { juce::StringArray selected; bool removable; };
    const std::vector<Case> cases {
        { { "MIDI Input" }, false },
        { { "Audio Output" }, false },
        { { "MIDI Input", "Audio Output" }, false },
        { { "MIDI Input", "Bravo" }, true },
        { { "Audio Output", "/p/Crashed.vst3" }, true },
        { { "Bravo" }, true },
        { { "/p/Crashed.vst3" }, true },
    };
    for (auto& c : cases)
    {
        page.table.deselectAllRows();
        for (auto& name : c.selected)
            page.table.selectRow (rowOf (page, name), false, false);

        const auto what = c.selected.joinIntoString (", ");
        EXPECT_EQ (isEnabled (page.createOptionsMenu(), "Remove selected plug-in from list"), c.removable) << what;
        if (c.selected.size() == 1)
            EXPECT_EQ (isEnabled (page.createMenuForRow (rowOf (page, c.selected[0])), "Remove plug-in from list"), c.removable) << what;
    }

    // The Delete key on them changes nothing.
    page.table.deselectAllRows();
    page.table.selectRow (rowOf (page, "MIDI Input"));
    page.table.selectRow (rowOf (page, "Audio Output"), false, false);
    page.tableModel->deleteKeyPressed (0);
    testsupport::pumpPosted (30);
    EXPECT_EQ (list.getNumTypes(), 3);
    EXPECT_EQ (list.getBlacklistedFiles().size(), 1);
}

TEST (PluginListPage, ADropTheListCannotTakeSaysSo)
{
    PageHost host;
    TempFolder dropped;
    const auto lv2 = dropped.folder.getChildFile ("Synth.lv2");
    lv2.createDirectory();
    lv2.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n");
    const auto text = dropped.folder.getChildFile ("notes.txt");
    text.replaceWithText ("no plug-in");
    const auto sound = dropped.folder.getChildFile ("take.wav");
    sound.replaceWithText ("no plug-in either");
    const auto procLink = dropped.folder.getChildFile ("proc");
    ASSERT_TRUE (juce::File ("/proc/self").createSymbolicLink (procLink, false));

    const juce::String lv2Message = "LV2 plug-ins cannot be added by dropping them: copy the bundle into ~/.lv2 and scan for LV2 plug-ins";
    struct Case { juce::StringArray paths; juce::StringArray messages; };
    const std::vector<Case> cases {
        { { lv2.getFullPathName() }, { lv2Message } },
        { { lv2.getChildFile ("manifest.ttl").getFullPathName() }, { lv2Message } },
        { { text.getFullPathName() }, { "\"notes.txt\" is not a VST3 plug-in" } },
        { { text.getFullPathName(), sound.getFullPathName() }, { "\"notes.txt\" and 1 more are not VST3 plug-ins" } },
        { { dropped.folder.getChildFile ("gone.vst3").getFullPathName() }, { "\"gone.vst3\" is not a VST3 plug-in" } },
        { { "/" }, { "The folder \"/\" cannot be scanned, as a search through it for plug-in files would never end." } },
        { { procLink.getFullPathName(), lv2.getFullPathName() },
          { "The folder \"" + procLink.getFullPathName() + "\" cannot be scanned, as a search through it for plug-in files would never end.",
            lv2Message } },
    };
    for (auto& c : cases)
    {
        host.page->filesDropped (c.paths, 10, 10);
        EXPECT_FALSE (host.page->hasActiveScan()) << c.paths.joinIntoString (", ");
        EXPECT_TRUE (testsupport::pumpUntil ([&] { host.collectFlash(); return host.flashed.size() >= c.messages.size(); }));
        EXPECT_EQ (host.takeFlashes(), c.messages) << c.paths.joinIntoString (", ");
    }

    // A hint on screen does not swallow it: it is shown when the hint goes.
    const juce::String hint = "Plugin Manager has opened a separate window that may be hidden behind other windows";
    host.flash->flashMessage (hint, 1);
    host.page->filesDropped ({ text.getFullPathName() }, 10, 10);
    EXPECT_EQ (host.flash->messageComponent.label.getText(), hint);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return host.flash->messageComponent.label.getText() == "\"notes.txt\" is not a VST3 plug-in"; }));
}

TEST (PluginListPage, ListIsSortedWhenAHeaderIsClickedNotAtEveryChange)
{
    PageHost host;
    auto second = host.makePage();
    auto& list = host.processor->knownPluginList;
    list.addType (makeType ("Bravo", "VST3", "/p/Bravo.vst3", "Zeta"));
    list.addType (makeType ("Charlie", "VST3", "/p/Charlie.vst3", "Alef"));
    testsupport::pumpPosted (30);

    // Two pages sorted differently: each sorts when its header is clicked.
    host.page->table.getHeader().setSortColumnId (Page::nameColumn, true);
    testsupport::pumpPosted (30);
    EXPECT_EQ (namesIn (list), juce::StringArray ({ "Audio Output", "Bravo", "Charlie", "MIDI Input" }));
    second->table.getHeader().setSortColumnId (Page::manufacturerColumn, false);
    testsupport::pumpPosted (30);
    const auto sorted = namesIn (list);
    EXPECT_EQ (sorted[0], "Bravo");

    // A change is one notification (and one write of the list file), not a sorting match between the pages.
    ChangeCounter counter;
    list.addChangeListener (&counter);
    list.addType (makeType ("Echo", "VST3", "/p/Echo.vst3", "Mid"));
    testsupport::pumpPosted (300);
    list.removeChangeListener (&counter);
    EXPECT_EQ (counter.count, 1);
    auto expected = sorted;
    expected.insert (0, "Echo");
    EXPECT_EQ (namesIn (list), expected);
}

//==============================================================================
TEST (ShowFolder, OnlyForVst3FilesThatExist)
{
    TempFolder temp;
    const auto bundle = copyBundle (testSynthBundle(), temp.folder);

    const std::vector<std::pair<juce::PluginDescription, bool>> cases {
        { makeType ("a", "VST3", bundle.getFullPathName()), true },
        { makeType ("b", "VST3", temp.folder.getChildFile ("Missing.vst3").getFullPathName()), false },
        { makeType ("c", "VST3", bundle.getFileName()), false }, // relative: depends on the working directory
        { makeType ("d", "LV2", "http://calf.sourceforge.net/plugins/Monosynth"), false },
        { makeType ("e", "Internal", "MIDI Input"), false },
    };
    for (auto& [type, expected] : cases)
        EXPECT_EQ (canShowFolderForPlugin (type), expected) << type.fileOrIdentifier;
}

TEST (ShowFolder, StartsTheFileManagerWithoutAShell)
{
    PageHost host;
    TempFolder temp;

    // A folder whose name would run a command if it went through a shell.
    const auto marker = temp.folder.getChildFile ("x");
    const auto hostile = temp.folder.getChildFile ("a$(touch " + marker.getFullPathName() + ")\"b`touch " + marker.getFullPathName() + "`");
    ASSERT_TRUE (hostile.createDirectory());
    const auto bundle = copyBundle (testSynthBundle(), hostile);
    const auto type = makeType ("Synth", "VST3", bundle.getFullPathName());

    // A stand-in for xdg-open that records its one argument and exits with the given status.
    const auto bin = temp.folder.getChildFile ("bin");
    bin.createDirectory();
    const auto argumentFile = temp.folder.getChildFile ("argument");
    auto installOpener = [&] (int status)
    {
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + argumentFile.getFullPathName() + "'\nexit "
                                + juce::String (status) + "\n", false, false, "\n");
        script.setExecutePermission (true);
    };

    const juce::String oldPath (getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    installOpener (0);
    host.takeFlash();
    showFolderForPlugin (type, &host.processor->commonObjects);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return argumentFile.existsAsFile(); }));
    testsupport::pumpPosted (200);
    EXPECT_EQ (argumentFile.loadFileAsString(), hostile.getFullPathName());
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (host.takeFlash(), "");

    // A failing opener, and none at all, are reported.
    installOpener (3);
    showFolderForPlugin (type, &host.processor->commonObjects);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return host.flash->messageComponent.label.getText().isNotEmpty(); }));
    EXPECT_EQ (host.takeFlash(), "Couldn't open the folder " + hostile.getFullPathName());

    setenv ("PATH", temp.folder.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    showFolderForPlugin (type, &host.processor->commonObjects);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return host.flash->messageComponent.label.getText().isNotEmpty(); }));
    EXPECT_EQ (host.takeFlash(), "Couldn't open the folder " + hostile.getFullPathName());

    setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_FALSE (marker.exists());
}

//==============================================================================
TEST (ScanFolders, OverBroadAndRefusedFolders)
{
    using Scanner = Page::Scanner;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    struct Case { juce::String folder; bool overBroad, refused; };
    const std::vector<Case> cases {
        { "/", true, true },
        { "/proc", true, true },
        { "/proc/self", true, true },
        { "/sys/kernel", true, true },
        { "/dev", true, true },
        { "/run", false, false }, // mounted drives, NixOS's system profile and network shares live below it
        { "/run/user", false, false },
        { "/run/media/someone/Drive/vst3", false, false },
        { "/run/current-system/sw/lib/vst3", false, false },
        { "/usr", true, false },
        { "/USR", false, false }, // folder names are case-sensitive
        { "/usr/lib/vst3", false, false },
        { home.getFullPathName(), true, false },
        { home.getParentDirectory().getFullPathName(), true, home.getParentDirectory().getFullPathName() == "/" },
        { home.getChildFile (".vst3").getFullPathName(), false, false },
        { temp.getFullPathName(), true, false },
        { temp.getChildFile ("plugins").getFullPathName(), false, false },
        { "/opt/vst3", false, false },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (Scanner::isOverBroadFolder (juce::File (c.folder)), c.overBroad) << c.folder;
        EXPECT_EQ (PluginFileSearch::isRefusedFolder (juce::File (c.folder)), c.refused) << c.folder;
    }
}

namespace
{
/** The VST3 format, noting every path the search asks it about. */
struct LookingVst3 : juce::VST3PluginFormat
{
    bool fileMightContainThisPluginType (const juce::String& path) override
    {
        looked.add (path);
        return juce::VST3PluginFormat::fileMightContainThisPluginType (path);
    }

    juce::StringArray looked;
};

/** HOME pointed elsewhere for a while. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home) : old (getenv ("HOME") != nullptr ? getenv ("HOME") : "")
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { setenv ("HOME", old.toRawUTF8(), 1); }

    juce::String old;
};
} // namespace

TEST (PluginFileSearch, EntersEachFolderOnceAndNoLinkIntoTheSystem)
{
    // plugins/ holds links to itself, to its parent, to / and into /proc, and a link to a folder inside it.
    TempFolder temp;
    const auto top = temp.folder.getChildFile ("plugins");
    const auto synth = copyBundle (testSynthBundle(), top.getChildFile ("sub").getChildFile ("deeper"));
    ASSERT_TRUE (top.createSymbolicLink (top.getChildFile ("self"), false));
    ASSERT_TRUE (temp.folder.createSymbolicLink (top.getChildFile ("up"), false));
    ASSERT_TRUE (juce::File ("/").createSymbolicLink (top.getChildFile ("root"), false));
    ASSERT_TRUE (juce::File ("/proc/self").createSymbolicLink (top.getChildFile ("process"), false));
    ASSERT_TRUE (top.getChildFile ("sub").createSymbolicLink (top.getChildFile ("again"), false));
    top.getChildFile ("notes.txt").replaceWithText ("no plug-in");

    struct Case { juce::String folder; bool refused; };
    for (auto& c : std::vector<Case> { { "root", true }, { "process", true }, { "self", false }, { "up", false }, { "sub", false } })
        EXPECT_EQ (PluginFileSearch::isRefusedFolder (top.getChildFile (c.folder)), c.refused) << c.folder;

    LookingVst3 vst3;
    const auto found = PluginFileSearch::find (vst3, juce::FileSearchPath (top.getFullPathName()));

    // One bundle, under the name that reached it first (entries in name order); plugins/, sub/ (once, by the
    // first of its names), deeper/ and the parent, each entered once: every entry in them looked at once.
    EXPECT_EQ (found, juce::StringArray (top.getChildFile ("again/deeper").getChildFile (synth.getFileName()).getFullPathName()));
    juce::StringArray expectedLooked;
    // plugins/ itself is asked about too: a bundle named as a folder to search is found as one.
    expectedLooked.add (top.getFullPathName());
    for (auto* path : { "again", "notes.txt", "process", "root", "self", "sub", "up", "again/deeper", "up/plugins" })
        expectedLooked.add (top.getChildFile (path).getFullPathName());
    expectedLooked.add (found[0]);
    vst3.looked.sort (false);
    expectedLooked.sort (false);
    EXPECT_EQ (vst3.looked.joinIntoString ("\n"), expectedLooked.joinIntoString ("\n"));

    // The same through the parent and twice over; a search asked to stop finds nothing more.
    juce::FileSearchPath twice (top.getFullPathName());
    twice.add (temp.folder);
    twice.add (top.getChildFile ("root"));
    EXPECT_EQ (PluginFileSearch::find (vst3, twice).size(), 1);
    EXPECT_TRUE (PluginFileSearch::find (vst3, juce::FileSearchPath (top.getFullPathName()), [] { return false; }).isEmpty());
}

TEST (PluginFileSearch, FoldersUnderRunAreSearchedLikeAnyOther)
{
    // A drive mounted under /run/media, or ~/.vst3 linked to a folder there.
    RunFolder run;
    if (run.folder == juce::File())
        GTEST_SKIP() << "neither $XDG_RUNTIME_DIR nor /run can be written";

    const auto drive = run.folder.getChildFile ("vst3");
    const auto synth = copyBundle (testSynthBundle(), drive);
    TempFolder temp;
    const auto link = temp.folder.getChildFile (".vst3");
    ASSERT_TRUE (drive.createSymbolicLink (link, false));
    const auto plugins = temp.folder.getChildFile ("plugins");
    plugins.createDirectory();
    ASSERT_TRUE (run.folder.createSymbolicLink (plugins.getChildFile ("drive"), false));

    juce::VST3PluginFormat vst3;
    struct Case { juce::File folder; juce::String found; };
    const std::vector<Case> cases {
        { drive, synth.getFullPathName() },                                 // chosen directly
        { link, link.getChildFile (synth.getFileName()).getFullPathName() }, // a link to it chosen
        { plugins, plugins.getChildFile ("drive/vst3").getChildFile (synth.getFileName()).getFullPathName() }, // reached through a link
    };
    for (auto& c : cases)
    {
        EXPECT_FALSE (PluginFileSearch::isRefusedFolder (c.folder)) << c.folder.getFullPathName();
        EXPECT_EQ (PluginFileSearch::find (vst3, juce::FileSearchPath (c.folder.getFullPathName())).joinIntoString ("|"), c.found)
            << c.folder.getFullPathName();
    }
}

TEST (PluginFileSearch, EntryNamesAreTakenAsNames)
{
    // A folder named ~ and a bundle whose name starts with ~, beside a home that holds a plug-in of its own. The
    // paths are spelt out: getChildFile takes such names for home folders. And a folder named .vst3, as a copied
    // home's is: a folder, not a bundle.
    TempFolder temp;
    const auto top = temp.folder.getChildFile ("plugins");
    const juce::File tilde (top.getFullPathName() + "/~"), tildeBundle (top.getFullPathName() + "/~Foo.vst3");
    const auto inTilde = copyBundle (testSynthBundle(), tilde);
    ASSERT_TRUE (testSynthBundle().copyDirectoryTo (tildeBundle));
    const auto inDotVst3 = copyBundle (testSynthBundle(), top.getChildFile ("old-home/.vst3"));
    const auto home = temp.folder.getChildFile ("home");
    copyBundle (testSynthBundle(), home);
    const ScopedHome scopedHome (home);

    juce::VST3PluginFormat vst3;
    auto found = PluginFileSearch::find (vst3, juce::FileSearchPath (top.getFullPathName()));
    found.sort (false);
    EXPECT_EQ (found.joinIntoString ("|"), inDotVst3.getFullPathName() + "|" + inTilde.getFullPathName() + "|" + tildeBundle.getFullPathName());
}

TEST (PluginFileSearch, NamesThatAreNotUtf8ArePassedOverAndThoseOfPluginsSaid)
{
    // A plug-in folder as other systems leave it: beside the plug-in, a folder of files whose names are not UTF-8
    // with a VST3 and an LV2 bundle named so among them, folders named so that hold a bundle, directly or deeper,
    // or nothing named as a plug-in, a link named so to /, and a link to a folder whose real path is not UTF-8.
    // No path through such a name can be held as text, so nothing is found through one; the names of plug-ins and
    // of the folders that hold them are said, as paths with U+FFFD for each byte that is no character. The folder
    // behind the link has a name that can be held, and is searched.
    TempFolder temp;
    const auto top = temp.folder.getChildFile ("vst3");
    const auto synth = copyBundle (testSynthBundle(), top);
    const auto drive = testsupport::makeOldDrive (top);
    const auto bundleName = synth.getFileName().toStdString();
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (drive, "Caf\xe9 Synth.vst3")));
    ASSERT_TRUE (testsupport::makeRawFolder (testsupport::rawPath (drive, "Sampler\xff\xfe.lv2")));
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (top, "\x80 Windows/" + bundleName)));
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (top, "f\xfcr Windows/x86/Hidden Synth.vst3")));
    ASSERT_TRUE (testsupport::makeRawFile (testsupport::rawPath (top, "Handb\xfc" "cher/Synth.pdf")));
    std::filesystem::create_directory_symlink ("/", testsupport::rawPath (top, "Wurzel \xfc"));
    const auto elsewhere = testsupport::rawPath (temp.folder, "\x80" + std::string (240, 'b'));
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), elsewhere / bundleName));
    std::filesystem::create_directory_symlink (elsewhere, testsupport::rawPath (top, "linked"));
    const auto linked = top.getChildFile ("linked");
    // A folder named so deep down; links named so back to the parent, to a folder said already and to the plug-in
    // found beside them: each leads to nothing that is not reached or said otherwise.
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), testsupport::rawPath (top, "deep/a/\xe9t\xe9/b/" + bundleName)));
    std::filesystem::create_directory_symlink ("..", testsupport::rawPath (top, "\xff-up"));
    std::filesystem::create_directory_symlink ("f\xfcr Windows", testsupport::rawPath (top, "\xfe-w"));
    std::filesystem::create_directory_symlink (bundleName, testsupport::rawPath (top, "\xfd.vst3"));

    EXPECT_FALSE (PluginFileSearch::isRefusedFolder (linked));

    juce::VST3PluginFormat vst3;
    juce::StringArray passedOver;
    const auto found = PluginFileSearch::find (vst3, juce::FileSearchPath (top.getFullPathName()), {}, &passedOver);
    EXPECT_EQ (found.joinIntoString ("|"), synth.getFullPathName() + "|" + linked.getChildFile (synth.getFileName()).getFullPathName());

    // The LV2 bundle is none of the plug-ins a VST3 search reaches.
    const auto noCharacter = juce::String::charToString (0xfffd);
    EXPECT_EQ (passedOver.joinIntoString ("|"), top.getFullPathName() + "/" + noCharacter + " Windows|"
                                                    + top.getFullPathName() + "/f" + noCharacter + "r Windows|"
                                                    + top.getFullPathName() + "/deep/a/" + noCharacter + "t" + noCharacter + "|"
                                                    + drive.getFullPathName() + "/Caf" + noCharacter + " Synth.vst3");
}

TEST (PluginFileSearch, ABundleReachedThroughLinksIsNamedOnceByAPathItLoadsFrom)
{
    // The class library loads a bundle's binary by the bundle's name: through a link named otherwise it finds none.
    // Each case in a folder of its own, "plugins" searched: copies of the test instrument's bundle under its own
    // name (B) in the folders given, and links, name@target, paths relative to the case's folder.
    const auto b = testSynthBundle().getFileName();
    struct Case { juce::StringArray bundlesIn, links; juce::String found; };
    const std::vector<Case> cases {
        // A link named otherwise beside the bundle, before it in name order and after it.
        { { "plugins" }, { "plugins/AAA.vst3@plugins/" + b }, "plugins/" + b },
        { { "plugins" }, { "plugins/ZZZ.vst3@plugins/" + b }, "plugins/" + b },
        // A link of the bundle's own name to one outside the folders searched, and one named otherwise.
        { { "elsewhere" }, { "plugins/" + b + "@elsewhere/" + b }, "plugins/" + b },
        { { "elsewhere" }, { "plugins/AAA.vst3@elsewhere/" + b }, "elsewhere/" + b },
        { { "elsewhere" }, { "plugins/AAA.vst3@elsewhere/" + b, "plugins/BBB.vst3@elsewhere/" + b, "plugins/sub/" + b + "@elsewhere/" + b },
          "plugins/sub/" + b },
        // A link named otherwise, then the bundle under its name through a link to its folder.
        { { "plugins/real" }, { "plugins/AAA.vst3@plugins/real/" + b, "plugins/BBB@plugins/real" }, "plugins/BBB/" + b },
    };

    juce::VST3PluginFormat vst3;
    for (auto& c : cases)
    {
        TempFolder temp;
        const auto at = [&] (const juce::String& path) { return juce::File (temp.folder.getFullPathName() + "/" + path); };
        at ("plugins").createDirectory();

        for (auto& folder : c.bundlesIn)
            copyBundle (testSynthBundle(), at (folder));

        for (auto& link : c.links)
        {
            const auto file = at (link.upToFirstOccurrenceOf ("@", false, false));
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (at (link.fromFirstOccurrenceOf ("@", false, false)).createSymbolicLink (file, false));
        }

        EXPECT_EQ (PluginFileSearch::find (vst3, juce::FileSearchPath (at ("plugins").getFullPathName())).joinIntoString ("|"),
                   at (c.found).getFullPathName())
            << c.links.joinIntoString (", ");
    }
}

TEST (PluginFileSearch, ABundleNamedAsASearchFolderIsFound)
{
    // A bundle named as a folder to search is found, whether its parent is searched before it, after it or not at
    // all, and named once; a folder that holds it, named as well, changes nothing.
    TempFolder temp;
    const auto top = temp.folder.getChildFile ("top");
    const auto bundle = copyBundle (testSynthBundle(), top.getChildFile ("x"));
    const auto x = top.getChildFile ("x");

    const std::vector<std::vector<juce::File>> cases {
        { bundle },
        { bundle, top },
        { top, bundle },
        { bundle, bundle },
        { x, bundle },
        { bundle, x, top },
    };

    juce::VST3PluginFormat vst3;
    for (auto& folders : cases)
    {
        juce::FileSearchPath path;
        for (auto& folder : folders)
            path.add (folder);
        EXPECT_EQ (PluginFileSearch::find (vst3, path).joinIntoString ("|"), bundle.getFullPathName()) << path.toString();
    }
}

TEST (PluginFileSearch, ABundleIsToldByWhatItHoldsNotByItsName)
{
    // Each case in a folder of its own, made of paths: one ending in / is a folder, one holding @ a link to the
    // path after it, any other an empty file. A bundle holds Contents/; a folder of plug-ins named like a bundle,
    // chosen or met on the way, is searched, as the class library's search does with a folder chosen.
    struct Case { std::vector<juce::String> paths; juce::String searched, found; };
    const std::vector<Case> cases {
        { { "My Plugins.vst3/A Synth.vst3/Contents/", "My Plugins.vst3/B Synth.vst3/Contents/" },
          "My Plugins.vst3", "My Plugins.vst3/A Synth.vst3|My Plugins.vst3/B Synth.vst3" },
        { { "My Plugins.vst3/A Synth.vst3/Contents/", "My Plugins.vst3/B Synth.vst3/Contents/" },
          "", "My Plugins.vst3/A Synth.vst3|My Plugins.vst3/B Synth.vst3" },
        { { "Outer.vst3/Inner.vst3/Synth.vst3/Contents/x86_64-linux/" }, "Outer.vst3", "Outer.vst3/Inner.vst3/Synth.vst3" },
        // A bundle is found and not entered, whatever it holds.
        { { "Real.vst3/Contents/x86_64-linux/", "Real.vst3/Inner.vst3/Contents/" }, "Real.vst3", "Real.vst3" },
        { { "Real.vst3/Contents/x86_64-linux/", "Real.vst3/Inner.vst3/Contents/" }, "", "Real.vst3" },
        // A single file is taken by its name, as before; a folder with no Contents/ folder is no bundle.
        { { "Single.vst3", "Empty.vst3/", "Fake.vst3/Contents", "Fake.vst3/notes.txt" }, "", "Single.vst3" },
        { { "bundles/A Synth.vst3/Contents/", "Linked.vst3@bundles" }, "Linked.vst3", "Linked.vst3/A Synth.vst3" },
        { { "bundles/A Synth.vst3/Contents/", "A Link.vst3@bundles/A Synth.vst3" }, "A Link.vst3", "A Link.vst3" },
    };

    juce::VST3PluginFormat vst3;
    for (auto& c : cases)
    {
        TempFolder temp;
        const auto at = [&] (const juce::String& path) { return juce::File (temp.folder.getFullPathName() + "/" + path); };

        for (auto& path : c.paths)
        {
            if (path.contains ("@"))
                ASSERT_TRUE (at (path.fromFirstOccurrenceOf ("@", false, false)).createSymbolicLink (at (path.upToFirstOccurrenceOf ("@", false, false)), false));
            else if (path.endsWith ("/"))
                ASSERT_TRUE (at (path).createDirectory());
            else
                ASSERT_TRUE (at (path).getParentDirectory().createDirectory() && at (path).create());
        }

        juce::StringArray expected;
        for (auto& path : juce::StringArray::fromTokens (c.found, "|", ""))
            expected.add (at (path).getFullPathName());

        const auto searched = c.searched.isEmpty() ? temp.folder : at (c.searched);
        EXPECT_EQ (PluginFileSearch::find (vst3, juce::FileSearchPath (searched.getFullPathName())).joinIntoString ("|"),
                   expected.joinIntoString ("|"))
            << c.paths[0] << " searched from \"" << c.searched << "\"";
    }
}

TEST (PluginFileSearch, AStopRequestIsHonouredWithinAFolder)
{
    // A huge flat folder on a slow share: the stop request reaches the search inside the folder, and the search
    // asks nothing more once told to stop.
    TempFolder flat;
    for (int i = 0; i < 2000; ++i)
        flat.folder.getChildFile ("file" + juce::String (i)).create();

    LookingVst3 vst3;
    int asked = 0;
    const auto found = PluginFileSearch::find (vst3, juce::FileSearchPath (flat.folder.getFullPathName()), [&] { return ++asked <= 100; });
    EXPECT_LE (vst3.looked.size(), 100);
    EXPECT_EQ (asked, 101);
    EXPECT_TRUE (found.isEmpty());
}

TEST (ScanProgress, NothingToScanIsComplete)
{
    TempFolder empty;
    juce::KnownPluginList list;
    juce::VST3PluginFormat vst3;
    juce::PluginDirectoryScanner scanner (list, vst3, juce::FileSearchPath (empty.folder.getFullPathName()), true, {}, true);
    juce::String name;
    EXPECT_FALSE (scanner.scanNextFile (true, name));
    EXPECT_FALSE (std::isfinite (scanner.getProgress())); // what the class library reports
    EXPECT_EQ (Page::Scanner::progressOf (scanner), 1.0);
}
