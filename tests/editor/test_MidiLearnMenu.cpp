/*
 * Tests the MIDI-learn call-out that a key of the Scale page's keyboard opens, in a
 * FocusedEditorHost. Rows are appended directly to the MODULE_MIDI_ASSIGNMENTS child of the
 * processor's current parameters, then showMidiLearnMenu is called again and the open call-out is
 * fetched through openMenu to read its rows. The checks cover row texts and layout, removing a
 * row, where the call-out points once a root is chosen, the state of the two learn buttons, and
 * which modal components opening leaves up.
 */
#include "LearnMenuTestSupport.h"

// The MIDI-learn call-out of a key: its rows, the learn buttons and what happens when a learn completes. The
// editor is in a focused window (run under Xvfb), as the call-out needs.
using namespace editortest;
using namespace learnmenutest;

namespace
{
// Appends one row built by MidiLearnFilter::makeRow, with no undo manager; the tests reopen the
// menu to see it.
void addRow (EditorHost& host, MidiLearnFilter::ParameterType type, bool controller, int degree, int number)
{
    host.processor->parameters.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS)
        .appendChild (MidiLearnFilter::makeRow (type, controller, degree, number), nullptr);
}

} // namespace

TEST (MidiLearnMenu, RowTexts)
{
    // The first value picks Toggle (0) or Tuning (1), the second CC (1) or Note On/Off (0), and
    // the last is the number shown; the degree, third, does not appear in the text.
    EXPECT_EQ (MidiLearnRightClickMenu::rowText ({ 0, 1, 3, 20 }), "Toggle : CC 20");
    EXPECT_EQ (MidiLearnRightClickMenu::rowText ({ 1, 0, 3, 61 }), "Tuning : Note On/Off 61");
}

TEST (MidiLearnMenu, ListsTheDegreesRowsAndLaysThemOut)
{
    FocusedEditorHost host;
    auto& keyboard = host.scalePage().keyboard;

    keyboard.showMidiLearnMenu (4);
    auto* menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getBounds().getWidth(), 240);
    // The empty menu holds only the two learn buttons in slots of 45: the tuning button at 2 + 45
    // = 47, 41 high, and a height of 2 × 45 = 90.
    EXPECT_EQ (menu->getHeight(), 90);
    EXPECT_EQ (menu->learnToggleButton.getButtonText(), "MIDI Learn Toggle");
    EXPECT_EQ (menu->learnTuningButton.getBounds(), juce::Rectangle<int> (2, 47, 236, 41));

    addRow (host, MidiLearnFilter::enable, false, 4, 60);
    addRow (host, MidiLearnFilter::enable, true, 4, 20);
    addRow (host, MidiLearnFilter::detune, true, 5, 21); // another degree
    addRow (host, MidiLearnFilter::detune, true, 4, 22);
    keyboard.showMidiLearnMenu (4);
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    // Three of the four rows are for degree 4, so the height grows to 5 × 45 = 225, with the learn
    // buttons moved below the rows: the toggle one at 2 + 3 × 45 = 137.
    EXPECT_EQ (menu->getHeight(), 225);
    EXPECT_EQ (rowTexts (*menu), juce::StringArray ("Toggle : Note On/Off 60", "Toggle : CC 20", "Tuning : CC 22"));
    EXPECT_EQ (menu->rows[1]->getBounds(), juce::Rectangle<int> (2, 47, 236, 41));
    EXPECT_EQ (menu->rows[0]->removeButton.getBounds(), juce::Rectangle<int> (200, 8, 31, 25));
    EXPECT_EQ (menu->rows[0]->label.getBounds(), juce::Rectangle<int> (23, 5, 167, 31));
    EXPECT_EQ (menu->learnToggleButton.getY(), 137);

    // The second row's remove button removes the controller row and the menu comes back without it.
    menu->rows[1]->removeButton.triggerClick();
    testsupport::pumpPosted (40);
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (rowTexts (*menu), juce::StringArray ("Toggle : Note On/Off 60", "Tuning : CC 22"));

    writeScreenshot (*host.editor, "editor-learn-menu");
}

TEST (MidiLearnMenu, RowsAndArrowFollowTheRoot)
{
    FocusedEditorHost host;
    auto& keyboard = host.scalePage().keyboard;
    host.processor->scaleModel.setChosenRoot (2);
    testsupport::pumpPosted (60);
    addRow (host, MidiLearnFilter::enable, true, 2, 30); // degree 2 over D is E

    // Key 4 is E: with the root at 2, E is degree 4 − 2 = 2, so the CC 30 row stored for degree 2
    // is listed.
    keyboard.showMidiLearnMenu (4);
    auto* menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (rowTexts (*menu), juce::StringArray ("Toggle : CC 30"));

    // The arrow points at E's own key, not at a twelfth of the keyboard.
    auto* box = keyboard.learnMenuBox.getComponent();
    // MIDI note 64 is an E; its key rectangle is mapped into the editor's coordinates for
    // comparing with the call-out.
    const auto key = host.editor->getLocalArea (&keyboard, keyboard.getRectangleForKey (64).getSmallestIntegerContainer());
    const auto boxArea = box->getBounds();
    EXPECT_TRUE (boxArea.getX() <= key.getCentreX() && key.getCentreX() <= boxArea.getRight());
    EXPECT_GE (boxArea.getY(), key.getY()); // hangs below or beside the key, pointing at it
}

TEST (MidiLearnMenu, LearnButtonsShowWhatIsArmedAndALitButtonDisarms)
{
    FocusedEditorHost host;
    auto& keyboard = host.scalePage().keyboard;
    keyboard.showMidiLearnMenu (4);
    auto* menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);

    menu->learnToggleButton.triggerClick();
    testsupport::pumpPosted (40);
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (menu->learnToggleButton.getToggleState());
    EXPECT_FALSE (menu->learnTuningButton.getToggleState());

    menu->learnTuningButton.triggerClick(); // replaces the toggle learn
    testsupport::pumpPosted (40);
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_FALSE (menu->learnToggleButton.getToggleState());
    EXPECT_TRUE (menu->learnTuningButton.getToggleState());

    menu->learnTuningButton.triggerClick(); // lit: disarms
    testsupport::pumpPosted (40);
    // Disarming stops the filter's learning as well as unlighting the button.
    EXPECT_FALSE (host.processor->midiLearnFilter.isLearning());
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_FALSE (menu->learnTuningButton.getToggleState());
}

TEST (MidiLearnMenu, OpeningDismissesOnlyItsOwnCallOut)
{
    FocusedEditorHost host;
    juce::Component other;
    other.setSize (10, 10);
    // Another component is modal before either call-out opens.
    other.enterModalState (false);
    auto& keyboard = host.scalePage().keyboard;
    keyboard.showMidiLearnMenu (1);
    keyboard.showMidiLearnMenu (2);
    testsupport::pumpPosted (40);
    EXPECT_TRUE (other.isCurrentlyModal (false));
    // Two modal components remain, the other one and one call-out, so opening the second call-out
    // dismissed the first but not the other one.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);
    other.exitModalState (0);
}
