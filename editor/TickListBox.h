#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A list of the device page whose rows each carry a tick box: a click left of a row's text, a double click or
    Return flips the row; an empty list says so in grey in its top half. */
class TickListBox : public juce::ListBox,
                    public juce::ListBoxModel
{
public:
    explicit TickListBox (const juce::String& noItemsMessage);
    ~TickListBox() override;

    void paint (juce::Graphics& g) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;

    /** Switches what the row stands for on or off. */
    virtual void flipEnablement (int row) = 0;

    const juce::String noItemsMessage;

protected:
    /** The tick box, ticked or not, and the row's text, dimmed when not ticked. */
    void paintTickRow (juce::Graphics& g, int width, int height, const juce::String& text, bool ticked);
    int getTickX() const { return getRowHeight(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TickListBox)
};
