#pragma once

#include "GraphEditorPanel.h"

/** One input or output channel of a node, or its MIDI input or output; pressing and dragging from it draws a
    connection. */
class GraphEditorPanel::PinComponent : public juce::Component,
                                       public juce::SettableTooltipClient
{
public:
    PinComponent (GraphEditorPanel& panel, NodeAndChannel pin, bool isInput);
    ~PinComponent() override = default;

    void paint (juce::Graphics& g) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool isMidi() const noexcept { return pin.isMIDI(); }

    GraphEditorPanel& panel;
    PluginGraph& graph;
    const NodeAndChannel pin;
    const bool isInput;
    int busIdx = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinComponent)
};
