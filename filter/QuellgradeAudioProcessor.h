#pragma once

#include "CommonObjects.h"
#include "DorvashController.h"
#include "KorvelParameters.h"
#include "MidiChain.h"
#include "MidiEngine.h"
#include "MidiLearnFilter.h"
#include "MidiTriggerFilter.h"
#include "ScaleController.h"
#include "ScaleWithListener.h"
#include <korvel_juce_gui/korvel_juce_gui.h>
#include <optional>

/**
    The MIDI-effect edition: retunes the MIDI a host hands it with the same modules as the application and
    gives it back; the audio passes untouched. No hosting, no graph, no output gain.
*/
class QuellgradeAudioProcessor : public juce::AudioProcessor
{
public:
    QuellgradeAudioProcessor();
    ~QuellgradeAudioProcessor() override;

    const juce::String getName() const override { return "QuellGrade Filter"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // LV2 hosts list the one program as a preset; an empty name would show as a blank entry.
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    // Held notes, channel slots and the transposition survive a stop and a restart of playback. The
    // instrument after us cannot be seen: a host that prepares or resets its chain may have reset that
    // instrument's wheels too, so every bend is sent again.
    void prepareToPlay (double, int) override
    {
        chain.instrumentMayHaveBeenReset();
        chain.prepareToPlay();
    }
    void reset() override { chain.instrumentMayHaveBeenReset(); }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The VST3 and LV2 wrappers call this while the host bypasses the plug-in.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;
    void loadSaveData (juce::MemoryBlock data);

private:
    // Inside a host the constructor and the destructor run on the host's thread while JUCE's message thread
    // may already be running the registry's and the live scales' posted work; holding the message-manager lock
    // from the first member to the last keeps the two apart. Declared first, so it is built first and
    // destroyed last.
    std::optional<juce::MessageManagerLock> lifecycleLock { std::in_place };

public:
    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
    korvel::KorvelParameters parameters;
    korvel::CommonObjects commonObjects;
    korvel::ScaleController scaleController;
    MidiEngine midiEngine;
    DorvashController dorvashController;
    korvel::ScaleWithListener scaleModel;
    MidiTriggerFilter midiTriggerFilter;
    MidiLearnFilter midiLearnFilter;

    // After the modules it calls. processBlock runs its two steps; a test may run them apart, to see what reaches the
    // engine.
    MidiChain chain { dorvashController, midiLearnFilter, midiTriggerFilter, midiEngine, outputRoomFor (wrapperType) };

    /** The room the format that loaded the edition carries a block's MIDI in: each wrapper's own. */
    static OutputRoom::Room outputRoomFor (WrapperType type) noexcept
    {
        return type == wrapperType_LV2 ? OutputRoom::lv2
             : type == wrapperType_VST3 ? OutputRoom::vst3
                                        : OutputRoom::pluginFormats;
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellgradeAudioProcessor)
};
