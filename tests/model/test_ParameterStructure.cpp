/*
 * Pins down the default parameter tree that QuellgradeParameterStructure builds, and the host
 * parameters a TestProcessor derives from it. A golden XML text fixes every module, parameter,
 * property and value in order, and counts of nodes and automatable parameters back that text up.
 * Further tests check which var type each value holds, that every call returns a tree of its own,
 * and that the name argument changes only PLUGIN_NAME. The last test checks that the 25
 * automatable nodes become host parameters in tree order, with IDs of the form "name : module",
 * grouped by module.
 */
#include "ApplicationDefinitions.h"
#include "QuellgradeParameterStructure.h"
#include "TestProcessor.h"
#include <gtest/gtest.h>

namespace
{
// Written with "\n" newlines and two-space indents to match the TextFormat of the first test. The
// two loops emit the twelve tuning nodes and the twelve enabled-note nodes in pitch-class order,
// from C to B.
juce::String goldenDefaultTree()
{
    juce::String xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
        << "<PLUGIN_PARAMETERS PRESET_NAME=\"Default Settings\" PLUGIN_NAME=\"QuellGrade\" PLUGIN_VERSION=\"2.0.6\">\n"
        << "  <SCALE INCLUDE_IN_PRESET=\"0\" COPY_BY_VALUES=\"1\">\n"
        << "    <ENABLED VALUE=\"1\"/>\n"
        << "    <NOTES_BLOCKED VALUE=\"0\"/>\n"
        << "    <CHOSEN_ROOT VALUE=\"0\"/>\n"
        << "    <DEFAULT_ROOT VALUE=\"0\"/>\n"
        << "    <CHOSEN_SCALE VALUE=\"Default\"/>\n"
        << "    <NOTES_IN_SCALE_ROOT_C VALUE=\"[Array]\" VALUE_IS_ARRAY=\"1\"/>\n";
    // Tuning values are stored normalised: 0.5 is the middle of -100 to 100, which the host
    // parameter reports as 0.
    for (auto suffix : { "C_DO", "Cs_DOs", "D_RE", "Ds_REs", "E_MI", "F_FA", "Fs_FAs", "G_SO", "Gs_SOs", "A_LA", "As_LAs", "B_TI" })
        xml << "    <TUNING_VALUES_" << suffix << " VALUE=\"0.5\" MIN=\"-100.0\" MAX=\"100.0\" PARAM_TYPE=\"PARAM_TYPE_FLOAT\" IS_AUTOMATABLE=\"1\"/>\n";
    for (auto suffix : { "C_DO", "Cs_DOs", "D_RE", "Ds_REs", "E_MI", "F_FA", "Fs_FAs", "G_SO", "Gs_SOs", "A_LA", "As_LAs", "B_TI" })
        xml << "    <ENABLED_NOTES_" << suffix << " VALUE=\"1\" PARAM_TYPE=\"PARAM_TYPE_BOOL\" IS_AUTOMATABLE=\"1\"/>\n";
    xml << "  </SCALE>\n"
        << "  <MIDI_OPTIONS INCLUDE_IN_PRESET=\"1\" COPY_BY_VALUES=\"1\">\n"
        << "    <MONO_TYPE_OPTIONS VALUE=\"MONO_HIGH\"/>\n"
        << "    <FORCED_MONO VALUE=\"1\"/>\n"
        << "    <PITCH_MESSAGE_TYPE VALUE=\"PITCH_WHEEL\"/>\n"
        << "    <MIDI_FORMAT VALUE=\"MIDI_MONO\"/>\n"
        << "    <PITCH_BEND_RANGE VALUE=\"STD\"/>\n"
        << "    <MIDI_TRIGGER_OCTAVE VALUE=\"3\"/>\n"
        << "    <MIDI_TRIGGER_ENABLED VALUE=\"0\"/>\n"
        << "    <MIDI_TRIGGER_CHANNEL VALUE=\"-1\"/>\n"
        << "    <DARAZ_CONTROLLER_ENABLED VALUE=\"0\"/>\n"
        << "    <SEMITONE_TRANSPOSITION VALUE=\"0\"/>\n"
        << "  </MIDI_OPTIONS>\n"
        << "  <HOST_PARAMETERS INCLUDE_IN_PRESET=\"1\" COPY_BY_VALUES=\"1\">\n"
        << "    <OUTPUT_GAIN VALUE=\"0.5\" MIN=\"0.0\" MAX=\"2.0\" PARAM_TYPE=\"PARAM_TYPE_FLOAT\" IS_AUTOMATABLE=\"1\"/>\n"
        << "  </HOST_PARAMETERS>\n"
        << "  <MIDI_ASSIGNMENTS INCLUDE_IN_PRESET=\"1\" COPY_BY_VALUES=\"0\"/>\n"
        << "</PLUGIN_PARAMETERS>\n";
    return xml;
}
} // namespace

TEST (DefaultTree, MatchesTheGoldenTextAndCounts)
{
    const auto tree = QuellgradeParameterStructure();
    // A plain XML dump cannot hold the array (the state writer turns it into children), hence "[Array]".
    juce::XmlElement::TextFormat format;
    // A long wrap length keeps all of an element's attributes on one line, as the golden text has
    // them.
    format.lineWrapLength = 1000;
    format.newLineChars = "\n";
    EXPECT_EQ (tree.toXmlString (format), goldenDefaultTree());

    // The count starts at 1 for the root. 46 is the root plus 4 modules plus 41 parameters: 30 in
    // SCALE, 10 in MIDI_OPTIONS, 1 in HOST_PARAMETERS and 0 in MIDI_ASSIGNMENTS.
    int nodes = 1, automatable = 0;
    for (auto module : tree)
    {
        ++nodes;
        for (auto parameter : module)
        {
            ++nodes;
            // A node without IS_AUTOMATABLE counts as not automatable, which leaves 12 tunings, 12
            // enabled notes and the output gain.
            automatable += (bool) parameter.getProperty (params::PARAM_IS_AUTOMATABLE, false) ? 1 : 0;
        }
    }
    EXPECT_EQ (nodes, 46);
    EXPECT_EQ (automatable, 25);
}

TEST (DefaultTree, KindsOfValues)
{
    const auto tree = QuellgradeParameterStructure();
    const auto scale = tree.getChildWithName (modules::MODULE_SCALE);
    const auto options = tree.getChildWithName (modules::MODULE_MIDI_OPTIONS);

    // Roots and the integer options must be held as int vars, not as doubles or strings.
    for (auto id : { params::CHOSEN_ROOT, params::DEFAULT_ROOT })
        EXPECT_TRUE (scale.getChildWithName (id).getProperty (params::PARAM_VALUE).isInt());
    for (auto id : { params::MIDI_TRIGGER_OCTAVE, params::MIDI_TRIGGER_CHANNEL, params::SEMITONE_TRANSPOSITION })
        EXPECT_TRUE (options.getChildWithName (id).getProperty (params::PARAM_VALUE).isInt());

    const auto tuning = scale.getChildWithName (params::TUNING_VALUES_C_DO);
    EXPECT_TRUE (tuning.getProperty (params::PARAM_MIN).isDouble());
    EXPECT_TRUE (tuning.getProperty (params::PARAM_TYPE).isString());
    EXPECT_TRUE (options.getChildWithName (params::FORCED_MONO).getProperty (params::PARAM_VALUE).isBool());

    // The scale mask is an array var of exactly twelve bool flags, all of them true by default.
    const auto inScale = scale.getChildWithName (params::NOTES_IN_SCALE_ROOT_C).getProperty (params::PARAM_VALUE);
    ASSERT_TRUE (inScale.isArray());
    ASSERT_EQ (inScale.size(), 12);
    for (auto& flag : *inScale.getArray())
        EXPECT_TRUE (flag.isBool() && (bool) flag);
}

TEST (DefaultTree, EveryCallBuildsAnIndependentTree)
{
    auto a = QuellgradeParameterStructure();
    auto b = QuellgradeParameterStructure();
    EXPECT_TRUE (a.isEquivalentTo (b));
    // Changing tree a must not reach tree b, so the two calls share no nodes.
    a.getChildWithName (modules::MODULE_SCALE).getChildWithName (params::CHOSEN_SCALE).setProperty (params::PARAM_VALUE, "x", nullptr);
    EXPECT_EQ (b.getChildWithName (modules::MODULE_SCALE).getChildWithName (params::CHOSEN_SCALE).getProperty (params::PARAM_VALUE).toString(), "Default");

    // The name argument sets only PLUGIN_NAME; once it is set back, the tree matches a default
    // one.
    auto filter = QuellgradeParameterStructure ("QuellGrade Filter");
    EXPECT_EQ (filter.getProperty (params::PARAM_PLUGIN_NAME).toString(), "QuellGrade Filter");
    filter.setProperty (params::PARAM_PLUGIN_NAME, "QuellGrade", nullptr);
    EXPECT_TRUE (filter.isEquivalentTo (b));
}

TEST (HostParameters, TwentyFiveInTreeOrderWithRangesAndDefaults)
{
    TestProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 25);

    const char* suffixes[] = { "C_DO", "Cs_DOs", "D_RE", "Ds_REs", "E_MI", "F_FA", "Fs_FAs", "G_SO", "Gs_SOs", "A_LA", "As_LAs", "B_TI" };
    // Index i holds the tuning of pitch class i, and index 12 + i holds its enabled-note toggle,
    // in the golden tree's order.
    for (int i = 0; i < 12; ++i)
    {
        auto* tuning = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (tuning, nullptr);
        EXPECT_EQ (tuning->getParameterID(), juce::String ("TUNING_VALUES_") + suffixes[i] + " : SCALE");
        EXPECT_EQ (tuning->getParameterIndex(), i);
        // The host range is -100 to 100, and the tree's stored 0.5 maps to 0.
        EXPECT_FLOAT_EQ (tuning->range.start, -100.0f);
        EXPECT_FLOAT_EQ (tuning->range.end, 100.0f);
        EXPECT_FLOAT_EQ (tuning->get(), 0.0f);

        auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameters[12 + i]);
        ASSERT_NE (toggle, nullptr);
        EXPECT_EQ (toggle->getParameterID(), juce::String ("ENABLED_NOTES_") + suffixes[i] + " : SCALE");
        EXPECT_TRUE (toggle->get());
    }

    auto* gain = dynamic_cast<juce::AudioParameterFloat*> (parameters[24]);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getParameterID(), "OUTPUT_GAIN : HOST_PARAMETERS");
    // OUTPUT_GAIN's stored 0.5 over the range 0 to 2 comes out as 1.0 for the host.
    EXPECT_FLOAT_EQ (gain->get(), 1.0f);
    EXPECT_EQ (gain->getVersionHint(), 0x20006);

    juce::StringArray groups;
    for (auto* group : processor.getParameterTree().getSubgroups (false))
        groups.add (group->getID() + "/" + juce::String (group->getParameters (false).size()));
    // Every module gets a group, including the ones that have no automatable parameters.
    EXPECT_EQ (groups.joinIntoString (","), "SCALE/24,MIDI_OPTIONS/0,HOST_PARAMETERS/1,MIDI_ASSIGNMENTS/0");

    // ENABLED is not automatable, so the registry has no host parameter for it. ENABLED_NOTES_A_LA
    // is pitch class 9, which puts it at index 12 + 9 = 21.
    EXPECT_EQ (processor.registry.getAudioProcessorParameter (modules::MODULE_SCALE, params::ENABLED), nullptr);
    EXPECT_EQ (processor.registry.getAudioProcessorParameter (modules::MODULE_SCALE, params::ENABLED_NOTES_A_LA), parameters[21]);
}
