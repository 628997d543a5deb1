#include "CollectedPump.h"
#include "ApplicationDefinitions.h"
#include "MessagePump.h"
#include "ScaleWithListener.h"
#include "SettingsFileGate.h"
#include "TempFolder.h"
#include "TestProcessor.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

// The audio thread reads the live scale and writes through the queues while the message thread changes the
// tree; under ThreadSanitizer this must stay free of races.
TEST (ModelThreading, AudioThreadReadsAndWritesWhileTheMessageThreadChangesTheScale)
{
    TestProcessor processor;
    testsupport::pumpPosted();
    korvel::ScaleWithListener engineScale (&processor.objects), pageScale (&processor.objects);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    // The audio thread also stops by itself: on Linux the message loop runs everything posted before it returns,
    // so a message thread slower than the writes (as under ThreadSanitizer) would never get back to stop it.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    std::thread audio ([&]
    {
        float sink = 0.0f;
        int round = 0;
        while (! stop.load() && juce::Time::getMillisecondCounter() < end)
        {
            for (int note = 0; note < 128; ++note)
                sink += engineScale.getDetuneFromMidiNoteRealtime (note);
            if (++round % 50 == 0)
            {
                engineScale.setTuningValue (round % 12, (float) (round % 40));
                engineScale.setParameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, round % 5);
                processor.getParameters()[24]->setValueNotifyingHost ((float) (round % 10) / 10.0f);
            }
            if (round % 500 == 0)
                engineScale.reset();
            reads.fetch_add (1);
        }
        juce::ignoreUnused (sink);
    });

    for (int i = 0; i < 200; ++i)
    {
        pageScale.setChosenRoot (i % 12);
        pageScale.setTuningValue (i % 12, (float) i / 4.0f);
        testsupport::pumpPosted (1);
    }
    while (reads.load() < 1000 && juce::Time::getMillisecondCounter() < end)
        testsupport::pumpPosted (1);
    stop = true;
    audio.join();
    testsupport::pumpPosted();
    EXPECT_EQ (engineScale.getRoot(), pageScale.getRoot());
}

// A host reports automation from its audio thread and from its own user-interface thread at the same time.
TEST (ModelThreading, HostChangesFromTwoThreadsAtOnceArriveAndTheLatestWins)
{
    TestProcessor processor;
    testsupport::pumpPosted();
    auto& parameters = processor.getParameters();

    std::atomic<bool> go { false };
    auto writer = [&] (int first)
    {
        while (! go.load()) {}
        for (int round = 0; round < 2000; ++round)
            for (int index = first; index < 25; index += 2)
                parameters[index]->setValueNotifyingHost ((float) (round % 100) / 100.0f);
        for (int index = first; index < 25; index += 2)
            parameters[index]->setValueNotifyingHost (0.25f);
    };

    std::thread audio (writer, 0), ui (writer, 1);
    go = true;
    for (int i = 0; i < 20; ++i)
        testsupport::pumpPosted (2);
    audio.join();
    ui.join();
    testsupport::pumpCollected (50);

    EXPECT_DOUBLE_EQ ((double) processor.node (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), 0.25);
    EXPECT_DOUBLE_EQ ((double) processor.node (modules::MODULE_SCALE, params::TUNING_VALUES_Cs_DOs).getProperty (params::PARAM_VALUE), 0.25);
    EXPECT_DOUBLE_EQ ((double) processor.node (modules::MODULE_SCALE, params::ENABLED_NOTES_C_DO).getProperty (params::PARAM_VALUE), 0.25);
}

// States load on the message thread while the host keeps reporting automation from its own thread: what the
// registry keeps to tell its own echoes from the host's changes is never touched off the message thread.
TEST (ModelThreading, HostReportsWhileStatesLoad)
{
    TestProcessor processor;
    testsupport::pumpPosted();
    auto& parameters = processor.getParameters();

    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        for (int round = 0; ! stop.load(); ++round)
            parameters[round % 25]->setValueNotifyingHost ((float) (round % 100) / 100.0f);
    });

    for (int i = 0; i < 60; ++i)
    {
        auto tree = QuellgradeParameterStructure();
        tree.getChildWithName (modules::MODULE_HOST_PARAMETERS).getChildWithName (params::OUTPUT_GAIN)
            .setProperty (params::PARAM_VALUE, (i % 2) != 0 ? 0.25 : 0.75, nullptr);
        processor.registry.setCurrParameters (tree);
        testsupport::pumpPosted (2);
    }

    stop = true;
    host.join();
    testsupport::pumpPosted (50);
    parameters[24]->setValueNotifyingHost (0.5f);
    testsupport::pumpPosted (50);
    EXPECT_DOUBLE_EQ ((double) processor.node (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), 0.5);
}

// Two instances started together meet the same damaged settings file: each keeps a copy aside (its own, or one
// another finished with the same bytes) and none removes a copy another made, so the bytes survive whole beside the
// file, however the two interleave; and none finds its settings unusable for a file another took away first.
TEST (ModelThreading, AFileKeptAsideFromSeveralThreadsAtOnceSurvivesWholeInEveryCopy)
{
    // In a memory file system when there is one: each copy is flushed to the disk, which on a busy disk takes
    // longer than all the rest of a round.
    const juce::File shm ("/dev/shm");
    const testsupport::TempFolder home ("quellgrade-keep-aside-",
                                        shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory));
    const auto file = home.folder.getChildFile ("Quellgrade.settings");
    // Large enough for the copies to overlap, and refused at its first byte, so that the gates reach their copies
    // together.
    const std::string text = "\xff<PROPERTIES>" + std::string (1 << 19, 'y') + "</PROPERTIES>";
    const juce::MemoryBlock damaged (text.data(), text.size());

    constexpr int threads = 6;
    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        for (auto& kept : home.folder.findChildFiles (juce::File::findFiles, false, "*.bak"))
            kept.deleteFile();
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

        std::atomic<int> waiting { threads }, unusable { 0 };
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back ([&]
            {
                for (--waiting; waiting.load() > 0;)
                    std::this_thread::yield();
                if (korvel::SettingsFileGate::check (file).state == korvel::SettingsFileGate::State::unusable)
                    ++unusable;
            });
        for (auto& t : running)
            t.join();

        EXPECT_EQ (unusable.load(), 0) << "a file kept aside by another is no file";
        EXPECT_FALSE (file.exists());
        const auto kept = home.folder.findChildFiles (juce::File::findFiles, false, "*.bak");
        ASSERT_FALSE (kept.isEmpty()) << "the bytes are lost";
        for (auto& copy : kept)
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (copy.loadFileAsData (bytes) && bytes == damaged) << copy.getFileName() << " is not whole";
        }
    }
}
