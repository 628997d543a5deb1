/*
 * Polls the pointer every 100 ms, only while the bar is showing with non-empty bounds, and draws
 * the tooltip of the component under it as one bold line sized to the bar's height.
 */
#include "TooltipBar.h"

GraphDocumentComponent::TooltipBar::TooltipBar() = default;

void GraphDocumentComponent::TooltipBar::updatePolling()
{
    // The editor keeps its graph document without a place on screen: a bar nobody can see asks the pointer nothing.
    if (isShowing() && ! getLocalBounds().isEmpty())
    {
        // Left alone when already running, so repeated layout calls keep the 100 ms rhythm.
        if (! isTimerRunning())
            startTimer (100);
    }
    else
    {
        stopTimer();
    }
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

    // The tip stays empty when no tooltip client is under the pointer, a mouse button is held, or
    // a modal component blocks it.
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
