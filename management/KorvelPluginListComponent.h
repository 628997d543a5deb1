#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class CustomPluginScanner;

/** The page on which the user manages the known-plug-in list: a table of the known types followed by the
    blacklisted files, the "Options..." menu, a menu per row, the Delete key, and scans of the formats' folders
    and of dropped files. It owns at most one scan, and only one scan runs in the whole process at a time.

    The table shows the list as it was at its last change notification, and every action on rows finds the
    plug-ins it acts on by identity in that picture, so a type added or a re-sort in between never shifts an
    action onto another plug-in. */
class KorvelPluginListComponent : public juce::Component,
                                  public juce::FileDragAndDropTarget,
                                  public juce::ChangeListener
{
public:
    class TableModel;
    class Scanner;

    /** One row of the table: a known type, or a blacklisted file or identifier. */
    struct Row
    {
        juce::PluginDescription type;
        juce::String blacklistEntry;
        bool blacklisted = false;

        bool isSamePlugin (const Row& other) const;

        /** False for the graph's own node types, which are always in the list. */
        bool isRemovable() const;
    };

    enum ColumnIds { nameColumn = 1, formatColumn, categoryColumn, manufacturerColumn, descriptionColumn };

    static constexpr int headerHeight = 22, rowHeight = 26, buttonHeight = 24;

    KorvelPluginListComponent (juce::AudioPluginFormatManager& formatManager, juce::KnownPluginList& list,
                               const juce::File& crashListFile, juce::PropertiesFile* propertiesFile,
                               korvel::CommonObjects* registry, bool allowAsync);
    ~KorvelPluginListComponent() override;

    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Starts a scan of the format: of exactly the given files or identifiers and the plug-in files under the given
        folders, or, when there are neither, of the folders the user picks (formats without a folder choice scan
        their default folders at once). Refused, with a message, while any scan of the process is still under way;
        false then. */
    bool scanFor (juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiers,
                  const juce::FileSearchPath& foldersToSearch = {});

    /** True from a successful scanFor() until that scan has ended. */
    bool hasActiveScan() const noexcept { return currentScan != nullptr; }

    /** True while any page of the process holds a scan. */
    static bool isAnyScanRunning() noexcept;

    juce::PopupMenu createOptionsMenu();
    juce::PopupMenu createMenuForRow (int row);
    void removeSelectedPlugins();
    void removePluginItem (int row);

    /** The rows as the table shows them. */
    const juce::Array<Row>& getRows() const noexcept { return rows; }

    /** The text of a cell; empty when the cell shows nothing. */
    static juce::String getCellText (const Row& row, int columnId);

    /** "RecentlyCrashedPluginsList" in the application-data folder. */
    static juce::File getCrashListFile();

    /** Blacklists every line of the crash list that holds more than blanks, then deletes the file. Returns the
        entries. Meant to run once, before any scan of the process starts: during a scan the list's last line
        names the file being scanned. */
    static juce::StringArray applyCrashList (juce::KnownPluginList& list, const juce::File& crashListFile);

    /** Makes the custom scanner each scan of this page uses; by default the scanner beside the application. */
    std::function<std::unique_ptr<CustomPluginScanner>()> createCustomScanner;

    juce::AudioPluginFormatManager& formatManager;
    juce::KnownPluginList& list;
    const juce::File crashListFile;
    juce::TableListBox table;
    juce::TextButton optionsButton { "Options..." };
    juce::PropertiesFile* const propertiesFile;
    korvel::CommonObjects* const registry;
    const bool allowAsync;
    const int numThreads;
    std::unique_ptr<TableModel> tableModel;
    std::unique_ptr<Scanner> currentScan;

private:
    friend class Scanner;

    void refreshRows();
    juce::Array<Row> getSelectedRows() const;
    void removeRows (const juce::Array<Row>& toRemove);
    void removeAllTypesOfFormat (const juce::String& formatName);
    void removeMissingPlugins();
    void clearList();
    void flash (const juce::String& text, int seconds) const;
    juce::AudioPluginFormat* findFormat (const juce::String& name) const;

    juce::Array<Row> rows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KorvelPluginListComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvelPluginListComponent)
};

/** Whether the file manager can show the plug-in's folder: a VST3 type whose identifier is an absolute path that
    exists. */
bool canShowFolderForPlugin (const juce::PluginDescription& type);

/** Opens the folder that holds the plug-in in the file manager, without a shell; a failure is shown in the
    registry's message layer. */
void showFolderForPlugin (const juce::PluginDescription& type, korvel::CommonObjects* registry);
