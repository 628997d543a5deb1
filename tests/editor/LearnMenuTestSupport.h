#pragma once

#include "CollectedPump.h"
#include "EditorTestSupport.h"

#include "MidiLearnRightClickMenu.h"

#include <thread>

namespace learnmenutest
{
using editortest::EditorHost;

/** The editor in a window of its own that has the keyboard focus, so the process is the foreground one: the class
    library closes a call-out within 200 ms while no window of the process has the focus (as in a headless test),
    which a loaded machine reaches before a test has looked at the menu. Needs a display. */
struct FocusedEditorHost : EditorHost
{
    FocusedEditorHost()
    {
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        testsupport::pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; });
        editor->toFront (true);
        testsupport::pumpUntil ([] { return juce::Process::isForegroundProcess(); });
    }
};

/** The learn menu the keyboard shows, once the posted work of its opening has run; null when none is open. */
inline MidiLearnRightClickMenu* openMenu (QuellgradeKeyboardComponent& keyboard)
{
    testsupport::pumpPosted (20);
    if (auto* box = keyboard.learnMenuBox.getComponent())
        for (auto* child : box->getChildren())
            if (auto* menu = dynamic_cast<MidiLearnRightClickMenu*> (child))
                return menu;
    return nullptr;
}

inline juce::StringArray rowTexts (MidiLearnRightClickMenu& menu)
{
    juce::StringArray texts;
    for (auto* row : menu.rows)
        texts.add (row->label.getText());
    return texts;
}

/** A block through the processor's MIDI chain, as the audio thread would run it. */
inline void play (EditorHost& host, const juce::MidiMessage& message)
{
    juce::AudioBuffer<float> buffer (2, hosttest::blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    host.processor->processBlock (buffer, midi);
    testsupport::pumpCollected (60);
}

/** Runs blocks on a thread of its own, like an audio device, with the given message in the first one. */
inline void playOnAudioThread (EditorHost& host, const juce::MidiMessage& message)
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
    testsupport::pumpUntil ([&done] { return done.load(); });
    audio.join();
    testsupport::pumpCollected (80);
}
} // namespace learnmenutest
