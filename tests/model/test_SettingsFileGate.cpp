#include "MessagePump.h"
#include "ScopedNoFileGrowth.h"
#include "SettingsFileGate.h"
#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

using korvel::SettingsFileGate;
using State = SettingsFileGate::State;

namespace
{
juce::PropertiesFile::Options xmlOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

void write (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}
} // namespace

TEST (SettingsFileGate, DamagedFilesAreKeptAsideSoTheDefaultsAreUsed)
{
    const std::string damaged[] {
        "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>",  // hangs the class library's reader
        "<PROPERTIES><VALUE name=\"a\" val=\"b\"/>",  // cut short by a full disk
        "<PROPERTIES><VALUE name=\"a\" val=\"\xff\"/></PROPERTIES>",
        std::string ("PROP\x01\x00\x00\x00", 8),      // the class library's binary form, which we never write
        "<KNOWNPLUGINS/>",
        "<PROPERTIES>text<VALUE name=\"a\" val=\"b\"/></PROPERTIES>",
        "<PROPERTIES><VALUE val=\"b\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\">text</VALUE></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\"><X/><Y/></VALUE></PROPERTIES>",
        "<PROPERTIES><OTHER name=\"a\" val=\"b\"/></PROPERTIES>",
        // Names the class library's reader refuses outside a locale that calls these letters
        "<PROPERTIES><VALUE name=\"a\"><DEVICE\xd0\xab/></VALUE></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\"><DEVICESETUP x\xd0\xab=\"1\"/></VALUE></PROPERTIES>",
        "\n",
    };

    for (auto& bytes : damaged)
    {
        SCOPED_TRACE (bytes);
        testsupport::ScopedTempHome home;
        const auto file = home.root.getChildFile ("Quellgrade.settings");
        write (file, bytes);

        const auto outcome = SettingsFileGate::check (file);

        EXPECT_EQ (outcome.state, State::keptAside);
        EXPECT_EQ (outcome.notice, "The settings file " + file.getFullPathName()
                                       + " was damaged and is kept as Quellgrade.settings.bak; the default settings are used.");
        EXPECT_FALSE (file.exists());
        juce::MemoryBlock kept;
        ASSERT_TRUE (file.getSiblingFile ("Quellgrade.settings.bak").loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (bytes.data(), bytes.size()));
        EXPECT_EQ (juce::PropertiesFile (file, xmlOptions()).getAllProperties().size(), 0);
    }
}

TEST (SettingsFileGate, ReadableFilesReachTheClassLibraryOnlyInItsOwnWritersForm)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("QuellGrade.settings");

    // Absent or empty: nothing to do, nothing made.
    EXPECT_EQ (SettingsFileGate::check (file).state, State::usable);
    EXPECT_FALSE (file.exists());
    ASSERT_TRUE (file.create());
    EXPECT_EQ (SettingsFileGate::check (file).notice, juce::String());
    EXPECT_EQ (file.getSize(), 0);

    // What the class library wrote itself is left alone, byte for byte.
    {
        juce::PropertiesFile properties (file, xmlOptions());
        properties.setValue ("lastPluginScanPath_VST3", "/opt/a \"b\" <c> & d;\nnext");
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("deviceType", "JACK");
        properties.setValue ("audioSetup", setup.get());
        ASSERT_TRUE (properties.save());
    }
    const auto written = file.loadFileAsString();
    const auto modified = file.getLastModificationTime();
    EXPECT_EQ (SettingsFileGate::check (file).state, State::usable);
    EXPECT_EQ (file.loadFileAsString(), written);
    EXPECT_EQ (file.getLastModificationTime(), modified);
    EXPECT_TRUE (home.root.findChildFiles (juce::File::findFiles, false, "*.bak").isEmpty());

    // A hand edit the gate accepts (a comment, an instruction, other line ends) is rewritten as the class library
    // writes it before the class library reads it; nothing in it is lost.
    write (file, "<?xml version=\"1.0\"?>\n<!-- mine -->\n<PROPERTIES><?x?>\n  <VALUE name=\"a\" val=\"b\"/>\n"
                 "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\"/></VALUE>\n</PROPERTIES>\n");
    EXPECT_EQ (SettingsFileGate::check (file).state, State::usable);
    EXPECT_FALSE (file.loadFileAsString().contains ("<?x?>"));
    juce::PropertiesFile properties (file, xmlOptions());
    EXPECT_TRUE (properties.isValidFile());
    EXPECT_EQ (properties.getValue ("a"), "b");
    auto setup = properties.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
}

// When no copy can be made, the file stays where it is, and the caller must not let the class library read it.
TEST (SettingsFileGate, ADamagedFileThatCannotBeKeptAsideStaysAndIsNotUsable)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("Quellgrade.settings");
    write (file, "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");

    const auto outcome = [&]
    {
        const testsupport::ScopedNoFileGrowth fullDisk;
        return SettingsFileGate::check (file);
    }();

    EXPECT_EQ (outcome.state, State::unusable);
    EXPECT_EQ (outcome.notice, "The settings file " + file.getFullPathName()
                                   + " is damaged and could not be kept aside, so the default settings are used.");
    EXPECT_EQ (file.loadFileAsString(), "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");
}
