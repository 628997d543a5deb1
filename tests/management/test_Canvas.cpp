// The canvas over a real plug-in graph: boxes and curves in step with the graph, curves between pins, and
// connections drawn and re-routed with the mouse (events as JUCE delivers them, sent to the pressed component).
#include "GraphEditorTestSupport.h"
#include "SideBySide.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

using namespace graphtest;
using Buses = BusProcessor::Buses;
using Pin = GraphEditorPanel::PinComponent;
using Curve = GraphEditorPanel::ConnectorComponent;

namespace
{
constexpr juce::uint32 sourceId = 10, sinkId = 11;

/** A canvas with a stereo source (node 10, upper left) and a stereo sink (node 11, lower right). */
struct Patchbay : Canvas
{
    // The two boxes are placed with fractional positions like the nodes' x and y properties, and
    // settle() runs last so that their boxes and pins exist before any test looks them up.
    Patchbay()
    {
        add (std::make_unique<BusProcessor> ("Source", Buses().withOutput ("Output", stereo), false, false), sourceId, { 0.25, 0.3 });
        add (std::make_unique<BusProcessor> ("Sink", Buses().withInput ("Input", stereo), false, false), sinkId, { 0.75, 0.7 });
        settle();
    }

    // Finds the pin component with the given channel and direction on the node's box, or nullptr
    // when the box has none; the box itself must exist, since it is dereferenced.
    Pin* pin (juce::uint32 id, int channel, bool isInput)
    {
        for (auto* p : box (id)->pins)
            if (p->pin.channelIndex == channel && p->isInput == isInput)
                return p;
        return nullptr;
    }

    // Uses the box's own getPinPos, the same point the curves end on, so drags that start or end
    // here land on the pin's centre.
    juce::Point<float> pinCentre (juce::uint32 id, int channel, bool isInput)
    {
        return box (id)->getPinPos (channel, isInput);
    }

    std::vector<Connection> connections() { return processorGraph().getConnections(); }

    // Linear search; nullptr when no curve shows the connection, which lets tests check that a
    // curve came or went.
    Curve* curveFor (const Connection& c)
    {
        for (auto* curve : panel.connectors)
            if (curve->connection == c)
                return curve;
        return nullptr;
    }
};

// Evaluates a cubic Bezier whose control points sit straight below p1 and straight above p2, at a
// third and two thirds of the height, so tests can find points on a drawn curve. For p1 (0, 0), p2
// (100, 90) and t 0.5, the weights are 0.125, 0.375, 0.375 and 0.125, giving (50, 44.66).
juce::Point<float> bezierPoint (juce::Point<float> p1, juce::Point<float> p2, float t)
{
    const auto dy = p2.y - p1.y;
    const juce::Point<float> c1 (p1.x, p1.y + 0.33f * dy), c2 (p2.x, p1.y + 0.66f * dy);
    const auto u = 1.0f - t;
    return p1 * (u * u * u) + c1 * (3.0f * u * u * t) + c2 * (3.0f * u * t * t) + p2 * (t * t * t);
}
} // namespace

// An instrument in the graph gives three boxes and three curves as soon as the panel is sized and
// updated.
TEST (Canvas, HoldsABoxPerNodeAndACurvePerConnection)
{
    Graph graph;
    ASSERT_TRUE (graph.addInstrument());

    GraphEditorPanel panel (*graph.graph);
    panel.setSize (600, 400);
    panel.updateComponents();
    EXPECT_EQ (panel.nodes.size(), 3);
    EXPECT_EQ (panel.connectors.size(), 3);

    // Two connections that differ only in the destination channel are two curves.
    auto& processorGraph = graph.processorGraph();
    // Disconnecting the instrument first leaves only the two connections added next, so a count of
    // two shows that connections differing only in the destination channel are not merged.
    processorGraph.disconnectNode (NodeID (PluginGraph::instrumentNodeId));
    processorGraph.addConnection ({ { NodeID (2), 0 }, { NodeID (3), 0 } });
    processorGraph.addConnection ({ { NodeID (2), 0 }, { NodeID (3), 1 } });
    // From here on the panel follows the graph through its posted change messages, so the checks
    // pump messages rather than call updateComponents.
    testsupport::pumpPosted (40);
    EXPECT_EQ (panel.connectors.size(), 2);

    // A node removed: its box and the curves of its connections go with the change message.
    processorGraph.removeNode (NodeID (PluginGraph::instrumentNodeId));
    testsupport::pumpPosted (40);
    EXPECT_EQ (panel.nodes.size(), 2);
    EXPECT_EQ (panel.connectors.size(), 0);
    EXPECT_EQ (panel.getComponentForNode (NodeID (2)), nullptr);
}

TEST (Canvas, CurvesRunFromOutputPinToInputPin)
{
    Canvas canvas;
    ASSERT_TRUE (canvas.addInstrument());
    canvas.settle();

    struct Case { const char* what; Connection connection; juce::Colour colour; };
    const Case cases[] {
        { "MIDI", { { NodeID (1), midi }, { NodeID (2), midi } }, juce::Colours::red },
        { "audio", { { NodeID (2), 1 }, { NodeID (3), 1 } }, juce::Colours::green },
    };

    for (auto& c : cases)
    {
        // Labels every failure below with the case it came from.
        SCOPED_TRACE (c.what);
        Curve* curve = nullptr;
        for (auto* candidate : canvas.panel.connectors)
            if (candidate->connection == c.connection)
                curve = candidate;
        ASSERT_NE (curve, nullptr);

        auto* source = canvas.box (c.connection.source.nodeID.uid);
        auto* destination = canvas.box (c.connection.destination.nodeID.uid);
        const auto start = source->getPinPos (c.connection.source.channelIndex, false);
        const auto end = destination->getPinPos (c.connection.destination.channelIndex, true);
        // Asserted so that the checks below don't pass by comparing default zero points.
        ASSERT_NE (start, juce::Point<float>());
        ASSERT_NE (end, juce::Point<float>());

        // At the centres of the two pins: the output along the bottom edge of its box, the input along the top.
        EXPECT_EQ (start.y, (float) (source->getBottom() - 8));
        EXPECT_EQ (end.y, (float) (destination->getY() + 8));
        // lastInputPos holds the source end and lastOutputPos the destination end, whatever their
        // names suggest.
        EXPECT_EQ (curve->lastInputPos, start);
        EXPECT_EQ (curve->lastOutputPos, end);
        // The bounds span both ends, grow by 4 px for the stroke and round outwards to whole
        // pixels.
        EXPECT_EQ (curve->getBounds(), juce::Rectangle<float> (start, end).expanded (4.0f).getSmallestIntegerContainer());

        // The middle of the curve takes presses; within 7 px of either end they go to the pin below.
        const auto origin = curve->getPosition().toFloat();
        // hitTest takes curve-local coordinates, so the canvas point is shifted by the curve's
        // origin.
        const auto middle = bezierPoint (start, end, 0.5f) - origin;
        EXPECT_TRUE (curve->hitTest (juce::roundToInt (middle.x), juce::roundToInt (middle.y)));
        // Points 3 px inside the ends fall in the 7 px zone the curve leaves to its pins, so the
        // next two checks find a pin under each end.
        EXPECT_FALSE (curve->hitTest (juce::roundToInt (start.x - origin.x), juce::roundToInt (start.y - origin.y) + 3));
        EXPECT_FALSE (curve->hitTest (juce::roundToInt (end.x - origin.x), juce::roundToInt (end.y - origin.y) - 3));
        EXPECT_NE (dynamic_cast<Pin*> (canvas.panel.getComponentAt (start.toInt())), nullptr);
        EXPECT_NE (dynamic_cast<Pin*> (canvas.panel.getComponentAt (end.toInt())), nullptr);

        // Red for MIDI, green for audio, with the arrow at the middle.
        const auto image = curve->createComponentSnapshot (curve->getLocalBounds());
        // The straight midpoint stands in for the curve's: with these control points the curve's
        // middle is only 0.00375 of the height off it, 0.75 px for a 200 px drop, so this pixel
        // lies on the stroke.
        const auto arrow = ((start + end) * 0.5f - origin).toInt();
        EXPECT_EQ (image.getPixelAt (arrow.x, arrow.y), c.colour);
    }

    // Moving a box moves the ends of its curves.
    Curve* toOutput = nullptr;
    for (auto* curve : canvas.panel.connectors)
        if (curve->connection.destination.nodeID == NodeID (3))
            toOutput = curve;
    ASSERT_NE (toOutput, nullptr);
    const auto before = toOutput->lastOutputPos;
    // Changing the x property moves nothing by itself; updateComponents repositions the box and
    // the ends of its curves.
    canvas.node (3)->properties.set ("x", 0.9);
    canvas.panel.updateComponents();
    EXPECT_NE (toOutput->lastOutputPos, before);
    EXPECT_EQ (toOutput->lastOutputPos, canvas.box (3)->getPinPos (toOutput->connection.destination.channelIndex, true));
}

TEST (Canvas, DrawingAConnectionFromPinToPin)
{
    struct Case
    {
        const char* what;
        juce::uint32 fromNode; int fromChannel; bool fromInput;
        juce::uint32 toNode; int toChannel; bool toInput;   // toNode 0: empty canvas
        std::vector<Connection> expected;
    };

    // A drag started on an input still makes a connection from output to input, and any drop on a
    // pin of the wrong direction or kind, or on empty canvas, adds nothing.
    const Case cases[] {
        { "output to an input of another node", sourceId, 0, false, sinkId, 1, true, { { { NodeID (sourceId), 0 }, { NodeID (sinkId), 1 } } } },
        { "input to an output of another node", sinkId, 0, true, sourceId, 1, false, { { { NodeID (sourceId), 1 }, { NodeID (sinkId), 0 } } } },
        { "output released over another output", sourceId, 0, false, PluginGraph::midiInputNodeId, midi, false, {} },
        { "input released over another input", sinkId, 0, true, PluginGraph::audioOutputNodeId, 1, true, {} },
        { "audio output released over a MIDI input", sourceId, 0, false, PluginGraph::audioOutputNodeId + 100, 0, true, {} },
        { "output released over empty canvas", sourceId, 1, false, 0, 0, false, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Patchbay bay;
        // The extra node gives the bay an input that the MIDI-input case drops an audio output on.
        bay.add (std::make_unique<BusProcessor> ("MIDI Sink", Buses(), true, false), PluginGraph::audioOutputNodeId + 100, { 0.5, 0.5 });
        bay.settle();
        // Counts connections already in the graph, so that each case adds at most its expected
        // ones on top.
        const auto existing = bay.connections().size();

        auto* from = bay.pin (c.fromNode, c.fromChannel, c.fromInput);
        ASSERT_NE (from, nullptr);
        const auto target = c.toNode == 0 ? juce::Point<float> (300.0f, 380.0f) : bay.pinCentre (c.toNode, c.toChannel, c.toInput);
        const auto start = bay.pinCentre (c.fromNode, c.fromChannel, c.fromInput);

        // Three points, start, halfway and target, sent to the pressed pin the way JUCE delivers
        // them.
        dragGesture (*from, bay.panel, { start, (start + target) / 2.0f, target });
        // The dragged curve is cleared on release whether or not a connection was made.
        EXPECT_EQ (bay.panel.draggingConnector, nullptr);

        auto connections = bay.connections();
        ASSERT_EQ (connections.size(), existing + c.expected.size());
        for (auto& expected : c.expected)
            EXPECT_TRUE (bay.processorGraph().isConnected (expected));

        // The curves follow the graph only after settling, so they are compared with the
        // connections afterwards.
        bay.settle();
        EXPECT_EQ ((size_t) bay.panel.connectors.size(), connections.size());
        for (auto& expected : c.expected)
            EXPECT_NE (bay.curveFor (expected), nullptr);
    }
}

TEST (Canvas, DraggedCurveFollowsThePointerAndSnapsToAPinThatFits)
{
    Patchbay bay;
    auto* sinkPin = bay.pin (sinkId, 0, true);
    const auto start = bay.pinCentre (sinkId, 0, true);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const auto event = [&] (juce::Point<float> canvasPoint)
    {
        // Positions are made relative to the pin, with the press point fixed at the start, because
        // every event of the gesture goes to the pin that was pressed.
        return mouse (*sinkPin, sinkPin->getLocalPoint (&bay.panel, canvasPoint), sinkPin->getLocalPoint (&bay.panel, start), left);
    };

    // Started on an input pin: that pin's node is the destination, the loose start follows the pointer.
    sinkPin->mouseDown (event (start));
    sinkPin->mouseDrag (event ({ 300.0f, 200.0f }));
    auto* dragged = bay.panel.draggingConnector.get();
    ASSERT_NE (dragged, nullptr);
    // A drag from an input leaves the source empty; the destination is that pin's node and
    // channel.
    EXPECT_TRUE (GraphEditorPanel::isEmptyEnd (dragged->connection.source));
    EXPECT_EQ (dragged->connection.destination, (juce::AudioProcessorGraph::NodeAndChannel { NodeID (sinkId), 0 }));
    EXPECT_EQ (dragged->lastInputPos, juce::Point<float> (300.0f, 200.0f));
    EXPECT_EQ (dragged->lastOutputPos, start);
    EXPECT_TRUE (dragged->getTooltip().isEmpty());

    // Near an output pin it may connect to, the loose end sits on the pin's centre and shows its tooltip.
    const auto sourceCentre = bay.pinCentre (sourceId, 1, false);
    // A point 3 px right and 2 px below the pin still snaps the loose end exactly onto its centre.
    sinkPin->mouseDrag (event (sourceCentre + juce::Point<float> (3.0f, 2.0f)));
    EXPECT_EQ (dragged->lastInputPos, sourceCentre);
    EXPECT_EQ (dragged->getTooltip(), "Output: R");

    // Released away from every pin, nothing is added and the curve goes.
    sinkPin->mouseUp (event ({ 580.0f, 20.0f }));
    EXPECT_EQ (bay.panel.draggingConnector, nullptr);
    EXPECT_TRUE (bay.connections().empty());
    bay.settle();
    EXPECT_EQ (bay.panel.connectors.size(), 0);
}

TEST (Canvas, DraggingACurveDetachesItsNearerEnd)
{
    const Connection original { { NodeID (sourceId), 0 }, { NodeID (sinkId), 0 } };

    struct Case { const char* what; float pressAt; int toChannel; bool toInput; bool toPin; std::vector<Connection> expected; };
    const Case cases[] {
        { "near the destination, dropped on another input", 0.8f, 1, true, true, { { { NodeID (sourceId), 0 }, { NodeID (sinkId), 1 } } } },
        { "near the source, dropped on another output", 0.2f, 1, false, true, { { { NodeID (sourceId), 1 }, { NodeID (sinkId), 0 } } } },
        { "near the destination, dropped on an output", 0.8f, 1, false, true, {} },
        { "dropped on empty canvas", 0.8f, 0, true, false, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Patchbay bay;
        ASSERT_TRUE (bay.processorGraph().addConnection (original));
        bay.settle();
        auto* curve = bay.curveFor (original);
        ASSERT_NE (curve, nullptr);

        // Presses at 0.8 along the curve are nearer the destination end, at 0.2 nearer the source
        // end; the nearer end is the one that comes loose.
        const auto press = bezierPoint (curve->lastInputPos, curve->lastOutputPos, c.pressAt);
        const auto local = (press - curve->getPosition().toFloat()).roundToInt();
        // The press must hit the curve itself, or the drag would start on a pin or the canvas.
        ASSERT_TRUE (curve->hitTest (local.x, local.y));

        const auto target = c.toPin ? bay.pinCentre (c.toInput ? sinkId : sourceId, c.toChannel, c.toInput)
                                    : juce::Point<float> (590.0f, 10.0f);
        // A 10 px move first, so the drag starts before heading for the target.
        dragGesture (*curve, bay.panel, { press, press + juce::Point<float> (0.0f, 10.0f), target });
        EXPECT_EQ (bay.panel.draggingConnector, nullptr);

        const auto connections = bay.connections();
        // The count equals the expected connections alone, so a re-routed drag replaces the
        // original and a refused one removes it.
        ASSERT_EQ (connections.size(), c.expected.size());
        for (auto& expected : c.expected)
            EXPECT_TRUE (bay.processorGraph().isConnected (expected));

        bay.settle();
        EXPECT_EQ ((size_t) bay.panel.connectors.size(), c.expected.size());
    }
}

TEST (Canvas, ScreenshotWithTheThreeNodes)
{
    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
    Graph graph;
    ASSERT_TRUE (graph.addInstrument());
    for (auto [id, x, y] : { std::tuple (1u, 0.3, 0.15), std::tuple (2u, 0.5, 0.5), std::tuple (3u, 0.7, 0.85) })
    {
        graph.node (id)->properties.set ("x", x);
        graph.node (id)->properties.set ("y", y);
    }

    GraphEditorPanel panel (*graph.graph);
    // The look and feel is detached at the end before the panel and the shared pointer are
    // destroyed.
    panel.setLookAndFeel (lookAndFeel);
    panel.setSize (600, 400);
    // Sizing alone builds the boxes and curves here; no messages are pumped.
    ASSERT_EQ (panel.nodes.size(), 3);
    ASSERT_EQ (panel.connectors.size(), 3);

    const auto file = writeScreenshot (panel, "graph-canvas");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

    // Each box is drawn in the panel colour where its name leaves room.
    for (auto* box : panel.nodes)
        EXPECT_EQ (image.getPixelAt (box->getX() + 6, box->getY() + box->pinSize + 2), korvel::Colours::panelBackground)
            << box->getName();

    panel.setLookAndFeel (nullptr);
}

// Copies of a test running side by side write the same picture at once: each must read back a whole one.
TEST (Screenshots, APictureWrittenByCopiesSideBySideIsReadBackWhole)
{
    juce::Label label ({}, "side by side");
    label.setSize (300, 200);
    for (int round = 0; round < 10; ++round)
    {
        // Eight copies each write and read back the picture five times, and copiesThatPass counts
        // how many copies return true; every one of the ten rounds needs all eight.
        const auto whole = testsupport::copiesThatPass (8, [&] (const std::function<void()>&)
        {
            for (int write = 0; write < 5; ++write)
            {
                const auto picture = juce::ImageFileFormat::loadFrom (writeScreenshot (label, "side-by-side"));
                // A picture read while another copy is writing it fails to load or comes back with
                // other bounds, and that copy fails.
                if (picture.getBounds() != juce::Rectangle<int> (300, 200))
                    return false;
            }
            return true;
        });
        ASSERT_EQ (whole, 8) << "round " << round;
    }
}
