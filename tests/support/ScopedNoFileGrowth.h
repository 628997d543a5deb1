#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testsupport
{
/** While it lives, no file of this process may grow: a write fails as on a full disk (the signal that would end the
    process is ignored meanwhile). */
class ScopedNoFileGrowth
{
public:
    ScopedNoFileGrowth() : oldHandler (signal (SIGXFSZ, SIG_IGN))
    {
        getrlimit (RLIMIT_FSIZE, &old);
        rlimit none = old;
        none.rlim_cur = 0;
        setrlimit (RLIMIT_FSIZE, &none);
    }

    ~ScopedNoFileGrowth()
    {
        setrlimit (RLIMIT_FSIZE, &old);
        signal (SIGXFSZ, oldHandler);
    }

private:
    void (*oldHandler) (int);
    rlimit old {};

    ScopedNoFileGrowth (const ScopedNoFileGrowth&) = delete;
    ScopedNoFileGrowth& operator= (const ScopedNoFileGrowth&) = delete;
};
} // namespace testsupport
