/*
 * A pin is a 16-pixel component on a node's box for one audio channel or for the MIDI port. Its
 * tooltip comes from the node's bus layout, and it paints a dot coloured by bus. It hands every
 * press, drag and release to the panel, which draws the connection and completes it.
 */
#include "PinComponent.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

GraphEditorPanel::PinComponent::PinComponent (GraphEditorPanel& p, NodeAndChannel pinToUse, bool input)
    : panel (p), graph (p.graph), pin (pinToUse), isInput (input)
{
    if (auto node = graph.graph.getNodeForId (pin.nodeID))
    {
        juce::String tip;

        if (pin.isMIDI())
        {
            tip = isInput ? "MIDI Input" : "MIDI Output";
        }
        else
        {
            auto& processor = *node->getProcessor();
            // The call turns the absolute channel into an offset within its bus and writes the bus
            // index to busIdx, which paint also uses.
            const auto channel = processor.getOffsetInBusBufferForAbsoluteChannelIndex (isInput, pin.channelIndex, busIdx);

            if (auto* bus = processor.getBus (isInput, busIdx))
                tip = bus->getName() + ": "
                      + juce::AudioChannelSet::getAbbreviatedChannelTypeName (bus->getCurrentLayout().getTypeOfChannel (channel));
            else
                tip = (isInput ? "Main Input: " : "Main Output: ") + juce::String (pin.channelIndex + 1);
        }

        setTooltip (tip);
    }

    setSize (16, 16);
}

void GraphEditorPanel::PinComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A dot with a stem that points into the box.
    juce::Path p;
    p.addEllipse (w * 0.25f, h * 0.25f, w * 0.5f, h * 0.5f);
    p.addRectangle (w * 0.4f, isInput ? (0.5f * h) : 0.0f, w * 0.2f, h * 0.5f);

    const auto base = isMidi() ? korvel::Colours::accent : juce::Colour (0xff3b8434);
    // Each bus index turns the hue a fifth of the way round, so bus 0 keeps the base colour.
    g.setColour (base.withRotatedHue ((float) busIdx / 5.0f));
    g.fillPath (p);
}

void GraphEditorPanel::PinComponent::mouseDown (const juce::MouseEvent& e)
{
    const NodeAndChannel loose { {}, 0 };
    // The pressed pin fills its own end, and the other end stays a loose placeholder until the
    // drag ends. Pressing an input therefore fixes the destination, and pressing an output fixes
    // the source.
    panel.beginConnectorDrag (isInput ? loose : pin, isInput ? pin : loose, e);
}

void GraphEditorPanel::PinComponent::mouseDrag (const juce::MouseEvent& e)
{
    panel.dragConnector (e);
}

void GraphEditorPanel::PinComponent::mouseUp (const juce::MouseEvent& e)
{
    panel.endDraggingConnector (e);
}
