#pragma once

#include "HostTestSupport.h"
#include "NamesNotUtf8.h"
#include "TempFolder.h"

#include <CustomPluginScanner.h>
#include <KorvelPluginListComponent.h>
#include <PluginFileSearch.h>
#include <PluginListScanner.h>
#include <PluginListTableModel.h>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>

namespace pluginlisttest
{
using testsupport::TempFolder;

/** A folder under $XDG_RUNTIME_DIR, or under /run when that is unset, removed with its contents; where mounted
    drives, NixOS's system profile and network shares keep plug-ins. Invalid when neither can be written. */
struct RunFolder : TempFolder
{
    RunFolder() : TempFolder ("quellgrade-test-", runtimeFolder()) {}

    static juce::File runtimeFolder()
    {
        const auto* runtime = getenv ("XDG_RUNTIME_DIR");
        return juce::File (runtime != nullptr && *runtime != 0 ? runtime : "/run");
    }
};

/** The bundle folder (<name>.vst3) of a library built into <name>.vst3/Contents/x86_64-linux/<name>.so. */
inline juce::File bundleOf (const juce::String& libraryPath)
{
    return juce::File (libraryPath).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::File testSynthBundle() { return juce::File (QG_TEST_SYNTH_VST3); }

/** Copies a bundle into a folder; the copy's path. */
inline juce::File copyBundle (const juce::File& bundle, const juce::File& into)
{
    auto target = into.getChildFile (bundle.getFileName());
    bundle.copyDirectoryTo (target);
    return target;
}

/** Copies a bundle into a folder as another plug-in, <name>.vst3, its binary renamed to match; the copy's path. */
inline juce::File copyBundleAs (const juce::File& bundle, const juce::File& into, const juce::String& name)
{
    auto target = into.getChildFile (name + ".vst3");
    bundle.copyDirectoryTo (target);
    for (auto& binary : target.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so"))
        binary.moveFileTo (binary.getSiblingFile (name + ".so"));
    return target;
}

inline juce::PluginDescription makeType (const juce::String& name, const juce::String& format, const juce::String& file,
                                         const juce::String& manufacturer = {}, const juce::String& category = {})
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.pluginFormatName = format;
    d.fileOrIdentifier = file;
    d.manufacturerName = manufacturer;
    d.category = category;
    d.uniqueId = d.deprecatedUid = name.hashCode();
    return d;
}

/** The ids of this process's children that run the given program. */
inline juce::Array<int> childProcessesNamed (const juce::String& programName)
{
    juce::Array<int> pids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;

        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto parent = juce::StringArray::fromTokens (afterName, " ", "")[1].getIntValue();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);

        if (parent == (int) getpid() && juce::String (programName).startsWith (name))
            pids.add (pid);
    }

    return pids;
}

inline bool processIsGone (int pid)
{
    return ::kill (pid, 0) != 0 && errno == ESRCH;
}

/** A processor in a temporary home with a message layer and a plug-in list page on it, whose scans use the
    scanner built in this tree with the given time limit per file. */
struct PageHost : hosttest::Host
{
    explicit PageHost (int timeLimitMs = testsupport::patienceMs, const std::function<void()>& prepareHome = {}) : hosttest::Host (prepareHome)
    {
        page = makePage();
        page->createCustomScanner = scannerFactory (timeLimitMs);
    }

    ~PageHost()
    {
        page.reset();
        testsupport::pumpPosted (20);
    }

    static std::function<std::unique_ptr<CustomPluginScanner>()> scannerFactory (int timeLimitMs)
    {
        return [timeLimitMs]
        {
            auto scanner = std::make_unique<CustomPluginScanner> (juce::File (QG_SCANNER_EXECUTABLE));
            scanner->setTimeLimitPerFile (timeLimitMs);
            return scanner;
        };
    }

    std::unique_ptr<KorvelPluginListComponent> makePage()
    {
        return std::make_unique<KorvelPluginListComponent> (processor->formatManager, processor->knownPluginList,
                                                            KorvelPluginListComponent::getCrashListFile(),
                                                            processor->getUserSettings(),
                                                            &processor->commonObjects, true);
    }

    juce::AudioPluginFormat& format (const juce::String& name)
    {
        for (auto* f : processor->formatManager.getFormats())
            if (f->getName() == name)
                return *f;
        throw std::runtime_error ("no format " + name.toStdString());
    }

    KorvelPluginListComponent::Scanner* scan() { return page->currentScan.get(); }

    /** Notes what the message layer shows and clears it, so that the next message is shown rather than dropped. */
    void collectFlash()
    {
        const auto text = flash->messageComponent.label.getText();
        if (text.isNotEmpty())
            flashed.add (text);
        flash->messageComponent.label.setText ({}, juce::dontSendNotification);
    }

    /** A new message layer, so that no message shown so far can clear one shown later when its time is up. */
    void replaceFlash()
    {
        collectFlash();
        flash.reset();
        flash = std::make_unique<korvel::FlashComponent> (&processor->commonObjects);
    }

    /** The messages shown since the last call. */
    juce::StringArray takeFlashes()
    {
        collectFlash();
        return std::exchange (flashed, {});
    }

    /** The one message shown since the last call, or empty. */
    juce::String takeFlash()
    {
        const auto all = takeFlashes();
        return all.joinIntoString ("|");
    }

    /** Waits for the scan to end; collects the ids of the scanner processes it used on the way. */
    bool waitForScanEnd (int timeoutMs = testsupport::patienceMs, juce::Array<int>* scannerPids = nullptr)
    {
        return testsupport::pumpUntil ([&]
        {
            collectFlash();
            if (auto* s = scan(); s != nullptr && scannerPids != nullptr)
                if (const auto pid = s->getCustomScanner().getScannerProcessId(); pid > 0)
                    scannerPids->addIfNotAlreadyThere (pid);
            return ! page->hasActiveScan();
        }, timeoutMs);
    }

    juce::StringArray typeNames (const juce::String& formatName = {})
    {
        juce::StringArray names;
        for (auto& t : processor->knownPluginList.getTypes())
            if (formatName.isEmpty() || t.pluginFormatName == formatName)
                names.add (t.name);
        return names;
    }

    std::unique_ptr<korvel::FlashComponent> flash = std::make_unique<korvel::FlashComponent> (&processor->commonObjects);
    juce::StringArray flashed;
    std::unique_ptr<KorvelPluginListComponent> page;
};
} // namespace pluginlisttest
