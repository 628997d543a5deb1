#include "CollectedPump.h"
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

    // The audio thread stops by itself at the end: on Linux the message loop runs everything posted before it
    // returns, so a message thread slower than the writes (as under ThreadSanitizer) would never get back to us.
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (! stop && juce::Time::getMillisecondCounter() < end)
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

// Fault: a learn was claimed before its hand-over to the message thread succeeded. The audio thread can fill that
// queue with a learned controller's writes while the message thread arms the next learn (arming empties the
// queue, but the block in progress goes on filling it); the learn, completed in the next block, then lost its row
// and its report for good. Now it stays armed until there is room.
TEST (EngineThreading, ALearnArmedWhileTheAudioThreadFloodsTheQueueIsNeverLost)
{
    EngineHost host;
    host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 7, 20), nullptr);

    juce::MidiBuffer flood;
    for (int i = 0; i < 4000; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (1, 20, i % 128), i % 256);

    constexpr int rounds = 6;
    std::vector<int> reports (rounds, 0);
    const auto learnMessage = [] (int round)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 40 + round, 1), 0);
        return midi;
    };

    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<int> step { 0 };
        std::thread audio ([&]
        {
            auto midi = flood;
            step = 1;
            host.chain.processFilters (midi);
            while (step.load() != 2)
                std::this_thread::yield();
            auto next = learnMessage (round);
            host.chain.processFilters (next);
        });

        while (step.load() != 1)
            std::this_thread::yield();
        host.learn.startListeningForMidiAssignment (MidiLearnFilter::enable, round % 12,
                                                    [&reports, round] (bool ok) { reports[(size_t) round] += ok ? 1 : 100; });
        step = 2;
        audio.join();

        // Completed now, or by the same message once the message thread has made room; reported once delivered.
        testsupport::pumpUntil ([&]
        {
            if (host.learn.isLearning())
            {
                auto again = learnMessage (round);
                host.chain.processFilters (again);
            }
            return reports[(size_t) round] != 0;
        });
        EXPECT_EQ (reports[(size_t) round], 1) << "learn " << round;
    }

    // Each learn left its row (made from whichever message completed it: the flood's first one, when the block
    // already saw the learn, or the next block's).
    EXPECT_EQ (host.assignments().getNumChildren(), 1 + rounds);
}

// A host sets automation on its own audio thread just before the block it belongs to, as a real host does; the
// block must play it, while the message thread takes the same values into the tree at its own pace. Before, the
// engine saw a value only once the message thread had put it into the tree, a block or more late.
TEST (EngineThreading, HostAutomationSetBeforeABlockIsPlayedInThatBlock)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE"); // every note-on gets its bend: one per block to check
    host.run ({});

    juce::AudioProcessorParameter* tuning = nullptr;
    juce::AudioProcessorParameter* enabled = nullptr;
    for (auto* parameter : host.getParameters())
    {
        if (parameter->getName (100) == "TUNING_VALUES_E_MI")  tuning = parameter;
        if (parameter->getName (100) == "ENABLED_NOTES_E_MI")  enabled = parameter;
    }
    ASSERT_NE (tuning, nullptr);
    ASSERT_NE (enabled, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::thread audio ([&]
    {
        for (int round = 0; round < 300; ++round)
        {
            const int cents = (round * 37) % 181 - 90;
            const bool on = round % 5 != 0;
            tuning->setValueNotifyingHost ((float) (cents + 100) / 200.0f);
            enabled->setValueNotifyingHost (on ? 1.0f : 0.0f);

            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
            host.chain.process (midi, true);

            int channel = 0, wheel = -1;
            for (const auto m : midi)
            {
                const auto message = m.getMessage();
                if (message.isNoteOn())
                    channel = message.getChannel();
            }
            for (const auto m : midi)
                if (m.getMessage().isPitchWheel() && m.getMessage().getChannel() == channel)
                    wheel = m.getMessage().getPitchWheelValue();
            if (wheel != host.engine.makePitchWheel (channel, on ? (float) cents : 0.0f).getPitchWheelValue())
                ++wrong;

            juce::MidiBuffer release;
            release.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
            host.chain.process (release, true);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        done = true;
    });

    while (! done)
        testsupport::pumpPosted (2);
    audio.join();
    testsupport::pumpCollected (50);

    EXPECT_EQ (wrong.load(), 0);
    // The tree follows the host, too.
    EXPECT_NEAR (host.tuningOf (4), (float) ((299 * 37) % 181 - 90), 1.0e-3);
    EXPECT_TRUE (host.enabledOf (4));
}

// The queue to the message thread, full most of the time: one thread pushes a rising count to a few targets, alone
// and in pairs, while the message thread drains. Every run carries a count above the run before it, whatever its
// target (no write overtakes an older one), each target ends at the last count pushed to it, and the pushing side
// was told which writes took the place of a waiting one. The same with the writes pushed to two queues that send
// them through the one (as the chain's filters do), drained through one of them. Run under ThreadSanitizer too.
TEST (EngineThreading, AFullQueueRunsTheLatestValueOfEachTargetInOrder)
{
    static const juce::Identifier module ("MODULE"), targets[] { "A", "B", "C", "D" };

    for (bool throughOthers : { false, true })
    {
        SCOPED_TRACE (throughOthers ? "through two queues" : "one queue");

        struct Listener : MessageThreadQueue::Listener
        {
            std::atomic<int> runsOnTheirWay { 0 };
            std::vector<std::pair<int, int>> ran; // target, count

            void requestQueued (const MessageThreadQueue::Request&, bool coalesced) noexcept override
            {
                if (! coalesced)
                    runsOnTheirWay.fetch_add (1, std::memory_order_relaxed);
            }
            void requestRunning (const MessageThreadQueue::Request& r, bool starting) override
            {
                if (starting)
                    ran.push_back ({ (int) (r.parameter - targets), r.value });
            }
        } listener;

        korvel::ParameterRegisteredObject writer (nullptr); // writes nowhere: only the runs are looked at
        MessageThreadQueue queue (8), first (8), second (8);
        queue.setListener (&listener);
        if (throughOthers)
        {
            first.sendThrough (&queue);
            second.sendThrough (&queue);
        }
        auto pushTo = [&] (int i) -> MessageThreadQueue& { return ! throughOthers ? queue : i % 3 == 0 ? second : first; };

        constexpr int count = 20000;
        std::array<int, 4> last {};
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            for (int i = 1; i <= count; ++i)
            {
                const int target = (i * 7) % 4;
                if (i % 5 == 0)
                {
                    MessageThreadQueue::Request pair[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        pair[k].op = MessageThreadQueue::Request::Op::writeParameter;
                        pair[k].writer = &writer;
                        pair[k].module = &module;
                        pair[k].parameter = &targets[(target + k) % 4];
                        pair[k].value = i;
                        last[(size_t) (target + k) % 4] = i;
                    }
                    EXPECT_TRUE (pushTo (i).push (pair, 2));
                }
                else
                {
                    EXPECT_TRUE (pushTo (i).writeParameter (writer, module, targets[target], i));
                    last[(size_t) target] = i;
                }
            }
            done = true;
        });

        while (! done)
            (throughOthers ? first : queue).drain();
        audio.join();
        while (queue.drain()) {}

        ASSERT_FALSE (listener.ran.empty());
        EXPECT_EQ ((int) listener.ran.size(), listener.runsOnTheirWay.load());
        std::array<int, 4> ended {};
        int previous = 0, outOfOrder = 0;
        for (auto [target, value] : listener.ran)
        {
            // The two writes of a pair share their count.
            if (value < previous)
                ++outOfOrder;
            previous = value;
            ended[(size_t) target] = value;
        }
        EXPECT_EQ (outOfOrder, 0);
        EXPECT_EQ (ended, last);
    }
}

// Fault: the MIDI-learn filter frees a replaced table once the audio thread's block epoch has moved on from the
// epoch the table was retired in, judged by an epoch read before it runs the queued writes and deliveries. A table
// replaced while those ran (a delivered learn appends its row) was judged by that older reading and freed while a
// block that had started meanwhile was still reading it. Here the block starts from inside the run of a queued
// scale write and waits, holding the table, while the learn's delivery replaces it. Shows under ASan and TSan.
TEST (EngineThreading, ATableReplacedWhileTheQueueRunsOutlivesTheBlockReadingIt)
{
    // Lets the audio thread wait inside the block, at its first queued write, until released.
    struct Gate : MessageThreadQueue::Listener
    {
        std::atomic<bool> armed { false }, inside { false }, released { false };
        void requestQueued (const MessageThreadQueue::Request&, bool) noexcept override
        {
            if (! armed.exchange (false))
                return;
            inside = true;
            while (! released)
                std::this_thread::yield();
        }
    } gate;
    MessageThreadQueue writes;
    writes.setListener (&gate);

    EngineHost host;
    host.layout.sendQueueThrough (&writes);
    host.learn.sendQueueThrough (&writes);
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    auto rows = host.assignments();
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 0, 20), nullptr);
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 1, 30), nullptr);
    testsupport::pumpCollected (20);

    // Queued and not yet run: a layout detune, then the delivery of a completed learn.
    host.learn.startListeningForMidiAssignment (MidiLearnFilter::enable, 5, [] (bool) {});
    auto first = toBuffer ({ cc (1, 102, 70, 0), cc (1, 21, 1, 1) });
    host.chain.processFilters (first);

    // The detune reaching the tree starts the block, which waits at its first learned write.
    std::thread audio;
    std::atomic<bool> startBlock { false };
    host.sharedScale.changeListeners.add (new korvel::ScaleWithListener::ChangeListener { nullptr, [&]
    {
        if (! startBlock.exchange (false))
            return;
        gate.armed = true;
        audio = std::thread ([&]
        {
            auto block = toBuffer ({ cc (1, 20, 64, 0), cc (1, 20, 65, 1) });
            host.chain.processFilters (block);
        });
        while (! gate.inside)
            std::this_thread::yield();
    } });

    // Replacing a table runs the queue: the detune, then the delivery, whose row replaces the table the block holds.
    startBlock = true;
    rows.removeChild (1, nullptr);
    gate.released = true;
    ASSERT_TRUE (audio.joinable());
    audio.join();

    EXPECT_EQ (host.assignments().getNumChildren(), 2);
    host.layout.sendQueueThrough (nullptr);
    host.learn.sendQueueThrough (nullptr);
}
