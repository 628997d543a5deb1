#pragma once

#include "ExplorerListBoxModelRow.h"

/** The Explorer's list: every scale the scale controller knows, built-in first, one row each. It is the list
    box's model and the component that holds the list box. */
class ExplorerListBoxModel : public juce::ListBoxModel,
                             public korvel::BaseComponent,
                             private juce::AsyncUpdater
{
public:
    explicit ExplorerListBoxModel (korvel::CommonObjects* registry);
    ~ExplorerListBoxModel() override;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    /** Every click on a row applies its scale, also on the row the list box has selected already (the list box
        reports no selection change then), after the scale was changed elsewhere. */
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void resized() override;

    /** Highlights the last row of that name; no row when none has it. Scrolls only to a row it highlights. */
    void showCurrentScale (const juce::String& name);

    /** Reads the scale list again, the user-scale file as it is now (the app and every plug-in instance write it),
        and shows it. */
    void reloadScales();

    /** Asks in the message layer whether to delete this user scale; OK deletes exactly that entry. */
    void askToDelete (const korvel::Scale& scale, int placeAmongUserScales);

    /** Deletes the entry at that place among the user scales (if it still bears that name) from the user-scale
        file, reloads the scale list and shows a failure in the message layer. */
    void deleteUserScale (const juce::String& name, int placeAmongUserScales);

    /** The file work of a delete, under the user-scale file's inter-process lock: the entry at that place among
        the readable entries goes when it bears that name; everything else stays as it was read. Fails, and leaves
        the file untouched, when the file cannot be read, holds no list, has changed so the entry is not there, or
        cannot be written. A missing file has nothing to delete and is no failure. */
    static juce::Result removeUserScale (const juce::File& userScalesFile, const juce::String& name, int placeAmongUserScales);

    korvel::CommonObjects* registry = nullptr;
    std::function<void (korvel::Scale&)> onScaleChosen;
    juce::ListBox listBox;
    juce::Array<korvel::Scale> scales;
    int selectedRow = -1;

    /** The chosen root the previews are drawn on (-1: each scale's own). */
    int chosenRoot = -1;
    /** The current scale's name, so the highlight is found again whenever the list is rebuilt. */
    juce::String currentScaleName;

    static constexpr int rowHeight = 50;

private:
    /** Applies a selection made with the keyboard; a click applies its row at once and cancels this. */
    void handleAsyncUpdate() override;
    void chooseRow (int row);

    int pendingSelection = -1;

    void copyScalesFromController();
    void flash (const juce::String& text) const;
    int placeAmongUserScales (int row) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExplorerListBoxModel)
};
