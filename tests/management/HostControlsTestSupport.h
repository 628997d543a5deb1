#pragma once

#include "EditorTestSupport.h"

#include <PluginSelectorComponent.h>
#include <Presets.h>

namespace hostcontrolstest
{
using NodeID = juce::AudioProcessorGraph::NodeID;

/** The application's editor on a processor in a temporary home, with the test instrument and Calf Monosynth in
    its known-plug-in list. */
struct App : editortest::EditorHost
{
    App()
    {
        processor->knownPluginList.addType (hosttest::testSynth());
        processor->knownPluginList.addType (hosttest::calfMonosynth());
    }

    HostControlsComponent& bar() { return editor->hostControls; }
    juce::String flashText() { return editor->flash.messageComponent.label.getText(); }
    juce::AudioProcessorGraph::Node* instrument() { return hosttest::instrumentNode (*processor); }

    juce::String instrumentName()
    {
        auto* node = instrument();
        return node != nullptr ? node->getProcessor()->getName() : juce::String();
    }

    /** Quits and starts again in the same home: a fresh processor reading the files the last one left. */
    void restart()
    {
        editor.reset();
        testsupport::pumpPosted (30);
        processor.reset();
        testsupport::pumpPosted (30);
        processor = std::make_unique<MidiHostPluginAudioProcessor>();
        processor->prepareToPlay (hosttest::sampleRate, hosttest::blockSize);
        testsupport::pumpUntil ([this] { return processor->pluginGraph->graph.getNumNodes() >= 2; });
        editor.reset (dynamic_cast<MidiHostPluginAudioProcessorEditor*> (processor->createEditor()));
        testsupport::pumpPosted (30);
    }

    /** Lets the message layer's current message run out, so the next one is shown at once. */
    void clearFlash()
    {
        testsupport::pumpUntil ([this] { return flashText().isEmpty(); });
    }

    float peakOfNote (int note = 60)
    {
        juce::MidiBuffer on;
        on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        const auto audio = render (48000 / 4, on);
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        render (hosttest::blockSize * 4, off);
        return hosttest::peak (audio);
    }
};
} // namespace hostcontrolstest
