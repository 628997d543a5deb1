#pragma once

#include "GraphEditorPanel.h"

/**
    The box of one graph node: its processor's name, a pin per channel plus one per MIDI direction, the node's
    menu, moved by dragging and opened by a double click.

    The box holds its node, so the node's processor and bypass parameter live as long as the box listens to
    that parameter, whatever the graph does with the node meanwhile.
*/
class GraphEditorPanel::PluginComponent : public juce::Component,
                                          public juce::Timer,
                                          public juce::AudioProcessorParameter::Listener,
                                          private juce::AsyncUpdater
{
public:
    enum MenuItem
    {
        deleteFilter = 1,
        disconnectAllPins = 2,
        toggleBypass = 3,
        showPluginGui = 10,
        showAllPrograms = 11,
        showAllParameters = 12,
        showDebugLog = 13,
        configureAudioIO = 20,
        testStateSaveLoad = 21
    };

    PluginComponent (GraphEditorPanel& panel, juce::AudioProcessorGraph::Node::Ptr node);
    ~PluginComponent() override;

    /** Size, name, position and pins from the node. */
    void update();

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    void showPopupMenu();

    /** The node menu's entries; deleting and disconnecting are not offered for the fixed MIDI input and audio
        output nodes. */
    juce::PopupMenu createMenu() const;

    /** What choosing a menu entry does; any other result does nothing. */
    void menuItemChosen (int result);

    /** True while the graph holds this box's node (and not some other node of the same id). */
    bool nodeIsInGraph() const;

    bool isBypassed() const;

    /** Where a pin of the given channel and direction has its centre, in canvas coordinates; (0, 0) when this
        box has no such pin. */
    juce::Point<float> getPinPos (int channelIndex, bool isInput) const;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    GraphEditorPanel& panel;
    PluginGraph& graph;
    const juce::AudioProcessorGraph::Node::Ptr node;
    const juce::AudioProcessorGraph::NodeID pluginID;
    juce::OwnedArray<PinComponent> pins;
    int numInputs = 0, numOutputs = 0;
    int pinSize = 16;
    juce::Point<int> originalPos;
    juce::Font font { 13.0f, juce::Font::bold };
    int numIns = 0, numOuts = 0;
    juce::DropShadowEffect shadow;
    std::unique_ptr<juce::PopupMenu> menu;

private:
    void handleAsyncUpdate() override { repaint(); }
    void openWindow (PluginWindow::Type type);
    bool isFixedNode() const;

    juce::AudioProcessorParameter* const bypassParameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginComponent)
};
