#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

class MidiHostPluginAudioProcessor;

/**
    The bar under the pages: names the hosted instrument, opens the plug-in selector and the instrument's own
    window, saves and opens presets, and sets the output gain. Everything it needs it finds in the registry.
*/
class HostControlsComponent : public korvel::Panel,
                              public juce::Timer
{
public:
    explicit HostControlsComponent (korvel::CommonObjects* registry);
    ~HostControlsComponent() override;

    /** Updates the label and "Open Plugin" from the graph's instrument node, then lays the bar out again. */
    void checkPluginState();

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void showPluginSelector();
    void openPluginWindow();
    void launchSaveDialog();
    void launchOpenDialog();

    /** What the save dialog's answer leads to: the preset extension is added when the name lacks it, and an
        existing file is replaced only after the user agreed. */
    void savePreset (const juce::File& chosen);

    /** What the open dialog's answer leads to. */
    void openPreset (const juce::File& chosen);

    korvel::TextButton selectPluginButton;
    korvel::TextButton openPluginButton;
    korvel::Knob gainKnob;
    korvel::TextButton saveStateButton;
    korvel::TextButton loadStateButton;
    korvel::Label pluginLabel;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    void launchDialog (const juce::String& title, int mode, void (HostControlsComponent::*onChosen) (const juce::File&));
    MidiHostPluginAudioProcessor* findProcessor() const;
    void writePreset (const juce::File& file);
    void showFailure (const juce::Result& result);
    void showMessage (const juce::String& text);
    void askToReplace (const juce::File& file, std::function<void()> onYes);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostControlsComponent)
};
