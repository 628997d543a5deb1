/*
 * Helpers for the device page: the no-device item text, row drawing, attached labels, and a
 * chooser refill that does nothing when the items are unchanged.
 */
#include "DeviceListText.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

juce::String getNoDeviceString()
{
    return "<< " + TRANS ("none") + " >>";
}

void drawTextLayout (juce::Graphics& g, juce::Component& owner, juce::StringRef text, const juce::Rectangle<int>& bounds, bool enabled)
{
    // The colour is searched up through the owner's parents; a disabled row is drawn at 60% of its
    // alpha.
    const auto colour = owner.findColour (juce::ListBox::textColourId, true).withMultipliedAlpha (enabled ? 1.0f : 0.6f);

    juce::AttributedString line { text };
    line.setColour (colour);
    line.setFont (korvel::Fonts::getInstance()->regular);
    line.setJustification (juce::Justification::centredLeft);
    line.setWordWrap (juce::AttributedString::WordWrap::none);

    juce::TextLayout layout;
    layout.createLayout (line, (float) bounds.getWidth(), (float) bounds.getHeight());
    layout.draw (g, bounds.toFloat());
}

std::unique_ptr<juce::Label> makeAttachedLabel (const juce::String& text, juce::Component& control, bool rightJustified)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    if (rightJustified)
        label->setJustificationType (juce::Justification::centredRight);
    // Attaching on the left makes the label follow the control's position.
    label->attachToComponent (&control, true);
    label->setFont (korvel::Fonts::getInstance()->regular);
    return label;
}

bool refillChooser (juce::ComboBox& chooser, const juce::Array<std::pair<juce::String, int>>& items)
{
    // Separators (id 0) are no items of the chooser.
    juce::Array<std::pair<juce::String, int>> realItems;
    for (auto& item : items)
        if (item.second != 0)
            realItems.add (item);

    // Only texts and ids are compared. For example, items ("A",1), separator, ("B",2) match a
    // chooser that holds A/1 and B/2, so nothing is refilled.
    bool same = chooser.getNumItems() == realItems.size();
    for (int i = 0; same && i < realItems.size(); ++i)
        same = chooser.getItemText (i) == realItems.getReference (i).first && chooser.getItemId (i) == realItems.getReference (i).second;
    if (same || chooser.isPopupActive())
        return false;

    chooser.clear (juce::dontSendNotification);
    // The refill walks the full list, separators included, so they keep their places between
    // items.
    for (auto& [text, id] : items)
    {
        if (id == 0)
            chooser.addSeparator();
        else
            chooser.addItem (text, id);
    }
    return true;
}
