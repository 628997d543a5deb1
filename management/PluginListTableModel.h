#pragma once

#include "KorvelPluginListComponent.h"

/** Draws the page's rows and passes the table's clicks, sorts and Delete key on to the page. */
class KorvelPluginListComponent::TableModel : public juce::TableListBoxModel
{
public:
    TableModel (KorvelPluginListComponent& page, juce::KnownPluginList& list);
    ~TableModel() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void deleteKeyPressed (int lastRowSelected) override;

    /** The colour of a cell's text. */
    static juce::Colour textColourFor (const Row& row, int columnId, juce::LookAndFeel& lookAndFeel);

    KorvelPluginListComponent& page;
    juce::KnownPluginList& list;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableModel)
};
