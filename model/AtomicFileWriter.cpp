#include "AtomicFileWriter.h"

namespace korvel
{
juce::Result AtomicFileWriter::write (const juce::File& file, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    const auto couldNotWrite = juce::Result::fail ("Could not write " + file.getFullPathName());

    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return couldNotWrite;

    // Deleted again when it goes out of scope, unless it has become the file.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    juce::int64 length = 0;
    {
        juce::FileOutputStream output (temporary.getFile());

        if (output.failedToOpen())
            return juce::Result::fail ("Could not write " + file.getFullPathName() + ": "
                                       + output.getStatus().getErrorMessage());

        const bool written = writeContent (output);
        output.flush(); // reaches the disk (fsync) before the rename makes it the file
        length = output.getPosition();

        if (! written || output.getStatus().failed())
            return couldNotWrite;
    }

    // The stream reports a short write (a full disk, a file-size limit) neither in its status nor from its flush.
    if (temporary.getFile().getSize() != length)
        return juce::Result::fail ("Could not write all of " + file.getFullPathName());

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Could not replace " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result AtomicFileWriter::writeText (const juce::File& file, const juce::String& text, const char* lineEnd)
{
    return write (file, [&] (juce::OutputStream& out) { return out.writeText (text, false, false, lineEnd); });
}

juce::Result AtomicFileWriter::writeData (const juce::File& file, const void* data, size_t size)
{
    return write (file, [&] (juce::OutputStream& out) { return size == 0 || out.write (data, size); });
}

juce::Result AtomicFileWriter::writeXml (const juce::File& file, const juce::XmlElement& xml,
                                         const juce::XmlElement::TextFormat& format)
{
    return write (file, [&] (juce::OutputStream& out)
    {
        xml.writeTo (out, format);
        return true; // the stream's status tells whether it all went
    });
}
} // namespace korvel
