/*
 * Builds and lays out one Explorer row. The constructor points the preview at the row's own scale
 * member, and showScale later swaps a new scale into that member when the list box reuses the row.
 * paint colours the background and the label from the isSelected flag that showScale sets. resized
 * splits the width between the label, the button and the preview. "Delete" only reports through
 * onDeleteClicked, which the owner sets, so the row itself removes nothing.
 */
#include "ExplorerListBoxModelRow.h"

ExplorerListBoxModelRow::ExplorerListBoxModelRow (korvel::CommonObjects* objects, const korvel::Scale& s)
    : korvel::BaseComponent (objects),
      registry (objects),
      preview (&keyboardState, objects, &scale),
      deleteButton (objects, false)
{
    scale = s; // assignment keeps the chosen root, which the copy constructor leaves out

    nameLabel.setText (scale.name, juce::dontSendNotification);
    nameLabel.setFont (korvel::Fonts::getInstance()->light.withHeight (17.0f));
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (preview);

    // One octave, MIDI notes 60 to 71: twelve keys, of which seven are white, which is why resized
    // divides by 7.
    preview.setAvailableRange (60, 71);
    preview.setColour (juce::MidiKeyboardComponent::textLabelColourId, juce::Colours::transparentWhite);
    preview.setScrollButtonsVisible (false);

    addChildComponent (deleteButton);
    deleteButton.setButtonText ("Delete");
    deleteButton.setClickingTogglesState (false);
    deleteButton.setColour (juce::TextButton::textColourOffId, korvel::Colours::accent);
    deleteButton.setColour (juce::TextButton::textColourOnId, korvel::Colours::accent);
    // The button's callback reaches the row through a weak reference and does nothing once the row
    // is gone.
    juce::WeakReference<ExplorerListBoxModelRow> weak (this);
    deleteButton.onClick = [weak]
    {
        // Passes the place that showScale stored; before the first showScale it is still -1.
        if (auto* self = weak.get())
            if (self->onDeleteClicked)
                self->onDeleteClicked (self->scale, self->placeAmongUserScales);
    };
    deleteButton.setVisible (scale.isUserScale);

    // A click anywhere but on "Delete" reaches the list box's row beneath and selects it.
    setInterceptsMouseClicks (false, true);
    nameLabel.setInterceptsMouseClicks (false, false);
    preview.setInterceptsMouseClicks (false, false);
}

ExplorerListBoxModelRow::~ExplorerListBoxModelRow() = default;

void ExplorerListBoxModelRow::showScale (const korvel::Scale& newScale, int place, bool selected)
{
    scale = newScale;
    placeAmongUserScales = place;
    nameLabel.setText (scale.name, juce::dontSendNotification);
    deleteButton.setVisible (scale.isUserScale);
    isSelected = selected;
    preview.repaint();
    repaint();
}

void ExplorerListBoxModelRow::paint (juce::Graphics& g)
{
    if (isSelected)
    {
        g.fillAll (korvel::Colours::listItemFocusBackground);
        // The label's colour is set on every paint, so it always follows the current isSelected.
        nameLabel.setColour (juce::Label::textColourId, korvel::Colours::accent);
    }
    else
    {
        nameLabel.setColour (juce::Label::textColourId, korvel::Colours::listItemText);
    }
}

void ExplorerListBoxModelRow::resized()
{
    const int w = getWidth(), h = getHeight();
    // A row with no width is not laid out; the children keep their last bounds.
    if (w <= 0)
        return;

    // The preview takes a right-hand slot of up to 170 px, with 5 px of margin: at w = 400, k =
    // 170, rest = 230, and the preview is 160 px wide at x = 235.
    const int k = juce::jmin (w, previewSlotWidth);
    const int rest = w - k;
    const int previewWidth = juce::jmax (k - 10, 0);
    preview.setBounds (rest + 5, 5, previewWidth, juce::jmax (h - 10, 0));

    // Seven white keys share the width, rounded down plus one: 160 / 7 + 1 = 23 px.
    const auto keyWidth = (float) (previewWidth / 7 + 1);
    if (keyWidth != preview.getKeyWidth())
        preview.setKeyWidth (keyWidth);

    // The button takes up to 45 px just left of the preview, and the label the rest: with rest =
    // 230 the label is 185 px wide, and at h = 50 the button is at y = 12 and 26 px high.
    const int buttonWidth = juce::jlimit (0, deleteButtonWidth, rest);
    const int labelWidth = rest - buttonWidth;
    deleteButton.setBounds (labelWidth, h / 4, buttonWidth, juce::jmax (h - 2 * (h / 4), 0));
    nameLabel.setBounds (0, 0, labelWidth, h);
}
