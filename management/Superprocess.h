#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/** The client's end of the connection to one scanner process.

    The coordinator's messages, frames and control messages are the class library's, but the launch and
    the pipe pair are its own: the pair is made fresh (never reusing an existing name) in a folder that
    only this user can open, and the process is known by its id, so that it can be watched, ended and
    reaped. Use launchScanner() in place of the base's launchWorkerProcess(). */
class Superprocess : public juce::ChildProcessCoordinator
{
public:
    /** What one wait step yields. */
    struct Response
    {
        enum State { waiting = 0, answered = 1, dropped = 2 };

        State state = waiting;
        std::unique_ptr<juce::XmlElement> answer;
    };

    static constexpr int defaultTimeoutMs = 8000;
    /** The longest frame taken from the scanner; a longer one ends the connection before anything is read. */
    static constexpr juce::uint32 largestFrame = 16 * 1024 * 1024;
    static constexpr const char* connectionIdentifier = "quellgradeHost";

    Superprocess();
    ~Superprocess() override;

    /** Makes the pipe pair, starts the executable and waits until it has opened its end (at most
        timeoutMs). False when it could not be started, ended early or never connected. */
    bool launchScanner (const juce::File& executable, int timeoutMs = defaultTimeoutMs);

    bool isConnected() const;
    bool sendMessageToWorker (const juce::MemoryBlock& message);

    /** Sends the kill message, closes the connection, then makes sure the process has ended and is
        reaped (ending it by its id when it does not go by itself within a short grace time). */
    void killWorkerProcess();

    /** Waits at most maxWaitMs for an answer or a lost connection. An answer that arrives together with a
        lost connection still counts as an answer; hasLostConnection() tells the rest. */
    Response waitForResponse (int maxWaitMs);

    bool hasLostConnection();

    /** True while a frame has begun to arrive and is not complete yet. */
    bool isReceivingFrame() const;

    /** True once the process has ended (it is then reaped). */
    bool hasExited();

    /** Ends the process at once by its id (for a plug-in that hangs it); waits until it is reaped. */
    void terminate();

    /** The process id, 0 when none was started. */
    int getProcessId() const noexcept;

    /** The exit status as waitpid() gave it, -1 while not reaped. */
    int getExitStatus();

    /** The pipe name as passed after the command-line prefix: the absolute path of the pair's base name. */
    juce::String getPipeName() const;

    /** The request payload: format name and file or identifier, each UTF-8 followed by a 0 byte. */
    static juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Reads the scanner's frames (magic number, length, payload) from a byte source until the source fails, a
        frame does not start with the magic number or declares more than largestFrame bytes; a longer frame is
        refused before anything is allocated for it. onFrameStarted runs once a frame's payload begins to
        arrive, onFrame with each complete payload (pings included). */
    static void readFrames (const std::function<bool (void* destination, size_t size)>& readExactly,
                            const std::function<void()>& onFrameStarted,
                            const std::function<void (const juce::MemoryBlock& payload)>& onFrame);

    /** One frame as both ends write it: magic number and payload length (little-endian), then the payload. */
    static juce::MemoryBlock makeFrame (const juce::MemoryBlock& payload);

    /** True for the connection's keep-alive message, which carries nothing for the client. */
    static bool isPing (const juce::MemoryBlock& payload);

    /** The command-line argument that names a pipe to the scanner. */
    static juce::String makeConnectionArgument (const juce::String& pipeName);

    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    void handleMessageFromSlave (const juce::MemoryBlock&) override {}
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

private:
    // The base's launch would put the pipe pair into a shared folder and reuse existing names.
    using juce::ChildProcessCoordinator::launchWorkerProcess;

    class Connection;
    class ChildProcessHandle;
    class PrivateFolder;

    std::mutex mutex;
    std::condition_variable condition;
    std::unique_ptr<juce::XmlElement> answer;
    bool connectionDropped = false;
    bool answerReady = false;

    std::unique_ptr<PrivateFolder> folder;
    std::unique_ptr<ChildProcessHandle> process;
    std::unique_ptr<Connection> connection;
    juce::String pipeName;
    int reapedPid = 0, reapedStatus = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Superprocess)
};
