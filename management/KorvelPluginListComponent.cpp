/*
 * Keeps a table in step with a KnownPluginList and lets the user prune the list and start scans.
 * Each change notification from the list rebuilds the rows, known types first and then blacklisted
 * entries, and carries the selection across by identity. The options menu, the row menu and drops
 * act on copies of Row rather than on indices, and they change the list, whose own notification
 * then rebuilds the table. Scans go through scanFor, which creates one Scanner, holds it in
 * currentScan and starts it, and which refuses while any scan runs. Static helpers apply the crash
 * list, and the free functions open a VST3 plug-in's folder, reporting a failure in the registry's
 * flash layer.
 */
#include "KorvelPluginListComponent.h"

#include "CustomPluginScanner.h"
#include "FolderOpener.h"
#include "PluginFileSearch.h"
#include "PluginListScanner.h"
#include "PluginListTableModel.h"

#include <InputGate.h>
#include <RealFolders.h>

namespace
{
// The graph's own node types; they are always in the list.
bool isInternalType (const juce::PluginDescription& type)
{
    // Matched by format name alone, so every removal below keeps any type whose format is named
    // "Internal".
    return type.pluginFormatName == "Internal";
}

bool isVst3 (const juce::AudioPluginFormat& format)
{
    // A dynamic_cast rather than a name test. The object it finds is the format that filesDropped
    // later passes to scanFor.
    return dynamic_cast<const juce::VST3PluginFormat*> (&format) != nullptr;
}

bool isLv2Bundle (const juce::File& folder)
{
    // A folder counts as a bundle either by its .lv2 extension or by holding a manifest.ttl, so a
    // bundle folder with another name is still caught.
    return folder.isDirectory() && (folder.hasFileExtension ("lv2") || folder.getChildFile ("manifest.ttl").existsAsFile());
}

// A bundle, or a file inside one (its library, its manifest).
bool isPartOfLv2Bundle (const juce::File& file)
{
    // A plain file counts only when its direct parent is a bundle. A deeper file, such as
    // bundle/sub/lib.so, does not.
    return isLv2Bundle (file) || (file.existsAsFile() && isLv2Bundle (file.getParentDirectory()));
}
} // namespace

bool KorvelPluginListComponent::Row::isRemovable() const
{
    // A blacklisted row is always removable, even one whose entry names an internal plug-in,
    // because it leaves the blacklist rather than the types.
    return blacklisted || ! isInternalType (type);
}

bool KorvelPluginListComponent::Row::isSamePlugin (const Row& other) const
{
    // A known type never matches a blacklist entry, even one for the same file.
    if (blacklisted != other.blacklisted)
        return false;

    // Blacklist entries must match exactly as strings.
    if (blacklisted)
        return blacklistEntry == other.blacklistEntry;

    // This identity lets refreshRows and the captured menu actions find the same plug-in after the
    // list has changed or been re-sorted.
    return type.pluginFormatName == other.type.pluginFormatName && type.isDuplicateOf (other.type);
}

//==============================================================================
KorvelPluginListComponent::KorvelPluginListComponent (juce::AudioPluginFormatManager& manager, juce::KnownPluginList& knownList,
                                                      const juce::File& crashList, juce::PropertiesFile* properties,
                                                      korvel::CommonObjects* objects, bool allowAsynchronous)
    : formatManager (manager),
      list (knownList),
      crashListFile (crashList),
      propertiesFile (properties),
      registry (objects),
      allowAsync (allowAsynchronous),
      // Every scan runs on a pool thread: a scan on the message thread would freeze the window for as long as the
      // scanner takes over a file, and its "Cancel" could not be clicked.
      numThreads (1)
{
    // Like the scanner installed on the list (its executable, or why there is none, and its time limit), but each
    // scan's own.
    createCustomScanner = [&knownList]
    {
        // The installed scanner is read at each call, so a scan uses the executable and time limit
        // the list holds when that scan starts. With none installed, a default scanner is made.
        auto* installed = CustomPluginScanner::getInstalledOn (knownList);
        auto scanner = installed != nullptr ? std::make_unique<CustomPluginScanner> (installed->getScannerExecutable(),
                                                                                     installed->getWhyNoExecutable())
                                            : std::make_unique<CustomPluginScanner>();
        // The time limit is copied only from an installed scanner. A default scanner keeps its
        // own.
        if (installed != nullptr)
            scanner->setTimeLimitPerFile (installed->getTimeLimitPerFile());
        return scanner;
    };

    // The model is made before setModel below, and the destructor detaches it from the table
    // before destroying it.
    tableModel = std::make_unique<TableModel> (*this, list);

    auto& header = table.getHeader();
    using H = juce::TableHeaderComponent;
    // Only the name column starts sorted, forwards. The reSortTable call at the end of the
    // constructor applies that order.
    header.addColumn ("Name", nameColumn, 200, 100, 700, H::defaultFlags | H::sortedForwards);
    header.addColumn ("Format", formatColumn, 80, 80, 80, H::notResizable);
    header.addColumn ("Category", categoryColumn, 100, 100, 200);
    header.addColumn ("Manufacturer", manufacturerColumn, 200, 100, 300);
    // The description is built from several fields, so it cannot be sorted.
    header.addColumn ("Description", descriptionColumn, 300, 100, 500, H::notSortable);

    table.setHeaderHeight (headerHeight);
    table.setRowHeight (rowHeight);
    table.setModel (tableModel.get());
    // Multiple selection lets the "Remove selected" item and the Delete key act on several rows at
    // once.
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    addAndMakeVisible (optionsButton);
    // Triggering on mouse-down opens the menu while the button is still pressed.
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this]
    {
        // The menu is rebuilt on every click, so its enabled items and its captured selection
        // match the moment it opens.
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton));
    };

    setSize (400, 600);
    // Listening starts before the first refresh, so every later change to the list reaches
    // refreshRows.
    list.addChangeListener (this);
    refreshRows();

    // The list starts sorted by name; later it is sorted only when the user clicks a header.
    header.reSortTable();
}

KorvelPluginListComponent::~KorvelPluginListComponent()
{
    // Order matters. Listening stops first, so no notification rebuilds the rows during teardown.
    // Then the scan is dropped, and the model is detached from the table before it is destroyed.
    list.removeChangeListener (this);
    currentScan.reset();
    table.setModel (nullptr);
    tableModel.reset();
}

void KorvelPluginListComponent::resized()
{
    // The table gets the whole area less a 2-pixel margin, minus the button row and a 3-pixel gap
    // when the button is visible.
    auto r = getLocalBounds().reduced (2);

    if (optionsButton.isVisible())
    {
        // The button is as wide as its text needs and sits at the bottom-left.
        const int width = getLookAndFeel().getTextButtonWidthToFitText (optionsButton, buttonHeight);
        optionsButton.setBounds (r.removeFromBottom (buttonHeight).withWidth (width).withHeight (buttonHeight));
        r.removeFromBottom (3);
    }

    table.setBounds (r);
}

//==============================================================================
void KorvelPluginListComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Notifications from any other broadcaster are ignored.
    if (source == &list)
        refreshRows();
}

void KorvelPluginListComponent::refreshRows()
{
    // The selection is saved as Row copies before rows is replaced, because the table keeps its
    // selection by index.
    const auto selected = getSelectedRows();

    juce::Array<Row> fresh;

    for (auto& type : list.getTypes())
        fresh.add ({ type, {}, false });

    for (auto& entry : list.getBlacklistedFiles())
        fresh.add ({ {}, entry, true });

    rows = std::move (fresh);
    // updateContent runs before the reselection, so the table already has the new row count.
    table.updateContent();

    // The selection follows its plug-ins to wherever the change moved them.
    juce::SparseSet<int> reselected;

    // Each new row is compared with every saved row and is selected if it matches any of them. For
    // example, with A and B selected at 0 and 1, a type inserted at 0 moves them to 1 and 2, and
    // those rows are selected.
    for (int i = 0; i < rows.size(); ++i)
        for (auto& s : selected)
            if (rows.getReference (i).isSamePlugin (s))
                reselected.addRange ({ i, i + 1 });

    // No notification is sent, so restoring the selection does not look like a user selection.
    table.setSelectedRows (reselected, juce::dontSendNotification);
    table.repaint();
}

juce::Array<KorvelPluginListComponent::Row> KorvelPluginListComponent::getSelectedRows() const
{
    juce::Array<Row> selected;

    for (int i = 0; i < rows.size(); ++i)
        if (table.isRowSelected (i))
            selected.add (rows.getReference (i));

    return selected;
}

juce::String KorvelPluginListComponent::getCellText (const Row& row, int columnId)
{
    // A blacklisted row fills only the name, with its entry as written, and a fixed description.
    // Its other cells are empty.
    if (row.blacklisted)
    {
        if (columnId == nameColumn)
            return row.blacklistEntry;

        return columnId == descriptionColumn ? "Deactivated after failing to initialise correctly" : juce::String();
    }

    const auto& type = row.type;

    switch (columnId)
    {
        case nameColumn:         return type.name;
        case formatColumn:       return type.pluginFormatName;
        // An empty category shows as a dash rather than a blank cell.
        case categoryColumn:     return type.category.isNotEmpty() ? type.category : juce::String ("-");
        case manufacturerColumn: return type.manufacturerName;
        case descriptionColumn:
        {
            juce::StringArray parts;

            // The descriptive name is added only when it differs from the name. Trimming and
            // dropping empty strings then removes a blank version too. For example, "Synth",
            // "Synth Pro" and "1.2" give "Synth Pro - 1.2", while equal names with an empty
            // version give an empty cell.
            if (type.descriptiveName != type.name)
                parts.add (type.descriptiveName);

            parts.add (type.version);
            parts.trim();
            parts.removeEmptyStrings();
            return parts.joinIntoString (" - ");
        }
        default: break;
    }

    return {};
}

//==============================================================================
void KorvelPluginListComponent::removeRows (const juce::Array<Row>& toRemove)
{
    // The loop runs over its argument, not over rows. A blacklisted row leaves the blacklist, an
    // internal type is skipped, and any other type is removed from the known types.
    for (auto& row : toRemove)
    {
        if (row.blacklisted)
            list.removeFromBlacklist (row.blacklistEntry);
        else if (! isInternalType (row.type))
            list.removeType (row.type);
    }
}

void KorvelPluginListComponent::removeSelectedPlugins()
{
    removeRows (getSelectedRows());
}

void KorvelPluginListComponent::removePluginItem (int row)
{
    // An out-of-range index, such as -1 for no row, does nothing.
    if (juce::isPositiveAndBelow (row, rows.size()))
        removeRows ({ rows[row] });
}

void KorvelPluginListComponent::clearList()
{
    // Internal types stay. Every other type and every blacklist entry go.
    for (auto& type : list.getTypes())
        if (! isInternalType (type))
            list.removeType (type);

    list.clearBlacklistedFiles();
}

void KorvelPluginListComponent::removeAllTypesOfFormat (const juce::String& formatName)
{
    // Internal types are kept even when their format has the given name.
    for (auto& type : list.getTypes())
        if (type.pluginFormatName == formatName && ! isInternalType (type))
            list.removeType (type);
}

juce::AudioPluginFormat* KorvelPluginListComponent::findFormat (const juce::String& name) const
{
    // Formats are matched by the name each one reports. A type whose format is not registered
    // gives nullptr.
    for (auto* format : formatManager.getFormats())
        if (format->getName() == name)
            return format;

    return nullptr;
}

void KorvelPluginListComponent::removeMissingPlugins()
{
    // The loop runs backwards over a copy of the types, so removing from the list does not disturb
    // it.
    const auto types = list.getTypes();

    for (int i = types.size(); --i >= 0;)
    {
        const auto& type = types.getReference (i);
        auto* format = findFormat (type.pluginFormatName);

        // A type whose format is no longer registered also counts as missing and is removed,
        // unless it is internal.
        if (! isInternalType (type) && (format == nullptr || ! format->doesPluginStillExist (type)))
            list.removeType (type);
    }
}

juce::PopupMenu KorvelPluginListComponent::createOptionsMenu()
{
    // Menu actions run after the menu closes, and the SafePointer turns each into a no-op if the
    // page was deleted in between.
    juce::Component::SafePointer<KorvelPluginListComponent> self (this);
    auto act = [self] (std::function<void (KorvelPluginListComponent&)> action)
    {
        return [self, action]
        {
            if (self != nullptr)
                action (*self);
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Clear list", act ([] (auto& page) { page.clearList(); }));
    menu.addSeparator();

    const auto types = list.getTypes();

    for (auto* format : formatManager.getFormats())
    {
        // A format that cannot scan gets neither a removal item here nor a scan item below.
        if (! format->canScanForPlugins())
            continue;

        const auto name = format->getName();
        // The removal item is disabled when the copy of the types taken above has no type of that
        // format.
        const bool any = std::any_of (types.begin(), types.end(), [&] (auto& t) { return t.pluginFormatName == name; });
        menu.addItem ("Remove all " + name + " plug-ins", any, false,
                      act ([name] (auto& page) { page.removeAllTypesOfFormat (name); }));
    }

    menu.addSeparator();

    // What the items act on is taken now, from what the user sees selected.
    const auto selected = getSelectedRows();
    // The item is enabled when at least one selected row is removable. removeRows skips any
    // internal types among the rows.
    const bool anyRemovable = std::any_of (selected.begin(), selected.end(), [] (auto& r) { return r.isRemovable(); });
    menu.addItem ("Remove selected plug-in from list", anyRemovable, false,
                  act ([selected] (auto& page) { page.removeRows (selected); }));
    menu.addItem ("Remove any plug-ins whose files no longer exist", act ([] (auto& page) { page.removeMissingPlugins(); }));
    menu.addSeparator();

    // Only the first selected row decides the folder item, whatever else is selected.
    const auto* first = selected.isEmpty() ? nullptr : &selected.getReference (0);
    const bool canShow = first != nullptr && ! first->blacklisted && canShowFolderForPlugin (first->type);
    // When the item is disabled, an empty description is captured. showFolderForPlugin checks
    // again and returns at once for it.
    const auto shown = canShow ? first->type : juce::PluginDescription();
    menu.addItem ("Show folder containing selected plug-in", canShow, false,
                  act ([shown] (auto& page) { showFolderForPlugin (shown, page.registry); }));
    menu.addSeparator();

    for (auto* format : formatManager.getFormats())
    {
        if (! format->canScanForPlugins())
            continue;

        // Each scan item passes no files, so the scan asks for folders or uses the format's
        // defaults, as scanFor describes.
        menu.addItem ("Scan for new or updated " + format->getName() + " plug-ins",
                      act ([format] (auto& page) { page.scanFor (*format, {}); }));
    }

    return menu;
}

juce::PopupMenu KorvelPluginListComponent::createMenuForRow (int rowNumber)
{
    juce::PopupMenu menu;

    // A row number outside the table, such as a click below the last row, gives an empty menu.
    if (! juce::isPositiveAndBelow (rowNumber, rows.size()))
        return menu;

    // The row is copied, so both items act on this plug-in even if the rows are rebuilt before one
    // is chosen.
    const auto row = rows[rowNumber];
    juce::Component::SafePointer<KorvelPluginListComponent> self (this);

    menu.addItem ("Remove plug-in from list", row.isRemovable(), false, [self, row]
    {
        if (self != nullptr)
            self->removeRows ({ row });
    });

    menu.addItem ("Show folder containing plug-in", ! row.blacklisted && canShowFolderForPlugin (row.type), false, [self, row]
    {
        if (self != nullptr)
            showFolderForPlugin (row.type, self->registry);
    });

    return menu;
}

//==============================================================================
bool KorvelPluginListComponent::scanFor (juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiers,
                                         const juce::FileSearchPath& foldersToSearch)
{
    // Two directory scanners would both rewrite the crash list, and the scanner process serves one scan.
    if (isAnyScanRunning())
    {
        // A refused scan leaves currentScan as it was.
        flash ("Another plug-in scan is still running", 3);
        return false;
    }

    // A Scanner already in currentScan is destroyed when the new one replaces it. The new Scanner
    // gets this page, the options given to the page and the folders, and begin() starts it.
    currentScan = std::make_unique<Scanner> (*this, format, filesOrIdentifiers, propertiesFile, numThreads, allowAsync, registry,
                                             foldersToSearch);
    currentScan->begin();
    return true;
}

bool KorvelPluginListComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every drag is accepted, and filesDropped decides what it can use.
    return true;
}

void KorvelPluginListComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop during a scan is turned away whole, before any file is looked at.
    if (isAnyScanRunning())
    {
        flash ("Another plug-in scan is still running", 3);
        return;
    }

    // Only VST3 plug-ins are files here (LV2 plug-ins are known by URI); the scan searches folders for them.
    juce::AudioPluginFormat* vst3 = nullptr;

    // If several registered formats are VST3, the last one found is used.
    for (auto* format : formatManager.getFormats())
        if (isVst3 (*format))
            vst3 = format;

    const juce::String vst3Name = juce::VST3PluginFormat::getFormatName();
    juce::StringArray candidates, notPlugins;
    juce::FileSearchPath folders;
    bool anyLv2 = false;

    for (auto& path : files)
    {
        const juce::File file (path);

        // Each file lands in the first case that fits: a possible VST3 file, part of an LV2
        // bundle, a refused folder, a folder to search, or not a plug-in. Without a VST3 format,
        // files and folders end in notPlugins unless they are LV2 or a refused folder.
        if (vst3 != nullptr && PluginFileSearch::mightBePluginFile (*vst3, file))
            candidates.addIfNotAlreadyThere (path);
        else if (isPartOfLv2Bundle (file))
            anyLv2 = true;
        else if (file.isDirectory() && PluginFileSearch::isRefusedFolder (file))
            flash (Scanner::refusedFolderMessage (file), 5);
        else if (file.isDirectory() && vst3 != nullptr)
            folders.addIfNotAlreadyThere (file);
        else
            notPlugins.add (file.getFileName().isNotEmpty() ? file.getFileName() : path);
    }

    if (anyLv2)
        flash ("LV2 plug-ins cannot be added by dropping them: copy the bundle into ~/.lv2 and scan for LV2 plug-ins", 5);

    // Only the first bad item is named. For example, three bad files give "a" and 2 more are not
    // VST3 plug-ins.
    if (notPlugins.size() == 1)
        flash ("\"" + notPlugins[0] + "\" is not a " + vst3Name + " plug-in", 5);
    else if (notPlugins.size() > 1)
        flash ("\"" + notPlugins[0] + "\" and " + juce::String (notPlugins.size() - 1) + " more are not " + vst3Name + " plug-ins", 5);

    // vst3 is not null here, because candidates and folders are filled only when it exists.
    // Refused folders and files that are not plug-ins do not stop the scan of the rest.
    if (! candidates.isEmpty() || folders.getNumPaths() > 0)
        scanFor (*vst3, candidates, folders);
}

void KorvelPluginListComponent::flash (const juce::String& text, int seconds) const
{
    // The page's messages say that something the user asked for (a scan, a drop) did not happen: they wait for
    // a hint on screen.
    if (auto* layer = registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr)
        layer->flashMessageAfterCurrent (text, seconds);
}

//==============================================================================
juce::File KorvelPluginListComponent::getCrashListFile()
{
    // applyCrashList reads this file and then deletes it.
    return korvel::getApplicationDataFolder().getChildFile ("RecentlyCrashedPluginsList");
}

juce::StringArray KorvelPluginListComponent::applyCrashList (juce::KnownPluginList& knownList, const juce::File& file)
{
    juce::StringArray entries, lines;

    // With no file, nothing is blacklisted and an empty array is returned.
    if (! file.existsAsFile())
        return entries;

    // A file that is not the text the directory scanner writes names nothing; it goes all the same, so that no
    // reader sees it again. Lines of blanks only are no entries; an entry is taken exactly as written (a path).
    if (korvel::InputGate::readLines (file, lines))
        for (auto& line : lines)
            if (line.trim().isNotEmpty())
                entries.addIfNotAlreadyThere (line);

    // Duplicates were dropped above, so each entry is blacklisted once. A failed read leaves
    // entries empty and blacklists nothing.
    for (auto& entry : entries)
        knownList.addToBlacklist (entry);

    // The file is deleted even when it was unreadable or held no entries.
    file.deleteFile();
    return entries;
}

//==============================================================================
bool canShowFolderForPlugin (const juce::PluginDescription& type)
{
    // Only VST3 types qualify, and a relative identifier is refused before the file system is
    // asked whether it exists.
    const auto& id = type.fileOrIdentifier;
    return type.pluginFormatName == juce::VST3PluginFormat::getFormatName()
        && juce::File::isAbsolutePath (id)
        && juce::File (id).exists();
}

void showFolderForPlugin (const juce::PluginDescription& type, korvel::CommonObjects* registry)
{
    if (! canShowFolderForPlugin (type))
        return;

    // The folder holding the plug-in's file or bundle is opened. For example, /x/Synth.vst3 opens
    // /x.
    const auto folder = juce::File (type.fileOrIdentifier).getParentDirectory();
    // The layer is held by a SafePointer, so the failure callback does nothing if the layer has
    // been deleted by the time the callback runs.
    juce::Component::SafePointer<korvel::FlashComponent> layer (registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent")
                                                                                    : nullptr);

    FolderOpener::open (folder, [layer, folder]
    {
        if (layer != nullptr)
            layer->flashMessageAfterCurrent ("Couldn't open the folder " + folder.getFullPathName(), 5);
    });
}
