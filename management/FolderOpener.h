#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Opens a folder in the desktop's file manager through xdg-open, started with an argument vector: the path is
    never seen by a shell, whatever characters it holds. (The class library's reveal runs a shell command line
    with the path pasted in unescaped.) */
class FolderOpener
{
public:
    /** Starts xdg-open on the folder and reaps it in the background. onFailure runs on the message thread when
        xdg-open cannot be started or ends with a failure status. False when it could not be started (onFailure
        has then been posted already). */
    static bool open (const juce::File& folder, std::function<void()> onFailure);

    /** The program that opens folders; taken from PATH. */
    static constexpr const char* program = "xdg-open";
};
