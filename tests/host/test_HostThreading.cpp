// The message thread replaces the hosted instrument (as the plug-in selector and a state restore do) while an
// audio thread keeps calling processBlock. Nothing may crash, hang or race, and the last instrument plays.
#include "HostTestSupport.h"
#include <atomic>
#include <thread>

using namespace hosttest;

TEST (HostThreading, InstrumentReplacedWhileTheAudioThreadRenders)
{
    Host host;
    auto& p = *host.processor;
    const auto synth = testSynth();
    p.knownPluginList.addType (synth);
    ASSERT_TRUE (host.select (synth));

    juce::MemoryBlock state;
    p.getStateInformation (state);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> lastPeak { 0.0f };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        for (int b = 0; ! stop.load(); ++b)
        {
            midi.clear();
            // A key let go before the next is struck, as a keyboard plays: the retuner keeps each held key's note
            // through a restore of its own format, so a key struck again unreleased would start nothing new.
            if (b % 8 == 0)
            {
                if (b > 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b / 8 - 1) % 12), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (b / 8) % 12, (juce::uint8) 100), 0);
            }
            p.processBlock (buffer, midi);
            lastPeak = buffer.getMagnitude (0, 0, blockSize);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        if (round % 2 == 0)
        {
            EXPECT_TRUE (selectInstrument (p, synth));
        }
        else
        {
            p.setStateInformation (state.getData(), (int) state.getSize());
            testsupport::pumpPosted (30);
        }
    }

    testsupport::pumpUntil ([&] { return instrumentNode (p) != nullptr && lastPeak.load() > 0.01f; });
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_NE (instrumentNode (p), nullptr);
    EXPECT_GT (lastPeak.load(), 0.01f);
}
