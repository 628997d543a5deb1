// Host automation and live-scale writes made on the audio thread must neither allocate nor wait there.
#include "CountingAllocator.h"
#include "ApplicationDefinitions.h"
#include "MessagePump.h"
#include "ScaleWithListener.h"
#include "TestProcessor.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

TEST (AudioThreadWrites, QueueWithoutAllocatingAndArriveOnTheMessageThread)
{
    TestProcessor processor;
    testsupport::pumpPosted();
    korvel::ScaleWithListener scale (&processor.objects);
    auto* gain = processor.getParameters()[24];

    auto play = [&] (int round)
    {
        gain->setValueNotifyingHost ((float) (round % 10) / 10.0f);
        scale.setTuningValue (round % 12, (float) (round % 30));
        scale.setTuningEnabled (round % 12, round % 2 == 0);
        scale.reset();
        processor.registry.writeFromAnyThread (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, round % 5);
    };

    // The message thread keeps draining while the audio thread plays, so every round queues into an empty queue.
    std::atomic<long> calls { -1 };
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        play (0); // warm-up: the first use of anything may touch the heap
        testsupport::allocation::ScopedCount count;
        for (int round = 1; round <= 20; ++round)
        {
            play (round);
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
        calls = count.calls();
        done = true;
    });
    testsupport::pumpUntil ([&] { return done.load(); });
    audio.join();
    EXPECT_EQ (calls.load(), 0);

    testsupport::pumpUntil ([&] { return (int) processor.node (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION)
                                                  .getProperty (params::PARAM_VALUE) == 0; });
    testsupport::pumpPosted (50);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.0f);
    EXPECT_DOUBLE_EQ ((double) processor.node (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), 0.0);
}
