#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** Starts a program from an argument vector, never through a shell. Standard input and output go to /dev/null
    (nobody reads a pipe, and a chatty child must not block on a full one); standard error stays ours, where crash
    reports belong; none of our other descriptors is inherited; the child starts with no signal blocked and the
    default handling of the signals that end or reap processes. searchPath: look the program up in PATH.
    Returns the process id (the caller reaps it), or 0 when the program could not be started. */
pid_t spawnProcess (const juce::StringArray& arguments, bool searchPath);

/** The same with the arguments as bytes. */
pid_t spawnProcess (std::vector<std::string> arguments, bool searchPath);
