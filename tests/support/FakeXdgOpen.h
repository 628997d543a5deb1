#pragma once

#include "TempFolder.h"

#include <juce_core/juce_core.h>
#include <cstdlib>

namespace testsupport
{
/** Puts a script named xdg-open first on PATH that records its arguments (one per line) and ends with the given
    status, for as long as it lives. Whatever this process starts by name finds it, a plug-in's copy of JUCE too.
    Script and record are in a folder of this stand-in's own, so copies of a test running side by side never
    read each other's record. */
struct FakeXdgOpen
{
    explicit FakeXdgOpen (int exitStatus)
    {
        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName()
                                + "'\nexit " + juce::String (exitStatus) + "\n", false, false, "\n");
        script.setExecutePermission (true);
        oldPath = getenv ("PATH");
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~FakeXdgOpen() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

    juce::StringArray arguments() const { return juce::StringArray::fromLines (record.loadFileAsString().trimEnd()); }

    TempFolder own { "quellgrade-xdg-open-" };
    juce::File folder { own.folder };
    juce::File record { folder.getChildFile ("arguments") };
    juce::String oldPath;
};
} // namespace testsupport
