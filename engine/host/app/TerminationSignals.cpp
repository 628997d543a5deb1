/*
 * Routes SIGINT and SIGTERM through a pipe: the handler writes one byte, and a message-loop
 * callback drains the pipe and asks the application to quit. The constructor opens the pipe,
 * publishes its write end and installs the handler; the destructor undoes this in reverse.
 */
#include "TerminationSignals.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> signalPipe { -1 };

void onTerminationSignal (int)
{
    // The write may change errno, which the interrupted code may be about to read.
    const auto savedErrno = errno;
    if (const auto fd = signalPipe.load(); fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}

void handleSignals (void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}
} // namespace

TerminationSignals::TerminationSignals()
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // then the signals keep their default: better than not starting

    readEnd = fds[0];
    writeEnd = fds[1];
    signalPipe.store (writeEnd);

    juce::LinuxEventLoop::registerFdCallback (readEnd, [] (int fd)
    {
        char bytes[16];
        // The read end is non-blocking, so this empties every queued byte and stops.
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    // Replaces the class library's own Ctrl+C handler, which quits without asking the application.
    handleSignals (onTerminationSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;

    // Defaults return before the write end is unpublished and closed.
    handleSignals (SIG_DFL);
    signalPipe.store (-1);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}
