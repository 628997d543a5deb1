#pragma once

#include "MessagePump.h"
#include "Screenshot.h"
#include "StubProcessor.h"

#include <ConnectorComponent.h>
#include <GraphEditorPanel.h>
#include <PinComponent.h>
#include <PluginComponent.h>
#include <InternalPluginFormat.h>
#include <PluginGraph.h>

#include <gtest/gtest.h>

namespace graphtest
{
using NodeID = juce::AudioProcessorGraph::NodeID;
using Connection = juce::AudioProcessorGraph::Connection;
constexpr int midi = juce::AudioProcessorGraph::midiChannelIndex;
const auto stereo = juce::AudioChannelSet::stereo();

inline juce::PluginDescription testSynth()
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, QG_TEST_SYNTH_VST3);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

/** A processor with the buses and MIDI directions a test asks for. */
class BusProcessor : public testsupport::StubProcessor
{
public:
    using Buses = BusesProperties;

    BusProcessor (juce::String name, const BusesProperties& buses, bool midiIn, bool midiOut)
        : StubProcessor (std::move (name), buses), acceptsMidiInput (midiIn), producesMidiOutput (midiOut) {}

    bool acceptsMidi() const override { return acceptsMidiInput; }
    bool producesMidi() const override { return producesMidiOutput; }

private:
    const bool acceptsMidiInput, producesMidiOutput;
};

/** An effect with a bypass parameter of its own, as hosted plug-ins have. */
class BypassableProcessor : public BusProcessor
{
public:
    BypassableProcessor()
        : BusProcessor ("Bypassable", Buses().withInput ("Input", juce::AudioChannelSet::stereo())
                                                       .withOutput ("Output", juce::AudioChannelSet::stereo()),
                        true, false)
    {
        addParameter (bypass = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false));
    }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

    juce::AudioParameterBool* bypass = nullptr;
};

/** The plug-in graph as the processor builds it (node 1 MIDI input, node 3 audio output), with its formats and
    known-plug-in list, and a canvas on it. */
struct Graph
{
    Graph()
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new InternalPluginFormat());
        graph = std::make_unique<PluginGraph> (formats, knownPlugins);
        graph->errorCallback = [this] (juce::String text) { errors.add (text); };
        testsupport::pumpUntil ([this] { return graph->graph.getNumNodes() == 2; });
    }

    ~Graph()
    {
        graph.reset();
        testsupport::pumpPosted (20);
    }

    juce::AudioProcessorGraph& processorGraph() { return graph->graph; }

    juce::AudioProcessorGraph::Node* node (juce::uint32 id) { return processorGraph().getNodeForId (NodeID (id)); }

    /** Adds a processor as a node of the given id (0: a new id) at a relative position. */
    juce::AudioProcessorGraph::Node::Ptr add (std::unique_ptr<juce::AudioProcessor> processor, juce::uint32 id = 0,
                                              juce::Point<double> position = { 0.5, 0.5 })
    {
        auto added = processorGraph().addNode (std::move (processor), NodeID (id));
        added->properties.set ("x", position.x);
        added->properties.set ("y", position.y);
        return added;
    }

    /** The test instrument as node 2, wired like the plug-in selector does it. */
    bool addInstrument (juce::Point<double> position = { 0.5, 0.5 })
    {
        knownPlugins.addType (testSynth());
        graph->addPlugin (testSynth(), position, (int) PluginGraph::instrumentNodeId);
        return testsupport::pumpUntil ([this] { return node (PluginGraph::instrumentNodeId) != nullptr; })
            && testsupport::pumpUntil ([this] { return processorGraph().getConnections().size() == 3; });
    }

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<PluginGraph> graph;
    juce::StringArray errors;
};

/** A canvas of 600 x 400 on a graph. */
struct Canvas : Graph
{
    Canvas()
    {
        panel.setSize (600, 400);
        panel.setVisible (true);
        panel.updateComponents();
    }

    ~Canvas()
    {
        panel.nodes.clear();
        panel.connectors.clear();
    }

    /** Lets the graph's change messages reach the canvas. */
    void settle() { testsupport::pumpPosted (40); }

    GraphEditorPanel::PluginComponent* box (juce::uint32 id) { return panel.getComponentForNode (NodeID (id)); }

    GraphEditorPanel panel { *graph };
};

/** A mouse event as JUCE's input handling would deliver it to c; positions are in c's coordinates. */
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys mods = {}, int clicks = 1, juce::Component* originator = nullptr)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             originator != nullptr ? originator : &c, now, downPosition, now, clicks,
                             position.getDistanceFrom (downPosition) > 3.0f);
}

/** Presses at a canvas point on component c, drags through the canvas points given, and releases at the last,
    the way JUCE sends every event of a gesture to the component pressed (which may move meanwhile). */
inline void dragGesture (juce::Component& c, juce::Component& canvas, std::vector<juce::Point<float>> canvasPoints,
                         juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Component::SafePointer<juce::Component> target (&c);
    const auto start = canvasPoints.front();
    const auto event = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        return mouse (c, c.getLocalPoint (&canvas, p), c.getLocalPoint (&canvas, start), mods);
    };

    c.mouseDown (event (start, button));

    for (auto p : canvasPoints)
    {
        if (target == nullptr)
            return;
        c.mouseDrag (event (p, button));
    }

    if (target != nullptr)
        c.mouseUp (event (canvasPoints.back(), {}));
}

/** Writes a PNG of a component into the build folder's screenshot folder. */
inline juce::File writeScreenshot (juce::Component& c, const juce::String& name)
{
    return testsupport::writeScreenshot (c, juce::File (QG_SCREENSHOT_DIR), name);
}
} // namespace graphtest
