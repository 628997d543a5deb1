#pragma once

#include "AudioDeviceSettingsPanel.h"

/** The standalone application's audio and MIDI device page: the device type, the device panel of that type,
    the MIDI inputs to listen to and the MIDI output to send to. It works directly on the standalone wrapper's
    device manager, which stores the choices; the page stores nothing. Linux has no Bluetooth MIDI pairing
    window: paired Bluetooth MIDI devices are ordinary ALSA MIDI ports and appear in the lists like any other. */
class IOSettingsComponent : public juce::Component,
                            public juce::ChangeListener,
                            public juce::Timer
{
public:
    IOSettingsComponent (juce::AudioDeviceManager& deviceManager, int minInputChannels, int maxInputChannels,
                         int minOutputChannels, int maxOutputChannels, bool showMidiInputs, bool showMidiOutputSelector,
                         bool showChannelsAsStereoPairs, bool hideAdvancedOptionsWithButton);
    ~IOSettingsComponent() override;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Brings every control up to date with the device manager and the system's MIDI devices. */
    void updateAllControls();

    /** The system's MIDI devices and the default MIDI output as the page reaches them. */
    struct MidiDevices
    {
        std::function<juce::Array<juce::MidiDeviceInfo>()> inputs;
        std::function<juce::Array<juce::MidiDeviceInfo>()> outputs;
        std::function<juce::String()> defaultOutput;
        std::function<void (const juce::String&)> setDefaultOutput;
    };

    /** The MIDI inputs with a tick box each; a tick opens or closes the input in the device manager. */
    class MidiInputSelectorComponentListBox : public TickListBox
    {
    public:
        MidiInputSelectorComponentListBox (juce::AudioDeviceManager& deviceManager, const juce::String& noItemsMessage,
                                           std::function<juce::Array<juce::MidiDeviceInfo>()> listDevices);
        ~MidiInputSelectorComponentListBox() override;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void flipEnablement (int row) override;

        void updateDevices();

        juce::AudioDeviceManager& deviceManager;
        juce::Array<juce::MidiDeviceInfo> items;
        std::function<juce::Array<juce::MidiDeviceInfo>()> listDevices;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputSelectorComponentListBox)
    };

    juce::AudioDeviceManager& deviceManager;
    std::unique_ptr<juce::ComboBox> deviceTypeDropDown;
    std::unique_ptr<juce::Label> deviceTypeDropDownLabel;
    std::unique_ptr<AudioDeviceSettingsPanel> audioDeviceSettingsComp;
    juce::String audioDeviceSettingsCompType;
    const int itemHeight = 29;
    const int minOutputChannels, maxOutputChannels, minInputChannels, maxInputChannels;
    const bool showChannelsAsStereoPairs;
    const bool hideAdvancedOptionsWithButton;
    MidiDevices midiDevices;
    juce::Array<juce::MidiDeviceInfo> currentMidiOutputs;
    std::unique_ptr<MidiInputSelectorComponentListBox> midiInputsList;
    std::unique_ptr<juce::ComboBox> midiOutputSelector;
    std::unique_ptr<juce::Label> midiInputsLabel, midiOutputLabel;

private:
    void updateDeviceType();
    void updateMidiOutputs();
    void midiOutputChosen();

    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOSettingsComponent)
};
