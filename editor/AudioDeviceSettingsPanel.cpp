/*
 * Shows and edits the audio device setup of one device type: device choosers, channel tick lists,
 * sample-rate and buffer-size choosers, a test tone, and the device's control-panel and reset
 * buttons. The panel listens to the device manager, and every change it broadcasts runs
 * updateAllControls, which creates or drops child components to match the setup details and the
 * open device, then lays them out. Every user choice goes through updateConfig or the channel
 * list's flipEnablement into setAudioDeviceSetup, and a refused setup is shown in an asynchronous
 * warning box. Layout needs an enclosing IOSettingsComponent, whose item height sets every row,
 * and it ends by sizing the panel to its lowest visible child.
 */
#include "AudioDeviceSettingsPanel.h"

#include "DeviceListText.h"
#include "IOSettingsComponent.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

AudioDeviceSettingsPanel::AudioDeviceSettingsPanel (juce::AudioIODeviceType& t, AudioDeviceSetupDetails& details, bool)
    : type (t), setup (details)
{
    // The type has to scan before its device names and device indices are filled; every chooser
    // and the no-devices label read them.
    type.scanForDevices();
    // Paired with the removal in the destructor, so the manager never calls back into a panel that
    // is gone.
    setup.manager->addChangeListener (this);

    noDevicesLabel.setFont (korvel::Fonts::getInstance()->regular);
    noDevicesLabel.setColour (juce::Label::textColourId, korvel::Colours::accent);
    // Added hidden; updateAllControls shows it only when the type lists neither input nor output
    // devices.
    addChildComponent (noDevicesLabel);
}

AudioDeviceSettingsPanel::~AudioDeviceSettingsPanel()
{
    setup.manager->removeChangeListener (this);
}

// Any broadcast from the manager (device opened, closed, or its setup changed) rebuilds every
// control, not just the one that changed.
void AudioDeviceSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}

// A missing JACK server leaves the type with no devices at all, so it gets wording that tells the
// user what to start.
juce::String AudioDeviceSettingsPanel::noDevicesText (const juce::String& typeName)
{
    if (typeName == "JACK")
        return TRANS ("No JACK server is running: start one, then open this page again");
    return TRANS ("No " + typeName + " audio devices found");
}

// Asynchronous, so a chooser's onChange handler returns at once instead of waiting on the box.
void AudioDeviceSettingsPanel::showDeviceError (const juce::String& error)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            TRANS ("Error when trying to open audio device!"), error);
}

//==============================================================================
void AudioDeviceSettingsPanel::updateAllControls()
{
    // Device choosers come first because showCorrectDeviceName, which they call, decides whether
    // the test button is enabled.
    updateOutputsComboBox();
    updateInputsComboBox();
    updateControlPanelButton();
    updateResetButton();

    // Without an open device there are no channels, rates or sizes to offer, so those controls and
    // their labels are destroyed, and the device choosers select -1, the "no device" item.
    auto* device = setup.manager->getCurrentAudioDevice();
    if (device != nullptr)
    {
        // A list is shown only if the side may use channels and the device has more than the
        // minimum to choose from: with a minimum of 2 and a device with 2 outputs, no output list.
        updateChannelList (outputChanList, outputChanLabel, ChannelSelectorListBox::audioOutputType,
                           setup.maxNumOutputChannels > 0 && setup.minNumOutputChannels < device->getOutputChannelNames().size());
        updateChannelList (inputChanList, inputChanLabel, ChannelSelectorListBox::audioInputType,
                           setup.maxNumInputChannels > 0 && setup.minNumInputChannels < device->getInputChannelNames().size());

        updateSampleRateComboBox (*device);
        updateBufferSizeComboBox (*device);
    }
    else
    {
        inputChanLabel.reset();
        outputChanLabel.reset();
        sampleRateLabel.reset();
        bufferSizeLabel.reset();
        inputChanList.reset();
        outputChanList.reset();
        sampleRateDropDown.reset();
        bufferSizeDropDown.reset();

        if (outputDeviceDropDown != nullptr)
            outputDeviceDropDown->setSelectedId (-1, juce::dontSendNotification);
        if (inputDeviceDropDown != nullptr)
            inputDeviceDropDown->setSelectedId (-1, juce::dontSendNotification);
    }

    noDevicesLabel.setText (noDevicesText (type.getTypeName()), juce::dontSendNotification);
    noDevicesLabel.setVisible (type.getDeviceNames (false).isEmpty() && type.getDeviceNames (true).isEmpty());

    // Children created in this pass get the panel's look and feel before they are laid out.
    sendLookAndFeelChange();
    resized(); // which also sets the panel's height to its content's
}

// An unwanted list takes its label with it; a wanted one is built once and then only refreshed, so
// its names follow the current device.
void AudioDeviceSettingsPanel::updateChannelList (std::unique_ptr<ChannelSelectorListBox>& list, std::unique_ptr<juce::Label>& label,
                                                  ChannelSelectorListBox::BoxType kind, bool wanted)
{
    if (! wanted)
    {
        label.reset();
        list.reset();
        return;
    }

    if (list == nullptr)
    {
        const bool input = kind == ChannelSelectorListBox::audioInputType;
        list = std::make_unique<ChannelSelectorListBox> (setup, kind, input ? TRANS ("(no audio input channels found)")
                                                                            : TRANS ("(no audio output channels found)"));
        addAndMakeVisible (*list);
        label = makeAttachedLabel (input ? TRANS ("Active input channels:") : TRANS ("Active output channels:"), *list, true);
    }
    list->refresh();
}

// The output chooser exists when outputs are allowed or when the type has one combined device,
// which is then labelled "Device:"; the test button only comes with outputs.
void AudioDeviceSettingsPanel::updateOutputsComboBox()
{
    if (setup.maxNumOutputChannels > 0 || ! type.hasSeparateInputsAndOutputs())
    {
        if (outputDeviceDropDown == nullptr)
        {
            outputDeviceDropDown = std::make_unique<juce::ComboBox>();
            outputDeviceDropDown->onChange = [this] { updateConfig (true, false, false, false); };
            addAndMakeVisible (*outputDeviceDropDown);
            outputDeviceLabel = makeAttachedLabel (type.hasSeparateInputsAndOutputs() ? TRANS ("Output:") : TRANS ("Device:"),
                                           *outputDeviceDropDown, false);

            if (setup.maxNumOutputChannels > 0)
            {
                testButton = std::make_unique<juce::TextButton> (TRANS ("Test"), TRANS ("Plays a test tone"));
                addAndMakeVisible (*testButton);
                testButton->onClick = [this] { setup.manager->playTestSound(); };
            }
        }
        // Refilling leaves the selection at -1; the call below sets the open device's id.
        addNamesToDeviceBox (*outputDeviceDropDown, false);
    }

    showCorrectDeviceName (outputDeviceDropDown.get(), false);
}

void AudioDeviceSettingsPanel::updateInputsComboBox()
{
    if (setup.maxNumInputChannels > 0 && type.hasSeparateInputsAndOutputs())
    {
        if (inputDeviceDropDown == nullptr)
        {
            inputDeviceDropDown = std::make_unique<juce::ComboBox>();
            inputDeviceDropDown->onChange = [this] { updateConfig (false, true, false, false); };
            addAndMakeVisible (*inputDeviceDropDown);
            inputDeviceLabel = makeAttachedLabel (TRANS ("Input:"), *inputDeviceDropDown, false);

            // The input level meter is made with the input chooser and placed beside it in
            // resized.
            inputLevelMeter = std::make_unique<SimpleDeviceManagerInputLevelMeter> (*setup.manager);
            addAndMakeVisible (*inputLevelMeter);
        }
        addNamesToDeviceBox (*inputDeviceDropDown, true);
    }

    showCorrectDeviceName (inputDeviceDropDown.get(), true);
}

// Ids are the name's index plus one, because a ComboBox treats id 0 as nothing selected, and -1
// marks "no device": names "A", "B" give ids 1, 2 and -1.
void AudioDeviceSettingsPanel::addNamesToDeviceBox (juce::ComboBox& chooser, bool isInput)
{
    const auto names = type.getDeviceNames (isInput);
    juce::Array<std::pair<juce::String, int>> items;
    for (int i = 0; i < names.size(); ++i)
        items.add ({ names[i], i + 1 });
    items.add ({ getNoDeviceString(), -1 });

    refillChooser (chooser, items);
    chooser.setSelectedId (-1, juce::dontSendNotification);
}

// Maps the open device back to the ids of addNamesToDeviceBox (index + 1), or to -1 when the type
// does not list it.
void AudioDeviceSettingsPanel::showCorrectDeviceName (juce::ComboBox* chooser, bool isInput)
{
    if (chooser == nullptr)
        return;

    // With no open device nothing is current: the chooser says "none" and there is nothing to test.
    auto* device = setup.manager->getCurrentAudioDevice();
    const int index = device != nullptr ? type.getIndexOfDevice (device, isInput) : -1;

    chooser->setSelectedId (index >= 0 ? index + 1 : -1, juce::dontSendNotification);

    if (testButton != nullptr && ! isInput)
        testButton->setEnabled (index >= 0);
}

// Rebuilt on every call, since each device may or may not have a control panel; it lays out again
// itself.
void AudioDeviceSettingsPanel::updateControlPanelButton()
{
    showUIButton.reset();

    auto* device = setup.manager->getCurrentAudioDevice();
    if (device != nullptr && device->hasControlPanel())
    {
        showUIButton = std::make_unique<juce::TextButton> (TRANS ("Control Panel"), TRANS ("Opens the device's own control panel"));
        addAndMakeVisible (*showUIButton);
        showUIButton->onClick = [this] { showDeviceUIPanel(); };
    }

    resized();
}

// Opens the device's own settings window; if showControlPanel reports a change, the device is
// closed and restarted so the new settings take effect, and our window comes back to the front.
void AudioDeviceSettingsPanel::showDeviceUIPanel()
{
    auto* device = setup.manager->getCurrentAudioDevice();
    if (device == nullptr)
        return;

    bool changed = false;
    {
        // Nothing of ours takes input while the device shows its own panel.
        juce::Component modalBlocker;
        modalBlocker.setOpaque (true);
        modalBlocker.addToDesktop (0);
        modalBlocker.enterModalState();
        changed = device->showControlPanel();
    }

    if (changed)
    {
        setup.manager->closeAudioDevice();
        setup.manager->restartLastAudioDevice();
        getTopLevelComponent()->toFront (true);
    }
}

// The reset button is kept while the open device has a control panel and destroyed otherwise;
// layout is redone only when it is first created.
void AudioDeviceSettingsPanel::updateResetButton()
{
    auto* device = setup.manager->getCurrentAudioDevice();
    if (device != nullptr && device->hasControlPanel())
    {
        if (resetDeviceButton == nullptr)
        {
            resetDeviceButton = std::make_unique<juce::TextButton> (
                TRANS ("Reset Device"),
                TRANS ("Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel"));
            addAndMakeVisible (*resetDeviceButton);
            resetDeviceButton->onClick = [this]
            {
                setup.manager->closeAudioDevice();
                setup.manager->restartLastAudioDevice();
            };
            resized();
        }
        return;
    }

    resetDeviceButton.reset();
}

// Shared by the sample-rate and buffer-size choosers: created with their label on first use, then
// refilled on every update with the current value selected.
void AudioDeviceSettingsPanel::fillSettingChooser (std::unique_ptr<juce::ComboBox>& chooser, std::unique_ptr<juce::Label>& label,
                                                   const juce::String& labelText, const juce::Array<std::pair<juce::String, int>>& items,
                                                   int currentId, std::function<void()> onChange)
{
    if (chooser == nullptr)
    {
        chooser = std::make_unique<juce::ComboBox>();
        addAndMakeVisible (*chooser);
        label = makeAttachedLabel (labelText, *chooser, false);
    }
    // The handler is detached while the items are replaced and the current id chosen, and attached
    // again afterwards.
    chooser->onChange = nullptr;
    refillChooser (*chooser, items);
    chooser->setSelectedId (currentId, juce::dontSendNotification);
    chooser->onChange = std::move (onChange);
}

// Ids are rates rounded to whole hertz, so 44100.0 gives id 44100 and updateConfig can use the id
// itself as the rate.
void AudioDeviceSettingsPanel::updateSampleRateComboBox (juce::AudioIODevice& device)
{
    // A rate that rounds to nothing would need the id 0, which a chooser cannot hold.
    juce::Array<std::pair<juce::String, int>> items;
    for (auto rate : device.getAvailableSampleRates())
        if (const auto id = juce::roundToInt (rate); id > 0)
            items.add ({ juce::String (id) + " Hz", id });

    fillSettingChooser (sampleRateDropDown, sampleRateLabel, TRANS ("Sample rate:"), items,
                        juce::roundToInt (device.getCurrentSampleRate()), [this] { updateConfig (false, false, true, false); });
}

void AudioDeviceSettingsPanel::updateBufferSizeComboBox (juce::AudioIODevice& device)
{
    auto rate = device.getCurrentSampleRate();
    // A device reporting rate 0 would give an endless duration; 48000 is used only for the
    // millisecond text, so 256 samples reads "256 samples (5.3 ms)".
    if (rate == 0.0)
        rate = 48000.0;

    juce::Array<std::pair<juce::String, int>> items;
    for (auto size : device.getAvailableBufferSizes())
        if (size > 0)
            items.add ({ juce::String (size) + " samples (" + juce::String (size * 1000.0 / rate, 1) + " ms)", size });

    fillSettingChooser (bufferSizeDropDown, bufferSizeLabel, TRANS ("Audio buffer size:"), items,
                        device.getCurrentBufferSizeSamples(), [this] { updateConfig (false, false, false, true); });
}

// Handles one kind of change per call; a device change wins over rate and size because a new
// device brings its own rates and sizes.
void AudioDeviceSettingsPanel::updateConfig (bool outputChanged, bool inputChanged, bool sampleRateChanged, bool bufferSizeChanged)
{
    auto config = setup.manager->getAudioDeviceSetup();
    juce::String error;

    if (outputChanged || inputChanged)
    {
        // The "no device" item has id -1 and becomes an empty name, which asks the manager to open
        // nothing on that side.
        if (outputDeviceDropDown != nullptr)
            config.outputDeviceName = outputDeviceDropDown->getSelectedId() < 0 ? juce::String() : outputDeviceDropDown->getText();
        if (inputDeviceDropDown != nullptr)
            config.inputDeviceName = inputDeviceDropDown->getSelectedId() < 0 ? juce::String() : inputDeviceDropDown->getText();
        // A type with one combined device uses the same name for input and output.
        if (! type.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;

        // The side whose device changed goes back to its default channels, since the old channel
        // set belongs to the old device.
        if (inputChanged)
            config.useDefaultInputChannels = true;
        else
            config.useDefaultOutputChannels = true;

        error = setup.manager->setAudioDeviceSetup (config, true);

        // The manager may have opened something other than what was chosen, or nothing, so both
        // choosers are set again from the manager's state.
        showCorrectDeviceName (inputDeviceDropDown.get(), true);
        showCorrectDeviceName (outputDeviceDropDown.get(), false);
        updateControlPanelButton();
        resized();
    }
    else if (sampleRateChanged)
    {
        // An id of 0 or below means nothing is selected, so no setup change is sent.
        if (sampleRateDropDown != nullptr && sampleRateDropDown->getSelectedId() > 0)
        {
            config.sampleRate = sampleRateDropDown->getSelectedId();
            error = setup.manager->setAudioDeviceSetup (config, true);
        }
    }
    else if (bufferSizeChanged)
    {
        if (bufferSizeDropDown != nullptr && bufferSizeDropDown->getSelectedId() > 0)
        {
            config.bufferSize = bufferSizeDropDown->getSelectedId();
            error = setup.manager->setAudioDeviceSetup (config, true);
        }
    }

    if (error.isNotEmpty())
        showDeviceError (error);
}

// Lays the controls out top to bottom in a column from 40 % to 90 % of the width, with labels to
// its left; row height h comes from the page and gaps are a quarter of it, so h 28 gives 7-pixel
// gaps.
void AudioDeviceSettingsPanel::resized()
{
    auto* page = findParentComponentOfClass<IOSettingsComponent>();
    if (page == nullptr)
        return;

    const int h = page->itemHeight;
    const int space = h / 4;
    const int W = getWidth();
    // The 3000 is only a tall starting area: the panel's real height is set from its children at
    // the end.
    juce::Rectangle<int> r (juce::roundToInt (W * 0.4), 0, juce::roundToInt (W * 0.5), 3000);

    if (outputDeviceDropDown != nullptr)
    {
        auto row = r.removeFromTop (h);
        if (testButton != nullptr)
        {
            testButton->changeWidthToFitText (h);
            testButton->setBounds (row.removeFromRight (testButton->getWidth()));
            row.removeFromRight (space);
        }
        outputDeviceDropDown->setBounds (row);
        r.removeFromTop (space);
    }

    if (inputDeviceDropDown != nullptr)
    {
        auto row = r.removeFromTop (h);
        // The meter takes the test button's width when there is one, so both right-hand controls
        // line up; otherwise a sixth of the row.
        inputLevelMeter->setBounds (row.removeFromRight (testButton != nullptr ? testButton->getWidth() : row.getWidth() / 6));
        row.removeFromRight (space);
        inputDeviceDropDown->setBounds (row);
        r.removeFromTop (space);
    }

    if (noDevicesLabel.isVisible())
    {
        noDevicesLabel.setBounds (r.removeFromTop (h));
        r.removeFromTop (space);
    }

    const auto placeChannelList = [&] (ChannelSelectorListBox* list, juce::Label* label, int listHeight)
    {
        if (list == nullptr)
            return;
        list->setBounds (r.removeFromTop (listHeight));
        // Each label sits in the left column, centred vertically on its list.
        if (label != nullptr)
            label->setBounds (0, list->getBounds().getCentreY() - h / 2, r.getX(), h);
        r.removeFromTop (space);
    };

    // Three whole rows inside the outline, so a list of more than two rows shows that it scrolls.
    const int channelRowHeight = juce::jmin (22, h);
    if (outputChanList != nullptr)
    {
        outputChanList->setRowHeight (channelRowHeight);
        placeChannelList (outputChanList.get(), outputChanLabel.get(), 3 * channelRowHeight + 2 * outputChanList->getOutlineThickness());
    }
    if (inputChanList != nullptr)
    {
        inputChanList->setRowHeight (channelRowHeight);
        // The input list shows between 2 rows and as many as fit in about 100 pixels: with
        // 22-pixel rows that is at most 4, so 8 inputs show 4 rows and 1 input still shows 2.
        const int rows = juce::jlimit (2, juce::jmax (2, 100 / channelRowHeight), inputChanList->getNumRows());
        placeChannelList (inputChanList.get(), inputChanLabel.get(), channelRowHeight * rows + 2 * inputChanList->getOutlineThickness());
    }

    r.removeFromTop (space * 2);

    for (auto* chooser : { sampleRateDropDown.get(), bufferSizeDropDown.get() })
    {
        if (chooser == nullptr)
            continue;
        chooser->setBounds (r.removeFromTop (h));
        r.removeFromTop (space);
    }

    r.removeFromTop (space);

    if (showUIButton != nullptr || resetDeviceButton != nullptr)
    {
        auto buttons = r.removeFromTop (h);
        if (showUIButton != nullptr)
        {
            showUIButton->changeWidthToFitText (h);
            showUIButton->setBounds (buttons.removeFromLeft (showUIButton->getWidth()));
            buttons.removeFromLeft (space);
        }
        if (resetDeviceButton != nullptr)
        {
            resetDeviceButton->changeWidthToFitText (h);
            resetDeviceButton->setBounds (buttons.removeFromLeft (resetDeviceButton->getWidth()));
        }
        r.removeFromTop (space);
    }

    // The gaps after the last control are left out: the page puts its own gap below the panel, and on a low
    // page every row counts.
    int lowest = 0;
    // Only visible children count, so the hidden no-devices label adds no height.
    for (auto* child : getChildren())
        if (child->isVisible())
            lowest = juce::jmax (lowest, child->getBottom());
    setSize (getWidth(), lowest);
}

//==============================================================================
AudioDeviceSettingsPanel::ChannelSelectorListBox::ChannelSelectorListBox (const AudioDeviceSetupDetails& details, BoxType boxType,
                                                                          const juce::String& noItems)
    : TickListBox (noItems), setup (details), type (boxType)
{
    // Items are loaded before the model is set, so the list's first content update already has
    // rows.
    refresh();
    setModel (this);
}

AudioDeviceSettingsPanel::ChannelSelectorListBox::~ChannelSelectorListBox() = default;

// Rebuilds the row names from the open device; with stereo pairs two channels make one row and an
// odd last channel stays alone, so "L", "R", "Aux" give "L + R" and "Aux".
void AudioDeviceSettingsPanel::ChannelSelectorListBox::refresh()
{
    items.clear();

    if (auto* device = setup.manager->getCurrentAudioDevice())
    {
        items = type == audioInputType ? device->getInputChannelNames() : device->getOutputChannelNames();

        if (setup.useStereoPairs)
        {
            juce::StringArray pairs;
            for (int i = 0; i < items.size(); i += 2)
                pairs.add (i + 1 >= items.size() ? items[i].trim() : getNameForChannelPair (items[i], items[i + 1]));
            items = pairs;
        }
    }

    updateContent();
    repaint();
}

// Finds the longest prefix both names share, ignoring case, cuts it back to its last blank and
// appends the rest of the second name: "input 11" and "input 12" share "input 1", cut to "input ",
// giving "input 11 + 12"; "Left" and "Right" share nothing, giving "Left + Right".
juce::String AudioDeviceSettingsPanel::ChannelSelectorListBox::getNameForChannelPair (const juce::String& first, const juce::String& second)
{
    juce::String common;
    for (int j = 0; j < first.length(); ++j)
        if (first.substring (0, j).equalsIgnoreCase (second.substring (0, j)))
            common = first.substring (0, j);

    // Split at a blank only, or "input 11" and "input 12" would give "input 11 + 2".
    while (common.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (common.getLastCharacter()))
        common = common.dropLastCharacters (1);

    return first.trim() + " + " + second.substring (common.length()).trim();
}

int AudioDeviceSettingsPanel::ChannelSelectorListBox::getNumRows()
{
    return items.size();
}

// The tick is read from the manager's current setup on each paint; in pairs mode a row is ticked
// if either of its two channels is on.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    g.fillAll (findColour (juce::ListBox::backgroundColourId));

    const auto config = setup.manager->getAudioDeviceSetup();
    const auto& channels = type == audioInputType ? config.inputChannels : config.outputChannels;
    const bool active = setup.useStereoPairs ? (channels[row * 2] || channels[row * 2 + 1]) : channels[row];

    paintTickRow (g, width, height, items[row], active);
}

// Switching a bit off is refused at the minimum; switching one on at the maximum first drops
// another: the lowest set bit if the new one lies above it, else the highest. With maximum 2 and
// bits {1, 3}, flipping 5 gives {3, 5}, flipping 0 gives {0, 1}.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::flipBit (juce::BigInteger& bits, int index, int minimum, int maximum)
{
    const int active = bits.countNumberOfSetBits();
    if (bits[index])
    {
        if (active > minimum)
            bits.setBit (index, false);
        return;
    }

    if (active >= maximum)
    {
        const int lowest = bits.findNextSetBit (0);
        bits.clearBit (index > lowest ? lowest : bits.getHighestBit());
    }
    bits.setBit (index, true);
}

// Edits a copy of the manager's setup and sends it back; explicit channels replace the defaults
// for this side.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::flipEnablement (int row)
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    auto config = setup.manager->getAudioDeviceSetup();
    auto& channels = type == audioInputType ? config.inputChannels : config.outputChannels;
    const int minimum = type == audioInputType ? setup.minNumInputChannels : setup.minNumOutputChannels;
    const int maximum = type == audioInputType ? setup.maxNumInputChannels : setup.maxNumOutputChannels;

    if (type == audioInputType)
        config.useDefaultInputChannels = false;
    else
        config.useDefaultOutputChannels = false;

    // Pairs mode folds the first 256 channels into 128 pair bits, applies half the limits (a
    // maximum of 8 channels becomes 4 pairs), then writes each pair back to both of its channels.
    if (setup.useStereoPairs)
    {
        juce::BigInteger pairs;
        for (int i = 0; i < 256; i += 2)
            pairs.setBit (i / 2, channels[i] || channels[i + 1]);
        flipBit (pairs, row, minimum / 2, maximum / 2);
        for (int i = 0; i < 256; ++i)
            channels.setBit (i, pairs[i / 2]);
    }
    else
    {
        flipBit (channels, row, minimum, maximum);
    }

    // A refused channel set is shown like a refused device; the ticks show what the device manager holds.
    const auto error = setup.manager->setAudioDeviceSetup (config, true);
    if (error.isNotEmpty())
        AudioDeviceSettingsPanel::showDeviceError (error);
    // Repainted whether or not the setup was accepted, so the ticks show what the manager actually
    // holds.
    repaint();
}
