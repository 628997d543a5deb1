#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>

namespace testsupport
{
/** Puts a script named xdg-open first on PATH that records its arguments (one per line) and ends with the given
    status, for as long as it lives. Whatever this process starts by name finds it, a plug-in's copy of JUCE too. */
struct FakeXdgOpen
{
    explicit FakeXdgOpen (int exitStatus)
    {
        folder.createDirectory();
        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName()
                                + "'\nexit " + juce::String (exitStatus) + "\n", false, false, "\n");
        script.setExecutePermission (true);
        oldPath = getenv ("PATH");
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~FakeXdgOpen()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
        record.deleteFile();
    }

    juce::StringArray arguments() const { return juce::StringArray::fromLines (record.loadFileAsString().trimEnd()); }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("fake-xdg-open", "") };
    juce::File record { folder.getSiblingFile (folder.getFileName() + "-args") };
    juce::String oldPath;
};
} // namespace testsupport
