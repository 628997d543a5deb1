#pragma once

#include "QuellgradeKeyboardComponent.h"

/** One row of the Explorer: a one-octave preview of the scale, its name and, for a user scale, "Delete". The
    row keeps its own copy of the scale, and the preview draws that copy, so a list that is replaced underneath
    never leaves the preview pointing at a scale that is gone. */
class ExplorerListBoxModelRow : public korvel::BaseComponent
{
public:
    ExplorerListBoxModelRow (korvel::CommonObjects* registry, const korvel::Scale& scale);
    ~ExplorerListBoxModelRow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows another scale: the list box reuses row components as it scrolls and refreshes. */
    void showScale (const korvel::Scale& newScale, int placeAmongUserScales, bool selected);

    /** Called by "Delete" with the scale shown and its place among the user scales (0 for the first). */
    std::function<void (const korvel::Scale&, int)> onDeleteClicked;

    korvel::CommonObjects* registry = nullptr;
    korvel::Scale scale;
    int placeAmongUserScales = -1;
    juce::MidiKeyboardState keyboardState;
    QuellgradeKeyboardComponent preview;
    korvel::Label nameLabel;
    korvel::TextButton deleteButton;
    bool isSelected = false;

    static constexpr int previewSlotWidth = 170;
    static constexpr int deleteButtonWidth = 45;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ExplorerListBoxModelRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExplorerListBoxModelRow)
};
