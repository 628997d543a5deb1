#pragma once

#include <PluginGraph.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Container of the plug-in graph editor. The application's editor builds it and never gives it a place on
    screen; building it routes every scan of the known-plug-in list through the scanner process. */
class GraphDocumentComponent : public juce::Component
{
public:
    GraphDocumentComponent (PluginGraph& graph, juce::KnownPluginList& knownPlugins);
    ~GraphDocumentComponent() override;

    PluginGraph& graph;
    juce::KnownPluginList& knownPluginList;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
