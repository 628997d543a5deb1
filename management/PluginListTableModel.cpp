/*
 * Adapts the page's rows to a table. The row count and painting read page.getRows() on every call,
 * so nothing is cached here. Sorting reorders the known-plug-in list itself. Popup clicks and the
 * Delete key are handed back to the page.
 */
#include "PluginListTableModel.h"

KorvelPluginListComponent::TableModel::TableModel (KorvelPluginListComponent& p, juce::KnownPluginList& l)
    : page (p), list (l)
{
}

KorvelPluginListComponent::TableModel::~TableModel() = default;

int KorvelPluginListComponent::TableModel::getNumRows()
{
    return page.getRows().size();
}

// A selected row's background is an even mix (0.5) of the list's background colour and its text
// colour.
void KorvelPluginListComponent::TableModel::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    auto& lf = page.getLookAndFeel();
    const auto background = lf.findColour (juce::ListBox::backgroundColourId);
    g.fillAll (rowIsSelected ? background.interpolatedWith (lf.findColour (juce::ListBox::textColourId), 0.5f) : background);
}

// Blacklisted rows are pure red in every column. Otherwise only the name column gets the full text
// colour, and the others are mixed 30% toward transparent black, so they look dimmer.
juce::Colour KorvelPluginListComponent::TableModel::textColourFor (const Row& row, int columnId, juce::LookAndFeel& lf)
{
    if (row.blacklisted)
        return juce::Colour (0xffff0000);

    const auto text = lf.findColour (juce::ListBox::textColourId);
    return columnId == nameColumn ? text : text.interpolatedWith (juce::Colours::transparentBlack, 0.3f);
}

void KorvelPluginListComponent::TableModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    const auto& rows = page.getRows();

    // A row number outside the page's current rows draws nothing.
    if (! juce::isPositiveAndBelow (rowNumber, rows.size()))
        return;

    const auto& row = rows.getReference (rowNumber);
    const auto text = getCellText (row, columnId);

    if (text.isEmpty())
        return;

    g.setColour (textColourFor (row, columnId, page.getLookAndFeel()));
    // The font is half the row height, e.g. 12 for a 24-pixel row. The text stays on one line and
    // may be squeezed to 90% of its width before it is cut short.
    g.setFont (juce::Font ((float) page.table.getRowHeight() * 0.5f, juce::Font::bold));
    g.drawFittedText (text, 4, 0, width - 6, height, juce::Justification::centredLeft, 1, 0.9f);
}

void KorvelPluginListComponent::TableModel::cellClicked (int rowNumber, int, const juce::MouseEvent& e)
{
    // Only a popup-menu click on an existing row opens that row's menu.
    if (! e.mods.isPopupMenu() || ! juce::isPositiveAndBelow (rowNumber, page.getRows().size()))
        return;

    page.createMenuForRow (rowNumber).showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void KorvelPluginListComponent::TableModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    switch (newSortColumnId)
    {
        case nameColumn:         list.sort (juce::KnownPluginList::sortAlphabetically, isForwards); break;
        case formatColumn:       list.sort (juce::KnownPluginList::sortByFormat, isForwards); break;
        case categoryColumn:     list.sort (juce::KnownPluginList::sortByCategory, isForwards); break;
        case manufacturerColumn: list.sort (juce::KnownPluginList::sortByManufacturer, isForwards); break;
        // Other column ids leave the list's order unchanged.
        default: break;
    }
}

void KorvelPluginListComponent::TableModel::deleteKeyPressed (int)
{
    page.removeSelectedPlugins();
}
