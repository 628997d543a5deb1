#include "CustomPluginScanner.h"

#include "RealFolders.h"

#include <chrono>

namespace
{
// Every scanner that installOn() put on a list and that still lives. A list cannot say which scanner it holds.
juce::CriticalSection installedLock;
juce::Array<CustomPluginScanner*> installedScanners;

// After the process is seen gone, the receiving thread may still be reading an answer it wrote just before:
// normally the end of the pipe follows the answer and ends the wait at once. This bound only matters when
// something else keeps the pipe open (a process the plug-in started); it is long enough for a receiving thread
// that a loaded machine has not run for a while to start on a frame, and longer while a frame is still coming in.
constexpr int drainAfterExitMs = 2000;
} // namespace

CustomPluginScanner::CustomPluginScanner()
    : CustomPluginScanner (korvel::findOwnBinary())
{
}

CustomPluginScanner::CustomPluginScanner (const korvel::OwnBinary& app)
    : executable (getScannerExecutableFor (app.file)),
      whyNoExecutable (app.outcome)
{
}

CustomPluginScanner::CustomPluginScanner (juce::File scannerExecutable, korvel::OwnBinary::Outcome whyNone)
    : executable (std::move (scannerExecutable)),
      whyNoExecutable (whyNone)
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    {
        const juce::ScopedLock sl (installedLock);
        installedScanners.removeFirstMatchingValue (this);
    }

    const std::lock_guard<std::mutex> lock (scanLock);
    giveUpScannerProcess();
}

juce::File CustomPluginScanner::getScannerExecutableFor (const juce::File& appExecutable)
{
    if (appExecutable == juce::File())
        return {};

    return appExecutable.getChildFile ("../../Plugins/QuellgradePluginScanner");
}

juce::File CustomPluginScanner::getDefaultScannerExecutable()
{
    return getScannerExecutableFor (korvel::getOwnBinaryFile());
}

bool CustomPluginScanner::installOn (juce::KnownPluginList& list, std::unique_ptr<CustomPluginScanner> scanner)
{
    jassert (scanner != nullptr);

    if (auto* current = getInstalledOn (list); current != nullptr && current->isScanActive())
        return false;

    {
        const juce::ScopedLock sl (installedLock);
        scanner->installedOn = &list;
        installedScanners.add (scanner.get());
    }

    list.setCustomScanner (std::move (scanner));
    return true;
}

CustomPluginScanner* CustomPluginScanner::getInstalledOn (const juce::KnownPluginList& list)
{
    const juce::ScopedLock sl (installedLock);

    // The newest first: the list destroys its earlier scanner only after the new one has been registered.
    for (int i = installedScanners.size(); --i >= 0;)
        if (installedScanners.getUnchecked (i)->installedOn == &list)
            return installedScanners.getUnchecked (i);

    return nullptr;
}

void CustomPluginScanner::readAnswer (const juce::XmlElement* answer, juce::OwnedArray<juce::PluginDescription>& result)
{
    if (answer == nullptr)
        return;

    for (auto* element : answer->getChildIterator())
    {
        auto description = std::make_unique<juce::PluginDescription>();

        if (description->loadFromXml (*element))
            result.add (description.release());
    }
}

void CustomPluginScanner::setTimeLimitPerFile (int milliseconds) noexcept
{
    timeLimitMs = juce::jmax (1, milliseconds);
}

int CustomPluginScanner::getTimeLimitPerFile() const noexcept
{
    return timeLimitMs;
}

void CustomPluginScanner::giveUpScannerProcess()
{
    scannerProcess.reset();
    attachedProcessId = 0;
    requestOutstanding = false;
}

void CustomPluginScanner::scanFinished()
{
    const std::lock_guard<std::mutex> lock (scanLock);
    giveUpScannerProcess();
    scannerUnavailable = false;
    scanActive = false;
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    scanActive = true;

    std::unique_lock<std::mutex> lock (scanLock, std::defer_lock);

    // Polled rather than a timed lock, so a cancelled scan never waits for another scan's file.
    while (! lock.try_lock())
    {
        if (shouldExit())
            return true;

        juce::Thread::sleep (5);
    }

    // Already reported for this scan; its files are not the scanner's fault, so nothing is blacklisted.
    if (scannerUnavailable)
        return true;

    // A process that died while idle, or that still owes the answer to a cancelled request (which would
    // be taken for this file's), is not reused.
    if (scannerProcess != nullptr
        && (requestOutstanding || scannerProcess->hasExited() || scannerProcess->hasLostConnection()))
        giveUpScannerProcess();

    if (scannerProcess == nullptr)
    {
        auto launched = std::make_unique<Superprocess>();

        if (! launched->launchScanner (executable))
        {
            scannerUnavailable = true;
            const auto message = executable != juce::File()
                                     ? "The plug-in scanner could not be started: " + executable.getFullPathName()
                                 : whyNoExecutable == korvel::OwnBinary::Outcome::pathNotText
                                     ? juce::String ("The plug-in scanner cannot be started from the app's folder, as its path is not UTF-8 text")
                                     : juce::String ("The plug-in scanner cannot be started, as the app's folder cannot be found");
            juce::Logger::writeToLog (message);

            if (onScannerUnavailable != nullptr)
                onScannerUnavailable (message);

            return true;
        }

        scannerProcess = std::move (launched);
        attachedProcessId = scannerProcess->getProcessId();
    }

    if (! scannerProcess->sendMessageToWorker (Superprocess::makeRequest (format.getName(), fileOrIdentifier)))
    {
        giveUpScannerProcess();
        return false;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeLimitMs.load());
    auto exitNoticed = Clock::time_point::max();
    Superprocess::Response response;

    for (;;)
    {
        // A cancelled scan leaves the request with the scanner; the end of the scan gives it up.
        if (shouldExit())
        {
            requestOutstanding = true;
            return true;
        }

        response = scannerProcess->waitForResponse (waitSliceMs);

        if (response.state != Superprocess::Response::waiting)
            break;

        const auto now = Clock::now();

        if (exitNoticed == Clock::time_point::max() && scannerProcess->hasExited())
            exitNoticed = now;

        if (now - exitNoticed >= std::chrono::milliseconds (drainAfterExitMs) && ! scannerProcess->isReceivingFrame())
        {
            response.state = Superprocess::Response::dropped;
            break;
        }

        if (now >= deadline)
        {
            // The plug-in hangs the scanner: end it by its id and count the file as failed, as after a crash.
            juce::Logger::writeToLog ("Plug-in scan took too long, giving up: " + fileOrIdentifier);
            scannerProcess->terminate();
            response.state = Superprocess::Response::dropped;
            break;
        }
    }

    readAnswer (response.answer.get(), result);

    const bool answered = response.state == Superprocess::Response::answered;

    if (! answered || scannerProcess->hasLostConnection() || scannerProcess->hasExited())
        giveUpScannerProcess();

    return answered;
}
