/*
 * Paints a list whose rows carry tick boxes drawn by paintTickRow and flipped through the
 * subclass's flipEnablement. The box is built with no model, so the empty message appears only
 * once a model is set and reports no rows.
 */
#include "TickListBox.h"

#include "DeviceListText.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

TickListBox::TickListBox (const juce::String& noItems)
    : juce::ListBox ({}, nullptr), noItemsMessage (noItems)
{
    setOutlineThickness (2);
    setColour (juce::ListBox::outlineColourId, korvel::Colours::separator);
}

TickListBox::~TickListBox() = default;

void TickListBox::paint (juce::Graphics& g)
{
    juce::ListBox::paint (g);
    if (getModel() != nullptr && getModel()->getNumRows() == 0)
    {
        g.setColour (juce::Colours::grey);
        // The message font is half a row high and is centred in the box's top half.
        g.setFont (0.5f * (float) getRowHeight());
        g.drawText (noItemsMessage, 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }
}

void TickListBox::paintTickRow (juce::Graphics& g, int width, int height, const juce::String& text, bool ticked)
{
    // The tick column is one row height wide, and the tick box, three quarters of a row and
    // centred vertically, ends at x. With rows 20 high, the box spans x 5 to 20 and the text
    // starts at 25.
    const int x = getTickX();
    const auto tick = (float) height * 0.75f;
    getLookAndFeel().drawTickBox (g, *this, (float) x - tick, ((float) height - tick) * 0.5f, tick, tick, ticked, true, true, false);
    drawTextLayout (g, *this, text, { x + 5, 0, width - x - 5, height }, ticked);
}

void TickListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    selectRow (row);
    // A single click always selects the row, and it flips the row only when it lands in the tick
    // column.
    if (e.x < getTickX())
        flipEnablement (row);
}

void TickListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // A double click flips the row wherever it lands in it.
    flipEnablement (row);
}

void TickListBox::returnKeyPressed (int row)
{
    flipEnablement (row);
}
