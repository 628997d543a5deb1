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
    void resized() override { updatePolling(); }
    void visibilityChanged() override { updatePolling(); }
    void parentHierarchyChanged() override { updatePolling(); }

    juce::String tip;

private:
    void timerCallback() override;
    void updatePolling();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipBar)
};
