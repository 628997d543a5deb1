#pragma once

#include "NamesNotUtf8.h"

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <string>

namespace testsupport
{
/** A fresh folder of mode 0700 in the given folder (the temporary folder unless told), its name made of the prefix
    and six random characters; juce::File() when it cannot be made. The name is found and taken in one step, so a
    copy of the same test running beside this one can never be handed the same folder, as it can between a look
    for a free name and the making of it. */
inline juce::File makeTempFolder (const juce::String& prefix,
                                  const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory))
{
    auto pattern = parent.getChildFile (prefix + "XXXXXX").getFullPathName().toStdString();
    return ::mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
}

/** A folder of this process's own (see makeTempFolder), removed with everything in it. */
struct TempFolder
{
    explicit TempFolder (const juce::String& prefix = "quellgrade-test-",
                         const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory))
        : folder (makeTempFolder (prefix, parent))
    {
    }

    ~TempFolder()
    {
        if (folder != juce::File())
            removeRaw (folder);
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File folder;
};
} // namespace testsupport
