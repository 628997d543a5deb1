// processBlock of the application's processor with a hosted instrument, against rendering the same instrument
// directly with the same MIDI. The ratio of the two is what the retuning chain and the graph add on top of the
// instrument (goal: at most 10 %).
#include "MidiHostPluginAudioProcessor.h"
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

juce::PluginDescription describe (juce::AudioPluginFormat& format, const juce::String& id)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, id);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

juce::PluginDescription instrument (int which)
{
    if (which == 0)
    {
        juce::VST3PluginFormat vst3;
        return describe (vst3, QG_TEST_SYNTH_VST3);
    }
    juce::LV2PluginFormat lv2;
    return describe (lv2, "http://calf.sourceforge.net/plugins/Monosynth");
}

// A stretch of playing: a note every 8 blocks with its release, a moving pitch wheel.
std::vector<juce::MidiBuffer> performance()
{
    std::vector<juce::MidiBuffer> blocks;
    for (int b = 0; b < 64; ++b)
    {
        juce::MidiBuffer m;
        const int note = 60 + (b / 8) % 12;
        if (b % 8 == 0)
            m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 5);
        if (b % 8 == 6)
            m.addEvent (juce::MidiMessage::noteOff (1, note), 9);
        m.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + ((b * 300) % 2000) - 1000), 100);
        blocks.push_back (m);
    }
    return blocks;
}

void runBlocks (benchmark::State& state, juce::AudioProcessor& processor)
{
    const auto blocks = performance();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    size_t i = 0;
    for (auto _ : state)
    {
        midi.clear();
        midi.addEvents (blocks[i++ % blocks.size()], 0, -1, 0);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}

void hostedInProcessor (benchmark::State& state)
{
    MidiHostPluginAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.pluginGraph->addPlugin (instrument ((int) state.range (0)), {}, 2);
    while (processor.pluginGraph->graph.getConnections().size() < 3)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    processor.graphReady = true;
    runBlocks (state, processor);
}

/** The same processor with its audio path closed: what the MIDI filters cost alone. */
void gateClosed (benchmark::State& state)
{
    MidiHostPluginAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    runBlocks (state, processor);
}

void instrumentDirect (benchmark::State& state)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
    juce::String error;
    auto plugin = formats.createPluginInstance (instrument ((int) state.range (0)), sampleRate, blockSize, error);
    plugin->enableAllBuses();
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    runBlocks (state, *plugin);
}
} // namespace

// Argument 0: the VST3 test synth; 1: Calf Monosynth (LV2).
BENCHMARK (hostedInProcessor)->Arg (0)->Arg (1);
BENCHMARK (instrumentDirect)->Arg (0)->Arg (1);
BENCHMARK (gateClosed);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
