#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The chooser item that stands for no device: "<< none >>". */
juce::String getNoDeviceString();

/** One line of a device or channel list row in the kit's regular font, in the owner's list text colour (dimmed
    when not enabled), left-aligned and vertically centred in bounds, without wrapping. */
void drawTextLayout (juce::Graphics& g, juce::Component& owner, juce::StringRef text, const juce::Rectangle<int>& bounds, bool enabled);

/** A label of the device page in the kit's regular font, attached to the left side of a control. */
std::unique_ptr<juce::Label> makeAttachedLabel (const juce::String& text, juce::Component& control, bool rightJustified);

/** Refills a chooser without notifying anyone, and only when its items would change and its popup is closed: a
    refill under an open popup would swap the items the popup's choice refers to. An item with id 0 stands for a
    separator. Returns whether it refilled. */
bool refillChooser (juce::ComboBox& chooser, const juce::Array<std::pair<juce::String, int>>& items);
