#include "EditorTestSupport.h"

#include "MidiLearnRightClickMenu.h"

#include <thread>

// Changes that start on the audio thread reach the Scale page while the message thread runs the editor.
using namespace editortest;

namespace
{
/** Runs blocks on a thread of its own, like an audio device, with the given message in the first one. */
void playOnAudioThread (EditorHost& host, const juce::MidiMessage& message)
{
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, hosttest::blockSize);
        for (int i = 0; i < 20; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent (message, 0);
            host.processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        done = true;
    });
    testsupport::pumpUntil ([&done] { return done.load(); }, 5000);
    audio.join();
    testsupport::pumpPosted (80);
}
} // namespace

TEST (EditorThreading, HardwareTranspositionReachesTheStepper)
{
    EditorHost host;
    host.processor->graphReady = true;
    host.write (modules::MODULE_MIDI_OPTIONS, params::DARAZ_CONTROLLER_ENABLED, true);
    testsupport::pumpPosted (30);

    playOnAudioThread (host, juce::MidiMessage::controllerEvent (1, 114, 61)); // -3 semitones
    auto& stepper = host.scalePage().transpositionStepper;
    EXPECT_EQ (stepper.itemList[stepper.currentIndex], "-3");
}

TEST (EditorThreading, LearnCompletedOnTheAudioThreadRebuildsTheOpenMenu)
{
    EditorHost host;
    auto& keyboard = host.scalePage().keyboard;
    keyboard.showMidiLearnMenu (7);
    testsupport::pumpPosted (30);
    auto findMenu = [&keyboard]() -> MidiLearnRightClickMenu*
    {
        if (auto* box = keyboard.learnMenuBox.getComponent())
            for (auto* child : box->getChildren())
                if (auto* m = dynamic_cast<MidiLearnRightClickMenu*> (child))
                    return m;
        return nullptr;
    };
    ASSERT_NE (findMenu(), nullptr);
    findMenu()->learnToggleButton.triggerClick();
    testsupport::pumpPosted (30);

    playOnAudioThread (host, juce::MidiMessage::controllerEvent (3, 44, 100));
    ASSERT_EQ (host.processor->midiLearnFilter.getAssignments().size(), 1u);
    // The rebuild follows the delivery on the message thread; under load that may take a few turns.
    testsupport::pumpUntil ([&] { return findMenu() != nullptr && findMenu()->rows.size() == 1; }, 3000);
    auto* menu = findMenu();
    ASSERT_NE (menu, nullptr);
    ASSERT_EQ (menu->rows.size(), 1);
    EXPECT_EQ (menu->rows[0]->label.getText(), "Toggle : CC 44");
}
