#include "PluginListScanner.h"

#include "PluginFileSearch.h"

#include <InputGate.h>
#include <RealFolders.h>

#include <cmath>

namespace
{
// One scan at a time in the whole process: every scan writes the one crash list, and the message thread is the
// only one that starts or ends scans.
KorvelPluginListComponent::Scanner* activeScan = nullptr;

const char* const hiddenWindowHint = "Plugin Manager has opened a separate window that may be hidden behind other windows";

void flashIn (korvel::CommonObjects* registry, const juce::String& text, int seconds)
{
    if (auto* layer = registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr)
        layer->flashMessage (text, seconds);
}

juce::String noPluginsFoundIn (const juce::FileSearchPath& folders, const juce::String& formatName)
{
    return folders.getNumPaths() == 1 ? "No " + formatName + " plug-in found in \"" + folders[0].getFileName() + "\""
                                      : "No " + formatName + " plug-in found in the dropped folders";
}

// A plug-in whose name is not UTF-8 cannot be held as a path, so it is neither scanned nor loaded: the user is told
// which, so that it can be renamed.
juce::String passedOverMessage (const juce::StringArray& passedOver)
{
    return passedOver.size() == 1 ? "\"" + passedOver[0] + "\" cannot be scanned, as its name is not UTF-8 text"
                                  : "\"" + passedOver[0] + "\" and " + juce::String (passedOver.size() - 1)
                                        + " more cannot be scanned, as their names are not UTF-8 text";
}

/** The names a scan passed over, in full, each on a line of its own that can be selected and copied: the message
    layer's line holds one at most, cut short. Its own window, as the scan's others are, gone when dismissed: the
    scan, and the page of the scan prompt, are gone by then. No sign, as the scan's chooser and progress windows have
    none: the class library draws its sign across the window's corner, where this window's title and list lie. */
class PassedOverWindow : public juce::AlertWindow
{
public:
    static constexpr int widestList = 800, mostLinesShown = 10;

    explicit PassedOverWindow (const juce::StringArray& passedOver)
        : juce::AlertWindow ("Plugin Scanning",
                             "These cannot be scanned, as their names are not UTF-8 text; rename them to have them scanned:",
                             juce::MessageBoxIconType::NoIcon)
    {
        setLookAndFeel (&lookAndFeel.get());

        const auto font = getLookAndFeel().getAlertWindowMessageFont();
        list.setMultiLine (true, false);
        list.setReadOnly (true);
        list.setCaretVisible (false);
        list.setScrollbarsShown (true);
        list.setFont (font);
        list.setColour (juce::TextEditor::textColourId, findColour (juce::AlertWindow::textColourId));
        for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::shadowColourId })
            list.setColour (id, juce::Colours::transparentBlack);
        list.setText (passedOver.joinIntoString ("\n"), false);

        // Each path on one line where the screen allows; a long list scrolls.
        float widest = 0.0f;
        for (auto& path : passedOver)
            widest = juce::jmax (widest, font.getStringWidthFloat (path));
        list.setSize (juce::jlimit (300, widestList, (int) std::ceil (widest) + 30),
                      (int) std::ceil (font.getHeight() * (float) juce::jmin (passedOver.size(), mostLinesShown)) + 24);

        addCustomComponent (&list);
        addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    }

    ~PassedOverWindow() override
    {
        removeCustomComponent (0);
        setLookAndFeel (nullptr);
    }

private:
    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
    juce::TextEditor list;
};

void showPassedOver (const juce::StringArray& passedOver)
{
    auto* window = new PassedOverWindow (passedOver);
    window->enterModalState (true, nullptr, true);
}

// An error waits for the message on screen (the hint above, nearly always) rather than being dropped for it.
void reportIn (korvel::CommonObjects* registry, const juce::String& text, int seconds)
{
    if (auto* layer = registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr)
        layer->flashMessageAfterCurrent (text, seconds);
}
} // namespace

bool KorvelPluginListComponent::isAnyScanRunning() noexcept
{
    return activeScan != nullptr;
}

//==============================================================================
class KorvelPluginListComponent::Scanner::ScanJob : public juce::ThreadPoolJob
{
public:
    explicit ScanJob (Scanner& s) : juce::ThreadPoolJob ("pluginscan"), scan (s) {}

    JobStatus runJob() override
    {
        auto& scanner = *scan.directoryScanner;

        if (scan.foldersToWalk.getNumPaths() > 0)
        {
            juce::StringArray passedOver;
            const auto found = PluginFileSearch::find (scan.format, scan.foldersToWalk, [this] { return ! shouldExit(); },
                                                       &passedOver);
            {
                const std::lock_guard<std::mutex> lock (scan.nameLock);
                scan.passedOver = passedOver;
            }

            if (shouldExit())
                return jobHasFinished;

            scan.filesFound = found.size();
            auto files = scan.filesToScan;
            files.addArray (found);
            files.removeDuplicates (false);

            // Also moves the files in the crash list to the end, as the directory scanner does with its own search.
            scanner.setFilesOrIdentifiersToScan (files);
        }

        for (;;)
        {
            {
                const std::lock_guard<std::mutex> lock (scan.nameLock);
                scan.nameBeingScanned = scanner.getNextPluginFileThatWillBeScanned();
            }

            juce::String name;
            const bool more = scanner.scanNextFile (true, name);
            scan.progress = progressOf (scanner);

            if (! more)
            {
                scan.finished = true;
                return jobHasFinished;
            }

            if (shouldExit())
                return jobHasFinished;
        }
    }

private:
    Scanner& scan;
};

//==============================================================================
KorvelPluginListComponent::Scanner::Scanner (KorvelPluginListComponent& page, juce::AudioPluginFormat& f,
                                             const juce::StringArray& files, juce::PropertiesFile* properties,
                                             int threads, bool allowAsynchronous, korvel::CommonObjects* objects,
                                             const juce::FileSearchPath& folders)
    : owner (page),
      format (f),
      filesToScan (files),
      foldersToSearch (folders),
      propertiesFile (properties),
      registry (objects),
      numThreads (juce::jmax (1, threads)),
      allowAsync (allowAsynchronous)
{
    jassert (activeScan == nullptr);
    activeScan = this;

    auto custom = owner.createCustomScanner != nullptr ? owner.createCustomScanner() : nullptr;
    if (custom == nullptr)
        custom = std::make_unique<CustomPluginScanner>();

    // Reported on the scanning thread; the message layer is reached on the message thread only.
    juce::Component::SafePointer<korvel::FlashComponent> layer (registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent")
                                                                                    : nullptr);
    custom->onScannerUnavailable = [layer] (const juce::String& message)
    {
        juce::MessageManager::callAsync ([layer, message]
        {
            if (auto* l = layer.getComponent())
                l->flashMessageAfterCurrent (message, 5);
        });
    };

    auto collecting = std::make_unique<CollectingPluginScanner> (std::move (custom));
    collector = collecting.get();
    scanList.setCustomScanner (std::move (collecting));

    folderChooser.setLookAndFeel (&lookAndFeel.get());
    progressWindow.setLookAndFeel (&lookAndFeel.get());
}

KorvelPluginListComponent::Scanner::~Scanner()
{
    stopTimer();

    if (pool != nullptr)
    {
        pool->removeAllJobs (true, jobStopTimeoutMs);
        pool.reset();
    }

    // What a cancelled scan found so far stays known.
    handOverResults();

    warning.reset();
    folderChooser.setLookAndFeel (nullptr);
    progressWindow.setLookAndFeel (nullptr);

    // Tells the scan's custom scanner that the scan is over, which ends the scanner process.
    directoryScanner.reset();

    if (activeScan == this)
        activeScan = nullptr;
}

//==============================================================================
bool KorvelPluginListComponent::Scanner::hasFolderChoice (juce::AudioPluginFormat& f)
{
    // The LV2 format finds plug-ins only in its default folders, whatever it is given.
    return dynamic_cast<juce::LV2PluginFormat*> (&f) == nullptr && f.getDefaultLocationsToSearch().getNumPaths() > 0;
}

void KorvelPluginListComponent::Scanner::begin()
{
    if (! filesToScan.isEmpty() || foldersToSearch.getNumPaths() > 0 || ! hasFolderChoice (format))
    {
        startScan();
        return;
    }

    const auto defaults = format.getDefaultLocationsToSearch();
    auto folders = defaults;

    if (propertiesFile != nullptr)
    {
        const auto key = propertiesKeyFor (format);

        if (propertiesFile->containsKey (key) && propertiesFile->getValue (key).trim().isEmpty())
            propertiesFile->removeValue (key);

        folders = juce::FileSearchPath (propertiesFile->getValue (key, defaults.toString()));
    }

    folderList.setSize (500, 300);
    folderList.setPath (folders);

    flashIn (registry, hiddenWindowHint, 3);

    folderChooser.addCustomComponent (&folderList);
    folderChooser.addButton ("Scan", 1, juce::KeyPress (juce::KeyPress::returnKey));
    folderChooser.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showFolderChooser();
}

void KorvelPluginListComponent::Scanner::showFolderChooser()
{
    juce::Component::SafePointer<juce::AlertWindow> chooser (&folderChooser);
    juce::WeakReference<Scanner> weak (this);

    folderChooser.enterModalState (true, juce::ModalCallbackFunction::create ([chooser, weak] (int result)
    {
        startScanCallback (result, chooser.getComponent(), weak.get());
    }), false);
}

void KorvelPluginListComponent::Scanner::startScanCallback (int result, juce::AlertWindow* chooser, Scanner* scan)
{
    if (chooser == nullptr || scan == nullptr)
        return;

    if (result == 0)
    {
        scan->finishedScan();
        return;
    }

    const auto folders = scan->folderList.getPath();

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        if (PluginFileSearch::isRefusedFolder (folders[i]))
        {
            scan->showWarning (refusedFolderMessage (folders[i]), false);
            return;
        }
    }

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        if (isOverBroadFolder (folders[i]))
        {
            flashIn (scan->registry, hiddenWindowHint, 3);
            scan->showWarning (juce::String ("If you choose to scan folders that contain non-plugin files, then scanning may take a long time, "
                                             "and can cause crashes when attempting to load unsuitable files.")
                                   + "\r\n"
                                   + juce::String ("Are you sure you want to scan the folder \"XYZ\"?")
                                         .replace ("XYZ", folders[i].getFullPathName()),
                               true);
            return;
        }
    }

    scan->startScan();
}

void KorvelPluginListComponent::Scanner::showWarning (const juce::String& message, bool canScan)
{
    warning = std::make_unique<juce::AlertWindow> ("Plugin Scanning", message, juce::MessageBoxIconType::WarningIcon);

    if (canScan)
    {
        warning->addButton ("Scan", 1, juce::KeyPress (juce::KeyPress::returnKey));
        warning->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    else
    {
        warning->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    }

    warning->setLookAndFeel (&lookAndFeel.get());

    // The warning belongs to the scan and goes with it; its answer may arrive after the scan has gone.
    juce::WeakReference<Scanner> weak (this);
    warning->enterModalState (true, juce::ModalCallbackFunction::create ([weak, canScan] (int result)
    {
        if (canScan)
            warnAboutStupidPathsCallback (result, weak.get());
        else if (auto* scan = weak.get())
            scan->showFolderChooser(); // the user picks again
    }), false);
}

void KorvelPluginListComponent::Scanner::warnAboutStupidPathsCallback (int result, Scanner* scan)
{
    if (scan == nullptr)
        return;

    if (result == 0)
        scan->finishedScan();
    else
        scan->startScan();
}

//==============================================================================
juce::String KorvelPluginListComponent::Scanner::refusedFolderMessage (const juce::File& folder)
{
    return "The folder \"" + folder.getFullPathName() + "\" cannot be scanned, as a search through it for plug-in files would never end.";
}

bool KorvelPluginListComponent::Scanner::isOverBroadFolder (const juce::File& folder)
{
    if (PluginFileSearch::isRefusedFolder (folder))
        return true;

    using F = juce::File;
    const juce::File broad[] = { F ("/usr"),
                                 korvel::getRealUserDirectory(),
                                 F::getSpecialLocation (F::userHomeDirectory),
                                 F::getSpecialLocation (F::userDocumentsDirectory),
                                 F::getSpecialLocation (F::userDesktopDirectory),
                                 F::getSpecialLocation (F::tempDirectory),
                                 korvel::getMusicDirectory(),
                                 F::getSpecialLocation (F::userMusicDirectory),
                                 F::getSpecialLocation (F::userMoviesDirectory),
                                 F::getSpecialLocation (F::userPicturesDirectory) };

    for (auto& b : broad)
        if (b.getFullPathName().isNotEmpty() && (b == folder || b.isAChildOf (folder)))
            return true;

    return false;
}

double KorvelPluginListComponent::Scanner::progressOf (const juce::PluginDirectoryScanner& scanner)
{
    // The directory scanner divides by the number of files, which is 0 when there was nothing to scan.
    const auto p = (double) scanner.getProgress();
    return std::isfinite (p) ? juce::jlimit (0.0, 1.0, p) : 1.0;
}

juce::String KorvelPluginListComponent::Scanner::getNameBeingScanned() const
{
    const std::lock_guard<std::mutex> lock (nameLock);
    return nameBeingScanned;
}

//==============================================================================
void KorvelPluginListComponent::Scanner::startScan()
{
    folderChooser.setVisible (false);

    // The directory scanner writes the crash list there and fails silently when the folder is missing. It reads the
    // list with the class library's reader, which must see only text it can read safely.
    owner.crashListFile.getParentDirectory().createDirectory();
    juce::StringArray crashed;
    if (owner.crashListFile.exists() && ! korvel::InputGate::readLines (owner.crashListFile, crashed))
        owner.crashListFile.deleteFile();

    for (auto& type : owner.list.getTypes())
        scanList.addType (type);

    for (auto& entry : owner.list.getBlacklistedFiles())
        scanList.addToBlacklist (entry);

    const bool searchesFiles = hasFolderChoice (format);
    const bool choosesFolders = searchesFiles && filesToScan.isEmpty() && foldersToSearch.getNumPaths() == 0;
    const auto folders = choosesFolders ? folderList.getPath() : foldersToSearch;

    // The pool thread searches the folders for files, behind the progress window: the search can take long, and
    // the class library's own search never ends in a folder that holds a link to its parent or to /. That search
    // runs only for formats that find their plug-ins without searching folders (LV2 knows its few bundle folders).
    if (searchesFiles)
    {
        foldersToWalk = folders;
        foldersToWalk.removeRedundantPaths();
    }

    directoryScanner = std::make_unique<juce::PluginDirectoryScanner> (scanList, format,
                                                                       searchesFiles ? juce::FileSearchPath() : format.getDefaultLocationsToSearch(),
                                                                       true, owner.crashListFile, allowAsync);

    // Entries of a crash list left behind are blacklisted by the directory scanner; the shared list follows.
    for (auto& entry : scanList.getBlacklistedFiles())
        owner.list.addToBlacklist (entry);

    bool saved = true;

    if (! filesToScan.isEmpty() && foldersToWalk.getNumPaths() == 0)
    {
        directoryScanner->setFilesOrIdentifiersToScan (filesToScan);
    }
    else if (choosesFolders && propertiesFile != nullptr)
    {
        const auto key = propertiesKeyFor (format);

        if (folders.getNumPaths() == 0)
            propertiesFile->removeValue (key);
        else
            propertiesFile->setValue (key, folders.toString());

        saved = propertiesFile->saveIfNeeded();
    }

    if (saved)
        flashIn (registry, hiddenWindowHint, 7);
    else
        reportIn (registry, "The scanned folders could not be saved", 7);

    progressWindow.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    progressWindow.addProgressBarComponent (shownProgress);
    progressWindow.enterModalState (true, nullptr, false);

    pool = std::make_unique<juce::ThreadPool> (numThreads);
    pool->addJob (new ScanJob (*this), true);

    startTimer (tickMs);
}

void KorvelPluginListComponent::Scanner::handOverResults()
{
    if (collector == nullptr)
        return;

    const auto results = collector->takeResults();

    for (auto& type : results.types)
        owner.list.addType (type);

    for (auto& entry : results.blacklisted)
        owner.list.addToBlacklist (entry);
}

void KorvelPluginListComponent::Scanner::timerCallback()
{
    handOverResults();

    // Only the window's own "Cancel" (or Escape) ends it early: another modal window in front does not.
    if (! progressWindow.isCurrentlyModal (false))
        finished = true;

    if (finished)
    {
        finishedScan();
        return;
    }

    shownProgress = progress;

    // While the folders are searched, the window keeps saying so.
    if (const auto name = getNameBeingScanned(); name.isNotEmpty())
        progressWindow.setMessage ("Testing:\n\n" + name);
}

void KorvelPluginListComponent::Scanner::finishedScan()
{
    stopTimer();

    if (pool != nullptr)
        pool->removeAllJobs (true, jobStopTimeoutMs);

    handOverResults();

    const auto failedFiles = directoryScanner != nullptr ? directoryScanner->getFailedFiles() : juce::StringArray();
    const auto passedOver = [this]
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        return this->passedOver;
    }();
    auto* objects = registry;
    auto& page = owner;
    const auto nothingInDroppedFolders = foldersToSearch.getNumPaths() > 0 && filesFound == 0
                                             ? noPluginsFoundIn (foldersToSearch, format.getName())
                                             : juce::String();

    owner.currentScan.reset(); // this scan is gone from here on

    if (! failedFiles.isEmpty())
        reportIn (objects, "Note that some files appeared to be plugin files, but failed to load correctly", 3);

    if (! passedOver.isEmpty())
    {
        reportIn (objects, passedOverMessage (passedOver), 5);
        showPassedOver (passedOver);
    }

    if (nothingInDroppedFolders.isNotEmpty())
        page.flash (nothingInDroppedFolders, 5);
}
