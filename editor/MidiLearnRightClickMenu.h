#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

#include <MidiLearnFilter.h>

class QuellgradeKeyboardComponent;

/** The call-out of a key: the learned assignments acting on its degree, each removable, and two buttons that arm
    a learn of a toggle or a tuning for that degree. Always rebuilt, never updated while open. */
class MidiLearnRightClickMenu : public juce::Component
{
public:
    /** A button drawn like a popup-menu item; lit while the learn it stands for is armed. */
    class PopupButton : public juce::TextButton
    {
    public:
        ~PopupButton() override = default;
        void paint (juce::Graphics& g) override;
    };

    class MappingRow : public juce::Component
    {
    public:
        explicit MappingRow (const juce::String& text);
        ~MappingRow() override = default;
        void paint (juce::Graphics& g) override;
        void resized() override;

        korvel::Label label;
        juce::DrawableButton removeButton { {}, juce::DrawableButton::ImageFitted };
    };

    MidiLearnRightClickMenu() = default;
    ~MidiLearnRightClickMenu() override = default;

    void resized() override;

    /** Dismisses the keyboard's own call-out, if open, and opens the menu of the pitch class's key. */
    static void show (QuellgradeKeyboardComponent& keyboard, int pitchClass);

    /** "Toggle : CC 20", "Tuning : Note On/Off 61". */
    static juce::String rowText (const MidiLearnFilter::MidiAssignment& assignment);

    static constexpr int width = 240, bandHeight = 45, buttonsHeight = 90;

    juce::OwnedArray<MappingRow> rows;
    PopupButton learnToggleButton, learnTuningButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnRightClickMenu)
};
