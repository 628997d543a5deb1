/*
 * Declares the radio row: each Item pairs the number reported to onChange with the button it owns.
 */
#pragma once

namespace korvel
{
/** Owns a row of buttons forming one radio group, numbered from 1, and reports the newly selected number. */
class ButtonGroup : public juce::Component,
                    public juce::Button::Listener
{
public:
    struct Item
    {
        int number = 0;
        std::unique_ptr<juce::Button> button;
    };

    ButtonGroup() = default;
    ~ButtonGroup() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void addItemArray (juce::Array<juce::Button*> buttons, int unused = 0);
    std::vector<juce::Button*> getButtonsAsVector() const;
    void selectItem (int number);

    // Creates one T with new for each text; the buttons stay unowned until passed to addItemArray.
    template <typename T>
    static juce::Array<juce::Button*> TextButtonsFromStringArray (const juce::StringArray& texts)
    {
        juce::Array<juce::Button*> buttons;
        for (auto& text : texts)
        {
            auto* button = new T();
            button->setButtonText (text);
            buttons.add (button);
        }
        return buttons;
    }

    std::function<void (int)> onChange;
    // Stays -1 until a click or a matching selectItem sets a number.
    int selectedItem = -1;
    juce::OwnedArray<Item> items;
};
} // namespace korvel
