/*
 * Starts a program with posix_spawn. The StringArray overload converts the arguments to
 * std::string and passes them on. The vector overload builds a null-terminated argv into its own
 * copy, points standard input and output at /dev/null, and resets the child's signal mask and
 * handling. An empty list or a failed spawn gives 0.
 */
#include "SpawnProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

pid_t spawnProcess (const juce::StringArray& arguments, bool searchPath)
{
    std::vector<std::string> storage;
    for (auto& a : arguments)
        storage.emplace_back (a.toStdString());

    return spawnProcess (storage, searchPath);
}

pid_t spawnProcess (std::vector<std::string> storage, bool searchPath)
{
    // An empty list has no argv[0] to run.
    if (storage.empty())
        return 0;

    // These pointers stay valid because storage is held by value until the spawn returns.
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    // Closing from 3 up keeps descriptor 2, so standard error stays inherited.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);
    for (int s : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD })
        sigaddset (&defaultSignals, s);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const auto error = searchPath ? posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ)
                                  : posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawn reports failure as a nonzero error number, not -1.
    return error == 0 ? pid : 0;
}
