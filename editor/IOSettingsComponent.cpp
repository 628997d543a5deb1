/*
 * Builds the audio and MIDI device page on a shared juce::AudioDeviceManager: an optional
 * device-type chooser, an AudioDeviceSettingsPanel for the current type, an optional tick list of
 * MIDI inputs and an optional MIDI output chooser. Every refresh goes through updateAllControls,
 * which runs from the constructor, from the manager's change broadcasts and once a second from the
 * timer. The panel is rebuilt only when the manager's current type differs from the type it was
 * built for, while the MIDI lists are re-read on every refresh. The MidiDevices functions are the
 * page's only route to the system's MIDI devices and the default output. resized lays everything
 * out as one centred column, and childBoundsChanged runs it again whenever the panel changes its
 * own height.
 */
#include "IOSettingsComponent.h"

#include "DeviceListText.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

IOSettingsComponent::IOSettingsComponent (juce::AudioDeviceManager& manager, int minInputs, int maxInputs, int minOutputs,
                                          int maxOutputs, bool showMidiInputs, bool showMidiOutputSelector,
                                          bool stereoPairs, bool hideAdvanced)
    : deviceManager (manager),
      minOutputChannels (minOutputs), maxOutputChannels (maxOutputs),
      minInputChannels (minInputs), maxInputChannels (maxInputs),
      showChannelsAsStereoPairs (stereoPairs),
      hideAdvancedOptionsWithButton (hideAdvanced)
{
    // These are filled before anything else because the MIDI input list and the first
    // updateAllControls below already call them.
    midiDevices.inputs = [] { return juce::MidiInput::getAvailableDevices(); };
    midiDevices.outputs = [] { return juce::MidiOutput::getAvailableDevices(); };
    midiDevices.defaultOutput = [this] { return deviceManager.getDefaultMidiOutputIdentifier(); };
    midiDevices.setDefaultOutput = [this] (const juce::String& identifier) { deviceManager.setDefaultMidiOutputDevice (identifier); };

    const auto& types = deviceManager.getAvailableDeviceTypes();
    // With a single device type no chooser or label is created, and later code reads a null
    // deviceTypeDropDown as "use type index 0".
    if (types.size() > 1)
    {
        deviceTypeDropDown = std::make_unique<juce::ComboBox>();
        // Item IDs are the type index plus one, because a ComboBox keeps ID 0 for "nothing
        // selected"; updateDeviceType and updateAllControls subtract the one again, so type index
        // 2 has ID 3.
        for (int i = 0; i < types.size(); ++i)
            deviceTypeDropDown->addItem (types.getUnchecked (i)->getTypeName(), i + 1);
        addAndMakeVisible (*deviceTypeDropDown);
        deviceTypeDropDown->onChange = [this] { updateDeviceType(); };
        deviceTypeDropDownLabel = makeAttachedLabel (TRANS ("Audio device type:"), *deviceTypeDropDown, true);
    }

    if (showMidiInputs)
    {
        // The list reads its devices through midiDevices.inputs, so it uses the same source as the
        // rest of the page.
        midiInputsList = std::make_unique<MidiInputSelectorComponentListBox> (
            deviceManager, "(" + TRANS ("No MIDI inputs available") + ")", [this] { return midiDevices.inputs(); });
        addAndMakeVisible (*midiInputsList);
        midiInputsLabel = makeAttachedLabel (TRANS ("Active MIDI inputs:"), *midiInputsList, true);
    }

    if (showMidiOutputSelector)
    {
        midiOutputSelector = std::make_unique<juce::ComboBox>();
        addAndMakeVisible (*midiOutputSelector);
        midiOutputSelector->onChange = [this] { midiOutputChosen(); };
        midiOutputLabel = makeAttachedLabel (TRANS ("MIDI Output:"), *midiOutputSelector, false);
    }

    // Registered before the first refresh and removed in the destructor, so the manager never
    // calls back into a destroyed page.
    deviceManager.addChangeListener (this);
    updateAllControls();
    // Refreshes once a second, so the lists and panel follow device changes that arrive between
    // change broadcasts.
    startTimer (1000);
}

IOSettingsComponent::~IOSettingsComponent()
{
    deviceManager.removeChangeListener (this);
}

void IOSettingsComponent::timerCallback()
{
    updateAllControls();
}

void IOSettingsComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}

void IOSettingsComponent::updateDeviceType()
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    // getSelectedId gives 0 when nothing is selected, which makes the index -1; OwnedArray's
    // operator[] returns nullptr for an out-of-range index, and that leads to the early return.
    auto* type = deviceTypeDropDown != nullptr ? types[deviceTypeDropDown->getSelectedId() - 1] : nullptr;
    if (type == nullptr)
        return;

    // Choosing the current type again rebuilds the panel, which scans the type's devices anew.
    audioDeviceSettingsComp.reset();
    deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);
    // The panel was just reset, so this refresh always builds a new one, even if the type name did
    // not change.
    updateAllControls();
}

void IOSettingsComponent::updateAllControls()
{
    // The text is set without a notification, so syncing the chooser does not fire onChange and
    // run updateDeviceType again.
    if (deviceTypeDropDown != nullptr)
        deviceTypeDropDown->setText (deviceManager.getCurrentAudioDeviceType(), juce::dontSendNotification);

    // The type name is stored before the build is tried, so if no matching type is found the panel
    // stays null and the next refresh tries again.
    if (audioDeviceSettingsComp == nullptr || audioDeviceSettingsCompType != deviceManager.getCurrentAudioDeviceType())
    {
        audioDeviceSettingsCompType = deviceManager.getCurrentAudioDeviceType();
        audioDeviceSettingsComp.reset();

        const auto& types = deviceManager.getAvailableDeviceTypes();
        // The index depends on the selection that setText made just above; for example, a current
        // type at index 1 is selected as ID 2 and gives index 1.
        const int index = deviceTypeDropDown != nullptr ? deviceTypeDropDown->getSelectedId() - 1 : 0;
        if (auto* type = types[index])
        {
            AudioDeviceSetupDetails details { &deviceManager, minInputChannels, maxInputChannels,
                                              minOutputChannels, maxOutputChannels, showChannelsAsStereoPairs };
            audioDeviceSettingsComp = std::make_unique<AudioDeviceSettingsPanel> (*type, details, hideAdvancedOptionsWithButton);
            addAndMakeVisible (*audioDeviceSettingsComp);
            // The panel fills in its controls first, because resized at the end of this method
            // reads the panel's height.
            audioDeviceSettingsComp->updateAllControls();
        }
    }

    if (midiInputsList != nullptr)
    {
        // The devices are re-read first, then updateContent makes the row count match, and repaint
        // redraws the ticks, which are read live from the manager.
        midiInputsList->updateDevices();
        midiInputsList->updateContent();
        midiInputsList->repaint();
    }

    updateMidiOutputs();
    // The layout depends on the panel's height and the list's row count, and either may have
    // changed above.
    resized();
}

void IOSettingsComponent::updateMidiOutputs()
{
    if (midiOutputSelector == nullptr)
        return;

    const auto outputs = midiDevices.outputs();
    juce::Array<std::pair<juce::String, int>> items;
    // Outputs get IDs from 1, so ID n+1 names currentMidiOutputs[n]; the IDs -1 and 0 belong to
    // the two fixed entries placed before them.
    items.add ({ getNoDeviceString(), -1 });
    items.add ({ juce::String(), 0 });
    for (int i = 0; i < outputs.size(); ++i)
        items.add ({ outputs.getReference (i).name, i + 1 });

    // Refilled quietly, and left alone under an open popup, whose choice refers to the items it shows.
    if (refillChooser (*midiOutputSelector, items))
        currentMidiOutputs = outputs;
    // While the popup is open the selection is left alone; the next refresh, at most a second
    // later, sets it.
    if (midiOutputSelector->isPopupActive())
        return;

    // A chosen output that is not there for the moment is shown as nothing chosen, but stays chosen: only the
    // user changes the choice.
    const auto chosen = midiDevices.defaultOutput();
    // If nothing is chosen the ID is -1 and the "no device" entry shows; a chosen output that is
    // missing leaves 0; a chosen output at index 2 gives 3.
    int id = chosen.isEmpty() ? -1 : 0;
    for (int i = 0; i < currentMidiOutputs.size() && chosen.isNotEmpty(); ++i)
        if (currentMidiOutputs.getReference (i).identifier == chosen)
            id = i + 1;
    // This is set without a notification, so midiOutputChosen does not run and write the same
    // choice back.
    midiOutputSelector->setSelectedId (id, juce::dontSendNotification);
}

void IOSettingsComponent::midiOutputChosen()
{
    const int id = midiOutputSelector->getSelectedId();
    // ID -1 clears the default with an empty identifier; ID 0, or any ID outside
    // currentMidiOutputs, leaves the stored choice as it is.
    if (id == -1)
        midiDevices.setDefaultOutput ({});
    else if (juce::isPositiveAndBelow (id - 1, currentMidiOutputs.size()))
        midiDevices.setDefaultOutput (currentMidiOutputs.getReference (id - 1).identifier);
}

void IOSettingsComponent::childBoundsChanged (juce::Component* child)
{
    // The panel grows and shrinks with its device's controls; the rest of the page moves with it at once.
    if (child == audioDeviceSettingsComp.get() && ! layingOut)
        resized();
}

void IOSettingsComponent::resized()
{
    // resized sets the panel's bounds, which calls childBoundsChanged; the flag stops that call
    // from starting another layout, and the setter restores it on exit.
    const juce::ScopedValueSetter<bool> guard (layingOut, true);

    const int W = getWidth(), H = getHeight();
    const int space = itemHeight / 4;
    // The row height is clamped between 1 and 22, so with itemHeight 29 each list row is 22 high.
    const int rowHeight = juce::jmax (1, juce::jmin (22, itemHeight));
    // This is three rows plus the outline on both sides; an outline of 1 gives 3 * 22 + 2 = 68.
    const int minimumListHeight = midiInputsList != nullptr ? 3 * rowHeight + 2 * midiInputsList->getOutlineThickness() : 0;

    // The column starts 15 % down when everything fits below that; on a lower page it moves up, so the MIDI
    // inputs keep three rows and the output chooser stays on the page.
    int content = 0;
    if (deviceTypeDropDown != nullptr)
        content += itemHeight + 2 * space;
    if (audioDeviceSettingsComp != nullptr)
        content += audioDeviceSettingsComp->getHeight() + space;
    content += minimumListHeight;
    if (midiOutputSelector != nullptr)
        content += space + itemHeight;

    // Worked example: with H 550 the 15 % mark is 82; content of 400 gives top = jlimit (0, 82,
    // 150) = 82, content of 500 gives 50, and content taller than the page gives 0.
    const int top = juce::jlimit (0, juce::jmin (H, (int) (H * 0.15)), H - content);
    int y = top;
    int A = H - top;
    // take hands out up to n of the pixels left in A and moves y down by the same amount; once A
    // reaches 0, every later control gets height 0.
    const auto take = [&A, &y] (int n)
    {
        const int t = juce::jmin (A, n);
        A -= t;
        y += t;
        return t;
    };

    // The column is at most 500 wide and centred; labels use the left 40 % of it and controls the
    // next 50 %.
    const int Wc = juce::jmax (0, juce::jmin (W, 500));
    const int L = W / 2 - Wc / 2;
    const int controlX = L + (int) (Wc * 0.4);
    const int controlWidth = juce::jmax (0, (int) (Wc * 0.5));

    if (deviceTypeDropDown != nullptr)
    {
        const int rowY = y;
        deviceTypeDropDown->setBounds (controlX, rowY, controlWidth, take (itemHeight));
        take (2 * space);
    }

    if (audioDeviceSettingsComp != nullptr)
    {
        // The panel keeps its own height but is cut to what is left; resized is called directly
        // because setBounds calls it only when the size changes.
        audioDeviceSettingsComp->setBounds (L, y, Wc, juce::jmin (A, audioDeviceSettingsComp->getHeight()));
        audioDeviceSettingsComp->resized();
        take (audioDeviceSettingsComp->getHeight());
        take (space);
    }

    if (midiInputsList != nullptr)
    {
        midiInputsList->setRowHeight (rowHeight);
        const int outline = 2 * midiInputsList->getOutlineThickness();
        // The output chooser below keeps its row; the list grows into what is left, up to eight rows' worth.
        const int reserved = midiOutputSelector != nullptr ? space + itemHeight : 0;
        // The list is capped at the space left after the reserved chooser row, and at 8 * 29 = 232
        // pixels.
        const int preferred = juce::jmin (A - reserved, 8 * itemHeight);
        // With two devices, 2 * 22 + 2 = 46 is below the minimum, so the list still gets 68.
        const int wanted = juce::jmax (minimumListHeight, juce::jmin (preferred, midiInputsList->getNumRows() * rowHeight + outline));
        const int rowY = y;
        // The height never goes beyond what is left minus the reserved row, even when that is less
        // than the minimum.
        const int height = take (juce::jmax (0, juce::jmin (A - reserved, wanted)));
        midiInputsList->setBounds (controlX, rowY, controlWidth, height);
        midiInputsLabel->setBounds (L, rowY, juce::jmax (0, (int) (Wc * 0.4)), juce::jmax (0, height));
    }

    if (midiOutputSelector != nullptr)
    {
        // The chooser sits one space below the list, or below the panel when there is no list.
        take (space);
        const int rowY = y;
        midiOutputSelector->setBounds (controlX, rowY, controlWidth, take (itemHeight));
    }
}

//==============================================================================
IOSettingsComponent::MidiInputSelectorComponentListBox::MidiInputSelectorComponentListBox (
    juce::AudioDeviceManager& manager, const juce::String& noItems, std::function<juce::Array<juce::MidiDeviceInfo>()> list)
    : TickListBox (noItems), deviceManager (manager), listDevices (std::move (list))
{
    // Items are filled before setModel, so the first getNumRows already sees the devices.
    updateDevices();
    setModel (this);
}

IOSettingsComponent::MidiInputSelectorComponentListBox::~MidiInputSelectorComponentListBox() = default;

void IOSettingsComponent::MidiInputSelectorComponentListBox::updateDevices()
{
    // The rows index into this snapshot until the next call, so an unplugged device keeps its row
    // until then.
    items = listDevices();
}

int IOSettingsComponent::MidiInputSelectorComponentListBox::getNumRows()
{
    return items.size();
}

void IOSettingsComponent::MidiInputSelectorComponentListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // This guards against rows past the end of the snapshot.
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    if (selected)
        g.fillAll (korvel::Colours::buttonBackground);

    const auto& item = items.getReference (row);
    // The tick is read from the manager each time it is painted and is never stored in the list.
    paintTickRow (g, width, height, item.name, deviceManager.isMidiInputDeviceEnabled (item.identifier));
}

void IOSettingsComponent::MidiInputSelectorComponentListBox::flipEnablement (int row)
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;
    const auto& identifier = items.getReference (row).identifier;
    deviceManager.setMidiInputDeviceEnabled (identifier, ! deviceManager.isMidiInputDeviceEnabled (identifier));
}
