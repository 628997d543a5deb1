// The properties files the class library reads with its own XML reader (the standalone wrapper's settings, the
// application properties): through the settings gate, then opened as the class library opens them. A damaged file
// must be kept aside whole; what the gate lets through must load completely and give every value it holds.

#include "FuzzSupport.h"

#include "InputGate.h"
#include "SettingsFileGate.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
void initialise() {}

void run (const uint8_t* data, size_t size)
{
    using Gate = korvel::SettingsFileGate;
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

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // What the gate read, in the class library's own terms: a value is its attribute or its one element.
    juce::StringPairArray expected (options.ignoreCaseOfKeyNames);
    if (auto root = korvel::InputGate::readXmlFile (file))
        for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
            expected.set (value->getStringAttribute ("name"),
                          value->getFirstChildElement() != nullptr
                              ? value->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                              : value->getStringAttribute ("val"));

    juce::PropertiesFile properties (file, options);

    // An empty file the class library calls unloaded, and starts from its defaults.
    qgfuzz::require (properties.isValidFile() || size == 0, "the class library could not load what the gate let through");
    const auto& loaded = properties.getAllProperties();
    qgfuzz::require (loaded.size() == expected.size(), "the class library loaded " + juce::String (loaded.size())
                                                           + " values of " + juce::String (expected.size()));
    for (auto& key : expected.getAllKeys())
        qgfuzz::require (loaded.getValue (key, {}) == expected[key], "the value of " + key.quoted() + " differs");
}
} // namespace

QG_FUZZ_TARGET (settings_file, initialise, run);
