/*
 * Backs a one-column string list. ListBoxModel owns the row strings and draws them, and ListBox
 * wraps it as its own model and edits its rows. After each edit of the rows, updateContent must be
 * called so that the list picks up the new row count. Selecting a row calls the model's
 * onRowSelected callback, but setSelectedByText selects without any notification.
 */
namespace korvel
{
int ListBoxModel::getNumRows()
{
    return rowTexts.size();
}

void ListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
    {
        g.setColour (Colours::listItemFocusBackground);
        // The selected row gets a pill inset by 4 pixels at the sides and 1.5 pixels vertically,
        // with accent-coloured text.
        g.fillRoundedRectangle (4.0f, 1.5f, (float) width - 8.0f, (float) height - 3.0f, 2.2f);
        g.setColour (Colours::accent);
    }
    else
    {
        g.setColour (Colours::listItemText);
    }

    // A row outside the array draws a single space rather than reading past the end.
    const auto text = juce::isPositiveAndBelow (row, rowTexts.size()) ? *rowTexts[row] : juce::String (" ");
    g.setFont (Fonts::getInstance()->regular);
    // The text starts 12 pixels in; jmax keeps the width at least 0 for rows narrower than 24
    // pixels.
    g.drawText (text, juce::Rectangle<float> (12.0f, 0.0f, (float) (juce::jmax (width, 24) - 24), (float) height),
                juce::Justification::centredLeft, true);
}

void ListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    if (onRowSelected)
        onRowSelected (lastRowSelected);
}

juce::String ListBoxModel::getTooltipForRow (int row)
{
    return juce::isPositiveAndBelow (row, rowTexts.size()) ? *rowTexts[row] : juce::String();
}

//==============================================================================
ListBox::ListBox() : juce::ListBox ({}, nullptr)
{
    // The model is set here rather than passed to the base constructor, because the model member
    // does not yet exist while the base class is being built.
    setModel (&model);
    setRowHeight (27);
    updateContent();
}

ListBox::~ListBox()
{
    // Detaches before the model member is destroyed, which happens ahead of the base destructor.
    setModel (nullptr);
}

void ListBox::setHeaderText (const juce::String& text)
{
    auto header = std::make_unique<juce::Label>();
    header->setText (text, juce::dontSendNotification);
    header->setSize (0, 22);
    header->setColour (juce::Label::textColourId, Colours::controlLabelText);
    header->setColour (juce::Label::backgroundColourId, Colours::windowBackground);
    header->setFont (Fonts::getInstance()->regular);
    setHeaderComponent (std::move (header));
}

// The second argument is ignored; each item is copied into a new string owned by rowTexts.
void ListBox::addItemList (const juce::StringArray& items, int)
{
    for (auto& item : items)
        model.rowTexts.add (new juce::String (item));
    updateContent();
}

void ListBox::clearItemList()
{
    for (int i = model.rowTexts.size(); --i >= 0;)
        model.rowTexts.remove (i);
    model.rowTexts.clear (true);
    updateContent();
}

void ListBox::setSelectedByText (juce::String text)
{
    const int count = model.rowTexts.size();
    int index = count;
    for (int i = 0; i < count; ++i)
    {
        const auto& row = *model.rowTexts[i];
        // The first case-insensitive match wins; later duplicates are never selected.
        if (row == text || row.equalsIgnoreCase (text))
        {
            index = i;
            break;
        }
    }

    juce::SparseSet<int> rows;
    // With no match, index equals count and the selection becomes empty.
    if (index < count)
        rows.addRange ({ index, index + 1 });
    // dontSendNotification means onRowSelected is not called for this selection.
    setSelectedRows (rows, juce::dontSendNotification);
    // With no match this scrolls to the last row, for example row 4 of 5. An empty list asks for
    // row 0.
    scrollToEnsureRowIsOnscreen (juce::jmin (index, juce::jmax (0, count - 1)));
}
} // namespace korvel
