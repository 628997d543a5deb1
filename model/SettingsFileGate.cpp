#include "SettingsFileGate.h"

#include "AtomicFileWriter.h"

namespace korvel
{
namespace
{
// The class library's reader takes a name of letters, digits and "_-:." only, and decides what a letter is by the
// process's locale: outside ASCII the same file can read in one locale and not in another. The class library's
// own settings have ASCII names only.
bool isReadableName (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    for (auto c : name)
    {
        const bool asciiLetterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (! (asciiLetterOrDigit || c == '_' || c == '-' || c == ':' || c == '.'))
            return false;
    }

    return true;
}

bool hasReadableNames (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return true;

    if (! isReadableName (element.getTagName()))
        return false;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isReadableName (element.getAttributeName (i)))
            return false;

    for (auto* child : element.getChildIterator())
        if (! hasReadableNames (*child))
            return false;

    return true;
}

// The class library reads a value as XML again wherever it may hold one (the wrapper's audio setup at start, every
// value at each save): when it starts with '<' after what the class library calls blanks. Its reader must meet such
// a value only in the form its writer gives a document, as it meets the file itself. A value is never rewritten
// (it is what the wrapper stored), so one in any other form is damage.
bool isReadableValue (const juce::String& value)
{
    if (! value.trimStart().startsWithChar ('<'))
        return true;

    const auto document = InputGate::parseXml (value.toRawUTF8(), value.getNumBytesAsUTF8());
    return document != nullptr && hasReadableNames (*document)
           && document->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) == value;
}

class SettingsOfThisRun : public juce::PropertiesFile
{
public:
    explicit SettingsOfThisRun (juce::PropertiesFile::Options options)
        : juce::PropertiesFile (juce::File(), withoutSaving (options))
    {
    }

protected:
    // Changes are announced as usual, but leave nothing to be written.
    void propertyChanged() override { sendChangeMessage(); }

private:
    static juce::PropertiesFile::Options withoutSaving (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        options.millisecondsBeforeSaving = -1;
        return options;
    }
};
} // namespace

std::unique_ptr<juce::PropertiesFile> SettingsFileGate::makeSettingsOfThisRun (const juce::PropertiesFile::Options& options)
{
    return std::make_unique<SettingsOfThisRun> (options);
}

bool SettingsFileGate::isPropertiesDocument (const juce::XmlElement& root)
{
    if (! root.hasTagName ("PROPERTIES") || ! hasReadableNames (root))
        return false;

    for (auto* value : root.getChildIterator())
    {
        if (value->isTextElement() || ! value->hasTagName ("VALUE") || value->getStringAttribute ("name").isEmpty())
            return false;

        // A value is an attribute or one element (an audio setup, say); never text.
        const auto* content = value->getFirstChildElement();
        if (content != nullptr && (content->isTextElement() || content->getNextElement() != nullptr))
            return false;
        if (content == nullptr && ! isReadableValue (value->getStringAttribute ("val")))
            return false;
    }

    return true;
}

SettingsFileGate::Outcome SettingsFileGate::check (const juce::File& file, size_t largestState)
{
    const auto largest = largestSettingsFileHolding (largestState);

    if (! file.existsAsFile() || file.getSize() == 0)
        return {};

    // Held open until it has been kept aside: another instance may save over the name meanwhile.
    InputGate::HeldFile held (file);

    // Another instance may have kept it aside since the look above: then there is no file any more.
    if (! held.exists())
        return {};

    juce::MemoryBlock bytes;
    const auto read = held.read (bytes, largest);
    const auto root = read.wasOk() ? InputGate::parseXml (bytes.getData(), bytes.getSize(), largest) : nullptr;

    if (root != nullptr && isPropertiesDocument (*root))
    {
        // Room for the file as it is, which is what it most often turns out to be: grown in small steps, a large
        // state would be copied again at each.
        juce::MemoryOutputStream canonical (bytes.getSize() + 1);
        root->writeTo (canonical, {});

        if (canonical.getDataSize() == bytes.getSize() && memcmp (canonical.getData(), bytes.getData(), bytes.getSize()) == 0)
            return {};

        const auto written = AtomicFileWriter::writeData (file, canonical.getData(), canonical.getDataSize());
        if (written.wasOk())
            return {};

        return { State::unusable, "The settings file " + file.getFullPathName()
                                      + " could not be prepared for reading, so the default settings are used and this "
                                        "run's settings will not be kept. " + written.getErrorMessage() };
    }

    juce::File backup;
    if (held.keepAside (&backup).wasOk() && held.removeName())
        return { State::keptAside, "The settings file " + file.getFullPathName() + " was damaged and is kept as "
                                       + backup.getFileName() + "; the default settings are used." };

    return { State::unusable, "The settings file " + file.getFullPathName()
                                  + " is damaged and could not be kept aside, so the default settings are used and "
                                    "this run's settings will not be kept." };
}
} // namespace korvel
