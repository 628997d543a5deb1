#include "LearnMenuTestSupport.h"

// Changes that start on the audio thread reach the Scale page while the message thread runs the editor.
using namespace editortest;
using namespace learnmenutest;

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
