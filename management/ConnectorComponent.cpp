/*
 * Keeps one Connection and the last start and end points in canvas coordinates; getPoints prefers
 * the pin positions of the nodes' boxes and falls back to the loose ends. resizeToFit gives the
 * component bounds around both points, and resized() rebuilds the stroked curve, arrow and hit
 * area that paint and hitTest use. The first movement of a drag removes the connection from the
 * graph and hands further dragging to the panel.
 */
#include "ConnectorComponent.h"

#include "PluginComponent.h"

#include <cmath>

GraphEditorPanel::ConnectorComponent::ConnectorComponent (GraphEditorPanel& p)
    : panel (p), graph (p.graph)
{
    setAlwaysOnTop (true);
}

void GraphEditorPanel::ConnectorComponent::setInput (NodeAndChannel newSource)
{
    // Only a real change triggers update, so setting the same end again does no layout.
    if (connection.source != newSource)
    {
        connection.source = newSource;
        update();
    }
}

void GraphEditorPanel::ConnectorComponent::setOutput (NodeAndChannel newDestination)
{
    if (connection.destination != newDestination)
    {
        connection.destination = newDestination;
        update();
    }
}

void GraphEditorPanel::ConnectorComponent::dragStart (juce::Point<float> position)
{
    lastInputPos = position;
    resizeToFit();
}

void GraphEditorPanel::ConnectorComponent::dragEnd (juce::Point<float> position)
{
    lastOutputPos = position;
    resizeToFit();
}

void GraphEditorPanel::ConnectorComponent::update()
{
    juce::Point<float> start, end;
    getPoints (start, end);

    // The cached points come from the last resized(), so a re-layout happens only when a box has
    // moved since then.
    if (start != lastInputPos || end != lastOutputPos)
        resizeToFit();
}

void GraphEditorPanel::ConnectorComponent::getPoints (juce::Point<float>& start, juce::Point<float>& end) const
{
    start = lastInputPos;
    end = lastOutputPos;

    if (auto* source = panel.getComponentForNode (connection.source.nodeID))
        start = source->getPinPos (connection.source.channelIndex, false);

    if (auto* destination = panel.getComponentForNode (connection.destination.nodeID))
        end = destination->getPinPos (connection.destination.channelIndex, true);
}

void GraphEditorPanel::ConnectorComponent::resizeToFit()
{
    juce::Point<float> start, end;
    getPoints (start, end);

    // The margin is half the 8-pixel hit stroke. Ends (10,20) and (50,5) give a rectangle at
    // (10,5) of size 40×15, which becomes (6,1) of size 48×23.
    const auto newBounds = juce::Rectangle<float> (start, end).expanded (4.0f).getSmallestIntegerContainer();

    // Equal bounds would not call resized(), yet the points may have moved within the same box.
    if (newBounds != getBounds())
        setBounds (newBounds);
    else
        resized();

    repaint();
}

void GraphEditorPanel::ConnectorComponent::resized()
{
    juce::Point<float> p1, p2;
    getPoints (p1, p2);

    // These cached points are what update, hitTest and the drag code compare against.
    lastInputPos = p1;
    lastOutputPos = p2;

    p1 -= getPosition().toFloat();
    p2 -= getPosition().toFloat();

    const auto dy = p2.y - p1.y;

    linePath.clear();
    linePath.startNewSubPath (p1);
    // Both control points keep the x of their end and sit a third and two thirds of the way down,
    // so the curve leaves the start and enters the end vertically.
    linePath.cubicTo (p1.x, p1.y + dy * 0.33f, p2.x, p1.y + dy * 0.66f, p2.x, p2.y);

    // The hit area is stroked from the bare centre line before the next line replaces linePath
    // with its own stroke.
    juce::PathStrokeType (8.0f).createStrokedPath (hitPath, linePath);
    juce::PathStrokeType (2.5f).createStrokedPath (linePath, linePath);

    juce::Path arrow;
    arrow.addTriangle (-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    // atan2(dx, dy) measures from the y axis, and halfPi minus it gives the angle from the x axis,
    // so the triangle's +x tip points from start to end: a straight drop (dx 0) rotates it by
    // halfPi to point down. It sits midway between the ends.
    arrow.applyTransform (juce::AffineTransform()
                              .rotated (juce::MathConstants<float>::halfPi - std::atan2 (p2.x - p1.x, p2.y - p1.y))
                              .translated ((p1 + p2) * 0.5f));

    linePath.addPath (arrow);
    // Non-zero winding fills the overlap of arrow and stroke as one shape instead of leaving a
    // hole.
    linePath.setUsingNonZeroWinding (true);
}

void GraphEditorPanel::ConnectorComponent::paint (juce::Graphics& g)
{
    const bool isMidi = connection.source.isMIDI() || connection.destination.isMIDI();
    g.setColour (isMidi ? juce::Colours::red : juce::Colours::green);
    g.fillPath (linePath);
}

bool GraphEditorPanel::ConnectorComponent::hitTest (int x, int y)
{
    const auto position = juce::Point<int> (x, y).toFloat();

    if (! hitPath.contains (position))
        return false;

    // Near an end the press belongs to the pin underneath.
    const auto origin = getPosition().toFloat();
    // Both ends are in canvas coordinates and are moved into the component's own before measuring
    // the 7-pixel radius.
    return position.getDistanceFrom (lastInputPos - origin) > 7.0f
        && position.getDistanceFrom (lastOutputPos - origin) > 7.0f;
}

void GraphEditorPanel::ConnectorComponent::mouseDown (const juce::MouseEvent&)
{
    dragging = false;
}

void GraphEditorPanel::ConnectorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
    {
        panel.dragConnector (e);
        return;
    }

    // A press that has not moved leaves the connection in place.
    if (! e.mouseWasDraggedSinceMouseDown())
        return;

    dragging = true;
    // Once set, the flag sends every later drag and the release to the panel.
    graph.graph.removeConnection (connection);

    const auto pointer = e.getEventRelativeTo (&panel).position;
    const auto toStart = pointer.getDistanceFrom (lastInputPos);
    const auto toEnd = pointer.getDistanceFrom (lastOutputPos);
    // An empty node id marks an end with no box.
    const NodeAndChannel loose { {}, 0 };

    // The end nearer the pointer is detached: 3 pixels from the start and 40 from the end leaves
    // the destination attached and the source loose.
    if (toStart < toEnd)
        panel.beginConnectorDrag (loose, connection.destination, e);
    else
        panel.beginConnectorDrag (connection.source, loose, e);
}

void GraphEditorPanel::ConnectorComponent::mouseUp (const juce::MouseEvent& e)
{
    // A release without a drag does nothing.
    if (dragging)
        panel.endDraggingConnector (e);
}
