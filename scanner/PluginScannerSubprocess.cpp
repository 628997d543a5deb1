#include "PluginScannerSubprocess.h"

#include <InputGate.h>

#include <chrono>
#include <cstdlib>
#include <thread>

PluginScannerSubprocess::PluginScannerSubprocess()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

PluginScannerSubprocess::~PluginScannerSubprocess()
{
    cancelPendingUpdate();
}

juce::MemoryBlock PluginScannerSubprocess::makeAnswer (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::XmlElement list ("LIST");

    for (auto* description : found)
        list.addChildElement (description->createXml().release());

    // The default text format: XML declaration, lines wrapped at 60 characters, CR LF line ends.
    const auto text = list.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

void PluginScannerSubprocess::sendAnswer (const juce::OwnedArray<juce::PluginDescription>& found)
{
    // A failed send shows on the other side as a lost connection; nothing to report here.
    sendMessageToCoordinator (makeAnswer (found));
}

bool PluginScannerSubprocess::doScan (const juce::MemoryBlock& request)
{
    // Names the scanner could not hold: nothing to look for, and an empty list at once keeps the client from
    // waiting for nothing.
    if (! korvel::InputGate::isValidUtf8 (request.getData(), request.getSize()))
    {
        sendAnswer ({});
        return true;
    }

    juce::MemoryInputStream stream (request, false);
    const auto formatName = stream.readString();
    const auto fileOrIdentifier = stream.readString();

    juce::PluginDescription description;
    description.fileOrIdentifier = fileOrIdentifier;
    description.uniqueId = description.deprecatedUid = 0;

    juce::AudioPluginFormat* format = nullptr;

    for (auto* candidate : formats.getFormats())
        if (candidate->getName() == formatName)
            format = candidate;

    if (format == nullptr)
    {
        // A format this scanner does not serve can never be answered later either; an empty list
        // at once keeps the client from waiting for nothing.
        sendAnswer ({});
        return true;
    }

    if (! juce::MessageManager::existsAndIsCurrentThread()
        && ! format->requiresUnblockedMessageThreadDuringCreation (description))
        return false;

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, fileOrIdentifier);
    sendAnswer (found);
    return true;
}

void PluginScannerSubprocess::handleMessageFromCoordinator (const juce::MemoryBlock& request)
{
    if (request.isEmpty())
        return;

    if (doScan (request))
        return;

    {
        const std::lock_guard<std::mutex> lock (deferredRequestsLock);
        deferredRequests.push_back (request);
    }

    triggerAsyncUpdate();
}

void PluginScannerSubprocess::handleAsyncUpdate()
{
    for (;;)
    {
        juce::MemoryBlock request;

        {
            const std::lock_guard<std::mutex> lock (deferredRequestsLock);

            if (deferredRequests.empty())
                return;

            request = std::move (deferredRequests.front());
            deferredRequests.pop_front();
        }

        if (request.isEmpty())
            return;

        doScan (request);
    }
}

void PluginScannerSubprocess::handleConnectionLost()
{
    // The client has gone or told us to go: nothing is left to serve, so the process ends.
    juce::MessageManager::getInstance()->stopDispatchLoop();

    // The loop stops only once a scan in progress returns. A plug-in that never returns would keep an
    // orphan alive for ever when the client is gone too, so give the orderly end a while, then leave.
    static std::once_flag watchdogStarted;
    std::call_once (watchdogStarted, []
    {
        std::thread ([]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (exitWatchdogMs));
            std::_Exit (0);
        }).detach();
    });
}
