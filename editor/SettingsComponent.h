#pragma once

#include "MidiOptions.h"
#include "SettingsPageActions.h"

/** The Settings page: the MIDI options of the parameter tree (format, mono type, pitch-bend range, key
    triggers, the hardware controller layout) and the version; in the application also "Manage Plugins" and,
    in the standalone application, "Open I/O Settings". Every control writes its parameter and follows it. */
class SettingsComponent : public korvel::Panel
{
public:
    explicit SettingsComponent (korvel::CommonObjects* registry, SettingsPageActions applicationActions = {});
    ~SettingsComponent() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    /** "Version " and the version this build was made as. A loaded preset carries the version that wrote it,
        which says nothing about the program running. */
    static juce::String versionText();

    /** The text shown after a click on "Mono" or "MPE". */
    static const char* const pitchWheelReminder;

    juce::Label midiFormatLabel;
    korvel::ButtonGroup midiFormatButtons;
    juce::Label legatoTypeLabel;
    MidiOptions midiOptions;
    juce::Label pitchBendLabel;
    korvel::TextStepperWithList pitchBendStepper;
    korvel::TextButton maqamModeButton;
    juce::Label triggersLabel;
    korvel::TextButton keyTriggersButton;
    korvel::TextStepperWithList triggerChannelStepper;
    korvel::TextStepperWithList triggerOctaveStepper;
    korvel::TextButton ioSettingsButton;
    korvel::TextButton managePluginsButton;
    juce::Label versionLabel;

    const SettingsPageActions actions;

private:
    bool isApplicationEdition() const { return actions.managePlugins != nullptr; }
    bool offersIOSettings() const { return actions.openIOSettings != nullptr; }
    /** Gives a stepper its items and caption, writes the picked item's value, and shows the stored value at the
        position positionOfValue gives (wrapped into the items). */
    void bindStepper (korvel::TextStepperWithList& stepper, const juce::StringArray& items, const juce::String& caption,
                      const juce::Identifier& parameter, std::function<juce::var (int)> valueOfItem,
                      std::function<int (const juce::var&)> positionOfValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
