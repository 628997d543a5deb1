#include "FilterTestSupport.h"
#include "BuiltFilterPlugins.h"
#include "QuellgradeAudioProcessor.h"
#include <gtest/gtest.h>

using testsupport::pumpPosted;
using filtertest::BuiltFormat;

struct FilterPlugins : ::testing::TestWithParam<BuiltFormat>
{
    testsupport::ScopedTempHome home;
};

TEST_P (FilterPlugins, IsFoundAndRetunesLikeTheEditionItself)
{
    juce::PluginDescription description;
    juce::String error;
    auto plugin = GetParam().load (description, error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (description.name, "QuellGrade Filter");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());

    juce::StringArray ids;
    for (auto* parameter : plugin->getParameters())
        ids.add (parameter->getName (100));
    EXPECT_TRUE (ids.contains ("TUNING_VALUES_C_DO")) << ids.joinIntoString (",");
    EXPECT_TRUE (ids.contains ("ENABLED_NOTES_B_TI"));
    EXPECT_TRUE (ids.contains ("OUTPUT_GAIN"));
    EXPECT_GE (plugin->getParameters().size(), 25);
    juce::StringArray added;
    for (auto& id : ids)
        if (! (id.startsWith ("TUNING_VALUES_") || id.startsWith ("ENABLED_NOTES_") || id == "OUTPUT_GAIN" || id.startsWith ("MIDI CC ")))
            added.add (id);
    std::cout << GetParam().format << ": " << plugin->getParameters().size() << " parameters; the wrapper adds "
              << ids.size() - 25 - added.size() << " MIDI CC parameters and: " << added.joinIntoString (", ") << "\n";

    // The same automation and phrase through the built plug-in and through an edition in this process.
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);
    QuellgradeAudioProcessor reference;
    filtertest::sharpenE (reference);
    filtertest::sharpenE (*plugin);
    bool untouched = false, referenceUntouched = false;
    const auto played = filtertest::playPhrase (*plugin, untouched);
    const auto expected = filtertest::playPhrase (reference, referenceUntouched);

    EXPECT_TRUE (untouched);
    EXPECT_EQ (played[0], "0:e07f4f 10:904064");
    EXPECT_EQ (played.joinIntoString (" | "), expected.joinIntoString (" | "));

    // A state written through the plug-in reads back into a fresh instance with the same tree.
    plugin->releaseResources();
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    juce::PluginDescription again;
    auto fresh = GetParam().load (again, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    pumpPosted (100);
    juce::MemoryBlock reread;
    fresh->getStateInformation (reread);
    EXPECT_EQ (reread, saved);
    fresh->enableAllBuses();
    fresh->prepareToPlay (48000.0, 256);
    {
        // A wrapper may hand the state over on its next run; the merge then follows on the message thread.
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer none;
        fresh->processBlock (audio, none);
        pumpPosted (100);
    }
    bool freshUntouched = false;
    EXPECT_EQ (filtertest::playPhrase (*fresh, freshUntouched)[0], "0:e07f4f 10:904064") << "the restored instance plays E sharp";
    fresh->releaseResources();

}

INSTANTIATE_TEST_SUITE_P (Built, FilterPlugins, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);
