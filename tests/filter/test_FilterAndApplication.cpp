#include "FilterTestSupport.h"
#include "ApplicationDefinitions.h"
#include "MidiHostPluginAudioProcessor.h"
#include "QuellgradeAudioProcessor.h"
#include <gtest/gtest.h>

using testsupport::pumpPosted;

namespace
{
juce::String parameter (korvel::KorvelParameters& registry, const juce::Identifier& module, const juce::Identifier& id)
{
    return registry.getParameterNode (module, id).getProperty (params::PARAM_VALUE).toString();
}
} // namespace

// The two editions read each other's state: the edition ignores the application's graph, the application
// restores the edition's parameters and leaves its graph alone.
TEST (FilterAndApplication, EachEditionReadsTheOthersState)
{
    testsupport::ScopedTempHome home;
    MidiHostPluginAudioProcessor application;
    QuellgradeAudioProcessor filter;
    pumpPosted();

    application.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    application.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE).setProperty (params::PARAM_VALUE, "12", nullptr);
    const auto applicationState = application.createSaveData();
    ASSERT_TRUE (applicationState.toString().contains ("<FILTERGRAPH"));

    filter.setStateInformation (applicationState.getData(), (int) applicationState.getSize());
    pumpPosted();
    EXPECT_EQ (parameter (filter.parameters, modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT), "MPE");
    EXPECT_EQ (parameter (filter.parameters, modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE), "12");
    juce::MemoryBlock filterState;
    filter.getStateInformation (filterState);
    EXPECT_FALSE (filterState.toString().contains ("FILTERGRAPH"));
    EXPECT_TRUE (filterState.toString().contains ("PLUGIN_NAME=\"QuellGrade Filter\""));

    filter.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MONO_TYPE_OPTIONS).setProperty (params::PARAM_VALUE, "MONO_LOW", nullptr);
    filter.getStateInformation (filterState);
    const bool wasReady = application.graphReady.load();
    application.setStateInformation (filterState.getData(), (int) filterState.getSize());
    pumpPosted();
    EXPECT_EQ (parameter (application.parameters, modules::MODULE_MIDI_OPTIONS, params::MONO_TYPE_OPTIONS), "MONO_LOW");
    EXPECT_EQ (application.parameters.currParameters.getProperty (params::PARAM_PLUGIN_NAME).toString(), "QuellGrade");
    EXPECT_EQ (application.graphReady.load(), wasReady);
}
