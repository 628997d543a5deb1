#include "SettingsFileGate.h"

#include "AtomicFileWriter.h"
#include "InputGate.h"

namespace korvel
{
bool SettingsFileGate::isPropertiesDocument (const juce::XmlElement& root)
{
    if (! root.hasTagName ("PROPERTIES"))
        return false;

    for (auto* value : root.getChildIterator())
    {
        if (value->isTextElement() || ! value->hasTagName ("VALUE") || value->getStringAttribute ("name").isEmpty())
            return false;

        // A value is an attribute or one element (an audio setup, say); never text.
        const auto* content = value->getFirstChildElement();
        if (content != nullptr && (content->isTextElement() || content->getNextElement() != nullptr))
            return false;
    }

    return true;
}

SettingsFileGate::Outcome SettingsFileGate::check (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() == 0)
        return {};

    juce::MemoryBlock bytes;
    const auto read = InputGate::readFile (file, bytes);
    const auto root = read.wasOk() ? InputGate::parseXml (bytes) : nullptr;

    if (root != nullptr && isPropertiesDocument (*root))
    {
        juce::MemoryOutputStream canonical;
        root->writeTo (canonical, {});

        if (canonical.getDataSize() == bytes.getSize() && memcmp (canonical.getData(), bytes.getData(), bytes.getSize()) == 0)
            return {};

        const auto written = AtomicFileWriter::writeData (file, canonical.getData(), canonical.getDataSize());
        if (written.wasOk())
            return {};

        return { State::unusable, "The settings file " + file.getFullPathName()
                                      + " could not be prepared for reading, so the default settings are used. "
                                      + written.getErrorMessage() };
    }

    juce::File backup;
    if (InputGate::keepAside (file, &backup).wasOk() && file.deleteFile())
        return { State::keptAside, "The settings file " + file.getFullPathName() + " was damaged and is kept as "
                                       + backup.getFileName() + "; the default settings are used." };

    return { State::unusable, "The settings file " + file.getFullPathName()
                                  + " is damaged and could not be kept aside, so the default settings are used." };
}
} // namespace korvel
