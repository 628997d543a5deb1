// The MIDI-learn call-out while a learn completes on the audio thread or in a block, with the editor in a focused
// window (run under Xvfb, also under ThreadSanitizer).
#include "LearnMenuTestSupport.h"

using namespace editortest;
using namespace learnmenutest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;
} // namespace

TEST (LearnMenuWindow, LearnCompletedOnTheAudioThreadRebuildsTheOpenMenu)
{
    ASSERT_TRUE (atoms.hasDisplay());
    FocusedEditorHost host;
    ASSERT_TRUE (juce::Process::isForegroundProcess());
    auto& keyboard = host.scalePage().keyboard;
    keyboard.showMidiLearnMenu (7);
    auto* menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    menu->learnToggleButton.triggerClick();
    testsupport::pumpPosted (30);

    playOnAudioThread (host, juce::MidiMessage::controllerEvent (3, 44, 100));
    ASSERT_EQ (host.processor->midiLearnFilter.getAssignments().size(), 1u);
    // The rebuild follows the delivery on the message thread; under load that may take a few turns.
    testsupport::pumpUntil ([&] { auto* m = openMenu (keyboard); return m != nullptr && m->rows.size() == 1; });
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (rowTexts (*menu), juce::StringArray ("Toggle : CC 44"));
}

TEST (LearnMenuWindow, CompletedLearnRebuildsTheOpenMenuOnly)
{
    ASSERT_TRUE (atoms.hasDisplay());
    FocusedEditorHost host;
    auto& keyboard = host.scalePage().keyboard;
    keyboard.showMidiLearnMenu (4);
    auto* menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    menu->learnToggleButton.triggerClick();
    testsupport::pumpPosted (40);

    play (host, juce::MidiMessage::controllerEvent (1, 20, 100));
    menu = openMenu (keyboard);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (rowTexts (*menu), juce::StringArray ("Toggle : CC 20"));
    EXPECT_FALSE (menu->learnToggleButton.getToggleState());

    // Closed by the user, then the learn completes: the menu stays closed, the row is stored.
    menu->learnToggleButton.triggerClick();
    testsupport::pumpPosted (40);
    keyboard.learnMenuBox->dismiss();
    testsupport::pumpPosted (40);
    play (host, juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90));
    EXPECT_EQ (keyboard.learnMenuBox.getComponent(), nullptr);
    EXPECT_EQ (host.processor->midiLearnFilter.getAssignments().size(), 2u);
}
