// Proves that processBlock allocates and frees nothing on the audio thread once warmed up, with a real
// instrument hosted in the graph. The global allocation functions (and, outside the sanitizers, the C library's)
// are replaced with versions that count calls made on a thread that has switched counting on; calls made by the
// hosted plug-in inside the block count too.
#include "CountingAllocator.h"
#include "HostTestSupport.h"
#include <thread>

using namespace testsupport::allocation;

using namespace hosttest;

namespace
{
// A stretch of playing: chords, a moving pitch wheel, releases; built before the audio thread runs.
std::vector<juce::MidiBuffer> performance()
{
    std::vector<juce::MidiBuffer> blocks;
    for (int b = 0; b < 96; ++b)
    {
        juce::MidiBuffer m;
        const int note = 60 + (b * 5) % 12;
        if (b % 4 == 0)
        {
            m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
            m.addEvent (juce::MidiMessage::noteOn (1, note + 4, (juce::uint8) 90), 40);
        }
        if (b % 4 == 2)
        {
            m.addEvent (juce::MidiMessage::noteOff (1, note), 7);
            m.addEvent (juce::MidiMessage::noteOff (1, note + 4), 9);
        }
        m.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + ((b * 700) % 4000) - 2000), 100);
        m.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), 120);
        blocks.push_back (m);
    }
    return blocks;
}

long countOnAudioThread (MidiHostPluginAudioProcessor& p)
{
    auto blocks = performance();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi; // reused from block to block, like the wrapper's player does
    long counted = 0;

    std::thread audio ([&]
    {
        auto run = [&]
        {
            for (auto& b : blocks)
            {
                countingHere = true;
                midi.clear();
                midi.addEvents (b, 0, -1, 0);
                p.processBlock (buffer, midi);
                countingHere = false;
            }
        };

        run(); // warm-up: buffers reach their working sizes
        run();
        heapCalls = 0;
        run();
        counted = heapCalls.load();
    });
    audio.join();
    return counted;
}
} // namespace

TEST (HostAllocation, ProcessBlockWithHostedInstrumentsAllocatesNothing)
{
    for (auto [what, description] : { std::pair ("VST3 test synth", testSynth()), std::pair ("LV2 Calf Monosynth", calfMonosynth()) })
    {
        SCOPED_TRACE (what);
        Host host;
        ASSERT_TRUE (host.select (description));
        EXPECT_EQ (countOnAudioThread (*host.processor), 0);

        host.processor->parameters.getParameterNode ("MIDI_OPTIONS", "MIDI_FORMAT").setProperty ("VALUE", "MPE", nullptr);
        testsupport::pumpPosted (20);
        EXPECT_EQ (countOnAudioThread (*host.processor), 0) << "MPE";
    }
}

TEST (HostAllocation, GateClosedAllocatesNothingEither)
{
    Host host;
    ASSERT_TRUE (host.select (testSynth()));
    host.processor->graphReady = false;
    EXPECT_EQ (countOnAudioThread (*host.processor), 0);
}
