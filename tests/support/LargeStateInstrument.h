#pragma once

#include "StubProcessor.h"

namespace testsupport
{
/**
    A silent instrument whose own state is as large as asked, as that of a sampler which embeds its samples. It is
    a plug-in instance, so the graph writes its state into the processor's as it does a real plug-in's.
*/
class LargeStateInstrument final : public StubProcessorOf<juce::AudioPluginInstance>
{
public:
    explicit LargeStateInstrument (size_t sizeOfState)
        : StubProcessorOf ("Large State", BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          stateSize (sizeOfState) {}

    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        description.name = getName();
        description.pluginFormatName = "Internal";
        description.fileOrIdentifier = getName();
        description.isInstrument = true;
        description.numOutputChannels = 2;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    using StubProcessorOf::processBlock;
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock& data) override { data.setSize (stateSize, true); }

private:
    const size_t stateSize;
};
} // namespace testsupport
