#pragma once

#include <PluginGraph.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** True when the desktop's main pointer is a touch source; worked out once per process. */
bool isOnTouchDevice();

/**
    The canvas of the plug-in graph editor: one box per graph node and one curve per connection, kept in step
    with the graph's change messages. A new connection is drawn by dragging from pin to pin; only the dragged
    curve moves during the gesture, and the graph changes once, when it ends on a pin that fits.
*/
class GraphEditorPanel : public juce::Component,
                         public juce::ChangeListener,
                         private juce::Timer
{
public:
    class PluginComponent;
    class PinComponent;
    class ConnectorComponent;

    using NodeAndChannel = juce::AudioProcessorGraph::NodeAndChannel;
    using Connection = juce::AudioProcessorGraph::Connection;

    explicit GraphEditorPanel (PluginGraph& graph);
    ~GraphEditorPanel() override;

    /** Drops boxes and curves whose node or connection has gone, updates the rest, adds the missing ones. */
    void updateComponents();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The canvas offers no entries of its own, so nothing appears. */
    void showPopupMenu (juce::Point<int> position);

    /** source or destination is an empty end (node 0), which follows the pointer. */
    void beginConnectorDrag (NodeAndChannel source, NodeAndChannel destination, const juce::MouseEvent& e);
    void dragConnector (const juce::MouseEvent& e);
    void endDraggingConnector (const juce::MouseEvent& e);

    /** The box that carries this node id, or null. */
    PluginComponent* getComponentForNode (juce::AudioProcessorGraph::NodeID nodeID) const;

    /** The first pin under a point of the canvas, visiting the boxes in list order; null when none. */
    PinComponent* findPinAt (juce::Point<float> position) const;

    static bool isEmptyEnd (NodeAndChannel end) noexcept { return end.nodeID == juce::AudioProcessorGraph::NodeID(); }

    PluginGraph& graph;
    juce::OwnedArray<PluginComponent> nodes;
    juce::OwnedArray<ConnectorComponent> connectors;
    std::unique_ptr<ConnectorComponent> draggingConnector;
    std::unique_ptr<juce::PopupMenu> menu;
    juce::Point<int> originalTouchPos;

private:
    void timerCallback() override;

    // The curve of a finished gesture may be the component whose mouse-up ended it; it goes once that has returned.
    std::unique_ptr<ConnectorComponent> finishedConnector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphEditorPanel)
};
