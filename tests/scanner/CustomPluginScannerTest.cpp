// The real client against the real scanner executable and real plug-in files.
#include "ScannerTestSupport.h"
#include "CustomPluginScanner.h"

#include <NamesNotUtf8.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace scannertest;

namespace
{
// Drives the real client against the real scanner executable and real plug-in files, checking both
// what the client returns and what happens to the scanner process. Each scan goes through scanOne,
// which times one findPluginTypesFor call, and the tests then read the scanner's process id, its
// arguments from /proc and the mode of its pipe folder. ScopedRuntimeDir points XDG_RUNTIME_DIR at
// a private temp folder for its scope, so the place of the pipe pair can be checked. Some tests
// hand the scanner to a KnownPluginList to see blacklisting and error reports, and each ends with
// scanFinished, after which the process must be gone.
const juce::String monosynthUri = "http://calf.sourceforge.net/plugins/Monosynth";

/** A format that only has a name, like the app's internal one: the scanner serves no such format. */
struct NamedOnlyFormat final : public juce::AudioPluginFormat
{
    // This name is all the scanner learns of the format; FilesWithoutPluginsGiveAnEmptyAnswer
    // expects an empty answer for it, with the scanner process kept.
    juce::String getName() const override { return "Internal"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        // Creation always fails through the callback; the tests only scan with this format and
        // never make an instance.
        callback (nullptr, "not a real format");
    }
};

/** Points XDG_RUNTIME_DIR at a private temp folder, so the test can see where the pipe pair goes. */
struct ScopedRuntimeDir
{
    ScopedRuntimeDir()
    {
        // An unset variable leaves saved empty, so the destructor unsets it again rather than
        // setting it to an empty string.
        if (auto* old = getenv ("XDG_RUNTIME_DIR"))
            saved = old;
        // Owner-only 0700 is the mode the XDG base directory rules ask of a runtime folder.
        chmod (temp.folder.getFullPathName().toRawUTF8(), 0700);
        // The 1 replaces any existing value; it holds until the destructor, so each scanner
        // started in this scope sees it.
        setenv ("XDG_RUNTIME_DIR", temp.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedRuntimeDir()
    {
        if (saved.has_value()) setenv ("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else                   unsetenv ("XDG_RUNTIME_DIR");
    }

    // The destructor body runs before the members are destroyed, so the variable is restored
    // before this folder goes away.
    TempFolder temp;
    std::optional<std::string> saved;
};

juce::StringArray commandLineOf (int pid)
{
    juce::MemoryBlock raw;
    juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (raw);
    juce::StringArray args;
    const auto* p = static_cast<const char*> (raw.getData());

    // Each argument in cmdline ends with a 0 byte, so each step skips a string and its terminator:
    // "a\0bc\0" gives i = 0, then 2, then 5, which is the size, so two arguments. A process that
    // is gone gives an empty file and no arguments.
    for (size_t i = 0; i < raw.getSize(); i += strlen (p + i) + 1)
        args.add (juce::String::fromUTF8 (p + i));

    return args;
}

// Result, descriptions and elapsed time of one findPluginTypesFor call.
struct Scan
{
    bool result = false;
    juce::OwnedArray<juce::PluginDescription> found;
    double ms = 0;
};

Scan scanOne (CustomPluginScanner& scanner, juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    Scan scan;
    // The high-resolution counter gives fractional milliseconds for the timing checks against the
    // per-file limit.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    scan.result = scanner.findPluginTypesFor (format, scan.found, fileOrIdentifier);
    scan.ms = juce::Time::getMillisecondCounterHiRes() - start;
    return scan;
}

// Polls every 10 ms; true as soon as the process is gone, false once the timeout has passed.
bool waitUntilGone (int pid, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! processIsGone (pid))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}
} // namespace

TEST (CustomPluginScanner, ScannerPathSitsInPluginsBesideTheExecutablesFolder)
{
    // Two folders up from the executable, then Plugins: /opt/q/app/bin/Quellgrade gives
    // /opt/q/app/Plugins/QuellgradePluginScanner.
    EXPECT_EQ (CustomPluginScanner::getScannerExecutableFor (juce::File ("/opt/q/app/bin/Quellgrade")).getFullPathName(),
               "/opt/q/app/Plugins/QuellgradePluginScanner");

    // An app whose path cannot be named has no scanner beside it, rather than one found from the working folder.
    EXPECT_EQ (CustomPluginScanner::getScannerExecutableFor (juce::File()), juce::File());
}

TEST (CustomPluginScanner, GoodFilesShareOneScannerWhichEndsWithTheScan)
{
    // Made before the scanner, so the scanner sees the private runtime folder when it starts.
    ScopedRuntimeDir runtime;
    CustomPluginScanner scanner (scannerExecutable());
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    auto synth = scanOne (scanner, vst3, testSynthBundle().getFullPathName());
    EXPECT_TRUE (synth.result);
    ASSERT_EQ (synth.found.size(), 1);
    EXPECT_EQ (synth.found[0]->name, "QuellgradeTestSynth");
    EXPECT_EQ (synth.found[0]->pluginFormatName, "VST3");
    EXPECT_TRUE (synth.found[0]->isInstrument);

    const auto pid = scanner.getScannerProcessId();
    ASSERT_GT (pid, 0);

    // One process, two arguments, the pipe pair in a fresh private folder of the runtime folder.
    const auto args = commandLineOf (pid);
    // Exactly the executable path and the --quellgradeHost: argument that names the pipe base.
    ASSERT_EQ (args.size(), 2);
    EXPECT_EQ (args[0], scannerExecutable().getFullPathName());
    ASSERT_TRUE (args[1].startsWith ("--quellgradeHost:")) << args[1];
    const juce::File pipeBase (args[1].fromFirstOccurrenceOf (":", false, false));
    // The base name is "p" plus lowercase hex digits, at most 17 characters, so at most 16 hex
    // digits.
    EXPECT_TRUE (pipeBase.getFileName().matchesWildcard ("p*", false));
    EXPECT_TRUE (pipeBase.getFileName().substring (1).containsOnly ("0123456789abcdef"));
    EXPECT_LE (pipeBase.getFileName().length(), 17);
    // The base sits in its own folder directly inside the runtime folder, which is why its
    // grandparent is checked.
    EXPECT_EQ (pipeBase.getParentDirectory().getParentDirectory(), runtime.temp.folder);

    struct stat info {};
    ASSERT_EQ (stat (pipeBase.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared; 0700 means no one but the owner can reach the pipes.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_TRUE (juce::File (pipeBase.getFullPathName() + "_in").exists());
    EXPECT_TRUE (juce::File (pipeBase.getFullPathName() + "_out").exists());

    auto mono = scanOne (scanner, lv2, monosynthUri);
    EXPECT_TRUE (mono.result);
    ASSERT_EQ (mono.found.size(), 1);
    EXPECT_EQ (mono.found[0]->pluginFormatName, "LV2");
    EXPECT_EQ (mono.found[0]->fileOrIdentifier, monosynthUri);
    // An LV2 URI after a VST3 bundle still goes to the first process.
    EXPECT_EQ (scanner.getScannerProcessId(), pid);

    scanner.scanFinished();
    EXPECT_EQ (scanner.getScannerProcessId(), 0);
    EXPECT_TRUE (processIsGone (pid));
    // scanFinished also removes the private folder that held the pipe pair.
    EXPECT_FALSE (pipeBase.getParentDirectory().exists());

    // The next scan starts a new process.
    auto again = scanOne (scanner, vst3, testSynthBundle().getFullPathName());
    EXPECT_EQ (again.found.size(), 1);
    const auto next = scanner.getScannerProcessId();
    EXPECT_GT (next, 0);
    // A fresh process after scanFinished, not the old one revived.
    EXPECT_NE (next, pid);
    scanner.scanFinished();
    EXPECT_TRUE (processIsGone (next));
}

// A runtime folder named in bytes that are not UTF-8 cannot be held as a path: the pipe pair goes to the temporary
// folder, and not into a folder of the name those bytes have when read as Latin-1.
TEST (CustomPluginScanner, ARuntimeFolderThatIsNotUtf8IsPassedOver)
{
    ScopedRuntimeDir runtime;
    // Both folders exist and are private, so the scanner could use either; only a pipe base in the
    // system temp folder passes.
    const auto notUtf8 = testsupport::rawPath (runtime.temp.folder, "caf\xe9");
    const auto latin1 = runtime.temp.folder.getChildFile (juce::String::fromUTF8 ("caf\xc3\xa9"));
    ASSERT_TRUE (testsupport::makeRawFolder (notUtf8));
    ASSERT_TRUE (latin1.createDirectory());
    for (auto* folder : { notUtf8.c_str(), latin1.getFullPathName().toRawUTF8() })
        chmod (folder, 0700);
    // Set directly; the ScopedRuntimeDir above still restores the original value when the test
    // ends.
    setenv ("XDG_RUNTIME_DIR", notUtf8.c_str(), 1);

    CustomPluginScanner scanner (scannerExecutable());
    juce::VST3PluginFormat vst3;
    EXPECT_EQ (scanOne (scanner, vst3, testSynthBundle().getFullPathName()).found.size(), 1);

    const auto args = commandLineOf (scanner.getScannerProcessId());
    ASSERT_EQ (args.size(), 2);
    const juce::File pipeBase (args[1].fromFirstOccurrenceOf (":", false, false));
    EXPECT_EQ (pipeBase.getParentDirectory().getParentDirectory().getFullPathName(),
               juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
    scanner.scanFinished();
}

TEST (CustomPluginScanner, FilesWithoutPluginsGiveAnEmptyAnswer)
{
    CustomPluginScanner scanner (scannerExecutable());
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    NamedOnlyFormat internal;

    TempFolder temp;
    const auto textFile = temp.folder.getChildFile ("Readme.vst3");
    textFile.replaceWithText ("not a plug-in");

    struct Case { const char* what; juce::AudioPluginFormat* format; juce::String file; };
    const Case cases[] {
        { "library without a factory", &vst3, fixtureBundle ("NotAPlugin").getFullPathName() },
        { "library that floods its output", &vst3, fixtureBundle ("Chatty").getFullPathName() },
        { "text file", &vst3, textFile.getFullPathName() },
        { "missing file", &vst3, temp.folder.getChildFile ("Missing.vst3").getFullPathName() },
        { "unknown LV2 URI", &lv2, "urn:quellgrade:no-such-plugin" },
        { "format the scanner does not serve", &internal, testSynthBundle().getFullPathName() },
    };

    // Stays 0 until the first case records the process, then every later case must see the same
    // id.
    int pid = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto scan = scanOne (scanner, *c.format, c.file);
        // true means the file was scanned and held nothing, unlike the false of a crashed or
        // timed-out scan.
        EXPECT_TRUE (scan.result);
        EXPECT_EQ (scan.found.size(), 0);
        // None of these costs the scanner process.
        if (pid == 0)
            pid = scanner.getScannerProcessId();
        EXPECT_EQ (scanner.getScannerProcessId(), pid);
    }

    scanner.scanFinished();
    EXPECT_TRUE (processIsGone (pid));
}

TEST (CustomPluginScanner, CrashingFileIsBlacklistedAndTheNextFileGetsANewScanner)
{
    // The raw pointer is kept to read the process id after the list takes ownership; it stays
    // valid while the list lives.
    auto* scanner = new CustomPluginScanner (scannerExecutable());
    juce::KnownPluginList list;
    list.setCustomScanner (std::unique_ptr<juce::KnownPluginList::CustomScanner> (scanner));
    juce::VST3PluginFormat vst3;

    const auto crasher = fixtureBundle ("Crasher").getFullPathName();
    juce::OwnedArray<juce::PluginDescription> found;
    // A crash gives false, puts the file on the list's blacklist and leaves no scanner process.
    EXPECT_FALSE (list.scanAndAddFile (crasher, true, found, vst3));
    EXPECT_TRUE (list.getBlacklistedFiles().contains (crasher));
    EXPECT_EQ (scanner->getScannerProcessId(), 0);

    // The next file succeeds because a new process is started for it.
    EXPECT_TRUE (list.scanAndAddFile (testSynthBundle().getFullPathName(), true, found, vst3));
    EXPECT_EQ (list.getNumTypes(), 1);
    const auto pid = scanner->getScannerProcessId();
    EXPECT_GT (pid, 0);

    list.scanFinished();
    EXPECT_TRUE (processIsGone (pid));
}

TEST (CustomPluginScanner, HangingFileIsCutOffAtTheTimeLimit)
{
    CustomPluginScanner scanner (scannerExecutable());
    // 1500 ms for each file; the quick first scan below starts the process, so start-up time does
    // not count toward it.
    scanner.setTimeLimitPerFile (1500);
    juce::VST3PluginFormat vst3;

    // Start the scanner on a quick file first, so the limit measures only the hanging one.
    ASSERT_TRUE (scanOne (scanner, vst3, fixtureBundle ("NotAPlugin").getFullPathName()).result);
    const auto pid = scanner.getScannerProcessId();

    auto scan = scanOne (scanner, vst3, fixtureBundle ("Sleeper").getFullPathName());
    EXPECT_FALSE (scan.result);
    // At least the limit, with a wide upper bound for slow machines.
    EXPECT_GE (scan.ms, 1500.0);
    EXPECT_LT (scan.ms, 20000.0);
    // Going over the limit ends the process as well as the scan.
    EXPECT_EQ (scanner.getScannerProcessId(), 0);
    EXPECT_TRUE (processIsGone (pid));
}

TEST (CustomPluginScanner, CancelledScanReturnsWithinASlice)
{
    CustomPluginScanner scanner (scannerExecutable());
    juce::VST3PluginFormat vst3;
    std::atomic<bool> result { false };
    std::atomic<int> found { -1 };
    std::atomic<double> returnedAt { 0.0 };

    // The scan runs on a pool thread so this thread can cancel it while it waits.
    juce::ThreadPool pool (1);
    pool.addJob ([&]
    {
        juce::OwnedArray<juce::PluginDescription> types;
        result = scanner.findPluginTypesFor (vst3, types, fixtureBundle ("Sleeper").getFullPathName());
        returnedAt = juce::Time::getMillisecondCounterHiRes();
        found = types.size();
    });

    // Wait until the request is with the (hanging) scanner, then cancel.
    ASSERT_TRUE ([&] { for (int i = 0; i < testsupport::patienceMs / 10 && scanner.getScannerProcessId() == 0; ++i) juce::Thread::sleep (10);
                       return scanner.getScannerProcessId() != 0; }());
    // Extra time after the process appears, for the request to reach the scanner before
    // cancelling.
    juce::Thread::sleep (300);
    const auto pid = scanner.getScannerProcessId();

    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    // The first call asks the job to stop without waiting; the second waits up to 10 s for it to
    // finish, and cancelledAt is read before either.
    pool.removeAllJobs (true, 0);
    ASSERT_TRUE (pool.removeAllJobs (true, 10000));

    // A cancelled scan returns true with nothing found and keeps the process, unlike the time
    // limit, which returns false and ends it.
    EXPECT_TRUE (result.load());
    EXPECT_EQ (found.load(), 0);
    // One 50 ms slice, with room for a loaded machine and sanitizers.
    EXPECT_LT (returnedAt.load() - cancelledAt, 1000.0);
    EXPECT_EQ (scanner.getScannerProcessId(), pid);

    // The scan's end gives up the process, which is stuck in the plug-in and so is ended by its id.
    scanner.scanFinished();
    EXPECT_TRUE (processIsGone (pid));
}

TEST (CustomPluginScanner, ScannerThatCannotStartIsReportedOnceAndBlacklistsNothing)
{
    TempFolder temp;
    const auto notExecutable = temp.folder.getChildFile ("QuellgradePluginScanner");
    notExecutable.replaceWithText ("#!/bin/sh\n");

    const auto missing = temp.folder.getChildFile ("missing/QuellgradePluginScanner");
    const juce::String couldNot ("The plug-in scanner could not be started: ");
    using Outcome = korvel::OwnBinary::Outcome;
    // Each candidate pairs a way of making the scanner with the single message it must report; the
    // last three come from OwnBinary results instead of a path.
    const struct { std::function<CustomPluginScanner*()> make; juce::String said; } candidates[] {
        { [&] { return new CustomPluginScanner (missing); }, couldNot + missing.getFullPathName() },
        { [&] { return new CustomPluginScanner (notExecutable); }, couldNot + notExecutable.getFullPathName() },
        // starts, but ends without ever connecting
        { [] { return new CustomPluginScanner (juce::File ("/bin/true")); }, couldNot + "/bin/true" },
        // the app beside which it is looked for
        { [&] { return new CustomPluginScanner (korvel::OwnBinary { temp.folder.getChildFile ("app/Quellgrade"), Outcome::found }); },
          couldNot + temp.folder.getChildFile ("Plugins/QuellgradePluginScanner").getFullPathName() },
        { [] { return new CustomPluginScanner (korvel::OwnBinary { {}, Outcome::pathNotText }); },
          "The plug-in scanner cannot be started from the app's folder, as its path is not UTF-8 text" },
        { [] { return new CustomPluginScanner (korvel::OwnBinary { {}, Outcome::notFound }); },
          "The plug-in scanner cannot be started, as the app's folder cannot be found" },
    };

    for (auto& candidate : candidates)
    {
        SCOPED_TRACE (candidate.said);
        // Ownership passes to the list below, which deletes the scanner when it goes at the end of
        // the iteration.
        auto* scanner = candidate.make();
        juce::StringArray reports;
        // Set before any scan, so the first failure to start is recorded.
        scanner->onScannerUnavailable = [&] (const juce::String& message) { reports.add (message); };

        juce::KnownPluginList list;
        list.setCustomScanner (std::unique_ptr<juce::KnownPluginList::CustomScanner> (scanner));
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;

        const auto start = juce::Time::getMillisecondCounter();
        list.scanAndAddFile (testSynthBundle().getFullPathName(), true, found, vst3);
        list.scanAndAddFile (fixtureBundle ("NotAPlugin").getFullPathName(), true, found, vst3);
        // Both files return quickly, so the failed start is not waited on again for the second
        // file.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);

        // Two files, one report: a scan reports the scanner's failure only once.
        EXPECT_EQ (reports.size(), 1);
        EXPECT_EQ (reports[0], candidate.said);
        // A scanner that cannot start is not blamed on the files, so nothing is blacklisted.
        EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
        EXPECT_EQ (list.getNumTypes(), 0);

        // A new scan tries again (and reports again).
        list.scanFinished();
        // After scanFinished the next scan tries to start the scanner again, and reports a second
        // time.
        list.scanAndAddFile (testSynthBundle().getFullPathName(), true, found, vst3);
        EXPECT_EQ (reports.size(), 2);
    }
}
