#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport
{
/** While it lives, nothing can be created in, removed from or renamed in a folder, not even by root (the tests run
    as root, who is not held back by permission bits): the folder is marked immutable. Files already in it can still
    be read and written in place. isHeld() is false when the file system or the process cannot mark it. */
class ScopedUnwritableFolder
{
public:
    explicit ScopedUnwritableFolder (const juce::File& folder)
        : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        int flags = 0;
        held = fd >= 0 && ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0
               && (flags |= FS_IMMUTABLE_FL, ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0);
    }

    ~ScopedUnwritableFolder()
    {
        int flags = 0;
        if (held && ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close (fd);
    }

    bool isHeld() const noexcept { return held; }

private:
    int fd;
    bool held = false;

    ScopedUnwritableFolder (const ScopedUnwritableFolder&) = delete;
    ScopedUnwritableFolder& operator= (const ScopedUnwritableFolder&) = delete;
};
} // namespace testsupport
