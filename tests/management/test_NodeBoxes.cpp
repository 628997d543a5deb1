// Node boxes and pins on a canvas over a real plug-in graph: geometry, tooltips, bypass, dragging, the node menu.
#include "GraphEditorTestSupport.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

using namespace graphtest;
using Buses = BusProcessor::Buses;
using Box = GraphEditorPanel::PluginComponent;
using Pin = GraphEditorPanel::PinComponent;

namespace
{

// Where a box placed one pin, its direction and channel, in the box's own coordinates; the MIDI
// pin's channel is midi.
struct PinPlace { bool isInput; int channel; int x; int y; };

// Reads the pins in the box's own order, so the expected lists below must follow the order in
// which the box creates its pins.
std::vector<PinPlace> pinPlaces (const Box& box)
{
    std::vector<PinPlace> places;
    for (auto* pin : box.pins)
        places.push_back ({ pin->isInput, pin->pin.channelIndex, pin->getX(), pin->getY() });
    return places;
}

/** Records the state it hands out and the state it is given. */
struct StateProcessor : BusProcessor
{
    // One stereo output, MIDI in only, and no bypass parameter of its own.
    StateProcessor() : BusProcessor ("State", Buses().withOutput ("Output", stereo), true, false) {}

    // Hands out exactly 11 bytes, so the menu's save and load test can be checked byte for byte
    // against what setStateInformation receives.
    void getStateInformation (juce::MemoryBlock& m) override { m.replaceAll ("state bytes", 11); }
    void setStateInformation (const void* data, int size) override { received = juce::MemoryBlock (data, (size_t) size); }

    juce::MemoryBlock received;
};
} // namespace

// Each expected rectangle is centred at (300, 200), where the 0.5, 0.5 position lands. Output pins
// sit at the box height minus the 16-pixel pin: 100 - 16 = 84 and 60 - 16 = 44. A lone MIDI pin is
// centred: (100 - 16) / 2 = 42.
TEST (NodeBox, SizeAndPinsFollowTheProcessor)
{
    const juce::String longName = "An Instrument Whose Name Is Far Too Long For Any Box";
    // Guards the first case: the name must really be wider than 300 pixels in this font, or the
    // 316-pixel box would prove nothing about long names.
    ASSERT_GT (juce::Font (13.0f, juce::Font::bold).getStringWidth (longName), 300);

    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::AudioProcessor>()> make;
        juce::Rectangle<int> bounds;
        std::vector<PinPlace> pins;
    };

    // In the two-bus case, channels of one bus are 18 pixels apart (10, 28 and 56, 74), while the
    // gap between the buses is 28.
    const Case cases[] {
        { "stereo in and out, MIDI in only, a name over 300 px",
          [&] { return std::make_unique<BusProcessor> (longName, Buses().withInput ("Input", stereo).withOutput ("Output", stereo), true, false); },
          { 142, 150, 316, 100 },
          { { true, 0, 71, 0 }, { true, 1, 150, 0 }, { true, midi, 269, 0 }, { false, 0, 97, 84 }, { false, 1, 203, 84 } } },
        { "two stereo input buses, no MIDI: the second bus half a slot further",
          [] { return std::make_unique<BusProcessor> ("Two Buses", Buses().withInput ("Main", stereo).withInput ("Side", stereo).withOutput ("Output", stereo), false, false); },
          { 250, 170, 100, 60 },
          { { true, 0, 10, 0 }, { true, 1, 28, 0 }, { true, 2, 56, 0 }, { true, 3, 74, 0 }, { false, 0, 25, 44 }, { false, 1, 59, 44 } } },
        { "MIDI only: wide enough for the name",
          [] { return std::make_unique<BusProcessor> ("MIDI Thing", Buses(), true, true); },
          { 250, 170, 100, 60 },
          { { true, midi, 42, 0 }, { false, midi, 42, 44 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Canvas canvas;
        auto node = canvas.add (c.make(), 20, { 0.5, 0.5 });
        // Builds and lays out the boxes now, without waiting for the panel's own update.
        canvas.panel.updateComponents();

        auto* box = canvas.box (20);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getBounds(), c.bounds);
        EXPECT_EQ (box->getName(), node->getProcessor()->getName());

        const auto places = pinPlaces (*box);
        ASSERT_EQ (places.size(), c.pins.size());
        for (size_t i = 0; i < places.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (places[i].isInput, c.pins[i].isInput);
            EXPECT_EQ (places[i].channel, c.pins[i].channel);
            EXPECT_EQ (places[i].x, c.pins[i].x);
            EXPECT_EQ (places[i].y, c.pins[i].y);
        }
    }
}

// The pins of a box are kept across updates while its channel counts stay the same. A new layout
// replaces them all, and the box widens to fit.
TEST (NodeBox, PinsAreRebuiltOnlyWhenTheChannelCountsChange)
{
    Canvas canvas;
    auto node = canvas.add (std::make_unique<BusProcessor> ("Growing", Buses().withOutput ("Output", stereo), false, false), 20);
    canvas.panel.updateComponents();
    auto* box = canvas.box (20);
    ASSERT_EQ (box->pins.size(), 2);
    // A SafePointer clears itself when its component is deleted, which tells a rebuilt pin from a
    // kept one.
    const juce::Component::SafePointer<Pin> firstPin (box->pins[0]);

    // Same counts: the first pin must be the very same component.
    canvas.panel.updateComponents();
    EXPECT_EQ (firstPin.getComponent(), box->pins[0]);

    auto* processor = node->getProcessor();
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::create5point1());
    // A 5.1 output has six channels, so six pins replace the two; the box then measures 140 pixels
    // wide.
    ASSERT_TRUE (processor->setBusesLayout (layout));
    canvas.panel.updateComponents();

    EXPECT_EQ (firstPin.getComponent(), nullptr);
    EXPECT_EQ (box->pins.size(), 6);
    EXPECT_EQ (box->getWidth(), 140);
}

// A channel past the last bus is named after the main bus with its 1-based number: input channel 5
// gives "Main Input: 6", and its busIdx is the bus count, 2. A pin on a node missing from the
// graph has no tooltip and busIdx 0. Every pin is 16 by 16.
TEST (NodeBox, PinTooltipsNameBusAndChannel)
{
    Canvas canvas;
    canvas.add (std::make_unique<BusProcessor> ("Buses", Buses().withInput ("Input", stereo).withInput ("Side", stereo)
                                                                .withOutput ("Output", stereo), true, true), 20);

    struct Case { const char* what; juce::uint32 node; int channel; bool isInput; const char* tip; int busIdx; };
    const Case cases[] {
        { "first input channel", 20, 0, true, "Input: L", 0 },
        { "second bus, right", 20, 3, true, "Side: R", 1 },
        { "output, right", 20, 1, false, "Output: R", 0 },
        { "input beyond every bus", 20, 5, true, "Main Input: 6", 2 },
        { "output beyond every bus", 20, 9, false, "Main Output: 10", 1 },
        { "MIDI in", 20, midi, true, "MIDI Input", 0 },
        { "MIDI out", 20, midi, false, "MIDI Output", 0 },
        { "node not in the graph", 99, 0, true, "", 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Pin pin (canvas.panel, { NodeID (c.node), c.channel }, c.isInput);
        EXPECT_EQ (pin.getTooltip(), c.tip);
        EXPECT_EQ (pin.busIdx, c.busIdx);
        EXPECT_EQ (pin.getBounds(), juce::Rectangle<int> (0, 0, 16, 16));
    }
}

TEST (NodeBox, ToggleBypassTwiceRestoresTheNodeAndTheBoxBrightensWhileBypassed)
{
    // The shared look and feel supplies the colours that the bypass fill is compared with.
    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;

    struct Case { const char* what; bool hasParameter; std::function<std::unique_ptr<juce::AudioProcessor>()> make; };
    const Case cases[] {
        { "a bypass parameter of its own", true, [] { return std::make_unique<BypassableProcessor>(); } },
        { "no bypass parameter: the node's flag", false, [] { return std::make_unique<BusProcessor> ("Plain", Buses().withOutput ("Output", stereo), false, false); } },
        { "hosted VST3: the wrapper's bypass parameter", true, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Canvas canvas;
        canvas.panel.setLookAndFeel (lookAndFeel);

        juce::uint32 id = 20;
        // An empty make selects the third case: the hosted test instrument, which lives at the
        // instrument's node id instead of 20.
        if (c.make == nullptr)
        {
            ASSERT_TRUE (canvas.addInstrument());
            id = PluginGraph::instrumentNodeId;
        }
        else
        {
            canvas.add (c.make(), id);
        }
        canvas.settle();

        auto* box = canvas.box (id);
        ASSERT_NE (box, nullptr);
        auto* node = canvas.node (id);
        auto* parameter = node->getProcessor()->getBypassParameter();
        EXPECT_EQ (parameter != nullptr, c.hasParameter);

        // Samples just below the input pins' row, six pixels in, where the box's body fill shows.
        const auto fillAt = [box]
        {
            auto image = box->createComponentSnapshot (box->getLocalBounds());
            return image.getPixelAt (6, box->pinSize + 2);
        };

        EXPECT_FALSE (box->isBypassed());
        EXPECT_EQ (fillAt(), korvel::Colours::panelBackground);

        // Chooses the menu's entry directly, with no menu on screen. It must set the parameter
        // where one exists and the node's flag otherwise.
        box->menuItemChosen (Box::toggleBypass);
        EXPECT_TRUE (box->isBypassed());
        EXPECT_TRUE (node->isBypassed());
        if (parameter != nullptr)
            EXPECT_EQ (parameter->getValue(), 1.0f);
        // While bypassed the body is drawn 0.4 brighter than the panel background.
        EXPECT_EQ (fillAt(), korvel::Colours::panelBackground.brighter (0.4f));

        box->menuItemChosen (Box::toggleBypass);
        EXPECT_FALSE (box->isBypassed());
        EXPECT_FALSE (node->isBypassed());
        if (parameter != nullptr)
            EXPECT_EQ (parameter->getValue(), 0.0f);
        EXPECT_EQ (fillAt(), korvel::Colours::panelBackground);

        // Detached from the panel before the case ends.
        canvas.panel.setLookAndFeel (nullptr);
    }
}

// A box belongs to one node object, not to an id. When the node behind an id is replaced, the
// panel must delete the old box even though the id is unchanged, and the deleted box must no
// longer listen to its old parameter.
TEST (NodeBox, ReplacedNodeGetsANewBoxAndTheOldBoxStopsListening)
{
    Canvas canvas;
    auto first = canvas.add (std::make_unique<BypassableProcessor>(), PluginGraph::instrumentNodeId);
    canvas.settle();
    const juce::Component::SafePointer<Box> firstBox (canvas.box (PluginGraph::instrumentNodeId));
    ASSERT_NE (firstBox.getComponent(), nullptr);
    // The box keeps the node it was made for, which is what lets the panel see that id 2 now holds
    // a different node.
    EXPECT_EQ (firstBox->node, first);

    // Something else (a plug-in window, say) still holds the first node when node 2 is replaced.
    canvas.processorGraph().removeNode (NodeID (PluginGraph::instrumentNodeId));
    auto second = canvas.add (std::make_unique<BypassableProcessor>(), PluginGraph::instrumentNodeId);
    canvas.settle();

    // The old box is gone, although first still keeps its node alive.
    EXPECT_EQ (firstBox.getComponent(), nullptr);
    auto* secondBox = canvas.box (PluginGraph::instrumentNodeId);
    ASSERT_NE (secondBox, nullptr);
    EXPECT_EQ (secondBox->node, second);
    // Three boxes: the fixed nodes 1 and 3, plus the new instrument.
    EXPECT_EQ (canvas.panel.nodes.size(), 3);

    // Under AddressSanitizer a listener left behind by the deleted box shows up here as a use after free.
    auto* oldBypass = dynamic_cast<BypassableProcessor*> (first->getProcessor())->bypass;
    // Changing the removed node's bypass must reach no box; settle lets any posted notification
    // run.
    oldBypass->setValueNotifyingHost (1.0f);
    canvas.settle();

    // The box also leaves a node that is gone from the graph altogether.
    auto* secondBypass = dynamic_cast<BypassableProcessor*> (second->getProcessor())->bypass;
    canvas.processorGraph().removeNode (NodeID (PluginGraph::instrumentNodeId));
    canvas.settle();
    EXPECT_EQ (canvas.box (PluginGraph::instrumentNodeId), nullptr);
    secondBypass->setValueNotifyingHost (1.0f);
    canvas.settle();
}

// On a 400 by 300 canvas a drag to (300, 75) stores 300 / 400 = 0.75 and 75 / 300 = 0.25. A drag
// to x 500 is clamped to 400, stored as 1.0, and negative coordinates become 0.
TEST (NodeBox, DraggingStoresTheCentreAsAFractionOfTheCanvasClampedToIt)
{
    Canvas canvas;
    canvas.panel.setSize (400, 300);
    auto node = canvas.add (std::make_unique<BusProcessor> ("Mover", Buses().withOutput ("Output", stereo), false, false), 20, { 0.5, 0.5 });
    canvas.panel.updateComponents();
    auto* box = canvas.box (20);
    ASSERT_EQ (box->getBounds().getCentre(), juce::Point<int> (200, 150));

    struct Case { const char* what; juce::Point<float> to; double x, y; juce::Point<int> centre; };
    const Case cases[] {
        { "inside", { 300.0f, 75.0f }, 0.75, 0.25, { 300, 75 } },
        { "beyond the right edge", { 500.0f, 150.0f }, 1.0, 0.5, { 400, 150 } },
        { "beyond the left and top edges", { -10.0f, -40.0f }, 0.0, 0.0, { 0, 0 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared before each drag, so each case shows that the drag alone marks the graph as
        // changed.
        canvas.graph->setChangedFlag (false);
        const auto from = box->getBounds().getCentre().toFloat();
        // A press at the box's centre, one move through the midpoint, and a release at the target.
        dragGesture (*box, canvas.panel, { from, (from + c.to) / 2.0f, c.to });

        EXPECT_DOUBLE_EQ ((double) node->properties["x"], c.x);
        EXPECT_DOUBLE_EQ ((double) node->properties["y"], c.y);
        EXPECT_EQ (box->getBounds().getCentre(), c.centre);
        EXPECT_TRUE (canvas.graph->hasChangedSinceSaved());
    }
}

TEST (NodeMenu, EntriesInOrderWithRemovalOnlyForTheInstrument)
{
    Canvas canvas;
    canvas.add (std::make_unique<StateProcessor>(), PluginGraph::instrumentNodeId);
    canvas.settle();

    struct Entry { int id; juce::String text; bool enabled; };
    const auto entriesOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<Entry> entries;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // Separators are recorded with id -1, so the expected list can place them without
            // naming them.
            entries.push_back ({ item.isSeparator ? -1 : item.itemID, item.text, item.isEnabled });
        }
        return entries;
    };

    for (juce::uint32 id : { PluginGraph::midiInputNodeId, PluginGraph::instrumentNodeId, PluginGraph::audioOutputNodeId })
    {
        SCOPED_TRACE ((int) id);
        // Only the instrument's node can be deleted or disconnected. Every other entry is offered
        // on all three nodes.
        const bool removable = id == PluginGraph::instrumentNodeId;
        const std::vector<Entry> expected {
            { 1, "Delete this filter", removable }, { 2, "Disconnect all pins", removable }, { 3, "Toggle Bypass", true },
            { -1, "", true },
            { 10, "Show plugin GUI", true }, { 11, "Show all programs", true }, { 12, "Show all parameters", true },
            { 13, "Show debug log", true },
            { -1, "", true },
            { 20, "Configure Audio I/O", true }, { 21, "Test state save/load", true },
        };

        const auto entries = entriesOf (canvas.box (id)->createMenu());
        ASSERT_EQ (entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].id, expected[i].id) << i;
            EXPECT_EQ (entries[i].text, expected[i].text) << i;
            // Separators' enabled flag is not compared.
            if (expected[i].id > 0)
                EXPECT_EQ (entries[i].enabled, expected[i].enabled) << i;
        }
    }
}

TEST (NodeMenu, ActionsOnTheNode)
{
    Canvas canvas;
    canvas.add (std::make_unique<StateProcessor>(), PluginGraph::instrumentNodeId);
    auto& graph = canvas.processorGraph();
    // Both connections touch node 2, MIDI in from node 1 and audio out to node 3, so disconnecting
    // node 2 must remove both of them.
    const Connection midiIn { { NodeID (1), midi }, { NodeID (2), midi } };
    const Connection left { { NodeID (2), 0 }, { NodeID (3), 0 } };
    ASSERT_TRUE (graph.addConnection (midiIn));
    ASSERT_TRUE (graph.addConnection (left));
    canvas.settle();

    // The fixed input and output nodes are neither deleted nor disconnected, whatever result arrives.
    canvas.box (1)->menuItemChosen (Box::deleteFilter);
    canvas.box (3)->menuItemChosen (Box::disconnectAllPins);
    canvas.box (1)->menuItemChosen (Box::disconnectAllPins);
    canvas.box (3)->menuItemChosen (Box::deleteFilter);
    EXPECT_EQ (graph.getNumNodes(), 3);
    EXPECT_EQ (graph.getConnections().size(), 2u);

    // Results that name no entry do nothing.
    for (int result : { 0, 4, 99, -1 })
        canvas.box (2)->menuItemChosen (result);
    EXPECT_EQ (graph.getNumNodes(), 3);
    EXPECT_EQ (graph.getConnections().size(), 2u);

    auto* state = dynamic_cast<StateProcessor*> (canvas.node (2)->getProcessor());
    // The box takes the processor's state and gives it back to it; the 11 bytes must arrive
    // unchanged.
    canvas.box (2)->menuItemChosen (Box::testStateSaveLoad);
    EXPECT_TRUE (state->received.matches ("state bytes", 11));

    canvas.box (2)->menuItemChosen (Box::disconnectAllPins);
    EXPECT_EQ (graph.getConnections().size(), 0u);
    EXPECT_EQ (graph.getNumNodes(), 3);

    // The node leaves the graph at once, but its box goes only on the panel's next update, which
    // settle runs.
    canvas.box (2)->menuItemChosen (Box::deleteFilter);
    EXPECT_EQ (canvas.node (2), nullptr);
    canvas.settle();
    EXPECT_EQ (canvas.box (2), nullptr);
    // Only the boxes of the two fixed nodes remain.
    EXPECT_EQ (canvas.panel.nodes.size(), 2);
}
