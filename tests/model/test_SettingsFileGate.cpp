#include "InputGate.h"
#include "MessagePump.h"
#include "ScopedNoFileGrowth.h"
#include "ScopedUnwritableFolder.h"
#include "SettingsFileGate.h"
#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

using korvel::SettingsFileGate;
using State = SettingsFileGate::State;

namespace
{
/** While set, the file system is one without exclusive renames or hard links (vfat, CIFS). */
std::atomic<bool> withoutExclusiveRenamesOrLinks { false };
} // namespace

// Such a file system as a test says: this program's own renameat2 and link, which refuse as it does while a test
// asks, and are the C library's otherwise.
extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    if (withoutExclusiveRenamesOrLinks && (flags & RENAME_NOREPLACE) != 0)
    {
        errno = EINVAL;
        return -1;
    }

    using Real = int (*) (int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "renameat2"));
    return real (fromFolder, from, toFolder, to, flags);
}

extern "C" int link (const char* from, const char* to) noexcept
{
    if (withoutExclusiveRenamesOrLinks)
    {
        errno = EPERM;
        return -1;
    }

    using Real = int (*) (const char*, const char*);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "link"));
    return real (from, to);
}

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

/** A value and an audio setup saved through the class library's properties file, as the wrapper saves them. */
void saveWithAudioSetup (const juce::File& file, const juce::String& key, const juce::String& value, const juce::String& deviceType)
{
    juce::PropertiesFile properties (file, xmlOptions());
    properties.setValue (key, value);
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", deviceType);
    properties.setValue ("audioSetup", setup.get());
    ASSERT_TRUE (properties.save());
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
        // References to characters no text can hold, which the class library's writer never writes
        "<PROPERTIES><VALUE name=\"a\" val=\"&#0;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=\"&#4194304;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=\"&#x7fffffff;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=\"&#1\"/></PROPERTIES>",
        "\n",
        // Values the class library reads as XML again (the wrapper's audio setup at start, every value at a save)
        // that are not what its writer makes of a document: the first hangs its reader.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
        "  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;&lt;?x?&gt;y&lt;/DEVICESETUP&gt;\"/>\r\n</PROPERTIES>\r\n",
        "<PROPERTIES><VALUE name=\"a\" val=\" &lt;a&gt;&lt;?x?&gt;y&lt;/a&gt;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=\"&lt;DEVICESETUP\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=\"&lt;DEVICESETUP /&gt;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"a\" val=\"&lt;a&gt;&lt;b\xd0\xab/&gt;&lt;/a&gt;\"/></PROPERTIES>",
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
    saveWithAudioSetup (file, "lastPluginScanPath_VST3", "/opt/a \"b\" <c> & d;\nnext", "JACK");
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

// A value is read as XML again by the class library (the wrapper's audio setup at start, every value at a save)
// when it starts with '<' after blanks; one in the form its writer gives a document is used as it is, and so is
// any value that does not start so.
TEST (SettingsFileGate, ValuesTheClassLibraryReadsAsXmlAreUsedInItsWritersForm)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("Quellgrade.settings");
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                             "  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;ALSA&quot;&gt;&lt;X a=&quot;&amp;#1;&quot;/&gt;&lt;/DEVICESETUP&gt;\"/>\r\n"
                             "  <VALUE name=\"note\" val=\"a &lt;?x?&gt;y &lt;b\"/>\r\n"
                             "</PROPERTIES>\r\n";
    write (file, text);

    const auto outcome = SettingsFileGate::check (file);
    EXPECT_EQ (outcome.state, State::usable);
    EXPECT_EQ (outcome.notice, juce::String());
    EXPECT_EQ (file.loadFileAsString(), juce::String (text));

    juce::PropertiesFile properties (file, xmlOptions());
    EXPECT_EQ (properties.getValue ("note"), "a <?x?>y <b");
    auto setup = properties.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (setup->getChildByName ("X")->getStringAttribute ("a"), juce::String::charToString (1));

    // The class library's save stores the document as an element, which the gate takes as it is.
    ASSERT_TRUE (properties.save());
    const auto saved = file.loadFileAsString();
    EXPECT_TRUE (saved.contains ("<DEVICESETUP deviceType=\"ALSA\">")) << saved;
    EXPECT_EQ (SettingsFileGate::check (file).state, State::usable);
    EXPECT_EQ (file.loadFileAsString(), saved);
}

// The class library's writer writes every character of a value outside plain ASCII as a character reference, also
// those XML 1.0 has no place for (control characters from device names, plug-in names and paths); its reader
// takes them back. Such a file is the class library's own and is used as it is.
TEST (SettingsFileGate, FilesTheClassLibraryWroteAreUsedWhateverCharactersTheirValuesHold)
{
    const auto characters = [] (std::initializer_list<juce::juce_wchar> list)
    {
        juce::String text;
        for (auto c : list)
            text += juce::String::charToString (c);
        return text;
    };

    juce::String controls;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls += juce::String::charToString (c);

    const std::pair<juce::String, juce::String> values[] {
        { "deviceNote", "USB" + characters ({ 1 }) + "MIDI" },
        { "controls", controls + characters ({ 0x7f, 0x80, 0x9f }) },
        { "lines", "a\tb\rc\nd\r\n" },
        { "outside ASCII", juce::String::fromUTF8 ("\xd0\xa1\xd1\x82\xd1\x83\xd0\xbf\xd0\xb5\xd0\xbd\xd1\x8c \xc3\xa9 \xf0\x9f\x8e\xb5") },
        { "not characters of XML", characters ({ 0xd800, 'a', 0xdfff, 0xfffe, 0xffff, 0x10ffff }) },
        // The class library decodes a lead byte up to 0xff as the start of four bytes: a device that reports
        // such bytes (ALSA's descriptions are read so) has a name beyond U+10FFFF.
        { "device", juce::String::fromUTF8 ("USB \xf8\x88\x80\x80 Audio \xf4\x90\x80\x80\xff\xbf\xbf\xbf") },
        // The code point the reader stands in with for the references above, around and between them
        { "stand-in", characters ({ 0xfdd0, 2, 0xfdd0, 'x', 3, 0xfdd0 }) },
        { "a reference as text", "&#1; &#x1; &amp;" },
        { juce::String ("plug") + characters ({ 2 }) + "in", "key" + characters ({ 0x1b }) },
    };

    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("Quellgrade.settings");
    {
        juce::PropertiesFile properties (file, xmlOptions());
        for (auto& [key, value] : values)
            properties.setValue (key, value);
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("audioOutputDeviceName", "USB" + characters ({ 1, 0xfdd0 }) + "Audio");
        setup->setAttribute ("audioInputDeviceName", juce::String::fromUTF8 ("In \xf8\x88\x80\x80"));
        properties.setValue ("audioSetup", setup.get());
        ASSERT_TRUE (properties.save());
    }
    const auto written = file.loadFileAsString();
    ASSERT_TRUE (written.contains ("USB&#1;MIDI")) << written;
    ASSERT_TRUE (written.contains ("In &#2129920;")) << written;

    EXPECT_EQ (SettingsFileGate::check (file).state, State::usable);
    EXPECT_EQ (file.loadFileAsString(), written) << "left as the class library wrote it";
    EXPECT_TRUE (home.root.findChildFiles (juce::File::findFiles, false, "*.bak").isEmpty());

    juce::PropertiesFile properties (file, xmlOptions());
    for (auto& [key, value] : values)
        EXPECT_EQ (properties.getValue (key), value) << key;
    auto setup = properties.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "USB" + characters ({ 1, 0xfdd0 }) + "Audio");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), juce::String::fromUTF8 ("In \xf8\x88\x80\x80"));
}

// When no copy can be made, or a readable file cannot be rewritten, the file stays where it is and the caller must
// not let the class library read it; this run's settings are then not kept.
TEST (SettingsFileGate, AFileThatCannotBeKeptAsideOrRewrittenStaysAndIsNotUsable)
{
    const std::string damaged = "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>";
    const std::string handEdited = "<PROPERTIES>\n  <VALUE name=\"a\" val=\"b\"/>\n</PROPERTIES>\n";

    struct Case { const char* what; std::string bytes; bool fullDisk; juce::String notice; };
    const Case cases[] {
        { "damaged, on a full disk", damaged, true, " is damaged and could not be kept aside, so the default settings are "
                                                    "used and this run's settings will not be kept." },
        { "damaged, in a folder that cannot be written", damaged, false,
          " is damaged and could not be kept aside, so the default settings are used and this run's settings will not "
          "be kept." },
        { "readable, in a folder that cannot be written", handEdited, false,
          " could not be prepared for reading, so the default settings are used and this run's settings will not be "
          "kept." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempHome home;
        const auto folder = home.root.getChildFile ("config");
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile ("Quellgrade.settings");
        write (file, c.bytes);

        const auto outcome = [&]
        {
            if (c.fullDisk)
            {
                const testsupport::ScopedNoFileGrowth fullDisk;
                return SettingsFileGate::check (file);
            }

            const testsupport::ScopedUnwritableFolder unwritable (folder);
            EXPECT_TRUE (unwritable.isHeld()) << "the folder could not be made unwritable";
            return SettingsFileGate::check (file);
        }();

        EXPECT_EQ (outcome.state, State::unusable);
        EXPECT_TRUE (outcome.notice.startsWith ("The settings file " + file.getFullPathName() + c.notice)) << outcome.notice;
        EXPECT_EQ (file.loadFileAsString(), juce::String (c.bytes));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    }
}

// Another instance may save its settings (a new file renamed over the name, as the class library saves) at any
// moment while this one keeps a damaged file aside: the damaged bytes are kept, and the other instance's save stays
// where it is.
// On a file system without exclusive renames or hard links (vfat, CIFS) too.
TEST (SettingsFileGate, AnotherInstancesSaveWhileADamagedFileIsKeptAsideStays)
{
    using Step = korvel::InputGate::KeepAsideStep;
    const std::string damaged = "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>";

    for (const bool plainFileSystem : { false, true })
    for (auto step : { Step::copying, Step::flushing, Step::removing, Step::nameTaken })
    {
        SCOPED_TRACE ("saved at step " + std::to_string ((int) step) + (plainFileSystem ? ", without exclusive renames or links" : ""));
        testsupport::ScopedTempHome home;
        const auto file = home.root.getChildFile ("Quellgrade.settings");
        auto options = xmlOptions();
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile other (file, options);   // started while the file was still good
        other.setValue ("windowX", 120);
        write (file, damaged);

        int saves = 0;
        korvel::InputGate::keepAsideStepForTests = [&] (Step at)
        {
            if (at == step && saves++ == 0)
                EXPECT_TRUE (other.save());
        };
        withoutExclusiveRenamesOrLinks = plainFileSystem;
        const auto outcome = SettingsFileGate::check (file);
        withoutExclusiveRenamesOrLinks = false;
        korvel::InputGate::keepAsideStepForTests = nullptr;

        EXPECT_EQ (saves, 1) << "the step was not reached";
        EXPECT_EQ (outcome.state, State::keptAside);
        EXPECT_EQ (juce::PropertiesFile (file, options).getIntValue ("windowX"), 120) << "the other instance's save is gone";
        juce::MemoryBlock kept;
        EXPECT_TRUE (file.getSiblingFile ("Quellgrade.settings.bak").loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (damaged.data(), damaged.size()));
        EXPECT_EQ (home.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "nothing else is left";
    }
}

// Two instances started together meet the same damaged file; the other one kept it aside between this one's look at
// the name and its opening: there is no file any more, and this run's settings are kept as for no file.
TEST (SettingsFileGate, AFileGoneBeforeItIsOpenedIsNoFile)
{
    using Step = korvel::InputGate::KeepAsideStep;
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("Quellgrade.settings");
    write (file, "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");

    bool keptByTheOther = false;
    korvel::InputGate::keepAsideStepForTests = [&] (Step at)
    {
        if (at == Step::opening && ! std::exchange (keptByTheOther, true))
            EXPECT_TRUE (korvel::InputGate::keepAside (file).wasOk() && file.deleteFile());
    };
    const auto outcome = SettingsFileGate::check (file);
    korvel::InputGate::keepAsideStepForTests = nullptr;

    EXPECT_EQ (outcome.state, State::usable);
    EXPECT_EQ (outcome.notice, juce::String());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (home.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "only the other's copy";
}

// The wrapper keeps the last state in its settings file in base64, once more than the state the processor takes: a
// sampler that embeds its samples makes a settings file larger than any single document. What the wrapper wrote is
// read back whole, with its state. A small largest state stands for the real one.
TEST (SettingsFileGate, ASettingsFileHoldingALargeStateIsReadBack)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("Quellgrade.settings");

    constexpr size_t largestState = 1024 * 1024;
    juce::MemoryBlock state (largestState);
    for (size_t i = 0; i < largestState; ++i)
        static_cast<char*> (state.getData())[i] = (char) (i * 7 + (i >> 13));
    saveWithAudioSetup (file, "filterState", state.toBase64Encoding(), "ALSA");
    ASSERT_GT ((size_t) file.getSize(), largestState);
    const auto modified = file.getLastModificationTime();

    const auto outcome = SettingsFileGate::check (file, largestState);
    EXPECT_EQ (outcome.state, State::usable);
    EXPECT_EQ (outcome.notice, juce::String());
    EXPECT_EQ (file.getLastModificationTime(), modified) << "left as the class library wrote it";
    EXPECT_TRUE (home.root.findChildFiles (juce::File::findFiles, false, "*.bak").isEmpty());

    juce::PropertiesFile properties (file, xmlOptions());
    const auto setup = properties.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    juce::MemoryBlock readBack;
    EXPECT_TRUE (readBack.fromBase64Encoding (properties.getValue ("filterState")) && readBack == state) << "the state differs";
}

// A settings file kept in another folder and linked to (as dotfile managers do): the link is what is removed, as for a
// file, and the file it led to stays as it was.
TEST (SettingsFileGate, ALinkToADamagedFileIsRemovedAndItsFileLeftAlone)
{
    testsupport::ScopedTempHome home;
    const auto target = home.root.getChildFile ("dotfiles/Quellgrade.settings");
    const auto file = home.root.getChildFile ("config/Quellgrade.settings");
    ASSERT_TRUE (target.getParentDirectory().createDirectory() && file.getParentDirectory().createDirectory());
    const std::string damaged = "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>";
    write (target, damaged);
    ASSERT_TRUE (target.createSymbolicLink (file, false));

    EXPECT_EQ (SettingsFileGate::check (file).state, State::keptAside);
    EXPECT_FALSE (file.exists() || file.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), juce::String (damaged));
    EXPECT_EQ (file.getSiblingFile ("Quellgrade.settings.bak").loadFileAsString(), juce::String (damaged));
}

// Unusable settings are this run's alone: nothing is read, nothing is written, and nothing waits to be saved.
TEST (SettingsFileGate, SettingsOfThisRunAreKeptInMemoryOnly)
{
    testsupport::ScopedTempHome home;
    auto options = xmlOptions();
    options.applicationName = "QuellGrade";
    options.filenameSuffix = "settings";
    options.folderName = home.root.getFullPathName();
    const auto file = options.getDefaultFile();
    write (file, "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");

    auto settings = SettingsFileGate::makeSettingsOfThisRun (options);
    EXPECT_EQ (settings->getAllProperties().size(), 0);
    settings->setValue ("lastPluginScanPath_VST3", "/opt/vst3");
    EXPECT_EQ (settings->getValue ("lastPluginScanPath_VST3"), "/opt/vst3");
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_TRUE (settings->saveIfNeeded());
    settings.reset();

    EXPECT_EQ (file.loadFileAsString(), "<PROPERTIES><?x?>y<VALUE/></PROPERTIES>");
    EXPECT_EQ (home.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
