#include "TooltipBar.h"

GraphDocumentComponent::TooltipBar::TooltipBar()
{
    startTimer (100);
}

void GraphDocumentComponent::TooltipBar::paint (juce::Graphics& g)
{
    g.setFont (juce::Font ((float) getHeight() * 0.7f, juce::Font::bold));
    g.setColour (juce::Colours::black);
    g.drawFittedText (tip, 10, 0, getWidth() - 12, getHeight(), juce::Justification::centredLeft, 1);
}

void GraphDocumentComponent::TooltipBar::timerCallback()
{
    juce::String newTip;

    if (auto* underMouse = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (underMouse))
            if (! (underMouse->isMouseButtonDown() || underMouse->isCurrentlyBlockedByAnotherModalComponent()))
                newTip = client->getTooltip();

    if (newTip != tip)
    {
        tip = newTip;
        repaint();
    }
}
