#include "InputGate.h"
#include "MessagePump.h"
#include "ParameterStateXml.h"
#include "ScopedNoFileGrowth.h"
#include <gtest/gtest.h>
#include <clocale>
#include <string>
#include <unistd.h>

using korvel::InputGate;

namespace
{
std::unique_ptr<juce::XmlElement> xml (const std::string& bytes) { return InputGate::parseXml (bytes.data(), bytes.size()); }

juce::Result json (const std::string& bytes, juce::var& result) { return InputGate::parseJson (bytes.data(), bytes.size(), result); }

std::string repeated (const std::string& s, int times)
{
    std::string out;
    out.reserve (s.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

std::string nested (int levels) { return repeated ("<a>", levels) + repeated ("</a>", levels); }
} // namespace

// Each of these once read past a buffer, hung, or overflowed the stack inside the class library's parsers.
TEST (InputGate, InputsThatBrokeTheClassLibrarysParsersAreRefusedOrReadSafely)
{
    struct Case { const char* what; std::string bytes; bool readable; };
    const Case cases[] {
        { "a single 0xFF byte", "\xff", false },
        { "a processing instruction followed by text inside an element",
          "<PLUGIN_PARAMETERS><?x?>y<SCALE/></PLUGIN_PARAMETERS>", true },
        { "a character reference cut off at the end", "<a>&#x", false },
        { "closing tags hidden in a processing instruction, then 40000 levels",
          "<?x " + repeated ("</a>", 40000) + "?>" + nested (40000), false },
        { "closing tags hidden in a document type, then 40000 levels",
          "<!DOCTYPE a [" + repeated ("</a>", 40000) + "]>" + nested (40000), false },
        { "40000 levels", nested (40000), false },
        { "64 levels, the deepest allowed", nested (InputGate::deepestNesting), true },
        { "65 levels", nested (InputGate::deepestNesting + 1), false },
        { "an entity that expands a billion times",
          "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><a>&b;</a>", false },
        { "an external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", false },
        { "more elements than the bound", "<a>" + repeated ("<b/>", InputGate::mostNodes) + "</a>", false },
        { "more attributes on one element than the bound", "<a " + [] { std::string s; for (int i = 0; i <= InputGate::mostAttributes; ++i) s += "x" + std::to_string (i) + "=\"\" "; return s; }() + "/>", false },
        { "two roots", "<a/><b/>", false },
        { "text only", "hello", false },
        { "empty", "", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (xml (c.bytes) != nullptr, c.readable);
        // The state reader of both editions goes through the gate too (the node bound is not built twice).
        if (c.bytes.size() < 1000000)
            EXPECT_EQ (korvel::ParameterStateXml::parseText ({ c.bytes.data(), c.bytes.size() }) != nullptr, c.readable);
    }

    auto state = xml ("<PLUGIN_PARAMETERS><?x?>y<SCALE/></PLUGIN_PARAMETERS>");
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (korvel::ParameterStateXml::isParameterState (*state));
}

TEST (InputGate, RefusesTextThatIsNotUtf8)
{
    const std::pair<const char*, bool> cases[] {
        { "plain", true }, { "\xc3\xa9t\xc3\xa9", true }, { "\xe2\x82\xac", true }, { "\xf0\x9f\x8e\xb5", true },
        { "\xf4\x8f\xbf\xbf", true },                        // U+10FFFF
        { "\xc0\x80", false }, { "\xe0\x80\xaf", false },    // overlong forms
        { "\xed\xa0\x80", false },                           // a surrogate
        { "\xf4\x90\x80\x80", false },                       // above U+10FFFF
        { "\xe2\x82", false }, { "\x80", false }, { "a\xff", false }, { "\xfe", false },
    };

    for (auto& [text, valid] : cases)
    {
        const std::string bytes (text);
        EXPECT_EQ (InputGate::isValidUtf8 (bytes.data(), bytes.size()), valid) << text;
        EXPECT_EQ (xml ("<a x=\"" + bytes + "\"/>") != nullptr, valid) << text;
        juce::var parsed;
        EXPECT_EQ (json ("[\"" + bytes + "\"]", parsed).wasOk(), valid) << text;
    }
}

TEST (InputGate, BuildsTheTreeTheClassLibraryWouldBuild)
{
    const std::string text = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                             "<!-- first --><ROOT b=\"2\" a=\"x&amp;y&#10;z\">\r\n"
                             "  <CHILD n=\"1\"/>\r\n  text <!-- c --> more &lt;\r\n  <![CDATA[ <raw> ]]>"
                             "<CHILD n=\"\xc3\xa9\"><STATE>12.abc</STATE></CHILD>\r\n</ROOT>\r\n";
    auto bytes = text;
    bytes.append (3, '\0'); // some hosts pad a state with zero bytes

    const auto ours = xml (bytes);
    const auto theirs = juce::parseXML (juce::String::fromUTF8 (text.data() + 3, (int) text.size() - 3));
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (theirs, nullptr);

    // The encoding the document claims does not matter: the bytes are UTF-8.
    EXPECT_EQ (ours->getChildElement (3)->getStringAttribute ("n"), juce::String::fromUTF8 ("\xc3\xa9"));
    EXPECT_EQ (ours->getAttributeName (0), "b");
    EXPECT_EQ (ours->getStringAttribute ("a"), "x&y\nz");
    EXPECT_EQ (ours->getChildElement (1)->getText(), "\n  text  more <\n  ");
    EXPECT_EQ (ours->getChildElement (2)->getText(), " <raw> ");
    EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << ours->toString() << theirs->toString();
}

// The class library writes a character that XML 1.0 does not allow (a control character, a surrogate, U+FFFE) as a
// character reference, which expat refuses; its reader takes it back, and so must the gate, wherever the writer
// puts one, while a reference inside a comment or a CDATA section stays text.
TEST (InputGate, ReadsBackEveryCharacterTheClassLibrarysWriterWrites)
{
    juce::String text;
    // Beyond U+10FFFF too: the class library decodes a lead byte up to 0xff as the start of four bytes.
    for (auto c : { 1, 0xfdd0, 8, 0x0b, 0x1f, 0x7f, 0xd800, 0xfffe, 0xfdd0, 0xffff, 0x61, 0xfdd0, 0x110000, 0x208000, 0x3fffff })
        text += juce::String::charToString ((juce::juce_wchar) c);

    juce::XmlElement root ("ROOT");
    root.setAttribute ("value", text);
    root.setAttribute ("plain", "USB MIDI");
    auto* child = root.createNewChildElement ("CHILD");
    child->setAttribute ("name", "a" + text);
    child->addTextElement ("text " + text);
    const auto written = root.toString();
    ASSERT_TRUE (written.contains ("&#1;")) << written;

    const auto bytes = written.toStdString();
    const auto ours = xml (bytes);
    ASSERT_NE (ours, nullptr) << written;
    EXPECT_TRUE (ours->isEquivalentTo (&root, false)) << ours->toString();
    EXPECT_EQ (ours->getStringAttribute ("value"), text);
    EXPECT_EQ (ours->getChildElement (0)->getAllSubText(), "text " + text);

    // What expat takes as text, the gate does not read as a reference.
    const std::string literal = "<?pi &#1;?><a x=\"&#2;\"><!-- &#1; \xef\xb7\x90 --><![CDATA[&#1;\xef\xb7\x90]]>&#3;</a>";
    const auto read = xml (literal);
    const auto theirs = juce::parseXML (juce::String::fromUTF8 (literal.data(), (int) literal.size()));
    ASSERT_NE (read, nullptr);
    ASSERT_NE (theirs, nullptr);
    EXPECT_EQ (read->getStringAttribute ("x"), juce::String::charToString (2));
    EXPECT_EQ (read->getAllSubText(), juce::String::fromUTF8 ("&#1;\xef\xb7\x90") + juce::String::charToString (3));
    EXPECT_TRUE (read->isEquivalentTo (theirs.get(), false)) << read->toString() << theirs->toString();

    // No character, or none a text can hold.
    for (auto* refused : { "<a>&#0;</a>", "<a>&#x400000;</a>", "<a>&#4294967297;</a>", "<a x=\"&#1\"/>", "<a>&#X1;</a>" })
        EXPECT_EQ (xml (refused), nullptr) << refused;
}

// The class library's reader drops a text when every character of it is a space to iswspace: vertical tab and form
// feed in every locale, the Unicode spaces too in a UTF-8 one. Its writer writes them as references, and the gate
// must read them as its reader does, in whichever locale the process runs.
TEST (InputGate, DropsTheTextsTheClassLibrarysReaderDrops)
{
    const std::string documents[] {
        "<a><x>&#11;</x></a>",
        "<a><x>&#12;</x></a>",
        "<a><x> &#11;&#xC;\n\t&#13;</x></a>",
        "<a>&#11;<b/>&#12;<!-- between -->&#11;<c/></a>",
        "<a><x>&#11;y</x><x>&#11;<![CDATA[&#11;]]></x></a>",
        "<a><x>&#12288;</x><x>&#x2028;&#11;</x><x>&#xA0;</x></a>",   // spaces only in a UTF-8 locale; U+00A0 in none
    };

    const std::string before = setlocale (LC_CTYPE, nullptr);
    for (auto* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        ASSERT_NE (setlocale (LC_CTYPE, locale), nullptr);

        for (auto& document : documents)
        {
            SCOPED_TRACE (document);
            const auto ours = xml (document);
            const auto theirs = juce::parseXML (juce::String::fromUTF8 (document.data(), (int) document.size()));
            ASSERT_NE (ours, nullptr);
            ASSERT_NE (theirs, nullptr);
            EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << ours->toString() << theirs->toString();
        }
    }
    setlocale (LC_CTYPE, before.c_str());

    EXPECT_EQ (xml ("<a><x>&#11;</x></a>")->getChildElement (0)->getNumChildElements(), 0);
}

TEST (InputGate, ReadsJsonWithoutRecursionOrOverflow)
{
    struct Case { const char* what; std::string text; bool ok; };
    const Case cases[] {
        { "40000 nested arrays", repeated ("[", 40000) + repeated ("]", 40000), false },
        { "64 nested arrays", repeated ("[", InputGate::deepestNesting) + repeated ("]", InputGate::deepestNesting), true },
        { "65 nested objects", repeated ("{\"a\":", InputGate::deepestNesting + 1) + "1" + repeated ("}", InputGate::deepestNesting + 1), false },
        { "a 20-digit number", "[99999999999999999999, -99999999999999999999]", true },
        { "a number beyond a double", "[1e400]", false },
        { "a cut-off text", "[\"abc", false },
        { "a lone surrogate", "[\"\\ud800\"]", false },
        { "a zero character", "[\"a\\u0000b\"]", false },
        { "text after the value", "[1] x", false },
        { "nothing", " \n ", false },
        { "a bare number", "42", true },
        { "the class library's leniencies", "{'a': [1, 2,], \"b\": \"\\a\\q\",}", true },
        { "an empty member name", "{\"\": 1}", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::var parsed ("untouched");
        const auto result = json (c.text, parsed);
        EXPECT_EQ (result.wasOk(), c.ok) << result.getErrorMessage();
        if (! c.ok)
            EXPECT_TRUE (parsed.isVoid());
    }

    juce::var v;
    ASSERT_TRUE (json ("\xef\xbb\xbf{ \"name\": \"K\\u00e9\\ud83c\\udfb5\", \"n\": [0, -7, 2147483648, 1.5e2, true, null] }", v).wasOk());
    EXPECT_EQ (v["name"].toString(), juce::String::fromUTF8 ("K\xc3\xa9\xf0\x9f\x8e\xb5"));
    const auto& n = *v["n"].getArray();
    EXPECT_TRUE (n[0].isInt());
    EXPECT_EQ ((int) n[1], -7);
    EXPECT_TRUE (n[2].isInt64());
    EXPECT_EQ ((juce::int64) n[2], 2147483648LL);
    EXPECT_DOUBLE_EQ ((double) n[3], 150.0);
    EXPECT_TRUE (n[4].isBool());
    EXPECT_TRUE (n[5].isVoid());

    ASSERT_TRUE (json ("[99999999999999999999]", v).wasOk());
    EXPECT_DOUBLE_EQ ((double) v[0], 1e20);

    // What the class library writes reads back the same.
    juce::var written;
    ASSERT_TRUE (json ("[{\"name\": \"x\", \"root\": \"F#\", \"tuning\": [0, -12.5, null]}]", written).wasOk());
    const auto text = juce::JSON::toString (written, false, 15).toStdString();
    ASSERT_TRUE (json (text, v).wasOk());
    EXPECT_EQ (juce::JSON::toString (v, false, 15).toStdString(), text);
}

TEST (InputGate, ReadsTheCrashListInTheFormTheDirectoryScannerWritesIt)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("RecentlyCrashedPluginsList");

    ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 ("/a/b.vst3\n/c/d\xc3\xa9.vst3"), true, true, "\r\n"));
    juce::StringArray lines;
    ASSERT_TRUE (InputGate::readLines (file, lines));
    EXPECT_EQ (lines, juce::StringArray (juce::String ("/a/b.vst3"), juce::String::fromUTF8 ("/c/d\xc3\xa9.vst3")));

    ASSERT_TRUE (file.replaceWithText ("one\ntwo", false, false, "\n"));
    lines.clear();
    ASSERT_TRUE (InputGate::readLines (file, lines));
    EXPECT_EQ (lines, juce::StringArray ({ "one", "two" }));

    for (auto bytes : { std::string ("\xff"), std::string ("\xff\xfe\x00\xd8", 4), std::string ("\xff\xfe" "a", 3) })
    {
        file.replaceWithData (bytes.data(), bytes.size());
        lines.clear();
        EXPECT_FALSE (InputGate::readLines (file, lines));
        EXPECT_TRUE (lines.isEmpty());
    }

    EXPECT_FALSE (InputGate::readLines (home.root.getChildFile ("missing"), lines));
}

// The class library's file copy says it succeeded before its buffer reaches the disk. Keeping an unreadable file
// aside must not: the file is overwritten next.
TEST (InputGate, KeepingAsideReportsACopyThatDidNotReachTheDisk)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("PluginList");
    ASSERT_TRUE (file.replaceWithText ("unreadable content"));

    {
        const auto kept = [&]
        {
            const testsupport::ScopedNoFileGrowth fullDisk;
            return InputGate::keepAside (file);
        }();

        EXPECT_TRUE (kept.failed());
        EXPECT_TRUE (kept.getErrorMessage().contains (file.getFullPathName())) << kept.getErrorMessage();
        EXPECT_FALSE (file.getSiblingFile ("PluginList.bak").exists()) << "no half copy is left";
    }

    ASSERT_TRUE (InputGate::keepAside (file).wasOk());
    EXPECT_EQ (file.getSiblingFile ("PluginList.bak").loadFileAsString(), "unreadable content");
    EXPECT_EQ (home.root.findChildFiles (juce::File::findFiles, false, "*.bak").size(), 1);
}

// A file that could not be removed or rewritten is met again at every start: it is kept aside once, not once more
// each time. Only a file of its own holding the same bytes counts as its copy.
TEST (InputGate, AFileKeptAsideAgainAddsNoSecondCopy)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("Quellgrade.settings");
    const auto bak = [&] (const char* name) { return file.getSiblingFile (name); };
    const auto keptAs = [&]
    {
        juce::File kept;
        EXPECT_TRUE (InputGate::HeldFile (file).keepAside (&kept).wasOk());
        return kept.getFileName();
    };
    ASSERT_TRUE (file.replaceWithText ("damaged"));

    EXPECT_EQ (keptAs(), "Quellgrade.settings.bak");
    EXPECT_EQ (keptAs(), "Quellgrade.settings.bak") << "the same bytes again";

    ASSERT_TRUE (file.replaceWithText ("damaged otherwise"));
    EXPECT_EQ (keptAs(), "Quellgrade.settings (2).bak");
    EXPECT_EQ (keptAs(), "Quellgrade.settings (2).bak");
    EXPECT_EQ (bak ("Quellgrade.settings.bak").loadFileAsString(), "damaged");

    // A copy of the same length with other bytes, a link to the file itself, and the file under a second name are
    // no copies of it.
    ASSERT_TRUE (file.replaceWithText ("damaged"));
    ASSERT_TRUE (bak ("Quellgrade.settings.bak").replaceWithText ("Damaged"));
    ASSERT_TRUE (bak ("Quellgrade.settings (2).bak").deleteFile() && file.createSymbolicLink (bak ("Quellgrade.settings (2).bak"), false));
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), bak ("Quellgrade.settings (3).bak").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (keptAs(), "Quellgrade.settings (4).bak");
    EXPECT_EQ (bak ("Quellgrade.settings (4).bak").loadFileAsString(), "damaged");
    EXPECT_EQ (keptAs(), "Quellgrade.settings (4).bak");
    EXPECT_EQ (home.root.findChildFiles (juce::File::findFiles, false, "*.bak").size(), 4);
}
