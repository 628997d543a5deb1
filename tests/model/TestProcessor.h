#pragma once

#include "CommonObjects.h"
#include "KorvelParameters.h"
#include "QuellgradeParameterStructure.h"
#include <juce_audio_processors/juce_audio_processors.h>

// The least processor a parameter registry can live in: the registry, the named-object registry with
// "Parameters" in it, and the host parameters handed over as an edition's processor does.
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : registry (this, [] { return QuellgradeParameterStructure(); }, 0x20006),
          objects ({ { &registry, "Parameters" } })
    {
        registry.attachHostParameters();
    }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::ValueTree node (const juce::Identifier& module, const juce::Identifier& parameter)
    {
        return registry.getParameterNode (module, parameter);
    }

    korvel::KorvelParameters registry;
    korvel::CommonObjects objects;
};
