#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace filtertest
{
/** Writes a PNG into the build folder's screenshot folder, for a person to look at. */
inline void writePng (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (QG_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline void writeScreenshot (juce::Component& c, const juce::String& name)
{
    writePng (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), name);
}
} // namespace filtertest
