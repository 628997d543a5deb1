#include "Superprocess.h"
#include "InputGate.h"
#include "OutsideText.h"
#include "SpawnProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr juce::uint32 connectionMagic = 0x712baf04;
constexpr const char* startMessage = "__ipc_st";
constexpr const char* killMessage  = "__ipc_k_";
constexpr const char* pingMessage  = "__ipc_p_";
constexpr size_t controlMessageSize = 8;

// How long a scanner may take to end by itself after the kill message before it is ended by its id.
constexpr int exitGraceMs = 2000;
} // namespace

//==============================================================================
/** A folder of mode 0700, made fresh (mkdtemp) under $XDG_RUNTIME_DIR or else the temporary folder,
    removed again with whatever pipe files are left in it. */
class Superprocess::PrivateFolder
{
public:
    PrivateFolder()
    {
        juce::StringArray bases;

        // A folder named in bytes that are not UTF-8 cannot be held as a path.
        if (const auto runtime = korvel::OutsideText::read (getenv ("XDG_RUNTIME_DIR")))
            bases.add (*runtime);

        bases.add (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
        bases.add ("/tmp");

        for (auto& base : bases)
        {
            // The pipe's path travels on the scanner's command line, where a blank would end it.
            if (! juce::File::isAbsolutePath (base) || base.containsAnyOf (" \t\r\n\"'") || ! isSafeBase (base))
                continue;

            juce::MemoryBlock pattern;
            pattern.append (base.toRawUTF8(), base.getNumBytesAsUTF8());
            pattern.append ("/quellgrade-scan-XXXXXX", 23);
            pattern.append ("", 1);

            if (auto* made = mkdtemp (static_cast<char*> (pattern.getData())))
            {
                struct stat info {};

                if (lstat (made, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == geteuid()
                    && (info.st_mode & 077) == 0)
                {
                    path = juce::String (juce::CharPointer_UTF8 (made));
                    return;
                }

                rmdir (made);
            }
        }
    }

    ~PrivateFolder()
    {
        if (path.isEmpty())
            return;

        // Only the pipe files can be in here; the pipes unlink their own, this catches any left over.
        for (auto& f : juce::File (path).findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            unlink (f.getFullPathName().toRawUTF8());

        rmdir (path.toRawUTF8());
    }

    bool isValid() const      { return path.isNotEmpty(); }
    juce::String getPath() const { return path; }

private:
    static bool isSafeBase (const juce::String& base)
    {
        struct stat info {};

        if (stat (base.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return false;

        const bool ownedByUsOrRoot = info.st_uid == geteuid() || info.st_uid == 0;
        const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        return ownedByUsOrRoot && (! othersMayWrite || (info.st_mode & S_ISVTX) != 0);
    }

    juce::String path;
};

//==============================================================================
/** The scanner process, known by its id: started without any pipes on its standard streams, watched with
    waitpid and always reaped, so no zombie is left behind. */
class Superprocess::ChildProcessHandle
{
public:
    ~ChildProcessHandle()
    {
        if (pid > 0 && ! hasExited())
            kill();
    }

    bool start (const juce::StringArray& arguments)
    {
        const auto newPid = spawnProcess (arguments, false);

        if (newPid <= 0)
            return false;

        pid = newPid;
        return true;
    }

    bool hasExited()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return reapIfExited (WNOHANG);
    }

    bool waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! hasExited())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    void kill()
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (pid <= 0 || reaped)
            return;

        ::kill (pid, SIGKILL);
        reapIfExited (0);
    }

    int getPid() const noexcept { return (int) pid; }

    int getStatus()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return reaped ? status : -1;
    }

private:
    // With the lock held. Once reaped the id is never used again: it may belong to another process.
    bool reapIfExited (int options)
    {
        if (pid <= 0 || reaped)
            return true;

        for (;;)
        {
            const auto result = waitpid (pid, &status, options);

            if (result == pid || (result < 0 && errno == ECHILD))
            {
                reaped = true;
                return true;
            }

            if (result < 0 && errno == EINTR)
                continue;

            return false;
        }
    }

    std::mutex mutex;
    pid_t pid = 0;
    bool reaped = false;
    int status = -1;
};

//==============================================================================
/** The coordinator's side of the class library's child-process connection: the same frames (magic number,
    length, payload), control messages and ping rhythm, over a pipe pair that it makes with names that must not
    exist yet. It reads the frames itself: the class library's connection allocates whatever length a frame
    declares, and the scanner runs plug-ins we know nothing about, so a frame longer than largestFrame is refused
    before anything is allocated for it, and ends the connection. */
class Superprocess::Connection final : private juce::Thread
{
public:
    Connection (Superprocess& o, int timeout)
        : juce::Thread ("Scanner ping"),
          owner (o),
          timeoutMs (timeout)
    {
        pingReceived();
    }

    ~Connection() override
    {
        signalThreadShouldExit();
        notify();
        receiver.signalThreadShouldExit();
        // Closing the pipe frees a read that waits for data; a ping that is blocked writing ends at its time-out.
        pipe.close();
        receiver.stopThread (10000);
        stopThread (10000);
    }

    bool create (const juce::String& pipePath)
    {
        if (! pipe.createNewPipe (pipePath, true))
            return false;

        receiving = true;
        receiver.startThread();
        return true;
    }

    void startPinging() { startThread (Priority::low); }

    bool isConnected() const { return pipe.isOpen() && receiving; }

    bool isReceivingFrame() const { return midFrame; }

    bool sendMessage (const juce::MemoryBlock& message)
    {
        const auto frame = makeFrame (message);

        // One frame at a time: the ping thread and the scan both write.
        const std::lock_guard<std::mutex> lock (writeLock);
        const auto size = (int) frame.getSize();
        return pipe.write (frame.getData(), size, timeoutMs) == size;
    }

private:
    struct Receiver final : juce::Thread
    {
        explicit Receiver (Connection& c) : juce::Thread ("Scanner answers"), connection (c) {}
        void run() override { connection.receive(); }
        Connection& connection;
    };

    void pingReceived() noexcept { countdown = timeoutMs / 1000 + 1; }

    // Each read waits at most the time-out: that long a silence ends the connection.
    bool readExactly (void* destination, size_t size)
    {
        auto* bytes = static_cast<char*> (destination);

        for (size_t done = 0; done < size;)
        {
            if (receiver.threadShouldExit())
                return false;

            const auto chunk = (int) juce::jmin ((size_t) 65536, size - done);
            if (pipe.read (bytes + done, chunk, timeoutMs) != chunk)
                return false;
            done += (size_t) chunk;
        }

        return true;
    }

    void receive()
    {
        readFrames ([this] (void* destination, size_t size) { return readExactly (destination, size); },
                    [this] { midFrame = true; },
                    [this] (const juce::MemoryBlock& message)
                    {
                        pingReceived();

                        if (! isPing (message))
                            owner.handleMessageFromWorker (message);

                        midFrame = false;
                    });

        midFrame = false;
        receiving = false;

        if (! receiver.threadShouldExit())
            owner.handleConnectionLost();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (--countdown <= 0 || ! sendMessage ({ pingMessage, controlMessageSize }))
            {
                if (! threadShouldExit())
                    owner.handleConnectionLost();

                break;
            }

            wait (1000);
        }
    }

    Superprocess& owner;
    const int timeoutMs;
    juce::NamedPipe pipe;
    std::mutex writeLock;
    Receiver receiver { *this };
    std::atomic<bool> receiving { false }, midFrame { false };
    std::atomic<int> countdown { 0 };
};

//==============================================================================
Superprocess::Superprocess() = default;

Superprocess::~Superprocess()
{
    killWorkerProcess();
}

void Superprocess::readFrames (const std::function<bool (void*, size_t)>& readExactly,
                               const std::function<void()>& onFrameStarted,
                               const std::function<void (const juce::MemoryBlock&)>& onFrame)
{
    for (;;)
    {
        juce::uint8 header[8];

        if (! readExactly (header, sizeof (header))
            || juce::ByteOrder::littleEndianInt (header) != connectionMagic)
            return;

        const auto length = juce::ByteOrder::littleEndianInt (header + 4);

        if (length > largestFrame)
            return;

        if (length == 0)
            continue;

        onFrameStarted();
        juce::MemoryBlock message (length);

        if (! readExactly (message.getData(), length))
            return;

        onFrame (message);
    }
}

juce::MemoryBlock Superprocess::makeFrame (const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream frame (payload.getSize() + 8);
    frame.writeInt ((int) connectionMagic);
    frame.writeInt ((int) payload.getSize());
    frame.write (payload.getData(), payload.getSize());
    return frame.getMemoryBlock();
}

bool Superprocess::isPing (const juce::MemoryBlock& m)
{
    return m.getSize() == controlMessageSize && m.matches (pingMessage, controlMessageSize);
}

juce::String Superprocess::makeConnectionArgument (const juce::String& name)
{
    return "--" + juce::String (connectionIdentifier) + ":" + name;
}

juce::MemoryBlock Superprocess::makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream out;
    out.writeString (formatName);
    out.writeString (fileOrIdentifier);
    return out.getMemoryBlock();
}

bool Superprocess::launchScanner (const juce::File& executable, int timeoutMs)
{
    killWorkerProcess();

    if (! executable.existsAsFile() || access (executable.getFullPathName().toRawUTF8(), X_OK) != 0)
        return false;

    folder = std::make_unique<PrivateFolder>();

    if (! folder->isValid())
        return false;

    // The pair is made before the process starts, so the scanner finds it however fast it comes up.
    // A name that already exists is never reused: a new one is drawn.
    juce::Random random;
    random.setSeedRandomly();

    for (int attempt = 0; attempt < 16 && connection == nullptr; ++attempt)
    {
        const auto name = "p" + juce::String::toHexString (random.nextInt64());
        auto candidate = std::make_unique<Connection> (*this, timeoutMs);

        if (candidate->create (folder->getPath() + "/" + name))
        {
            pipeName = folder->getPath() + "/" + name;
            connection = std::move (candidate);
        }
    }

    if (connection == nullptr)
        return false;

    process = std::make_unique<ChildProcessHandle>();

    if (! process->start ({ executable.getFullPathName(), makeConnectionArgument (pipeName) }))
    {
        killWorkerProcess();
        return false;
    }

    // Wait until the scanner has opened its reading end: a writer can open the FIFO only then. This notices
    // a scanner that ends early (wrong executable, rejected command line) at once instead of after the
    // full time-out of every later send.
    const auto writerPath = pipeName + "_out";
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    bool workerConnected = false;

    while (! workerConnected)
    {
        const auto fd = open (writerPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
        {
            close (fd);
            workerConnected = true;
            break;
        }

        if (errno != ENXIO || process->hasExited() || juce::Time::getMillisecondCounter() >= end)
            break;

        juce::Thread::sleep (2);
    }

    if (! workerConnected)
    {
        killWorkerProcess();
        return false;
    }

    connection->startPinging();

    if (! sendMessageToWorker ({ startMessage, controlMessageSize }))
    {
        killWorkerProcess();
        return false;
    }

    return true;
}

bool Superprocess::isConnected() const
{
    return connection != nullptr && connection->isConnected();
}

bool Superprocess::sendMessageToWorker (const juce::MemoryBlock& message)
{
    return connection != nullptr && connection->sendMessage (message);
}

void Superprocess::killWorkerProcess()
{
    if (connection != nullptr)
    {
        if (process != nullptr && ! process->hasExited() && ! hasLostConnection())
            sendMessageToWorker ({ killMessage, controlMessageSize });

        connection.reset();
    }

    if (process != nullptr)
    {
        // The scanner ends itself on the kill message or on the closed pipe, unless its main thread is
        // stuck inside a plug-in: then it is ended here.
        if (! process->waitForExit (exitGraceMs))
            process->kill();

        reapedStatus = process->getStatus();
        reapedPid = process->getPid();
        process.reset();
    }

    folder.reset();
}

Superprocess::Response Superprocess::waitForResponse (int maxWaitMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    condition.wait_for (lock, std::chrono::milliseconds (maxWaitMs), [this] { return answerReady || connectionDropped; });

    Response response;

    if (answerReady)
        response.state = Response::answered;
    else if (connectionDropped)
        response.state = Response::dropped;
    else
        return response;

    // A lost connection stays lost; only the answer slot is emptied.
    answerReady = false;
    response.answer = std::move (answer);
    return response;
}

bool Superprocess::hasLostConnection()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connectionDropped;
}

bool Superprocess::isReceivingFrame() const
{
    return connection != nullptr && connection->isReceivingFrame();
}

bool Superprocess::hasExited()
{
    return process == nullptr || process->hasExited();
}

void Superprocess::terminate()
{
    if (process != nullptr)
        process->kill();
}

int Superprocess::getProcessId() const noexcept
{
    return process != nullptr ? process->getPid() : reapedPid;
}

int Superprocess::getExitStatus()
{
    return process != nullptr ? process->getStatus() : reapedStatus;
}

juce::String Superprocess::getPipeName() const
{
    return pipeName;
}

void Superprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = korvel::InputGate::parseXml (message);

    const std::lock_guard<std::mutex> lock (mutex);
    answer = std::move (parsed);
    answerReady = true;
    condition.notify_one();
}

void Superprocess::handleConnectionLost()
{
    const std::lock_guard<std::mutex> lock (mutex);
    connectionDropped = true;
    condition.notify_one();
}
