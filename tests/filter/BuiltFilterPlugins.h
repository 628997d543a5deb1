#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <climits>
#include <functional>

namespace filtertest
{
/** The built bundles, loaded the way hosts load them: through JUCE's own VST3 and LV2 formats. */
struct BuiltFormat
{
    const char* format;
    const char* bundle;
    std::function<std::unique_ptr<juce::AudioPluginInstance> (juce::PluginDescription&, juce::String&)> load;
};

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::PluginDescription& description, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, QG_FILTER_VST3);
    if (types.isEmpty())
    {
        error = "no VST3 type found in " + juce::String (QG_FILTER_VST3);
        return nullptr;
    }
    description = *types[0];
    return format.createInstanceFromDescription (description, 48000.0, 256, error);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadLv2 (juce::PluginDescription& description, juce::String& error)
{
    // JUCE's LV2 host does not read LV2_PATH: search the build folder through the format itself.
    juce::LV2PluginFormat format;
    const juce::File bundle (QG_FILTER_LV2);
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto& uri : uris)
        if (uri == "https://korv.el/plugins/quellgrade-filter")
            format.findAllTypesForFile (types, uri);
    if (types.isEmpty())
    {
        error = "no LV2 type found; URIs: " + uris.joinIntoString (", ");
        return nullptr;
    }
    description = *types[0];
    return format.createInstanceFromDescription (description, 48000.0, 256, error);
}

/** A built plug-in as a host has it before the first block: every bus on, prepared for blocks of blockSize samples
    at 48 kHz. Null, with the reason in error, when it does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared (const BuiltFormat& format, juce::String& error,
                                                                int blockSize = 256)
{
    juce::PluginDescription description;
    auto plugin = format.load (description, error);
    if (plugin != nullptr)
    {
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, blockSize);
    }
    return plugin;
}

/** The smallest event port the built LV2 bundle asks its host for, in bytes (its rsz:minimumSize). */
inline int lv2PortBytes()
{
    const auto description = juce::File (QG_FILTER_LV2).getChildFile ("dsp.ttl").loadFileAsString();
    int room = INT_MAX;
    for (int at = description.indexOf ("rsz:minimumSize"); at >= 0; at = description.indexOf (at + 1, "rsz:minimumSize"))
        room = juce::jmin (room, description.substring (at).fromFirstOccurrenceOf (" ", false, false).getIntValue());
    return room;
}

/** The size the built LV2 bundle asks for its event output port. */
inline int lv2OutputPortBytes()
{
    const auto description = juce::File (QG_FILTER_LV2).getChildFile ("dsp.ttl").loadFileAsString();
    return description.fromFirstOccurrenceOf ("a lv2:OutputPort , atom:AtomPort", false, false)
                      .fromFirstOccurrenceOf ("rsz:minimumSize", false, false).getIntValue();
}

inline const BuiltFormat builtFormats[] = { { "VST3", QG_FILTER_VST3, loadVst3 }, { "LV2", QG_FILTER_LV2, loadLv2 } };

inline std::string formatName (const ::testing::TestParamInfo<BuiltFormat>& info) { return info.param.format; }
inline void PrintTo (const BuiltFormat& f, std::ostream* out) { *out << f.format; }
} // namespace filtertest
