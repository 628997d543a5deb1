#pragma once

#include "SimpleDeviceManagerInputLevelMeter.h"
#include "TickListBox.h"

/** What the device panel may do with the device manager: the channel limits and whether channels go in pairs. */
struct AudioDeviceSetupDetails
{
    juce::AudioDeviceManager* manager = nullptr;
    int minNumInputChannels = 0, maxNumInputChannels = 0;
    int minNumOutputChannels = 0, maxNumOutputChannels = 0;
    bool useStereoPairs = true;
};

/** The part of the device page that serves one audio device type: output and input device, "Test", the input
    level, the active channels, sample rate and buffer size, and the device's own control panel. Every control
    acts at once on the device manager; the panel stores nothing. */
class AudioDeviceSettingsPanel : public juce::Component,
                                 public juce::ChangeListener
{
public:
    AudioDeviceSettingsPanel (juce::AudioIODeviceType& type, AudioDeviceSetupDetails& setupDetails, bool hideAdvancedOptionsWithButton);
    ~AudioDeviceSettingsPanel() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Rebuilds the controls for the device manager's current device. */
    void updateAllControls();
    void updateConfig (bool outputChanged, bool inputChanged, bool sampleRateChanged, bool bufferSizeChanged);
    void showCorrectDeviceName (juce::ComboBox* chooser, bool isInput);
    void addNamesToDeviceBox (juce::ComboBox& chooser, bool isInput);
    void updateControlPanelButton();

    /** How every failed change of this panel is shown: an alert titled "Error when trying to open audio device!"
        with the device manager's error text. */
    static void showDeviceError (const juce::String& error);

    /** A list of the current device's input or output channels with a tick box each. */
    class ChannelSelectorListBox : public TickListBox
    {
    public:
        enum BoxType { audioInputType = 0, audioOutputType = 1 };

        ChannelSelectorListBox (const AudioDeviceSetupDetails& setupDetails, BoxType type, const juce::String& noItemsMessage);
        ~ChannelSelectorListBox() override;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void flipEnablement (int row) override;

        void refresh();

        /** A stereo pair's row text: "Output 1" and "Output 2" give "Output 1 + 2". */
        static juce::String getNameForChannelPair (const juce::String& first, const juce::String& second);
        /** Switches bit index of a channel set on or off, keeping between minimum and maximum bits set. */
        static void flipBit (juce::BigInteger& bits, int index, int minimum, int maximum);

        const AudioDeviceSetupDetails setup;
        const BoxType type;
        juce::StringArray items;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelSelectorListBox)
    };

    juce::AudioIODeviceType& type;
    const AudioDeviceSetupDetails setup;

    std::unique_ptr<juce::ComboBox> outputDeviceDropDown, inputDeviceDropDown, sampleRateDropDown, bufferSizeDropDown;
    std::unique_ptr<juce::Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel, inputChanLabel, outputChanLabel;
    std::unique_ptr<juce::TextButton> testButton;
    std::unique_ptr<SimpleDeviceManagerInputLevelMeter> inputLevelMeter;
    std::unique_ptr<juce::TextButton> showUIButton, resetDeviceButton;
    std::unique_ptr<ChannelSelectorListBox> inputChanList, outputChanList;

    /** Says so when the type finds no device at all (JACK without a running server, ALSA without a sound card). */
    juce::Label noDevicesLabel;

    /** The text of noDevicesLabel for a type. */
    static juce::String noDevicesText (const juce::String& typeName);

private:
    void updateOutputsComboBox();
    void updateInputsComboBox();
    void updateResetButton();
    void updateChannelList (std::unique_ptr<ChannelSelectorListBox>& list, std::unique_ptr<juce::Label>& label,
                            ChannelSelectorListBox::BoxType kind, bool wanted);
    void updateSampleRateComboBox (juce::AudioIODevice& device);
    void fillSettingChooser (std::unique_ptr<juce::ComboBox>& chooser, std::unique_ptr<juce::Label>& label, const juce::String& labelText,
                             const juce::Array<std::pair<juce::String, int>>& items, int currentId, std::function<void()> onChange);
    void updateBufferSizeComboBox (juce::AudioIODevice& device);
    void showDeviceUIPanel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceSettingsPanel)
};
