// The properties files the class library reads with its own XML reader (the standalone wrapper's settings, the
// application properties): through the settings gate, then opened as the class library opens them. A damaged file
// must be kept aside whole; what the gate lets through must load completely and give every value it holds, each
// value that the class library reads as XML again (the wrapper's audio setup, every value at a save) must read as
// the gate reads it, and a save must leave a file the gate passes as it is.
//
// The same bytes are also taken as keys and values of any characters (a value that the class library would read
// as XML becomes a document in its writer's form), set through the class library's properties file and saved: the
// gate must pass what the class library wrote as it is, and every value must read back equal.

#include "FuzzSupport.h"

#include "InputGate.h"
#include "SettingsFileGate.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace
{
void initialise() {}

using Gate = korvel::SettingsFileGate;

juce::PropertiesFile::Options xmlOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved when told, with no timer: the class library's timer thread, made inside a run, breaks its shutdown.
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** Texts of any characters, split at zero bytes: a byte below 0x80 is that character, a higher one begins a
    character of three bytes anywhere in U+0001 to U+3FFFFF (surrogates, noncharacters, and the code points beyond
    U+10FFFF that the class library's UTF-8 decoder makes of lead bytes up to 0xff, as in device names). */
juce::StringArray textsOf (const uint8_t* data, size_t size)
{
    juce::StringArray texts;
    std::vector<juce::juce_wchar> text;
    const auto finish = [&]
    {
        text.push_back (0);
        texts.add (juce::String (juce::CharPointer_UTF32 (text.data())));
        text.clear();
    };

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            finish();
            continue;
        }

        juce::uint32 c = data[i];
        if (c >= 0x80)
        {
            c = (c - 0x80) << 16;
            c |= i + 1 < size ? (juce::uint32) data[++i] << 8 : 0;
            c |= i + 1 < size ? (juce::uint32) data[++i] : 0;
            c = c % 0x3fffff + 1;
        }

        text.push_back ((juce::juce_wchar) c);
    }

    finish();
    return texts;
}

constexpr int mostValues = 64;

/** The class library's reader takes a value as XML (getXmlValue, and every save) when it starts with '<' after
    what the class library calls blanks. */
bool isReadAsXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}

/** The gate must pass a file the class library wrote as it is. */
void requirePassedAsItIs (const juce::File& file)
{
    juce::MemoryBlock written;
    qgfuzz::require (file.loadFileAsData (written), "the saved values could not be read");

    const auto outcome = Gate::check (file);
    qgfuzz::require (outcome.state == Gate::State::usable && outcome.notice.isEmpty(),
                     "the gate refused what the class library wrote: " + outcome.notice);
    juce::MemoryBlock gated;
    qgfuzz::require (file.loadFileAsData (gated) && gated == written, "the gate rewrote what the class library wrote");
}

/** The class library loads a file the gate passed completely, with every value the gate read, and reads each value
    it takes as XML as the gate reads it. */
void requireReadAsTheGateReadIt (const juce::File& file, juce::PropertiesFile& properties, bool empty)
{
    const auto options = xmlOptions();

    // What the gate read, in the class library's own terms: a value is its attribute or its one element.
    juce::StringPairArray expected (options.ignoreCaseOfKeyNames);
    if (auto root = korvel::InputGate::readXmlFile (file))
        for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
            expected.set (value->getStringAttribute ("name"),
                          value->getFirstChildElement() != nullptr
                              ? value->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                              : value->getStringAttribute ("val"));

    // An empty file the class library calls unloaded, and starts from its defaults.
    qgfuzz::require (properties.isValidFile() || empty, "the class library could not load what the gate let through");
    const auto& loaded = properties.getAllProperties();
    qgfuzz::require (loaded.size() == expected.size(), "the class library loaded " + juce::String (loaded.size())
                                                           + " values of " + juce::String (expected.size()));

    for (auto& key : expected.getAllKeys())
    {
        const auto value = expected[key];
        qgfuzz::require (loaded.getValue (key, {}) == value, "the value of " + key.quoted() + " differs");

        // The class library's reader must meet such a value only where the gate reads it, and read it alike.
        const auto theirs = properties.getXmlValue (key);
        const auto ours = korvel::InputGate::parseXml (value.toRawUTF8(), value.getNumBytesAsUTF8());
        qgfuzz::require (theirs == nullptr ? ! isReadAsXml (value) : ours != nullptr && ours->isEquivalentTo (theirs.get(), false),
                         "the value of " + key.quoted() + " reads as XML differently");
    }
}

void checkSavedValues (const uint8_t* data, size_t size)
{
    const auto file = qgfuzz::home().getChildFile ("saved/QuellGrade.settings");
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    const auto options = xmlOptions();
    juce::StringPairArray expected (options.ignoreCaseOfKeyNames);
    juce::StringArray documents;
    {
        juce::PropertiesFile properties (file, options);
        const auto texts = textsOf (data, size);

        // A settings file holds a few dozen values; the class library looks each one up by a linear search.
        for (int i = 0; i + 1 < juce::jmin (texts.size(), 2 * mostValues); i += 2)
        {
            const auto& key = texts[i];
            const auto& value = texts[i + 1];
            if (key.isEmpty())
                continue;

            documents.removeString (key, options.ignoreCaseOfKeyNames);

            // The class library would read such a text as XML at the save: it is stored as a document instead, in
            // the form its writer gives one, as the wrapper stores its audio setup. What the class library's reader
            // keeps of it (it drops blank texts) is compared with the gate's reading below.
            if (isReadAsXml (value))
            {
                juce::XmlElement document ("V");
                document.setAttribute ("a", value);
                document.addTextElement (value);
                properties.setValue (key, &document);
                documents.add (key);
            }
            else
            {
                properties.setValue (key, value);
            }

            expected.set (key, value);
        }

        qgfuzz::require (properties.save(), "the class library could not save the values");
    }

    requirePassedAsItIs (file);

    juce::PropertiesFile properties (file, options);
    requireReadAsTheGateReadIt (file, properties, false);
    const auto& loaded = properties.getAllProperties();
    for (auto& key : expected.getAllKeys())
        qgfuzz::require (loaded.getAllKeys().contains (key, options.ignoreCaseOfKeyNames)
                             && (documents.contains (key, options.ignoreCaseOfKeyNames) || loaded[key] == expected[key]),
                         "the saved value of " + key.quoted() + " read back differently");
}

void checkFile (const uint8_t* data, size_t size)
{
    const auto file = qgfuzz::writeInput ("config/Quellgrade.settings", data, size);
    const auto backup = file.getSiblingFile ("Quellgrade.settings.bak");
    backup.deleteFile();

    const auto outcome = Gate::check (file);

    if (outcome.state == Gate::State::keptAside)
    {
        qgfuzz::require (! file.exists(), "a file kept aside is still in place");
        juce::MemoryBlock kept;
        qgfuzz::require (backup.loadFileAsData (kept) && kept == juce::MemoryBlock (data, size), "the copy kept aside differs");
        return;
    }

    qgfuzz::require (outcome.state == Gate::State::usable, "a file that could be written was not usable");
    qgfuzz::require (outcome.notice.isEmpty(), "a usable file was reported");

    const auto options = xmlOptions();
    {
        juce::PropertiesFile properties (file, options);
        requireReadAsTheGateReadIt (file, properties, size == 0);

        // A save reads every value as XML again.
        qgfuzz::require (properties.save(), "the class library could not save what it loaded");
    }

    requirePassedAsItIs (file);
    juce::PropertiesFile saved (file, options);
    requireReadAsTheGateReadIt (file, saved, false);
}

void run (const uint8_t* data, size_t size)
{
    checkSavedValues (data, size);
    checkFile (data, size);
}
} // namespace

QG_FUZZ_TARGET (settings_file, initialise, run);
