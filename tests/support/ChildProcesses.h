#pragma once

#include "MessagePump.h"

#include <juce_core/juce_core.h>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{
/** Starts a program (found on PATH) that is killed should the test process die first; returns its id. Its standard
    error goes to the file errorsTo when one is named. */
inline pid_t spawn (const std::vector<std::string>& args, const std::string& errorsTo = {})
{
    const auto pid = fork();
    if (pid == 0)
    {
        // Whatever happens to the test, nothing it started outlives it.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (! errorsTo.empty())
        {
            const int file = open (errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (file < 0 || dup2 (file, STDERR_FILENO) < 0)
                _exit (127);
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        execvp (argv[0], argv.data());
        _exit (127);
    }
    return pid;
}

/** Waits for a child to end; returns its exit status, or -1 when it is still running after the bound. */
inline int waitFor (pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        juce::Thread::sleep (20);
    }
    return -1;
}

/** Ends a child by its id, politely first, and reaps it. */
inline void stop (pid_t pid)
{
    if (pid > 0 && waitFor (pid, 0) == -1)
    {
        kill (pid, SIGTERM);
        if (waitFor (pid, 5000) == -1)
        {
            kill (pid, SIGKILL);
            waitFor (pid, 5000);
        }
    }
}

/** The output of a short command, or nothing when it fails or takes longer than a few seconds. */
inline juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args))
        return {};
    if (! p.waitForProcessToFinish (5000))
    {
        p.kill();
        return {};
    }
    return p.getExitCode() == 0 ? p.readAllProcessOutput() : juce::String();
}

/** A JACK server with the dummy driver under a name of this test program's own, which JACK clients started from
    here (JUCE's JACK device type included) connect to while it lives. It is ended by its process id.

    JACK keeps a machine-wide table of a few server names, and a server that is killed rather than ended keeps its
    entry until a server of the same name starts again. The name therefore stays the same from run to run of one
    test program (it is made from the program's path), so a run that was killed leaves no entry behind for good,
    while programs of other builds running at the same time use names of their own. Copies of one program run side by
    side take turns with the name: each holds a lock named after it while its server lives, which the system lets go
    however the copy ends. */
class ScopedJackServer
{
public:
    explicit ScopedJackServer (int sampleRate = 48000, int bufferSize = 256)
        : name ("quellgrade-test-" + juce::String::toHexString (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                                    .getFullPathName().hashCode64()))
    {
        if (! takeTurn())
            return;
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        pid = spawn ({ "jackd", "-n", name.toStdString(), "-r", "-d", "dummy", "-r", std::to_string (sampleRate),
                       "-p", std::to_string (bufferSize) });
        ready = pid > 0 && pumpUntil ([] { return run ({ "jack_lsp" }).contains ("system:playback_1"); });
    }

    ~ScopedJackServer()
    {
        stop (pid);
        unsetenv ("JACK_DEFAULT_SERVER");
        if (turn >= 0)
            close (turn);
    }

    const juce::String name;
    pid_t pid = -1;
    bool ready = false;

private:
    // The lock is a file every copy opens by the same name and never removes, so no copy can take it from another.
    bool takeTurn()
    {
        const auto lock = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".lock");
        turn = open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (turn < 0)
            return false;
        // A copy's whole test runs while it holds the turn: a loaded run of eight copies waits minutes.
        for (int waited = 0; flock (turn, LOCK_EX | LOCK_NB) != 0; waited += 50)
        {
            if (waited > 600000)
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    }

    int turn = -1;
};
} // namespace testsupport
