#pragma once

#include "GraphEditorPanel.h"

/** The curve of one connection, drawn from the source's output pin to the destination's input pin; also the
    curve that follows the pointer while a connection is drawn. Dragging it detaches the end nearer the pointer. */
class GraphEditorPanel::ConnectorComponent : public juce::Component,
                                             public juce::SettableTooltipClient
{
public:
    explicit ConnectorComponent (GraphEditorPanel& panel);
    ~ConnectorComponent() override = default;

    void setInput (NodeAndChannel newSource);
    void setOutput (NodeAndChannel newDestination);

    /** The loose ends, in canvas coordinates, used where an end has no box. */
    void dragStart (juce::Point<float> position);
    void dragEnd (juce::Point<float> position);

    /** Start and end in canvas coordinates. */
    void getPoints (juce::Point<float>& start, juce::Point<float>& end) const;

    void update();
    void resizeToFit();

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    GraphEditorPanel& panel;
    PluginGraph& graph;
    Connection connection { { {}, 0 }, { {}, 0 } };
    juce::Point<float> lastInputPos, lastOutputPos;
    juce::Path linePath, hitPath;
    bool dragging = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectorComponent)
};
