// The state and preset readers of both editions: the bytes a host hands to setStateInformation (and a preset file
// holds), followed by a few blocks played with whatever the state set.

#include "FuzzSupport.h"

#include "MidiHostPluginAudioProcessor.h"
#include "ParameterStateXml.h"
#include "QuellgradeAudioProcessor.h"

#include <cmath>
#include <memory>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

/** A little playing: notes on several channels, a wheel, the hardware layout's controllers, a release. */
juce::MidiBuffer someMidi (int block)
{
    juce::MidiBuffer midi;
    const int channel = 1 + block % 3;
    midi.addEvent (juce::MidiMessage::noteOn (channel, 60 + block, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (channel, 4096 + 4096 * block), 8);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 102 + block, 40 + 20 * block), 16);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 114, 62 + block), 24);
    midi.addEvent (juce::MidiMessage::noteOn (2, 67, (juce::uint8) 90), 100);
    midi.addEvent (juce::MidiMessage::noteOff (channel, 60 + block), 200);
    return midi;
}

void playBlocks (juce::AudioProcessor& processor, const char* edition)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < 3; ++block)
    {
        buffer.clear();
        auto midi = someMidi (block);
        processor.processBlock (buffer, midi);
        qgfuzz::requirePlayableMidi (midi, edition);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    qgfuzz::fail (juce::String (edition) + ": audio sample that is not a finite number");
    }
}

/** What an edition saves after any restore must read back as a state of ours, and an instance that opens it must
    save it again unchanged: a preset saved, opened and saved again is the same preset. The instance that opens it
    never plays, so no change from an audio thread can arrive in between. */
void requireOwnStateRestores (juce::AudioProcessor& player, juce::AudioProcessor& opener, const char* edition)
{
    juce::MemoryBlock saved;
    player.getStateInformation (saved);
    const auto root = korvel::ParameterStateXml::parseText (saved);
    qgfuzz::require (root != nullptr && korvel::ParameterStateXml::isParameterState (*root),
                     juce::String (edition) + ": its own saved state does not read back");

    opener.setStateInformation (saved.getData(), (int) saved.getSize());
    qgfuzz::drainMessages();
    juce::MemoryBlock again;
    opener.getStateInformation (again);

    if (again != saved)
        qgfuzz::fail (juce::String (edition) + ": a saved state opens as another one\n--- saved:\n" + saved.toString()
                      + "\n--- saved again after opening it:\n" + again.toString());
}

template <typename Processor>
struct Edition
{
    void initialise()
    {
        processor = std::make_unique<Processor>();
        opener = std::make_unique<Processor>();
        qgfuzz::drainMessages();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        processor->getStateInformation (startingState);
    }

    void run (const uint8_t* data, size_t size, const char* edition)
    {
        processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
        // The merge, the graph restore and the graph-ready flag follow on the message thread.
        qgfuzz::drainMessages();
        playBlocks (*processor, edition);
        qgfuzz::drainMessages();
        requireOwnStateRestores (*processor, *opener, edition);

        // Back to where every input starts.
        processor->setStateInformation (startingState.getData(), (int) startingState.getSize());
        qgfuzz::drainMessages();
        processor->reset();
    }

    void teardown()
    {
        processor.reset();
        opener.reset();
    }

    std::unique_ptr<Processor> processor, opener;
    juce::MemoryBlock startingState;
};

Edition<MidiHostPluginAudioProcessor> application;
Edition<QuellgradeAudioProcessor> filterEdition;

void initialiseApplication() { application.initialise(); }
void runApplication (const uint8_t* data, size_t size) { application.run (data, size, "application"); }
void tearDownApplication() { application.teardown(); }
void initialiseFilter() { filterEdition.initialise(); }
void runFilter (const uint8_t* data, size_t size) { filterEdition.run (data, size, "plug-in edition"); }
void tearDownFilter() { filterEdition.teardown(); }
} // namespace

QG_FUZZ_TARGET (state_app, initialiseApplication, runApplication, tearDownApplication);
QG_FUZZ_TARGET (state_filter, initialiseFilter, runFilter, tearDownFilter);
