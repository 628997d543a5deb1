/*
 * Declares a string list box and the model that owns its row texts. The list box holds the model
 * as a member and registers it with itself. The model draws the rows and forwards selection
 * changes to a callback.
 */
#pragma once

namespace korvel
{
class ListBoxModel : public juce::ListBoxModel
{
public:
    ~ListBoxModel() override = default;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    std::function<void (int)> onRowSelected;
    // Owns its strings: removing an entry deletes it.
    juce::OwnedArray<juce::String> rowTexts;
};

/** A one-column list of strings with an optional header line. */
class ListBox : public juce::ListBox
{
public:
    ListBox();
    ~ListBox() override;

    void setHeaderText (const juce::String& text);
    void addItemList (const juce::StringArray& items, int unused = 0);
    void clearItemList();
    void setSelectedByText (juce::String text);

    ListBoxModel model;
};
} // namespace korvel
