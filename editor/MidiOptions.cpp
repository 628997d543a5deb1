/*
 * Lays out the mono note-priority buttons and the "Forced Mono" toggle in one row, and ties each
 * of them to the MIDI options module's parameters through the base component's listener helpers.
 */
#include "MidiOptions.h"

#include <ApplicationDefinitions.h>

MidiOptions::MidiOptions (korvel::CommonObjects* registry)
    : korvel::BaseComponent (registry),
      forcedMonoButton (registry, false)
{
    monoTypeButtons.addItemArray (korvel::ButtonGroup::TextButtonsFromStringArray<korvel::UnderlinedTextButton> ({ "Low", "High", "Last" }), 3);
    addAndMakeVisible (monoTypeButtons);
    // The buttons map by position to the values in this list, so "Low" stores MONO_LOW.
    addButtonGroupListener (monoTypeButtons.getButtonsAsVector(),
                            { params::MONO_LOW.toString(), params::MONO_HIGH.toString(), params::MONO_LAST.toString() },
                            korvel::ButtonGroupListener::SelectFirst, modules::MODULE_MIDI_OPTIONS,
                            params::MONO_TYPE_OPTIONS, 0);

    addAndMakeVisible (forcedMonoButton);
    forcedMonoButton.setButtonText ("Forced Mono");
    addButtonListener (&forcedMonoButton, modules::MODULE_MIDI_OPTIONS, params::FORCED_MONO);
}

MidiOptions::~MidiOptions() = default;

void MidiOptions::resized()
{
    const int w = getWidth(), h = getHeight();
    const int groupWidth = juce::jmin (w, 219);
    monoTypeButtons.setBounds (0, 0, groupWidth, h);
    int rest = w - groupWidth;
    // With w 400 the group is 219 wide, the gap 20, and the toggle 97 wide at x 239; on narrower
    // widths the gap shrinks first, then the toggle, down to zero.
    const int gap = juce::jmin (rest, 20);
    rest -= gap;
    forcedMonoButton.setBounds (groupWidth + gap, 0, juce::jmin (rest, 97), h);
}
