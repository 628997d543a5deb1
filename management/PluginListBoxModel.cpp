/*
 * Shows one row per known plug-in type and calls updateContent whenever the known plug-in list
 * broadcasts a change. The mouse listener records on each press whether it landed on the row
 * already selected, and getDragSourceDescription returns an empty var unless it did, so no drag
 * starts.
 */
#include "PluginListBoxModel.h"

GraphDocumentComponent::PluginListBoxModel::PluginListBoxModel (juce::ListBox& listBox, juce::KnownPluginList& list)
    : owner (listBox), knownPlugins (list)
{
    knownPlugins.addChangeListener (this);
    // True asks for presses on the list's nested row components too, which is where presses
    // actually land.
    owner.addMouseListener (this, true);
}

GraphDocumentComponent::PluginListBoxModel::~PluginListBoxModel()
{
    knownPlugins.removeChangeListener (this);
    owner.removeMouseListener (this);
}

int GraphDocumentComponent::PluginListBoxModel::getNumRows()
{
    return knownPlugins.getNumTypes();
}

void GraphDocumentComponent::PluginListBoxModel::paintListBoxItem (int rowNumber, juce::Graphics& g,
                                                                   int width, int height, bool rowIsSelected)
{
    g.fillAll (rowIsSelected ? juce::Colour (0xff42a2c8) : juce::Colour (0xff263238));
    g.setColour (rowIsSelected ? juce::Colours::black : juce::Colours::white);

    const auto types = knownPlugins.getTypes();
    // Skips drawing a row index past the end of the list, which can happen when the list shrank
    // before updateContent ran.
    if (rowNumber < types.size())
        g.drawFittedText (types[rowNumber].name, { 0, 0, width, height - 2 }, juce::Justification::centred, 1);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRect (0, height - 1, width, 1);
}

juce::var GraphDocumentComponent::PluginListBoxModel::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    if (! isOverSelectedRow)
        return {};

    // With row 3 selected this gives "PLUGIN: 3"; an empty selection gives row 0.
    return "PLUGIN: " + juce::String (selectedRows.isEmpty() ? 0 : selectedRows[0]);
}

void GraphDocumentComponent::PluginListBoxModel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    owner.updateContent();
}

void GraphDocumentComponent::PluginListBoxModel::mouseDown (const juce::MouseEvent& e)
{
    const auto selected = owner.getSelectedRow();
    // The press may come from a nested row component, so its position is converted to the list
    // box's coordinates before the test.
    isOverSelectedRow = selected >= 0
                     && owner.getRowPosition (selected, false).contains (e.getEventRelativeTo (&owner).getPosition());
}
