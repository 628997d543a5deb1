#pragma once

#include "StubProcessor.h"

namespace testsupport
{
/**
    A silent instrument whose own state is as large as asked, as that of a sampler which embeds its samples: its
    state is the bytes it was last given (its samples), and a new instance has the few bytes of its defaults. It is
    a plug-in instance, so the graph writes its state into the processor's as it does a real plug-in's.
*/
class LargeStateInstrument final : public StubProcessorOf<juce::AudioPluginInstance>
{
public:
    static constexpr const char* defaults = "defaults";

    LargeStateInstrument()
        : StubProcessorOf ("Large State", BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          state (defaults, strlen (defaults)) {}

    explicit LargeStateInstrument (size_t sizeOfState) : LargeStateInstrument() { state = samples (sizeOfState); }

    /** Bytes that are not all alike, so that a state taken from elsewhere is told apart. */
    static juce::MemoryBlock samples (size_t size, char first = 'a')
    {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (block.getData())[i] = (char) (first + (char) (i % 23));
        return block;
    }

    static juce::PluginDescription description()
    {
        juce::PluginDescription d;
        d.name = "Large State";
        d.pluginFormatName = "LargeState";
        d.fileOrIdentifier = d.name;
        d.isInstrument = true;
        d.numOutputChannels = 2;
        return d;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description(); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    using StubProcessorOf::processBlock;
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock& data) override { data = state; }
    void setStateInformation (const void* data, int size) override { state = juce::MemoryBlock (data, (size_t) size); }

    juce::MemoryBlock state;
};

/** The format that makes LargeStateInstrument by its description, so that a graph restores it as it restores a
    real plug-in. Add it to the processor's format manager and the description to its known-plug-in list. */
class LargeStateFormat final : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "LargeState"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String& id) override { return id == LargeStateInstrument::description().fileOrIdentifier; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        if (d.name == LargeStateInstrument::description().name)
            callback (std::make_unique<LargeStateInstrument>(), {});
        else
            callback (nullptr, "Not a test instrument");
    }
};

/** Lets a processor's graph make the instrument from its description, as it makes any plug-in it knows. */
template <typename Processor>
void makeLargeStateInstrumentKnownTo (Processor& p)
{
    if (p.formatManager.getNumFormats() < 4)
        p.formatManager.addFormat (new LargeStateFormat());
    p.knownPluginList.addType (LargeStateInstrument::description());
}
} // namespace testsupport
