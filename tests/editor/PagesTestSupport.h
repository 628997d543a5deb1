#pragma once

#include "EditorTestSupport.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace pagestest
{
/** While it lives, the calling thread obeys file permissions even as root: the capabilities that override them
    leave its effective set and come back afterwards. Without them (as an ordinary user) it changes nothing. */
class ScopedFilePermissionsObeyed
{
public:
    ScopedFilePermissionsObeyed()
    {
        if (geteuid() != 0)
        {
            active = true;
            return;
        }
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        active = syscall (SYS_capset, &header, reduced) == 0;
        dropped = active;
    }

    ~ScopedFilePermissionsObeyed()
    {
        if (dropped)
            syscall (SYS_capset, &header, saved);
    }

    bool active = false;

private:
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
    bool dropped = false;
};

/** A second process holding the user-scale file's inter-process lock (the same lock file and kind of lock the
    class library takes) until this object goes. */
class LockHolderProcess
{
public:
    explicit LockHolderProcess (const juce::String& lockName)
    {
        int ready[2], release[2];
        if (pipe (ready) != 0 || pipe (release) != 0)
            return;

        const auto lockFile = (juce::File ("/var/tmp").isDirectory() ? juce::File ("/var/tmp") : juce::File ("/tmp"))
                                  .getChildFile (lockName).getFullPathName().toStdString();
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            close (ready[0]);
            close (release[1]);
            const int fd = open (lockFile.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            const char ok = (fd >= 0 && fcntl (fd, F_SETLKW, &fl) == 0) ? '1' : '0';
            (void) ! write (ready[1], &ok, 1);
            char c;
            (void) ! read (release[0], &c, 1); // returns when the parent closes its end
            _exit (0);
        }

        close (ready[1]);
        close (release[0]);
        releaseFd = release[1];
        char ok = '0';
        locked = read (ready[0], &ok, 1) == 1 && ok == '1';
        close (ready[0]);
    }

    ~LockHolderProcess()
    {
        if (releaseFd >= 0)
            close (releaseFd);
        if (pid > 0)
            waitpid (pid, nullptr, 0);
    }

    bool locked = false;

private:
    pid_t pid = -1;
    int releaseFd = -1;
};

/** The message layer's current timed text. */
inline juce::String flashText (editortest::EditorHost& host)
{
    return host.editor->flash.messageComponent.label.getText();
}

/** Answers the message layer's OK/Cancel question, as a click on "OK" or "Cancel" would. */
inline void answer (editortest::EditorHost& host, bool ok)
{
    auto& box = host.editor->flash.okCancelComponent;
    auto& button = ok ? box.okButton : box.cancelButton;
    ASSERT_TRUE (button.onClick != nullptr);
    button.onClick();
    testsupport::pumpPosted (30);
}
} // namespace pagestest

namespace pagestest
{
/** Clears the message layer's timed text, so the next message is not dropped behind it. */
inline void clearFlash (editortest::EditorHost& host)
{
    host.editor->flash.messageComponent.label.setText ({}, juce::dontSendNotification);
}
} // namespace pagestest
