#include "FolderOpener.h"
#include "SpawnProcess.h"

#include <cerrno>
#include <sys/wait.h>
#include <thread>

namespace
{
void postFailure (std::function<void()> onFailure)
{
    if (onFailure != nullptr)
        juce::MessageManager::callAsync (std::move (onFailure));
}
} // namespace

bool FolderOpener::open (const juce::File& folder, std::function<void()> onFailure)
{
    const auto pid = spawnProcess ({ program, folder.getFullPathName() }, true);

    if (pid <= 0)
    {
        postFailure (std::move (onFailure));
        return false;
    }

    // xdg-open may stay until the file manager it started is closed; a thread of its own waits for it.
    std::thread ([pid, onFailure = std::move (onFailure)]() mutable
    {
        int status = 0;
        pid_t reaped;

        do
            reaped = waitpid (pid, &status, 0);
        while (reaped < 0 && errno == EINTR);

        if (reaped != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            postFailure (std::move (onFailure));
    }).detach();

    return true;
}
