#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport
{
/** Writes a PNG of a component, as it paints itself, into a folder of the build; returns the file. The picture is
    written under a name of its own and then put in place in one step, since copies of a test running side by side
    write the same picture, and a copy that reads it back must find it whole, never half written nor removed. */
inline juce::File writeScreenshot (juce::Component& c, const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (name + ".png");

    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);

    auto partial = folder.getChildFile ("." + name + "-XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (partial.data());
    if (fd < 0)
        return file;

    const bool written = ::fchmod (fd, 0644) == 0
                      && ::write (fd, png.getData(), png.getDataSize()) == (ssize_t) png.getDataSize();
    ::close (fd);
    if (! written || std::rename (partial.c_str(), file.getFullPathName().toRawUTF8()) != 0)
        std::remove (partial.c_str());
    return file;
}
} // namespace testsupport
