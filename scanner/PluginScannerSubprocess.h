#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <mutex>

namespace scannerdetail
{
/** The state the connection's thread works on. It is a base listed before the connection so that the
    connection (and with it its thread) is gone before this state is destroyed. */
struct ScanQueue
{
    std::mutex deferredRequestsLock;
    std::deque<juce::MemoryBlock> deferredRequests;
    juce::AudioPluginFormatManager formats;
};
} // namespace scannerdetail

/** The scanner's end of the child-process connection: every request names a plug-in format and one file or
    identifier; the answer is the XML text of a "LIST" of the descriptions found in it. */
class PluginScannerSubprocess : private scannerdetail::ScanQueue,
                                private juce::ChildProcessWorker,
                                private juce::AsyncUpdater
{
public:
    PluginScannerSubprocess();
    ~PluginScannerSubprocess() override;

    using juce::ChildProcessWorker::initialiseFromCommandLine;

    /** The identifier that both ends put into the scanner's command line. */
    static constexpr const char* connectionIdentifier = "quellgradeHost";

    /** How long the process may take to end after its connection is gone before it leaves regardless. */
    static constexpr int exitWatchdogMs = 3000;

    /** The UTF-8 answer text (no terminating 0) for the descriptions found in one file. */
    static juce::MemoryBlock makeAnswer (const juce::OwnedArray<juce::PluginDescription>& found);

private:
    void handleMessageFromCoordinator (const juce::MemoryBlock& request) override;
    void handleConnectionLost() override;
    void handleAsyncUpdate() override;

    bool doScan (const juce::MemoryBlock& request);
    void sendAnswer (const juce::OwnedArray<juce::PluginDescription>& found);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerSubprocess)
};
