#pragma once

#include "GraphDocumentComponent.h"

/** The rows of the touch layout's plug-in list. A row can be dragged onto the canvas only when the press began
    on the row that was already selected, so that a swipe scrolls the list instead. */
class GraphDocumentComponent::PluginListBoxModel : public juce::ListBoxModel,
                                                   public juce::ChangeListener,
                                                   public juce::MouseListener
{
public:
    PluginListBoxModel (juce::ListBox& listBox, juce::KnownPluginList& knownPlugins);
    ~PluginListBoxModel() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::ListBox& owner;
    juce::KnownPluginList& knownPlugins;
    bool isOverSelectedRow = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListBoxModel)
};
