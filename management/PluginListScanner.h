#pragma once

#include "CollectingPluginScanner.h"
#include "KorvelPluginListComponent.h"

#include <atomic>
#include <mutex>

/** One scan of a plug-in list page: asks for the folders, warns about folders that hold far more than plug-ins,
    and examines the files one at a time on a pool thread while a progress window shows how far it is.

    The scan works on a known-plug-in list of its own (the page's types and blacklist copied in when it starts),
    whose custom scanner hands every file to the scanner process. The shared list has no lock for its blacklist
    and is painted, saved and edited on the message thread, so what the scan finds reaches it only there, at the
    scan's 20 ms ticks. */
class KorvelPluginListComponent::Scanner : private juce::Timer
{
public:
    static constexpr int tickMs = 20;
    static constexpr int jobStopTimeoutMs = 60000;

    /** A scan of the given files and of the plug-in files under the given folders (dropped ones); with neither,
        of the folders the user picks. */
    Scanner (KorvelPluginListComponent& owner, juce::AudioPluginFormat& format, const juce::StringArray& filesToScan,
             juce::PropertiesFile* propertiesFile, int numThreads, bool allowAsync, korvel::CommonObjects* registry,
             const juce::FileSearchPath& foldersToSearch = {});
    ~Scanner() override;

    /** Shows the folder chooser, or starts at once for given files and for formats without a folder choice. */
    void begin();

    /** The folder chooser's answer; a null chooser or scan means that window or scan no longer exists. */
    static void startScanCallback (int result, juce::AlertWindow* chooser, Scanner* scan);

    /** The over-broad-folder warning's answer; a null scan means the scan no longer exists. */
    static void warnAboutStupidPathsCallback (int result, Scanner* scan);

    void startScan();
    void finishedScan();

    /** Folders that hold far more than plug-ins: the folder itself, or one of its sub-folders at any depth, is
        /usr, the home folder, the documents, desktop, music, pictures or videos folder, or the temp folder. */
    static bool isOverBroadFolder (const juce::File& folder);

    /** Why a folder that PluginFileSearch refuses is not scanned. */
    static juce::String refusedFolderMessage (const juce::File& folder);

    /** The directory scanner's progress, 1 when it had nothing to scan. */
    static double progressOf (const juce::PluginDirectoryScanner& scanner);

    /** Whether the user picks the folders: formats with default folders, but not LV2, which finds its plug-ins in its
        default folders whatever it is given. */
    static bool hasFolderChoice (juce::AudioPluginFormat& format);

    static juce::String propertiesKeyFor (juce::AudioPluginFormat& format) { return "lastPluginScanPath_" + format.getName(); }

    juce::String getNameBeingScanned() const;

    /** The custom scanner of this scan (owned by the scan's own list). */
    CustomPluginScanner& getCustomScanner() { return collector->getScanner(); }

    KorvelPluginListComponent& owner;
    juce::AudioPluginFormat& format;
    const juce::StringArray filesToScan;
    const juce::FileSearchPath foldersToSearch;
    juce::PropertiesFile* const propertiesFile;
    korvel::CommonObjects* const registry;
    const int numThreads;
    const bool allowAsync;

    juce::KnownPluginList scanList;
    CollectingPluginScanner* collector = nullptr;
    std::unique_ptr<juce::PluginDirectoryScanner> directoryScanner;

    /** The folders the pool thread searches for plug-in files before it scans them; set when the scan proper
        starts. */
    juce::FileSearchPath foldersToWalk;

    /** How many files the search found; -1 until it has ended. */
    std::atomic<int> filesFound { -1 };

    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0; // what the progress window's bar shows
    std::atomic<bool> finished { false };

    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
    juce::FileSearchPathListComponent folderList;
    juce::AlertWindow folderChooser { "Select folders to scan...", juce::String(), juce::MessageBoxIconType::NoIcon };
    juce::AlertWindow progressWindow { "Scanning for plug-ins...", "Searching for all possible plug-in files...",
                                       juce::MessageBoxIconType::NoIcon };
    std::unique_ptr<juce::AlertWindow> warning;

    std::unique_ptr<juce::ThreadPool> pool;

private:
    class ScanJob;

    void timerCallback() override;
    void showFolderChooser();
    void showWarning (const juce::String& message, bool canScan);
    void handOverResults();

    mutable std::mutex nameLock;
    juce::String nameBeingScanned;
    juce::StringArray passedOver; // plug-ins the search passed over, their names being no text; under nameLock

    JUCE_DECLARE_WEAK_REFERENCEABLE (Scanner)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Scanner)
};
