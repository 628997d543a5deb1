#include "EngineHost.h"
#include <atomic>
#include <map>
#include <thread>

// The audio thread runs the chain without pause while the message thread does everything a user and a state
// restore can do at the same time. Run under ThreadSanitizer too.
TEST (EngineThreading, ChainRunsWhileTheMessageThreadChangesEverything)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::MIDI_TRIGGER_ENABLED, true);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<int> badBytes { 0 };

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (! stop)
        {
            midi.clear();
            for (int i = 0; i < 24; ++i)
            {
                const int pos = random.nextInt (256);
                const int ch = 1 + random.nextInt (16);
                switch (random.nextInt (5))
                {
                    case 0:  midi.addEvent (juce::MidiMessage::noteOn (ch, random.nextInt (128), (juce::uint8) (1 + random.nextInt (127))), pos); break;
                    case 1:  midi.addEvent (juce::MidiMessage::noteOff (ch, random.nextInt (128)), pos); break;
                    case 2:  midi.addEvent (juce::MidiMessage::pitchWheel (ch, random.nextInt (16384)), pos); break;
                    case 3:  midi.addEvent (juce::MidiMessage::controllerEvent (ch, 100 + random.nextInt (28), random.nextInt (128)), pos); break;
                    default: midi.addEvent (juce::MidiMessage::controllerEvent (ch, random.nextInt (40), random.nextInt (128)), pos); break;
                }
            }
            host.chain.process (midi, true);
            for (const auto m : midi)
                for (int i = 1; i < m.numBytes && m.data[0] < 0xf0; ++i)
                    if (m.data[i] > 127)
                        ++badBytes;
            ++blocks;
            // A device delivers a block every few milliseconds; a spinning loop would only flood the message
            // thread with more scale writes than any player could cause.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::map<int, int> reports;
    int armed = 0;
    juce::Random random (11);
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const int id = armed++;
        host.learn.startListeningForMidiAssignment (random.nextBool() ? MidiLearnFilter::enable : MidiLearnFilter::detune,
                                                    random.nextInt (12), [&reports, id] (bool) { ++reports[id]; });
        host.setOption (params::SEMITONE_TRANSPOSITION, random.nextInt (23) - 11);
        host.setOption (params::MIDI_FORMAT, random.nextBool() ? "MPE" : "MIDI_MONO");
        host.setOption (params::PITCH_BEND_RANGE, random.nextBool() ? "STD" : "12");
        host.setOption (params::FORCED_MONO, random.nextBool());
        host.setTuning (random.nextInt (12), (float) (random.nextInt (200) - 100));
        if (host.assignments().getNumChildren() > 8)
            host.assignments().removeAllChildren (nullptr);
        testsupport::pumpPosted (3);
    }

    stop = true;
    audio.join();
    testsupport::pumpPosted (30);

    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (badBytes.load(), 0);
    // Every learn but the last reported exactly once, either completed or replaced.
    for (int id = 0; id + 1 < armed; ++id)
        EXPECT_EQ (reports[id], 1) << "learn " << id;
    EXPECT_LE (reports[armed - 1], 1);
}
