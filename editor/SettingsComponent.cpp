/*
 * Builds the Settings page and lays it out as five rows above the version. The constructor binds
 * each control to a parameter of modules::MODULE_MIDI_OPTIONS through addButtonGroupListener,
 * addButtonListener or bindStepper, so a change writes that parameter and a stored value moves the
 * control. The two application buttons are made visible only when their action in
 * SettingsPageActions is set, and resized puts them in a right-hand strip. A mouse-up inside the
 * format buttons flashes pitchWheelReminder through the registry's FlashComponent, and the
 * destructor removes the mouse listener that makes this possible.
 */
#include "SettingsComponent.h"

#include <ApplicationDefinitions.h>
#include <PitchBendRange.h>

namespace
{

// Sets the look shared by every row label, bold at height 13 in the primary text colour.
void styleRowLabel (juce::Label& label, const juce::String& text)
{
    label.setFont (korvel::Fonts::getInstance()->bold.withHeight (13.0f));
    label.setColour (juce::Label::textColourId, korvel::Colours::primaryText);
    label.setText (text, juce::dontSendNotification);
}

} // namespace

const char* const SettingsComponent::pitchWheelReminder = "Remember to set the Pitch Wheel Range in 'settings' as well as in your synth";

juce::String SettingsComponent::versionText()
{
    return "Version " + juce::String (QG_VERSION_STRING);
}

SettingsComponent::SettingsComponent (korvel::CommonObjects* registry, SettingsPageActions applicationActions)
    : korvel::Panel (registry, false),
      midiOptions (registry),
      maqamModeButton (registry, false),
      keyTriggersButton (registry, false),
      ioSettingsButton (registry, false),
      managePluginsButton (registry, false),
      actions (std::move (applicationActions))
{
    // Every control on this page reads and writes this single module.
    const auto options = modules::MODULE_MIDI_OPTIONS;

    styleRowLabel (midiFormatLabel, "MIDI Format");
    addAndMakeVisible (midiFormatLabel);

    midiFormatButtons.addItemArray (korvel::ButtonGroup::TextButtonsFromStringArray<korvel::UnderlinedTextButton> ({ "Mono", "MPE" }), 2);
    addAndMakeVisible (midiFormatButtons);
    // The i-th button stands for the i-th identifier, so this list must keep the Mono, MPE order
    // of the items above.
    addButtonGroupListener (midiFormatButtons.getButtonsAsVector(),
                            { params::FORMAT_MIDI_MONO.toString(), params::FORMAT_MPE.toString() },
                            korvel::ButtonGroupListener::SelectOther, options, params::MIDI_FORMAT, 0);
    // The listener is added with children included, so mouseUp also sees clicks that land on the
    // buttons inside the group.
    midiFormatButtons.addMouseListener (this, true);

    styleRowLabel (legatoTypeLabel, "Legato Type");
    addAndMakeVisible (legatoTypeLabel);
    addAndMakeVisible (midiOptions);

    styleRowLabel (pitchBendLabel, "Pitch Bend");
    addAndMakeVisible (pitchBendLabel);
    juce::StringArray bendItems { params::PITCH_BEND_RANGE_STANDARD.toString() };
    // The list has maxPitchBendSemitones + 1 items, and each item's text is the value that gets
    // written: index 3 stores "3", and index 0 stores the standard range's identifier.
    for (int n = 1; n <= quellgrade::maxPitchBendSemitones; ++n)
        bendItems.add (juce::String (n));
    // Item n is n semitones and item 0 the standard range: a stored value shows as the engine reads it.
    bindStepper (pitchBendStepper, bendItems, "Pitch Bend", params::PITCH_BEND_RANGE,
                 [this] (int index) { return juce::var (pitchBendStepper.itemList[index]); },
                 [] (const juce::var& value) { return quellgrade::pitchBendRangeSemitones (value); });

    styleRowLabel (triggersLabel, "Triggers");
    addAndMakeVisible (triggersLabel);
    keyTriggersButton.setButtonText ("Key Triggers");
    keyTriggersButton.setClickingTogglesState (true);
    // The button starts unticked without a notification, so this first state does not go out as a
    // parameter write.
    keyTriggersButton.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (keyTriggersButton);
    addButtonListener (&keyTriggersButton, options, params::MIDI_TRIGGER_ENABLED);

    // "Any" is -1 and the item "n" is n, which the trigger filter takes as MIDI channel n + 1.
    juce::StringArray channelItems { "Any" };
    for (int channel = 0; channel < 16; ++channel)
        channelItems.add (juce::String (channel));
    // Index i writes i - 1, and a stored value v shows at index v + 1. Index 0 writes -1 ("Any"),
    // index 1 writes 0, and a stored 15 shows "15" at index 16.
    bindStepper (triggerChannelStepper, channelItems, "Trigger Midi Channel", params::MIDI_TRIGGER_CHANNEL,
                 [] (int index) { return juce::var (index - 1); },
                 [] (const juce::var& value) { return (int) value + 1; });

    juce::StringArray octaveItems;
    for (int octave = 0; octave < 8; ++octave)
        octaveItems.add (juce::String (octave));
    // The written var holds the item's text, such as "3", and (int) of the stored var gives back
    // the same index, since item n is the number n.
    bindStepper (triggerOctaveStepper, octaveItems, "Trigger Midi Octave", params::MIDI_TRIGGER_OCTAVE,
                 [this] (int index) { return juce::var (triggerOctaveStepper.itemList[index]); },
                 [] (const juce::var& value) { return (int) value; });

    maqamModeButton.setButtonText ("MAQAM Mode");
    maqamModeButton.setClickingTogglesState (true);
    maqamModeButton.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (maqamModeButton);
    // Bound like the key-triggers toggle, but its parameter is DARAZ_CONTROLLER_ENABLED.
    addButtonListener (&maqamModeButton, options, params::DARAZ_CONTROLLER_ENABLED);

    // Without openIOSettings the button is never made visible, and resized gives it no bounds.
    if (offersIOSettings())
    {
        ioSettingsButton.setButtonText ("Open I/O Settings");
        ioSettingsButton.setTriggeredOnMouseDown (true);
        // The button only calls the action and never holds a toggled state.
        ioSettingsButton.setClickingTogglesState (false);
        ioSettingsButton.onClick = [this] { actions.openIOSettings(); };
        addAndMakeVisible (ioSettingsButton);
    }

    if (isApplicationEdition())
    {
        managePluginsButton.setButtonText ("Manage Plugins");
        managePluginsButton.setClickingTogglesState (false);
        managePluginsButton.onClick = [this] { actions.managePlugins(); };
        addAndMakeVisible (managePluginsButton);
    }

    versionLabel.setText (versionText(), juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centredRight);
    versionLabel.setFont (korvel::Fonts::getInstance()->regular);
    versionLabel.setColour (juce::Label::textColourId, korvel::Colours::secondaryText);
    addAndMakeVisible (versionLabel);
}

SettingsComponent::~SettingsComponent()
{
    // Undoes the addMouseListener on the format buttons made in the constructor.
    midiFormatButtons.removeMouseListener (this);
}

void SettingsComponent::bindStepper (korvel::TextStepperWithList& stepper, const juce::StringArray& items, const juce::String& caption,
                                     const juce::Identifier& parameter, std::function<juce::var (int)> valueOfItem,
                                     std::function<int (const juce::var&)> positionOfValue)
{
    stepper.setItemList (items);
    stepper.stepper.captionLabel.setText (caption, juce::dontSendNotification);
    addAndMakeVisible (stepper);
    // The stepper is a member captured by reference, so the callback lives no longer than the
    // page. The parameter identifier and valueOfItem are copied into the callback.
    stepper.onIndexChanged = [this, &stepper, parameter, valueOfItem]
    {
        setParameter (modules::MODULE_MIDI_OPTIONS, parameter, valueOfItem (stepper.currentIndex));
    };
    // A stored value is shown without calling the change callback, so it is never written back.
    addParameter (modules::MODULE_MIDI_OPTIONS, parameter, [&stepper, positionOfValue] (juce::var value, bool)
    {
        stepper.selectIndex (positionOfValue (value), juce::dontSendNotification);
    });
}

void SettingsComponent::mouseUp (const juce::MouseEvent& e)
{
    // A click on a button in the group can reach this page with the button, not the group, as its
    // component, so both eventComponent and originalComponent are tested against the group's
    // children. Clicks elsewhere on the page flash nothing.
    const auto insideFormatButtons = [this] (juce::Component* c)
    {
        return c != nullptr && midiFormatButtons.isParentOf (c);
    };
    if (! insideFormatButtons (e.eventComponent) && ! insideFormatButtons (e.originalComponent))
        return;

    // If there is no registry or no object named "FlashComponent", the click shows nothing.
    if (auto* layer = commonObjects != nullptr ? commonObjects->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr)
        layer->flashMessage (pitchWheelReminder, 3);
}

void SettingsComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // Margins are 7.5% of the width plus 5 and 5% of the height plus 5. For 600 × 400 that gives
    // mx 50, W 500, my 25, and remaining 350.
    const int mx = (int) (w * 0.075 + 5.0);
    const int my = (int) (h * 0.05 + 5.0);
    const int W = juce::jmax (w - 2 * mx, 0);
    int remaining = juce::jmax (h - 2 * my, 0);
    int y = my;

    // Strips and gaps shrink to what is left, so a small page squeezes rather than overlaps.
    const auto take = [&remaining] (int n)
    {
        const int t = juce::jmin (n, remaining);
        remaining -= t;
        return t;
    };

    // Row 1: format, and the right-hand strip for the application's buttons.
    int row = take (29);
    // The label column is at most 73 wide, and W1 is the width to its right. With W 500, L is 73,
    // W1 is 427 and b is 109, so the format buttons get min(318, 146) = 146.
    const int L = juce::jmin (W, 73);
    const int W1 = W - L;
    const int b = (isApplicationEdition() || offersIOSettings()) ? juce::jmin (W1, 109) : 0;
    midiFormatLabel.setBounds (mx, y, L, row);
    // Row 1 holds only one strip button: "Open I/O Settings" when it is offered, otherwise "Manage
    // Plugins".
    if (offersIOSettings())
        ioSettingsButton.setBounds (mx + W - b, y, b, row);
    else if (isApplicationEdition())
        managePluginsButton.setBounds (mx + W - b, y, b, row);
    midiFormatButtons.setBounds (mx + L, y, juce::jmin (W1 - b, 146), row);
    y += row;

    // Row 2: mono options, and "Manage Plugins" below "Open I/O Settings".
    y += take (10);
    row = take (29);
    legatoTypeLabel.setBounds (mx, y, L, row);
    // Only when both buttons exist does "Manage Plugins" drop to row 2, and the mono options then
    // narrow by the strip's width.
    if (isApplicationEdition() && offersIOSettings())
    {
        managePluginsButton.setBounds (mx + W - b, y, b, row);
        midiOptions.setBounds (mx + L, y, W1 - b, row);
    }
    else
    {
        midiOptions.setBounds (mx + L, y, W1, row);
    }
    y += row;

    // Row 3: key triggers; the steppers are taller than the row and reach into the gap below.
    y += take (10);
    row = take (29);
    triggersLabel.setBounds (mx, y, L, row);
    // place and skip share the width R, and each control gets at most what is left. With W1 427:
    // key 87, gap 5, octave 121, gap 5, channel 121, leaving 83. Once R reaches 0, later controls
    // get width 0.
    const int g = juce::jmin (W1, 5);
    int R = W1 - g;
    int x = mx + L + g;
    const auto place = [&R, &x, y] (juce::Component& c, int width, int height)
    {
        const int cw = juce::jmin (R, width);
        c.setBounds (x, y, cw, height);
        x += cw;
        R -= cw;
    };
    const auto skip = [&R, &x] (int gap)
    {
        const int s = juce::jmin (R, gap);
        x += s;
        R -= s;
    };
    place (keyTriggersButton, 87, row);
    skip (5);
    place (triggerOctaveStepper, 121, 44);
    skip (5);
    place (triggerChannelStepper, 121, 44);
    y += row;

    // Row 4: pitch-bend range.
    y += take (20);
    row = take (29);
    pitchBendLabel.setBounds (mx, y, L, row);
    // Starts at the same x as row 3's first control and has the steppers' height of 44.
    pitchBendStepper.setBounds (mx + L + g, y, juce::jmin (W1 - g, 121), 44);
    y += row;

    // Row 5: the hardware controller layout.
    y += take (20);
    row = take (29);
    // The button is indented up to 78 from the margin, which is not the label column's 73.
    const int m = juce::jmin (W, 78);
    maqamModeButton.setBounds (mx + m, y, juce::jmin (W - m, 87), row);
    y += row;

    // The version at the bottom of what is left.
    y += take (10);
    // The rows take at most 215, so 600 × 400 leaves 135 here. If the font is 15 high, s is 25 and
    // the label is 15 high at y + 115, ending 5 above the bottom margin.
    const int Hr = remaining;
    const int s = juce::jmin (Hr, (int) (versionLabel.getFont().getHeight() + 10.0f));
    versionLabel.setBounds (mx + 5, y + Hr - s + 5, juce::jmax (W - 10, 0), juce::jmax (s - 10, 0));
}
