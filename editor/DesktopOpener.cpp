/*
 * Starts xdg-open for a file as a child process and hands it, with its callback, to a singleton
 * that is created on first use. The singleton polls its children every 100 ms on the message
 * thread. Once a child stops running, it is removed and its callback learns whether the exit code
 * was 0. A child that fails to start is reported as false at once and never reaches the singleton.
 */
#include "DesktopOpener.h"

#include <juce_events/juce_events.h>

namespace quellgrade
{
namespace
{
/** Polls the openers it was handed until each has ended, so none is left behind as a zombie. */
class ChildReaper : private juce::Timer,
                    public juce::DeletedAtShutdown
{
public:
    ~ChildReaper() override { clearSingletonInstance(); }

    void add (std::unique_ptr<juce::ChildProcess> process, std::function<void (bool)> onResult)
    {
        children.push_back ({ std::move (process), std::move (onResult) });
        startTimer (100);
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ChildReaper)

private:
    struct Child
    {
        std::unique_ptr<juce::ChildProcess> process;
        std::function<void (bool)> onResult;
    };

    void timerCallback() override
    {
        std::vector<Child> ended;
        for (auto it = children.begin(); it != children.end();)
        {
            if (it->process->isRunning())
            {
                ++it;
                continue;
            }
            ended.push_back (std::move (*it));
            it = children.erase (it);
        }
        // The timer stops once nothing is left to poll; add starts it again, so a callback that
        // opens another file restarts polling.
        if (children.empty())
            stopTimer();

        // Results are reported last: a callback may open another file.
        for (auto& child : ended)
            if (child.onResult)
                child.onResult (child.process->getExitCode() == 0);
    }

    std::vector<Child> children;
};

JUCE_IMPLEMENT_SINGLETON (ChildReaper)
} // namespace

void openWithDesktop (const juce::File& file, std::function<void (bool)> onResult)
{
    auto process = std::make_unique<juce::ChildProcess>();
    // A stream flag of 0 captures neither stdout nor stderr of the child.
    if (! process->start (juce::StringArray { "xdg-open", file.getFullPathName() }, 0))
    {
        if (onResult)
            onResult (false);
        return;
    }
    ChildReaper::getInstance()->add (std::move (process), std::move (onResult));
}
} // namespace quellgrade
