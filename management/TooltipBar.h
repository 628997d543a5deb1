#pragma once

#include "GraphDocumentComponent.h"

/** A status line that shows the tooltip of whatever the pointer rests on. */
class GraphDocumentComponent::TooltipBar : public juce::Component,
                                           private juce::Timer
{
public:
    TooltipBar();
    ~TooltipBar() override = default;

    void paint (juce::Graphics& g) override;

    juce::String tip;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipBar)
};
