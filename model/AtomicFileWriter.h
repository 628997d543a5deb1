#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace korvel
{
/**
    The one way our files are written: "UserScales.json", "PluginList", presets and graph documents.

    The content goes to a hidden temporary file in the same folder, is flushed to the disk, and only then is renamed
    over the file. A rename within one folder replaces the file in one step, so a crash, a kill or a full disk during
    the write leaves the old file or the new one, never a mix or a truncated file. The folder must exist.
    A process killed during a write leaves its temporary file behind (hidden, named after the file); nothing reads it.
*/
struct AtomicFileWriter
{
    /** Writes whatever the function writes to the stream; the function returns false to give up. */
    static juce::Result write (const juce::File& file, const std::function<bool (juce::OutputStream&)>& writeContent);

    /** UTF-8 without a byte-order mark, every line end written as lineEnd. */
    static juce::Result writeText (const juce::File& file, const juce::String& text, const char* lineEnd = "\n");
    static juce::Result writeData (const juce::File& file, const void* data, size_t size);
    static juce::Result writeXml (const juce::File& file, const juce::XmlElement& xml,
                                  const juce::XmlElement::TextFormat& format = {});
};
} // namespace korvel
