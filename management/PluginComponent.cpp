/*
 * A box on the graph canvas stands for one node. It sizes itself from the processor's name and
 * channel counts, rebuilds its pins when those counts change, and centres itself on the node's x
 * and y properties, which are stored as fractions of the panel. Dragging writes those fractions
 * back and asks the panel to update. A popup menu, opened by the popup button or by a long press
 * on touch devices, deletes, disconnects, bypasses, tests or opens windows for the node. The box
 * keeps its own pointer to the node, so it can tell whether the graph still has it, and it
 * repaints when the bypass parameter changes.
 */
#include "PluginComponent.h"

#include "PinComponent.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

#include <cmath>

namespace
{
/** A fraction of a canvas dimension, kept to 0..1; a canvas without that dimension leaves the old value. */
juce::var relativePosition (int position, int size, const juce::var& previous)
{
    // For example, 300 on a panel 600 wide gives 0.5 and 700 gives 1.0. A panel 0 wide keeps the
    // stored value instead of dividing by zero.
    if (size <= 0)
        return previous;

    return juce::jlimit (0.0, 1.0, position / (double) size);
}
} // namespace

GraphEditorPanel::PluginComponent::PluginComponent (GraphEditorPanel& p, juce::AudioProcessorGraph::Node::Ptr n)
    : panel (p),
      graph (p.graph),
      node (std::move (n)),
      pluginID (node->nodeID),
      bypassParameter (node->getProcessor()->getBypassParameter())
{
    shadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 3, { 0, 1 }));
    setComponentEffect (&shadow);

    // Not every processor has a bypass parameter. Without one, isBypassed reads the node's own
    // flag.
    if (bypassParameter != nullptr)
        bypassParameter->addListener (this);

    setSize (150, 60);
}

GraphEditorPanel::PluginComponent::~PluginComponent()
{
    // The box holds the node, so the parameter is still there whether or not the graph still has the node.
    if (bypassParameter != nullptr)
        bypassParameter->removeListener (this);

    // The effect is cleared before the box's members are destroyed.
    setComponentEffect (nullptr);
    menu = nullptr;
    pins.clear();
}

bool GraphEditorPanel::PluginComponent::nodeIsInGraph() const
{
    // The pointer is compared, not just the ID, so a different node later given the same ID does
    // not count.
    return graph.graph.getNodeForId (pluginID) == node.get();
}

bool GraphEditorPanel::PluginComponent::isFixedNode() const
{
    // The MIDI-input and audio-output nodes cannot be deleted or disconnected from the menu.
    return pluginID.uid == PluginGraph::midiInputNodeId || pluginID.uid == PluginGraph::audioOutputNodeId;
}

//==============================================================================
void GraphEditorPanel::PluginComponent::update()
{
    auto& processor = *node->getProcessor();

    // Each MIDI port counts as one extra pin on its side.
    numIns = processor.getTotalNumInputChannels() + (processor.acceptsMidi() ? 1 : 0);
    numOuts = processor.getTotalNumOutputChannels() + (processor.producesMidi() ? 1 : 0);

    const auto name = processor.getName();
    const int textWidth = font.getStringWidth (name);
    // The width is at least 100, fits the name up to 300 pixels, and allows 20 per pin plus one
    // slot. For example, a 120-pixel name with 8 outputs gives max(100, 136, 180) = 180.
    const int w = juce::jmax (100, 16 + juce::jmin (textWidth, 300), (juce::jmax (numIns, numOuts) + 1) * 20);
    // A name wider than 300 gets a taller box, so drawFittedText can spread it over two lines.
    const int h = textWidth > 300 ? 100 : 60;

    setSize (w, h);
    setName (name);

    const juce::Point<double> position (node->properties["x"], node->properties["y"]);
    // The stored fractions are scaled by the panel size. For example, (0.5, 0.25) on an 800x600
    // panel centres the box at (400, 150).
    setCentrePosition ((position * juce::Point<double> (panel.getWidth(), panel.getHeight())).toInt());

    // Pins are rebuilt only when a count changes, not on every update.
    if (numIns != numInputs || numOuts != numOutputs)
    {
        numInputs = numIns;
        numOutputs = numOuts;

        pins.clear();

        const auto addPin = [this] (int channel, bool isInput)
        {
            addAndMakeVisible (pins.add (new PinComponent (panel, { pluginID, channel }, isInput)));
        };

        for (int i = 0; i < processor.getTotalNumInputChannels(); ++i)
            addPin (i, true);

        // On each side the audio pins come before the MIDI pin, and resized puts the MIDI pin in
        // the last slot.
        if (processor.acceptsMidi())
            addPin (juce::AudioProcessorGraph::midiChannelIndex, true);

        for (int i = 0; i < processor.getTotalNumOutputChannels(); ++i)
            addPin (i, false);

        if (processor.producesMidi())
            addPin (juce::AudioProcessorGraph::midiChannelIndex, false);

        // setSize above calls resized only when the size changed, so without this call new pins
        // could stay unplaced.
        resized();
    }
}

void GraphEditorPanel::PluginComponent::resized()
{
    auto& processor = *node->getProcessor();

    for (auto* pin : pins)
    {
        const bool isInput = pin->isInput;
        const int channelIndex = pin->pin.channelIndex;
        int busIdx = 0;
        processor.getOffsetInBusBufferForAbsoluteChannelIndex (isInput, channelIndex, busIdx);

        const int total = isInput ? numIns : numOuts;
        // The MIDI pin takes the last slot, after the audio pins.
        const int index = pin->isMidi() ? total - 1 : channelIndex;

        // Each extra bus adds half a slot of gap. For example, 2 inputs on two one-channel buses
        // give totalSpaces 2.5, so pin 0 sits at 1/3.5 of the width and pin 1 at 2.5/3.5.
        const auto totalSpaces = total + juce::jmax (0, processor.getBusCount (isInput) - 1) * 0.5;
        const auto indexPos = index + busIdx * 0.5;

        const auto x = (int) std::lround (getWidth() * (1.0 + indexPos) / (totalSpaces + 1.0)) - pinSize / 2;
        pin->setBounds (x, isInput ? 0 : getHeight() - pinSize, pinSize, pinSize);
    }
}

juce::Point<float> GraphEditorPanel::PluginComponent::getPinPos (int channelIndex, bool isInput) const
{
    for (auto* pin : pins)
        if (pin->pin.channelIndex == channelIndex && pin->isInput == isInput)
            return (getPosition() + pin->getBounds().getCentre()).toFloat();

    // When no pin matches, the result is (0, 0).
    return {};
}

bool GraphEditorPanel::PluginComponent::isBypassed() const
{
    // Any parameter value other than zero counts as bypassed.
    if (bypassParameter != nullptr)
        return ! juce::approximatelyEqual (bypassParameter->getValue(), 0.0f);

    return node->isBypassed();
}

void GraphEditorPanel::PluginComponent::paint (juce::Graphics& g)
{
    // The box leaves a pin's height above and below it for the pins, and 4 pixels at each side.
    const auto boxArea = getLocalBounds().reduced (4, pinSize);

    auto fill = korvel::Colours::panelBackground;
    if (isBypassed())
        fill = fill.brighter();

    g.setColour (fill);
    g.fillRect (boxArea);

    g.setColour (findColour (juce::TextEditor::textColourId));
    g.setFont (font);
    g.drawFittedText (getName(), boxArea, juce::Justification::centred, 2);
}

bool GraphEditorPanel::PluginComponent::hitTest (int x, int y)
{
    for (auto* child : getChildren())
        if (child->getBounds().contains (x, y))
            return true;

    // A click on a pin counts as a hit. Otherwise only the area between the pin rows counts, so
    // clicks in the margins do not reach the box.
    return x >= 3 && x < getWidth() - 6 && y >= pinSize && y < getHeight() - pinSize;
}

//==============================================================================
void GraphEditorPanel::PluginComponent::mouseDown (const juce::MouseEvent& e)
{
    // The box's top-left is saved in screen coordinates, and mouseDrag adds the drag offset to it.
    originalPos = localPointToGlobal (juce::Point<int>());
    toFront (true);

    // On a touch device, holding for 750 ms opens the menu through timerCallback, and a drag of
    // more than 5 pixels cancels it.
    if (isOnTouchDevice())
        startTimer (750);
    else if (e.mods.isPopupMenu())
        showPopupMenu();
}

void GraphEditorPanel::PluginComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnTouchDevice() && e.getDistanceFromDragStart() > 5)
        stopTimer();

    // A drag with the popup button does not move the box.
    if (e.mods.isPopupMenu())
        return;

    auto pos = originalPos + e.getOffsetFromDragStart();

    if (auto* parent = getParentComponent())
        pos = parent->getLocalPoint (nullptr, pos);

    // The point is converted to the parent and moved to the box's centre, matching update, which
    // places the box by its centre.
    pos += getLocalBounds().getCentre();

    // Only a node still in the graph has its position stored. updateComponents then places the
    // boxes from the stored values.
    if (nodeIsInGraph())
    {
        auto& properties = node->properties;
        properties.set ("x", relativePosition (pos.x, panel.getWidth(), properties["x"]));
        properties.set ("y", relativePosition (pos.y, panel.getHeight(), properties["y"]));
    }

    panel.updateComponents();
}

void GraphEditorPanel::PluginComponent::mouseUp (const juce::MouseEvent& e)
{
    if (isOnTouchDevice())
    {
        stopTimer();
        juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
    }

    // A drag marks the graph as changed. A double click without a drag opens the plug-in's own
    // window.
    if (e.mouseWasDraggedSinceMouseDown())
        graph.setChangedFlag (true);
    else if (e.getNumberOfClicks() == 2)
        openWindow (PluginWindow::Type::normal);
}

void GraphEditorPanel::PluginComponent::timerCallback()
{
    // Stopping the timer first makes the long press open the menu once.
    stopTimer();
    showPopupMenu();
}

//==============================================================================
juce::PopupMenu GraphEditorPanel::PluginComponent::createMenu() const
{
    const bool removable = ! isFixedNode();

    juce::PopupMenu m;
    m.addItem (deleteFilter, "Delete this filter", removable);
    m.addItem (disconnectAllPins, "Disconnect all pins", removable);
    m.addItem (toggleBypass, "Toggle Bypass");
    m.addSeparator();
    m.addItem (showPluginGui, "Show plugin GUI");
    m.addItem (showAllPrograms, "Show all programs");
    m.addItem (showAllParameters, "Show all parameters");
    m.addItem (showDebugLog, "Show debug log");
    m.addSeparator();
    m.addItem (configureAudioIO, "Configure Audio I/O");
    m.addItem (testStateSaveLoad, "Test state save/load");
    return m;
}

void GraphEditorPanel::PluginComponent::showPopupMenu()
{
    // The menu is kept in a member while it is shown. The SafePointer ignores the choice if the
    // box was deleted before it was made.
    menu = std::make_unique<juce::PopupMenu> (createMenu());
    menu->showMenuAsync ({}, [safe = juce::Component::SafePointer<PluginComponent> (this)] (int result)
    {
        if (safe != nullptr)
            safe->menuItemChosen (result);
    });
}

void GraphEditorPanel::PluginComponent::menuItemChosen (int result)
{
    switch (result)
    {
        case deleteFilter:
            // Fixed nodes are checked again here, although their items are already disabled.
            if (! isFixedNode())
                graph.graph.removeNode (pluginID);
            break;

        case disconnectAllPins:
            if (! isFixedNode())
                graph.graph.disconnectNode (pluginID);
            break;

        case toggleBypass:
            // A node already removed from the graph is not toggled.
            if (nodeIsInGraph())
            {
                // The parameter and the node's flag get the same value, so isBypassed gives the
                // same answer whichever one it reads.
                const bool bypass = ! isBypassed();

                if (bypassParameter != nullptr)
                    bypassParameter->setValueNotifyingHost (bypass ? 1.0f : 0.0f);

                node->setBypassed (bypass);
                repaint();
            }
            break;

        case showPluginGui:     openWindow (PluginWindow::Type::normal); break;
        case showAllPrograms:   openWindow (PluginWindow::Type::programs); break;
        case showAllParameters: openWindow (PluginWindow::Type::generic); break;
        case showDebugLog:      openWindow (PluginWindow::Type::debug); break;
        case configureAudioIO:  openWindow (PluginWindow::Type::io); break;

        case testStateSaveLoad:
            if (nodeIsInGraph())
            {
                auto& processor = *node->getProcessor();
                juce::MemoryBlock state;
                // The state is saved and restored straight away, as a test that the plug-in
                // accepts its own state.
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
            }
            break;

        default:
            break;
    }
}

void GraphEditorPanel::PluginComponent::openWindow (PluginWindow::Type type)
{
    if (! nodeIsInGraph())
        return;

    // When no window is returned, nothing happens.
    if (auto* window = graph.getOrCreateWindowFor (node.get(), type))
        window->toFront (true);
}

// Only the bypass parameter is listened to, so any change it reports triggers a repaint, whatever
// the index or value.
void GraphEditorPanel::PluginComponent::parameterValueChanged (int, float)
{
    // The bypass parameter may change on the audio thread, where nothing may allocate or wait.
    if (juce::MessageManager::existsAndIsCurrentThread())
        repaint();
    else
        triggerAsyncUpdate();
}
