/*
 * Creates the graph's MIDI-input and audio-output nodes by name: each constructor is paired by
 * index with the description read from an instance it made.
 */
#include "InternalPluginFormat.h"

InternalPluginFormat::InternalPluginFormat()
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;

    constructors.push_back ([] { return std::make_unique<IO> (IO::midiInputNode); });
    constructors.push_back ([] { return std::make_unique<IO> (IO::audioOutputNode); });

    for (auto& make : constructors)
        descriptions.push_back (make()->getPluginDescription());
}

void InternalPluginFormat::createPluginInstance (const juce::PluginDescription& description, double, int,
                                                 PluginCreationCallback callback)
{
    // Names match ignoring case and the first match decides. A constructor that returns null stops
    // the search, so the failure callback runs.
    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        if (descriptions[i].name.equalsIgnoreCase (description.name))
        {
            if (auto instance = constructors[i]())
            {
                callback (std::move (instance), {});
                return;
            }
            break;
        }
    }

    callback (nullptr, "Invalid internal plugin name");
}
