#include "EngineHost.h"

// Saved states and presets carry these texts. The writer and the reader of a learned row share their constants,
// so a typo in one would pass every test that compares against the constants and silently break old files:
// only literal texts catch it.
TEST (LearnRowTexts, RowsAreWrittenAndReadWithTheirLiteralTexts)
{
    struct Case
    {
        MidiLearnFilter::ParameterType type;
        bool controller;
        const char* row;
    };

    const Case cases[] {
        { MidiLearnFilter::enable, false,
          "<MAPPING_ROW SCALE_PARAMETER_TYPE=\"SCALE_PARAMETER_TYPE_ENABLE\" MIDI_MESSAGE_TYPE=\"MIDI_MESSAGE_TYPE_NOTE_ON_OFF\" SCALE_DEGREE=\"4\" MESSAGE_NUM=\"64\"/>" },
        { MidiLearnFilter::enable, true,
          "<MAPPING_ROW SCALE_PARAMETER_TYPE=\"SCALE_PARAMETER_TYPE_ENABLE\" MIDI_MESSAGE_TYPE=\"MIDI_MESSAGE_TYPE_NOTE_CC_NUM\" SCALE_DEGREE=\"4\" MESSAGE_NUM=\"64\"/>" },
        { MidiLearnFilter::detune, false,
          "<MAPPING_ROW SCALE_PARAMETER_TYPE=\"SCALE_PARAMETER_TYPE_DETUNE\" MIDI_MESSAGE_TYPE=\"MIDI_MESSAGE_TYPE_NOTE_ON_OFF\" SCALE_DEGREE=\"4\" MESSAGE_NUM=\"64\"/>" },
        { MidiLearnFilter::detune, true,
          "<MAPPING_ROW SCALE_PARAMETER_TYPE=\"SCALE_PARAMETER_TYPE_DETUNE\" MIDI_MESSAGE_TYPE=\"MIDI_MESSAGE_TYPE_NOTE_CC_NUM\" SCALE_DEGREE=\"4\" MESSAGE_NUM=\"64\"/>" },
    };

    juce::String rows;

    for (auto& c : cases)
    {
        const auto written = MidiLearnFilter::makeRow (c.type, c.controller, 4, 64).createXml()
                                 ->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        EXPECT_EQ (written, c.row);
        rows << c.row;
    }

    // The same texts in a saved state become the filter's assignments.
    EngineHost host;
    host.registry.setCurrParameters (juce::ValueTree::fromXml ("<PLUGIN_PARAMETERS><MIDI_ASSIGNMENTS>" + rows
                                                               + "</MIDI_ASSIGNMENTS></PLUGIN_PARAMETERS>"));
    testsupport::pumpPosted (40);

    const auto assignments = host.learn.getAssignments();
    ASSERT_EQ (assignments.size(), std::size (cases));

    for (size_t i = 0; i < assignments.size(); ++i)
    {
        SCOPED_TRACE (cases[i].row);
        EXPECT_EQ (assignments[i].parameterType, (int) cases[i].type);
        EXPECT_EQ (assignments[i].messageType, cases[i].controller ? 0 : 1);
        EXPECT_EQ (assignments[i].scaleDegree, 4);
        EXPECT_EQ (assignments[i].messageNumber, 64);
    }
}
