#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{
/** The least audio processor (or, on juce::AudioPluginInstance, plug-in instance) a parameter registry and the MIDI
    modules can live in, for tests and benchmarks: every operation answers plainly and does nothing. */
template <typename Base>
class StubProcessorOf : public Base
{
public:
    explicit StubProcessorOf (juce::String processorName = "Stub", const typename Base::BusesProperties& buses = {})
        : Base (buses), name (std::move (processorName)) {}

    const juce::String getName() const override { return name; }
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

private:
    juce::String name;
};

class StubProcessor : public StubProcessorOf<juce::AudioProcessor>
{
public:
    using StubProcessorOf::StubProcessorOf;
};
} // namespace testsupport
