#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
/** Writes a PNG of a component, as it paints itself, into a folder of the build; returns the file. */
inline juce::File writeScreenshot (juce::Component& c, const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace testsupport
