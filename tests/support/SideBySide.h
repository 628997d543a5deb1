#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{
/** Runs the body in that many processes forked from this one and started at the same moment, as copies of a test
    that run side by side; returns how many of them returned true. A body may call its argument once to wait there
    until every copy has reached the same point. */
inline int copiesThatPass (int copies, const std::function<bool (const std::function<void()>& together)>& body)
{
    // A pipe's reading end sees its end once every writing end is closed: the parent's closing of "start" and
    // "go" releases all copies at once.
    int start[2], reached[2], go[2];
    if (pipe (start) != 0 || pipe (reached) != 0 || pipe (go) != 0)
        return 0;

    std::vector<pid_t> children;
    for (int copy = 0; copy < copies; ++copy)
    {
        const auto pid = fork();
        if (pid == 0)
        {
            close (start[1]);
            close (reached[0]);
            close (go[1]);
            char c;
            (void) ! read (start[0], &c, 1);
            const bool passed = body ([&]
            {
                (void) ! write (reached[1], "r", 1);
                (void) ! read (go[0], &c, 1);
            });
            _exit (passed ? 0 : 1);
        }
        if (pid > 0)
            children.push_back (pid);
    }
    close (start[0]);
    close (reached[1]);
    close (go[0]);

    close (start[1]);
    int waiting = (int) children.size();
    for (char c; waiting > 0 && read (reached[0], &c, 1) == 1;)
        --waiting;
    close (reached[0]);
    close (go[1]);

    int passed = 0;
    for (auto pid : children)
    {
        int status = 0;
        passed += waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 1 : 0;
    }
    return passed;
}
} // namespace testsupport
