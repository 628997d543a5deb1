/*
 * Test helpers for driving the scanner executable. They locate the built executable and bundles,
 * start a bare child process that is killed and reaped if a test leaves it running, and provide a
 * hand-written peer over a FIFO pair. The peer frames each message as an 8-byte little-endian
 * header (marker, payload length) followed by the payload. The order of use is: construct a
 * RawPeer, hand pipePath() to the scanner, call waitForScanner, then sendFrame and readAnswer. The
 * destructor closes both ends and removes the FIFOs.
 */
#include "ScannerTestSupport.h"

#include <NamesNotUtf8.h>
#include <SpawnProcess.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scannertest
{
juce::File scannerExecutable()  { return juce::File (QG_SCANNER_EXECUTABLE); }
juce::File testSynthBundle()    { return juce::File (QG_TEST_SYNTH_VST3); }

juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (QG_SCANNER_FIXTURES).getChildFile (name + ".vst3");
}

bool processIsGone (int pid)
{
    // Signal 0 only tests existence, and ESRCH means nothing has the id, so a zombie still counts
    // as present; a pid of zero or less returns false.
    return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH;
}

RawChild::RawChild (const std::vector<std::string>& arguments)
{
    pid = spawnProcess (arguments, false);
}

RawChild::~RawChild()
{
    // A child already reaped by waitForExit is never signalled, so a reused pid is not hit.
    if (pid > 0 && ! reaped)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
}

std::optional<int> RawChild::waitForExit (int timeoutMs)
{
    // Polls with WNOHANG every 5 ms; on timeout the child stays unreaped for the destructor to
    // kill.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! reaped)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            reaped = true;
            break;
        }

        if (juce::Time::getMillisecondCounter() > end)
            return std::nullopt;

        juce::Thread::sleep (5);
    }

    return status;
}

RawPeer::RawPeer (const juce::File& folder, const juce::String& name)
    : base (folder.getChildFile (name).getFullPathName())
{
    mkfifo ((base + "_in").toRawUTF8(), 0600);
    mkfifo ((base + "_out").toRawUTF8(), 0600);
    // Opening our reading end read-write means the open does not block without a writer, and an
    // empty pipe gives EAGAIN rather than end-of-file.
    readFd = open ((base + "_in").toRawUTF8(), O_RDWR | O_NONBLOCK);
}

RawPeer::~RawPeer()
{
    closeAll();
    unlink ((base + "_in").toRawUTF8());
    unlink ((base + "_out").toRawUTF8());
}

void RawPeer::closeAll()
{
    if (readFd >= 0)  close (readFd);
    if (writeFd >= 0) close (writeFd);
    readFd = writeFd = -1;
}

bool RawPeer::waitForScanner (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (writeFd < 0)
    {
        // A non-blocking write-only open of a FIFO fails until a reader has it open, so this
        // retries every 2 ms until the scanner does.
        writeFd = open ((base + "_out").toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writeFd < 0 && juce::Time::getMillisecondCounter() > end)
            return false;

        if (writeFd < 0)
            juce::Thread::sleep (2);
    }

    return true;
}

bool RawPeer::writeBytes (const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        // The descriptor is non-blocking, so a full pipe gives EAGAIN and a partial write only
        // advances the pointer.
        const auto n = ::write (writeFd, p, size);

        if (n < 0)
        {
            if (errno != EAGAIN)
                return false;

            juce::Thread::sleep (1);
            continue;
        }

        p += n;
        size -= (size_t) n;
    }

    return true;
}

bool RawPeer::sendFrame (const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    // For a 10-byte payload this writes 4 marker bytes, the length 10, then the payload: 18 bytes
    // in all.
    out.writeInt ((int) 0x712baf04);   // little-endian, as the wire wants
    out.writeInt ((int) payload.getSize());
    out.write (payload.getData(), payload.getSize());
    return writeBytes (out.getData(), out.getDataSize());
}

bool RawPeer::readExactly (void* dest, size_t size, juce::uint32 deadline)
{
    auto* p = static_cast<char*> (dest);

    while (size > 0)
    {
        // An empty pipe returns -1, so each wait is a poll of at most 50 ms or the time left.
        const auto n = ::read (readFd, p, size);

        if (n > 0)
        {
            p += n;
            size -= (size_t) n;
            continue;
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;

        pollfd pfd { readFd, POLLIN, 0 };
        poll (&pfd, 1, (int) juce::jmin<juce::uint32> (50, deadline - now));
    }

    return true;
}

std::optional<RawPeer::Frame> RawPeer::readFrame (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    Frame frame;
    frame.header.setSize (8);

    if (! readExactly (frame.header.getData(), 8, deadline))
        return std::nullopt;

    // A length of zero or less leaves the payload empty.
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (frame.header.getData()) + 4);

    if (length > 0)
    {
        frame.payload.setSize ((size_t) length);
        if (! readExactly (frame.payload.getData(), (size_t) length, deadline))
            return std::nullopt;
    }

    return frame;
}

std::optional<RawPeer::Frame> RawPeer::readAnswer (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return std::nullopt;

        // Each read gets only the time left, so skipped frames share the one timeout.
        auto frame = readFrame ((int) (deadline - now));

        if (! frame.has_value())
            return std::nullopt;

        if (! frame->payload.matches ("__ipc_p_", 8))
            return frame;
    }
}

// The payload is the two strings in MemoryOutputStream's string encoding, format first.
juce::MemoryBlock request (const juce::String& format, const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream out;
    out.writeString (format);
    out.writeString (fileOrIdentifier);
    return out.getMemoryBlock();
}
} // namespace scannertest
