/*
 * Keeps the graph editor's canvas in step with the graph. Every change message and every resize
 * runs updateComponents, which drops boxes and curves whose node or connection is gone, refreshes
 * the rest and adds what is missing. Connection drawing runs through beginConnectorDrag,
 * dragConnector and endDraggingConnector, in that order. draggingConnector holds the curve for the
 * whole gesture, and the graph changes only in endDraggingConnector. On a touch device, a press
 * held for 750 ms without moving more than 5 pixels opens the popup menu.
 */
#include "GraphEditorPanel.h"

#include "ConnectorComponent.h"
#include "PinComponent.h"
#include "PluginComponent.h"

using NodeID = juce::AudioProcessorGraph::NodeID;

bool isOnTouchDevice()
{
    // The function-local static is initialised once, on the first call; a mouse source that
    // appears later does not change the answer.
    static const bool isTouch = juce::Desktop::getInstance().getMainMouseSource().isTouch();
    return isTouch;
}

GraphEditorPanel::GraphEditorPanel (PluginGraph& g)
    : graph (g)
{
    // The destructor removes this listener again, so the graph does not call back into a destroyed
    // panel.
    graph.addChangeListener (this);
    setOpaque (true);
}

GraphEditorPanel::~GraphEditorPanel()
{
    graph.removeChangeListener (this);
    draggingConnector = nullptr;
    finishedConnector = nullptr;
    nodes.clear();
    connectors.clear();
}

void GraphEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void GraphEditorPanel::resized()
{
    updateComponents();
}

void GraphEditorPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateComponents();
}

void GraphEditorPanel::updateComponents()
{
    auto& processorGraph = graph.graph;

    // A box whose id now names another node (node 2 replaced by a new instrument) goes like one whose node has gone.
    for (int i = nodes.size(); --i >= 0;)
        if (! nodes.getUnchecked (i)->nodeIsInGraph())
            nodes.remove (i);

    // Curves are compared by connection value, so a curve goes when its connection is gone even if
    // both of its nodes remain.
    for (int i = connectors.size(); --i >= 0;)
        if (! processorGraph.isConnected (connectors.getUnchecked (i)->connection))
            connectors.remove (i);

    for (auto* box : nodes)
        box->update();

    for (auto* curve : connectors)
    {
        juce::Point<float> start, end;
        curve->getPoints (start, end);

        // A curve is only relaid when one of its end points has moved, for example after its box
        // moved.
        if (start != curve->lastInputPos || end != curve->lastOutputPos)
            curve->resizeToFit();
    }

    for (auto* node : processorGraph.getNodes())
    {
        // Boxes are matched by node pointer, not by id, so a node that replaced another under the
        // same id gets a fresh box.
        const bool hasBox = std::any_of (nodes.begin(), nodes.end(), [node] (auto* box) { return box->node.get() == node; });

        if (! hasBox)
        {
            // The array owns the box; addAndMakeVisible only makes it a child of the canvas.
            auto* box = nodes.add (new PluginComponent (*this, node));
            addAndMakeVisible (box);
            box->update();
        }
    }

    for (auto& c : processorGraph.getConnections())
    {
        const bool hasCurve = std::any_of (connectors.begin(), connectors.end(),
                                           [&c] (auto* curve) { return curve->connection == c; });

        if (! hasCurve)
        {
            auto* curve = connectors.add (new ConnectorComponent (*this));
            addAndMakeVisible (curve);
            curve->setInput (c.source);
            curve->setOutput (c.destination);
        }
    }
}

GraphEditorPanel::PluginComponent* GraphEditorPanel::getComponentForNode (NodeID nodeID) const
{
    // Linear search by node id; the first matching box is returned.
    for (auto* box : nodes)
        if (box->pluginID == nodeID)
            return box;

    return nullptr;
}

GraphEditorPanel::PinComponent* GraphEditorPanel::findPinAt (juce::Point<float> position) const
{
    // The point is moved into each box's coordinates; the component found there counts only when
    // it is a pin.
    for (auto* box : nodes)
        if (auto* pin = dynamic_cast<PinComponent*> (box->getComponentAt (position.toInt() - box->getPosition())))
            return pin;

    return nullptr;
}

//==============================================================================
void GraphEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (isOnTouchDevice())
    {
        // The press position is kept for timerCallback, which opens the menu there unless a drag
        // of more than 5 pixels or the release stops the timer first.
        originalTouchPos = e.position.toInt();
        startTimer (750);
    }

    if (e.mods.isPopupMenu())
        showPopupMenu (e.position.toInt());
}

void GraphEditorPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnTouchDevice() && e.getDistanceFromDragStart() > 5)
        stopTimer();
}

void GraphEditorPanel::mouseUp (const juce::MouseEvent&)
{
    if (isOnTouchDevice())
    {
        stopTimer();
        // Any menu still open is dismissed 250 ms after the release.
        juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
    }
}

void GraphEditorPanel::timerCallback()
{
    stopTimer();
    showPopupMenu (originalTouchPos);
}

void GraphEditorPanel::showPopupMenu (juce::Point<int>)
{
    // Assigning a new menu destroys the previous one; this member keeps the shown menu alive while
    // it is on screen asynchronously.
    menu = std::make_unique<juce::PopupMenu>();

    // The class library shows no window for a menu without entries.
    if (findParentComponentOfClass<juce::AudioProcessorEditor>() != nullptr)
        menu->showMenuAsync ({});
}

//==============================================================================
void GraphEditorPanel::beginConnectorDrag (NodeAndChannel source, NodeAndChannel destination, const juce::MouseEvent& e)
{
    // A press on a curve held in connectors moves it out of the array without deleting it, so
    // updateComponents no longer touches it. The curve already being dragged is reused, and
    // anything else gets a new curve.
    auto* curve = dynamic_cast<ConnectorComponent*> (e.originalComponent);

    if (curve != nullptr && connectors.contains (curve))
    {
        connectors.removeObject (curve, false);
        draggingConnector.reset (curve);
    }
    else if (curve == nullptr || curve != draggingConnector.get())
    {
        draggingConnector = std::make_unique<ConnectorComponent> (*this);
    }

    draggingConnector->setInput (source);
    draggingConnector->setOutput (destination);

    addAndMakeVisible (draggingConnector.get());
    // toFront(false) raises the curve above the boxes without taking keyboard focus.
    draggingConnector->toFront (false);

    dragConnector (e);
}

void GraphEditorPanel::dragConnector (const juce::MouseEvent& e)
{
    if (draggingConnector == nullptr)
        return;

    // The tooltip is cleared on every move and only restored while the pointer is on a pin the
    // graph would accept.
    draggingConnector->setTooltip ({});

    auto pos = e.getEventRelativeTo (this).position;

    if (auto* pin = findPinAt (pos))
    {
        // The pin fills the empty end only when its direction matches: an output pin for an empty
        // source, an input pin for an empty destination. Otherwise canConnect judges the unchanged
        // candidate.
        auto candidate = draggingConnector->connection;

        if (isEmptyEnd (candidate.source) && ! pin->isInput)
            candidate.source = pin->pin;
        else if (isEmptyEnd (candidate.destination) && pin->isInput)
            candidate.destination = pin->pin;

        if (graph.graph.canConnect (candidate))
        {
            // Snaps the loose end to the pin's centre in canvas coordinates: the position of its
            // box plus its centre within that box.
            pos = (pin->getParentComponent()->getPosition() + pin->getBounds().getCentre()).toFloat();
            draggingConnector->setTooltip (pin->getTooltip());
        }
    }

    // Only the empty end follows the pointer; the other end stays on its pin.
    if (isEmptyEnd (draggingConnector->connection.source))
        draggingConnector->dragStart (pos);
    else
        draggingConnector->dragEnd (pos);
}

void GraphEditorPanel::endDraggingConnector (const juce::MouseEvent& e)
{
    if (draggingConnector == nullptr)
        return;

    draggingConnector->setTooltip ({});
    auto connection = draggingConnector->connection;

    // The curve is hidden, not deleted, because it may be the component still delivering this
    // mouse-up. A posted message releases it later, and the SafePointer skips that step if the
    // panel has gone first.
    finishedConnector = std::move (draggingConnector);
    finishedConnector->setVisible (false);
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<GraphEditorPanel> (this)]
    {
        if (safe != nullptr)
            safe->finishedConnector = nullptr;
    });

    auto* pin = findPinAt (e.getEventRelativeTo (this).position);
    if (pin == nullptr)
        return;

    // A drop on a pin of the wrong direction ends the gesture without changing the graph; the
    // curve is already hidden.
    if (isEmptyEnd (connection.source))
    {
        if (pin->isInput)
            return;

        connection.source = pin->pin;
    }
    else
    {
        if (! pin->isInput)
            return;

        connection.destination = pin->pin;
    }

    graph.graph.addConnection (connection);
}
