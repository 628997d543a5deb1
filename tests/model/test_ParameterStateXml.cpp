/*
 * Checks how the parameter state goes to XML and back. stateOf writes a processor's current tree
 * with the KorvelParameters writer. loadBytes parses bytes with ParameterStateXml::parseText and
 * applies them with ParameterStateXml::load, and it reports false when either step refuses. The
 * first test writes a changed tree, checks the exact framing and array layout of the text, and
 * loads it into a fresh processor whose ScaleWithListener sees the result once the posted messages
 * are pumped. The second feeds malformed and hostile inputs: a refused load must leave the tree
 * equivalent to a copy taken before it, and an accepted one must end clamped into range.
 */
#include "ApplicationDefinitions.h"
#include "MessagePump.h"
#include "ParameterStateXml.h"
#include "ScaleWithListener.h"
#include "TestProcessor.h"
#include <gtest/gtest.h>

using korvel::ParameterStateXml;
using testsupport::pumpPosted;

namespace
{
// Copies the text's UTF-8 bytes without a terminating zero, so the parser sees exactly the text's
// length; an empty string gives an empty block.
juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::MemoryBlock stateOf (TestProcessor& p)
{
    juce::MemoryBlock block;
    // Writes through getParametersAsXml, the same path a saved state takes, so the tests compare
    // the bytes a host would store.
    korvel::KorvelParameters::saveXmlToMemBlock (block, korvel::KorvelParameters::getParametersAsXml (p.registry.currParameters));
    return block;
}

bool loadBytes (TestProcessor& p, const juce::MemoryBlock& bytes)
{
    // A null root means the bytes did not parse, and load is reached only with a parsed root; a
    // refusal by load is passed on as false.
    auto root = ParameterStateXml::parseText (bytes);
    return root != nullptr && ParameterStateXml::load (p.registry, *root);
}
} // namespace

TEST (StateXml, WritesArraysAsChildrenAndReadsThemBack)
{
    TestProcessor source;
    // The messages posted during construction run first, so later pumps carry only the changes
    // made by the test.
    pumpPosted();
    auto inScale = source.node (modules::MODULE_SCALE, params::NOTES_IN_SCALE_ROOT_C);
    juce::Array<juce::var> flags;
    // Flag 3 is false and every other flag is true, so the reload can be checked at a false entry
    // and its true neighbour.
    for (int i = 0; i < 12; ++i) flags.add (i != 3);
    inScale.setProperty (params::PARAM_VALUE, flags, nullptr);
    source.node (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);

    const auto bytes = stateOf (source);
    const auto text = bytes.toString();
    // Comments, CDATA and quoted text do not count as nesting; a real state is a few levels deep.
    EXPECT_NE (ParameterStateXml::parseText (bytesOf ("<!-- <a><a> --><PLUGIN_PARAMETERS x=\"b/>c\"><![CDATA[<c><c>]]><SCALE/></PLUGIN_PARAMETERS>")), nullptr);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN_PARAMETERS"));
    EXPECT_TRUE (text.endsWith ("</PLUGIN_PARAMETERS>\r\n"));
    // The first ARRAY_VALUE of 0 must sit three entries after the first ARRAY_VALUE. Entries 0 to
    // 2 are each a true element followed by a CR LF and six spaces of indent, which pins both the
    // element order and the formatting.
    EXPECT_EQ (text.indexOf ("<ARRAY_VALUE VALUE=\"0\"/>"), text.indexOf ("<ARRAY_VALUE") + 3 * (juce::String ("<ARRAY_VALUE VALUE=\"1\"/>\r\n      ").length()));
    EXPECT_TRUE (inScale.getProperty (params::PARAM_VALUE).isArray()); // the live tree keeps its array
    // Writing a second time gives the same bytes, so writing is repeatable.
    EXPECT_EQ (stateOf (source), bytes);

    juce::MemoryBlock appended ("abc", 3);
    korvel::KorvelParameters::saveXmlToMemBlock (appended, korvel::KorvelParameters::getParametersAsXml (source.registry.currParameters));
    // The writer appends after bytes already in the block and does not replace them.
    EXPECT_EQ (appended.toString(), "abc" + text);

    TestProcessor target;
    pumpPosted();
    // The listener exists before the load, so the pump after the load delivers the change to it.
    korvel::ScaleWithListener scale (&target.objects);
    ASSERT_TRUE (loadBytes (target, bytes));
    pumpPosted();
    EXPECT_EQ (target.node (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).getProperty (params::PARAM_VALUE).toString(), "MPE");
    EXPECT_FALSE (scale.notesInScale[3]);
    EXPECT_TRUE (scale.notesInScale[4]);
}

TEST (StateXml, MalformedInputChangesNothingItCannotApply)
{
    TestProcessor reference;
    pumpPosted();
    // A valid state, from which the truncated and letter-case cases are derived.
    const auto good = stateOf (reference).toString();

    struct Case { const char* what; juce::String text; bool accepted; };
    const Case cases[] = {
        { "empty", "", false },
        { "truncated", good.substring (0, good.length() / 2), false },
        { "not XML", "{\"name\": 1}", false },
        { "foreign root", "<?xml version=\"1.0\"?><html><body/></html>", false },
        { "nested far too deep for the parser's stack",
          "<PLUGIN_PARAMETERS><SCALE>" + juce::String::repeatedString ("<a x=\"/>\">", 300000)
              + juce::String::repeatedString ("</a>", 300000) + "</SCALE></PLUGIN_PARAMETERS>", false },
        { "wrong letter case of every module", good.replace ("<SCALE", "<scale").replace ("</SCALE", "</scale")
                                                    .replace ("MIDI_OPTIONS", "midi_options").replace ("HOST_PARAMETERS", "host_parameters")
                                                    .replace ("MIDI_ASSIGNMENTS", "midi_assignments"), false },
        { "roots and degrees out of range, 13 array values, huge numbers",
          "<PLUGIN_PARAMETERS><SCALE><CHOSEN_ROOT VALUE=\"99\"/><DEFAULT_ROOT VALUE=\"-40\"/>"
          "<NOTES_IN_SCALE_ROOT_C VALUE=\"0\" VALUE_IS_ARRAY=\"1\">"
          + juce::String::repeatedString ("<ARRAY_VALUE VALUE=\"0\"/>", 13) +
          "</NOTES_IN_SCALE_ROOT_C><TUNING_VALUES_C_DO VALUE=\"1e308\" MIN=\"-100\" MAX=\"100\"/>"
          "<TUNING_VALUES_D_RE VALUE=\"nan\" MIN=\"-100\" MAX=\"100\"/></SCALE>"
          "<MIDI_ASSIGNMENTS><MAPPING_ROW SCALE_DEGREE=\"40\" MESSAGE_NUM=\"-3\"/></MIDI_ASSIGNMENTS></PLUGIN_PARAMETERS>", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestProcessor processor;
        pumpPosted();
        korvel::ScaleWithListener scale (&processor.objects);
        // A value that differs from the default, so a load that fell back to defaults would not
        // compare equivalent to before.
        processor.node (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
        // A deep copy, which later changes to the live tree do not reach.
        const auto before = processor.registry.currParameters.createCopy();

        EXPECT_EQ (loadBytes (processor, bytesOf (c.text)), c.accepted);
        pumpPosted();

        if (! c.accepted)
        {
            EXPECT_TRUE (processor.registry.currParameters.isEquivalentTo (before));
            continue;
        }

        // Accepted: what does not name a pitch class is ignored, ranged values are clamped, arrays stay twelve.
        EXPECT_EQ (scale.getRoot(), 0);
        // Thirteen array values were given and twelve are kept; all of them were 0, so entry 11 is
        // false too.
        EXPECT_EQ (scale.notesInScale.size(), 12u);
        EXPECT_FALSE (scale.notesInScale[11]);
        // 1e308 is clamped to 1.0, the top of the value as it is stored, where 0.5 is the middle
        // of -100 to 100.
        EXPECT_DOUBLE_EQ ((double) processor.node (modules::MODULE_SCALE, params::TUNING_VALUES_C_DO).getProperty (params::PARAM_VALUE), 1.0);
        const auto dRe = (double) processor.node (modules::MODULE_SCALE, params::TUNING_VALUES_D_RE).getProperty (params::PARAM_VALUE);
        // NaN must not survive the load: the stored value is finite and lies between 0 and 1.
        EXPECT_TRUE (std::isfinite (dRe));
        EXPECT_TRUE (dRe >= 0.0 && dRe <= 1.0);
        // The detune of each of the 128 MIDI notes stays finite after the accepted load.
        for (int note = 0; note < 128; ++note)
            EXPECT_TRUE (std::isfinite (scale.getDetuneFromMidiNote (note)));
    }
}
