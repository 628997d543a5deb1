/*
 * Builds, and builds again, the MIDI-learn call-out of a keyboard key. show dismisses the call-out
 * the keyboard already has open, builds a new menu from the MidiLearnFilter in the keyboard's
 * registry, launches it over the editor, and records the box and pitch class on the keyboard.
 * Button clicks reach learnClicked or removeClicked through a weak reference to the keyboard,
 * change the filter or the parameter tree, and then call show again, so the menu is never updated
 * in place. A learn that completes later reopens the menu only if that same key's menu is still
 * open.
 */
#include "MidiLearnRightClickMenu.h"

#include "QuellgradeKeyboardComponent.h"

#include <ApplicationDefinitions.h>
#include <ArtworkData.h>

namespace
{
MidiLearnFilter* findFilter (korvel::CommonObjects* registry)
{
    // A null registry gives a null filter, which every caller treats as "nothing to do".
    return registry != nullptr ? registry->getObject<MidiLearnFilter> ("MidiLearnFilter") : nullptr;
}

bool sameAssignment (const MidiLearnFilter::MidiAssignment& a, const MidiLearnFilter::MidiAssignment& b)
{
    // Only these four fields decide whether two assignments match.
    return a.messageType == b.messageType && a.parameterType == b.parameterType && a.scaleDegree == b.scaleDegree
        && a.messageNumber == b.messageNumber;
}

/** Whether the keyboard is on its editor's visible page (the editor itself may be anywhere). */
bool isVisibleInEditor (juce::Component& keyboard)
{
    // This walks up to the first editor; any hidden ancestor below it, or a chain with no editor
    // at all, means false.
    for (auto* c = &keyboard; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (dynamic_cast<juce::AudioProcessorEditor*> (c) != nullptr)
            return true;
    }
    return false;
}

/** Shows the menu again only while it is open and its keyboard is on the page shown: a learn that completes
    after the user closed the menu must not pop it up over whatever they are doing now. */
void reopenIfOpen (QuellgradeKeyboardComponent& keyboard, int pitchClass)
{
    // learnMenuBox goes null once its box is deleted, so a menu the user closed is not opened
    // again.
    if (keyboard.learnMenuBox != nullptr && keyboard.learnMenuPitchClass == pitchClass && isVisibleInEditor (keyboard))
        MidiLearnRightClickMenu::show (keyboard, pitchClass);
}

void learnClicked (juce::WeakReference<QuellgradeKeyboardComponent> weak, int pitchClass,
                   MidiLearnFilter::ParameterType type, bool wasArmed)
{
    auto* keyboard = weak.get();
    if (keyboard == nullptr)
        return;
    auto* filter = findFilter (keyboard->registry);
    if (filter == nullptr)
        return;

    // Clicking a lit button cancels its learn; clicking an unlit one arms a new learn.
    if (wasArmed)
    {
        filter->cancelListening();
    }
    else
    {
        // The filter hands a completion over to the message thread before calling this, so the weak
        // reference is only ever read there.
        filter->startListeningForMidiAssignment (type, pitchClass, [weak, pitchClass] (bool)
        {
            if (auto* kb = weak.get())
                reopenIfOpen (*kb, pitchClass);
        });
    }
    // The menu is reopened at once, so the buttons show the new armed state.
    reopenIfOpen (*keyboard, pitchClass);
}

void removeClicked (juce::WeakReference<QuellgradeKeyboardComponent> weak, int pitchClass,
                    MidiLearnFilter::MidiAssignment assignment)
{
    auto* keyboard = weak.get();
    if (keyboard == nullptr || findFilter (keyboard->registry) == nullptr || keyboard->parameters == nullptr)
        return;

    // Only the first matching child is removed, so each click removes one duplicate.
    auto tree = keyboard->parameters->currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        if (sameAssignment (MidiLearnFilter::MidiAssignment::fromValueTree (tree.getChild (i)), assignment))
        {
            tree.removeChild (i, nullptr);
            break;
        }
    }
    MidiLearnRightClickMenu::show (*keyboard, pitchClass);
}
} // namespace

//==============================================================================
juce::String MidiLearnRightClickMenu::rowText (const MidiLearnFilter::MidiAssignment& a)
{
    // messageType 1 reads as Note On/Off and anything else as CC; for example, a detune assignment
    // with type 2 and number 7 gives "Tuning : CC 7".
    return juce::String (a.parameterType == MidiLearnFilter::enable ? "Toggle" : "Tuning") + " : "
         + (a.messageType == 1 ? "Note On/Off" : "CC") + " " + juce::String (a.messageNumber);
}

void MidiLearnRightClickMenu::show (QuellgradeKeyboardComponent& keyboard, int pitchClass)
{
    // Only the call-out this keyboard opened goes; other modal windows of the process (a scan's dialog,
    // another plug-in instance's menu) are none of its business.
    if (auto* open = keyboard.learnMenuBox.getComponent())
    {
        // The record is cleared before the dismiss; the new box is recorded at the end of show.
        keyboard.learnMenuBox = nullptr;
        open->dismiss();
    }

    auto menu = std::make_unique<MidiLearnRightClickMenu>();
    juce::WeakReference<QuellgradeKeyboardComponent> weak (&keyboard);
    auto* filter = findFilter (keyboard.registry);
    const auto armed = filter != nullptr ? filter->getArmedLearn() : std::nullopt;
    const int root = filter != nullptr ? filter->getScaleRoot() : 0;
    // Degrees are counted from the scale root and wrapped into 0..11, even for negative
    // differences: pitch class 2 with root 5 gives (-3 % 12 + 12) % 12 = 9.
    const int degree = ((pitchClass - root) % 12 + 12) % 12;

    auto setUpLearnButton = [&] (PopupButton& button, const char* text, MidiLearnFilter::ParameterType type)
    {
        const bool isArmed = armed.has_value() && armed->first == type && armed->second == degree;
        button.setButtonText (text);
        button.setToggleState (isArmed, juce::dontSendNotification);
        // isArmed is captured when the menu is built; since every click builds the menu again, it
        // stays current.
        button.onClick = [weak, pitchClass, type, isArmed] { learnClicked (weak, pitchClass, type, isArmed); };
        menu->addAndMakeVisible (button);
    };
    setUpLearnButton (menu->learnToggleButton, "MIDI Learn Toggle", MidiLearnFilter::enable);
    setUpLearnButton (menu->learnTuningButton, "MIDI Learn Tuning", MidiLearnFilter::detune);

    if (filter != nullptr)
    {
        for (const auto& assignment : filter->getAssignments())
        {
            // Only assignments on this key's degree are listed.
            if (assignment.scaleDegree != degree)
                continue;
            auto* row = menu->rows.add (new MappingRow (rowText (assignment)));
            row->removeButton.onClick = [weak, pitchClass, assignment] { removeClicked (weak, pitchClass, assignment); };
            menu->addAndMakeVisible (row);
        }
    }

    // buttonsHeight covers the two learn buttons; with two rows the menu is 90 + 2 * 45 = 180
    // high.
    menu->setSize (width, buttonsHeight + bandHeight * menu->rows.size());

    auto* editor = keyboard.findParentComponentOfClass<juce::AudioProcessorEditor>();
    // With no editor the menu is freed when it goes out of scope and no box is recorded.
    if (editor == nullptr)
        return;

    // Key 60 plus the pitch class picks that key in the middle octave; the target spans the key's
    // width over the whole keyboard height, in the editor's coordinates.
    const auto key = keyboard.getRectangleForKey (60 + pitchClass).getSmallestIntegerContainer();
    const auto target = editor->getLocalArea (&keyboard, key.withY (0).withHeight (keyboard.getHeight()));
    // The box takes ownership of the menu.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (menu), target, editor);
    box.setArrowSize (20.0f);
    box.setLookAndFeel (&keyboard.getLookAndFeel());
    keyboard.learnMenuBox = &box;
    keyboard.learnMenuPitchClass = pitchClass;
}

void MidiLearnRightClickMenu::resized()
{
    // The content is centred; rows come first and the two learn buttons sit in the last two bands.
    const int wanted = buttonsHeight + bandHeight * rows.size();
    auto area = getLocalBounds().reduced (juce::jmax (0, (getWidth() - width) / 2),
                                          juce::jmax (0, (getHeight() - wanted) / 2));
    auto band = [&area]
    {
        // Each band is 45 high and inset by 2; when space runs out the last bands shrink, down to
        // zero.
        return area.removeFromTop (juce::jmin (bandHeight, area.getHeight())).reduced (2);
    };
    for (auto* row : rows)
        row->setBounds (band());
    learnToggleButton.setBounds (band());
    learnTuningButton.setBounds (band());
}

//==============================================================================
void MidiLearnRightClickMenu::PopupButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    auto& lf = getLookAndFeel();
    juce::Colour text = juce::Colours::white;
    // An armed button is filled with the accent colour; the hover fill is used only when the
    // button is not armed and not pressed.
    if (getToggleState())
    {
        g.setColour (korvel::Colours::accent.withAlpha ((juce::uint8) 0xA6));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    else if (isOver() && ! isDown())
    {
        g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (bounds, 4.0f);
        text = lf.findColour (juce::PopupMenu::highlightedTextColourId);
    }

    // The popup-menu font is used when the look-and-feel is Korvel's, and the regular font
    // otherwise.
    if (auto* korvelLf = dynamic_cast<korvel::LookAndFeel_Korvel*> (&lf))
        g.setFont (korvelLf->getPopupMenuFont());
    else
        g.setFont (korvel::Fonts::getInstance()->regular);
    g.setColour (text);
    // The text starts one fifth of the way in and is fitted to a single line.
    const int x = getWidth() / 5;
    g.drawFittedText (getButtonText(), x, 0, juce::jmax (0, getWidth() - x), getHeight(),
                      juce::Justification::centredLeft, 1, 0.0f);
}

//==============================================================================
MidiLearnRightClickMenu::MappingRow::MappingRow (const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (korvel::Fonts::getInstance()->regular);
    addAndMakeVisible (label);

    auto icon = korvel::gui::makeSvgDrawable (ArtworkData::button_close_svg);
    // If the SVG gives no drawable, the button is left without images.
    if (icon != nullptr)
        removeButton.setImages (icon.get());
    removeButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    // A click only runs onClick and leaves no toggled state.
    removeButton.setClickingTogglesState (false);
    addAndMakeVisible (removeButton);
}

void MidiLearnRightClickMenu::MappingRow::paint (juce::Graphics& g)
{
    g.setColour (korvel::Colours::separator);
    // A one-pixel separator is drawn along the bottom edge.
    g.drawLine (0.0f, (float) getHeight() - 1.0f, (float) getWidth(), (float) getHeight() - 1.0f, 1.0f);
}

void MidiLearnRightClickMenu::MappingRow::resized()
{
    auto area = getLocalBounds().reduced (5);
    // The remove button is a square as tall as the row's inner area, on the right.
    const int s = juce::jmin (area.getWidth(), area.getHeight());
    removeButton.setBounds (area.removeFromRight (s).reduced (0, 3));
    area.removeFromRight (10);
    area.removeFromLeft (area.getWidth() / 10);
    label.setBounds (area);
}
