// Proves that the MIDI chain allocates and frees nothing on the audio thread once warmed up. The global
// allocation functions are replaced with versions that count calls made on a thread that has switched
// counting on; JUCE's containers use malloc/realloc directly, so those are counted too where the C library
// allows it (not under the sanitizers, which own malloc).
#include "BendRule.h"
#include "CountingAllocator.h"
#include "EngineHost.h"
#include <thread>

using namespace testsupport::allocation;

namespace
{
// The buffer a host hands the processor every block, reserved as JUCE 7.0.5 reserves it: the VST3 wrapper 2 KB and the
// LV2 wrapper 8 KB as they prepare the processor, the app's player nothing (the messages it collects grow it). Each
// keeps its one buffer for as long as the processor lives and empties it, keeping its storage, before every block.
struct HostBuffer
{
    const char* host;
    int reserved;
};
constexpr HostBuffer hostBuffers[] { { "VST3 wrapper", 2048 }, { "LV2 wrapper", 8192 }, { "app's player", 0 } };

// As the wrapper does: prepares the processor, then reserves its buffer.
juce::MidiBuffer preparedBy (const HostBuffer& h, EngineHost& host)
{
    host.chain.prepareToPlay();
    juce::MidiBuffer midi;
    midi.ensureSize ((size_t) h.reserved);
    return midi;
}

// A realistic stretch of playing, one buffer per 256-sample block, built before the audio thread runs.
std::vector<juce::MidiBuffer> performance (bool mpe)
{
    std::vector<juce::MidiBuffer> blocks;
    for (int b = 0; b < 64; ++b)
    {
        Events in;
        if (mpe)
        {
            // Sixteen notes held from channels 1..16, per-note wheels moving, a note replaced now and then.
            if (b % 16 == 0)
                for (int ch = 1; ch <= 16; ++ch)
                    in.push_back (on (ch, 40 + ch * 2, 100, ch));
            for (int ch = 2; ch <= 16; ++ch)
                in.push_back (pw (ch, 8192 + ((b * 97 + ch * 31) % 2000) - 1000, (ch * 13) % 256));
            in.push_back (cc (5, 74, b % 128, 100));
            in.push_back (cc (5, 64, b % 2 == 0 ? 127 : 0, 110)); // a pedal reaches every channel of its keyboard
            if (b % 16 == 15)
                for (int ch = 1; ch <= 16; ++ch)
                    in.push_back (off (ch, 40 + ch * 2, 0, 200 + ch));
        }
        else
        {
            // A melody with the wheel moving.
            const int note = 60 + (b % 12);
            in.push_back (on (1, note, 90, 10));
            in.push_back (pw (1, 8192 + (b % 8) * 500, 50));
            in.push_back (cc (1, 1, b % 128, 60));
            in.push_back (off (1, note, 0, 200));
        }

        // Trigger octave (3), learned note and controller, hardware detune, transposition and reset.
        in.push_back (on (1, 36 + (b % 12), 100, 20));
        in.push_back (on (1, 100, 100, 30));
        in.push_back (off (1, 100, 0, 31));
        in.push_back (cc (1, 20, b % 128, 40));
        in.push_back (cc (1, 102 + (b % 12), b % 128, 70));
        if (b % 8 == 0)
            in.push_back (cc (1, 114, 60 + (b / 8) % 8, 80));
        if (b % 32 == 0)
            in.push_back (cc (1, 126, 64, 90));
        // Something to learn: a controller that is not yet assigned.
        in.push_back (cc (1, 30 + (b % 40), 64, 120));
        blocks.push_back (toBuffer (in));
    }
    return blocks;
}

// MPE: a keyboard's chords spread over channels under its pedals, which go up and down, and another keyboard's pedal
// on a channel they take: the bypasses start with notes ringing on other keyboards' channels, which then follow their
// keyboard's pedals from the passed blocks.
std::vector<juce::MidiBuffer> pedalledChords()
{
    std::vector<juce::MidiBuffer> blocks;
    for (int b = 0; b < 40; ++b)
    {
        Events in { cc (2, 64, b % 3 == 0 ? 0 : 127, 0), cc (3, 64, b % 2 == 0 ? 127 : 0, 5), cc (2, 66, b % 4 < 2 ? 127 : 0, 6) };
        for (int n = 0; n < 6; ++n)
            in.push_back (on (2, 48 + (b + n * 5) % 36, 100, 10 + n));
        for (int n = 0; n < 6; ++n)
            in.push_back (off (2, 48 + (b + n * 5) % 36, 0, 100 + n));
        in.push_back (cc (2, 64, b % 5 == 0 ? 0 : 127, 200));
        blocks.push_back (toBuffer (in));
    }
    return blocks;
}

// midi: the host's buffer, which it fills with each block's input. bypassing: the host bypasses five blocks of every
// ten, so each pass starts and ends a bypass with notes held.
long runOnAudioThread (EngineHost& host, juce::MidiBuffer& midi, const std::vector<juce::MidiBuffer>& blocks, int passes,
                       bool bypassing = false)
{
    std::atomic<bool> done { false };
    std::atomic<long> counted { 0 };

    std::thread audio ([&]
    {
        for (int pass = 0; pass < passes; ++pass)
        {
            const bool measured = pass == passes - 1; // earlier passes warm up
            const long before = heapCalls.load();
            int b = 0;
            for (auto& block : blocks)
            {
                // A host's automation of the scale, set on this thread before the block, as hosts do.
                host.getParameters()[b % 24]->setValueNotifyingHost ((float) (b % 7) / 6.0f);
                ++b;
                midi.clear();
                for (const auto e : block)
                    midi.addEvent (e.data, e.numBytes, e.samplePosition);
                countingHere = measured;
                if (bypassing && (b / 5) % 2 == 1)
                    host.chain.processBypassed (midi);
                else
                    host.chain.process (midi, true);
                countingHere = false;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
            if (measured)
                counted = heapCalls.load() - before;
        }
        done = true;
    });

    // The message thread keeps doing its part meanwhile: draining queued writes and arming new learns.
    int learns = 0;
    while (! done)
    {
        if (! host.learn.isLearning())
            host.learn.startListeningForMidiAssignment (learns++ % 2 == 0 ? MidiLearnFilter::enable : MidiLearnFilter::detune,
                                                        learns % 12, [] (bool) {});
        testsupport::pumpPosted (2);
    }
    audio.join();
    return counted;
}
} // namespace

TEST (EngineAllocation, SteadyStateChainNeverTouchesTheHeap)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer owns the allocator";
#endif
    // The counter itself must see allocations made on a counting thread.
    {
        countingHere = true;
        const long before = heapCalls.load();
        auto* probe = new std::vector<int> (100);
        delete probe;
        countingHere = false;
        ASSERT_GE (heapCalls.load() - before, 2);
    }

    for (const auto& hostBuffer : hostBuffers)
    {
        SCOPED_TRACE (hostBuffer.host);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_TRIGGER_ENABLED, true);
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 4, 100), nullptr);
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 7, 20), nullptr);
        auto midi = preparedBy (hostBuffer, host);

        for (const bool mpe : { false, true })
        {
            host.setOption (params::MIDI_FORMAT, mpe ? "MPE" : "MIDI_MONO");
            host.setOption (params::FORCED_MONO, ! mpe);
            const auto blocks = performance (mpe);
            EXPECT_EQ (runOnAudioThread (host, midi, blocks, 3), 0) << (mpe ? "MPE" : "mono");
        }
        EXPECT_GT (host.assignments().getNumChildren(), 2); // learns completed along the way
    }
}

// Fault: the engine's buffers were smaller than a host's panic (a note-off for every key of every channel) with a
// flush of held notes on top, and the chain handed its reserved buffers to the host in exchange for the host's;
// the first panic made them grow on the audio thread.
TEST (EngineAllocation, APanicNeedsNoWarmUp)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer owns the allocator";
#endif
    Events panic;
    for (int ch = 1; ch <= 16; ++ch)
        for (int note = 0; note < 128; ++note)
            panic.push_back (off (ch, note, 0, 0));

    for (const auto& hostBuffer : hostBuffers)
        for (const bool mpe : { false, true })
        {
            EngineHost host;
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            host.setOption (params::MIDI_FORMAT, mpe ? "MPE" : "MIDI_MONO");
            host.setOption (params::FORCED_MONO, false); // every note-off passes
            auto midi = preparedBy (hostBuffer, host);
            runOnAudioThread (host, midi, performance (mpe), 2);

            host.setOption (params::SEMITONE_TRANSPOSITION, 3); // a flush of whatever is held, in the same block
            EXPECT_EQ (runOnAudioThread (host, midi, { toBuffer (panic) }, 1), 0) << (mpe ? "MPE" : "mono") << ", " << hostBuffer.host;
        }
}

// Fault: the engine reserved for its output only as much as the chain reserves for its input, but it writes more
// than it reads. In MPE a note that takes channel 16 over ends the note it pushes off and gives the channel the
// pedals and the controllers of its own keyboard; in forced mono a new key ends the note before it, and the release of the sounding key
// gives the voice back with a note-on; a pedal or a Reset All Controllers in MPE reaches every channel that carries a
// note of its keyboard. The largest such block made the buffers grow on the audio thread, also the
// chain's own when it puts the note-offs for notes passed while bypassed ahead of that output, and the host's own,
// into which the chain copies what it wrote: the wrappers reserve a few KB.
namespace
{
// Each host's buffer a test of its own: they run side by side.
class LargestBlock : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (LargestBlock, TheLargestBlockNeedsNoWarmUp)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer owns the allocator";
#endif
    // As many 3-byte messages as the chain reserves room for.
    constexpr int mostEvents = quellgrade::reservedBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 3);

    // Fifteen notes hold every member channel, the even keyboards with all their pedals down; then every note-on
    // takes channel 16, from a keyboard whose pedals differ from the one it pushes off.
    Events hold;
    for (int ch = 2; ch <= 16; ++ch)
    {
        for (int pedal = 64; pedal < 70; ++pedal)
            hold.push_back (cc (ch, pedal, ch % 2 == 0 ? 127 : 0));
        hold.push_back (on (ch, 120, 100));
    }
    Events takeovers;
    for (int i = 0; i < mostEvents; ++i)
        takeovers.push_back (on (2 + i % 15, (i / 15) % 100, 100, i * 256 / mostEvents));

    // Fifteen notes of one keyboard on every member channel; its pedals go down one by one and a Reset All
    // Controllers lets them up, each reaching all fifteen channels.
    Events oneKeyboard, pedalling;
    for (int i = 0; i < 15; ++i)
        oneKeyboard.push_back (on (2, 100 + i, 100));
    for (int i = 0; i < mostEvents; ++i)
        pedalling.push_back (i % 7 < 6 ? cc (2, 64 + i % 7, 127, i * 256 / mostEvents) : cc (2, 121, 0, i * 256 / mostEvents));

    // Two keyboards that have set every controller but one each, and the pressure: every note-on takes channel 16 from
    // the other keyboard's note, whose values it takes away with a Reset All Controllers before giving its own.
    Events values;
    for (int ch = 2; ch <= 3; ++ch)
    {
        for (int controller = 1; controller < 120; ++controller)
            if (controller != ch - 1)
                values.push_back (cc (ch, controller, 10 * ch));
        values.push_back ({ 0, { 0xd0 + ch - 1, 10 * ch } });
    }
    Events holdAll = values;
    for (int ch = 2; ch <= 16; ++ch)
        holdAll.push_back (on (ch, 120, 100));
    Events takeoversWithValues;
    for (int i = 0; i < mostEvents; ++i)
        takeoversWithValues.push_back (on (2 + i % 2, (i / 2) % 100, 100, i * 256 / mostEvents));

    // Forced mono, Last: every note-on a new key, then every release of the sounding key, the newest first.
    Events voices;
    const int keys = mostEvents / 2;
    for (int i = 0; i < keys; ++i)
        voices.push_back (on (1 + i % 16, i / 16, 100, i * 128 / keys));
    for (int i = keys; --i >= 0;)
        voices.push_back (off (1 + i % 16, i / 16, 0, 255 - i * 127 / keys));

    // The chain's bypass pattern: blocks 4..8 are bypassed, one passes a note, and block 9 starts with its note-off.
    std::vector<juce::MidiBuffer> afterBypass (9);
    afterBypass[4] = toBuffer ({ on (1, 127, 100) });
    afterBypass.push_back (toBuffer (voices));

    // growsOnce: a block no host sends, which outgrows what the chain reserves; the storage grows for it, once.
    struct Case { const char* name; bool mpe; std::vector<juce::MidiBuffer> blocks; bool bypassing; bool growsOnce = false; };
    const Case cases[] {
        { "MPE, channel 16 taken over", true, { toBuffer (hold), toBuffer (takeovers) }, false },
        { "MPE, pedals on every channel", true, { toBuffer (oneKeyboard), toBuffer (pedalling) }, false },
        { "MPE, channel 16 taken over by keyboards with other values", true, { toBuffer (holdAll), toBuffer (takeoversWithValues) }, false, true },
        { "forced mono, voice handed on", false, { toBuffer (voices) }, false },
        { "forced mono, after a bypass", false, afterBypass, true },
    };

    const auto& hostBuffer = hostBuffers[GetParam()];
    {
        for (const auto& c : cases)
        {
            ASSERT_LE (c.blocks.back().data.size(), quellgrade::reservedBlockBytes) << c.name;
            EngineHost host;
            host.setOption (params::MIDI_FORMAT, c.mpe ? "MPE" : "MIDI_MONO");
            host.setOption (params::FORCED_MONO, ! c.mpe);
            host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
            auto midi = preparedBy (hostBuffer, host);
            runOnAudioThread (host, midi, performance (c.mpe), 2);
            if (c.growsOnce)
                runOnAudioThread (host, midi, c.blocks, 1, c.bypassing);
            EXPECT_EQ (runOnAudioThread (host, midi, c.blocks, 1, c.bypassing), 0) << c.name << ", " << hostBuffer.host;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostBuffers, LargestBlock, ::testing::Range (0, (int) std::size (hostBuffers)));

TEST (EngineAllocation, BypassSwitchesWithNotesHeldNeverTouchTheHeap)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer owns the allocator";
#endif
    for (const auto& hostBuffer : hostBuffers)
        for (const bool mpe : { false, true })
        {
            EngineHost host;
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            host.setOption (params::MIDI_TRIGGER_ENABLED, true);
            host.setOption (params::MIDI_FORMAT, mpe ? "MPE" : "MIDI_MONO");
            host.setOption (params::FORCED_MONO, false); // every key sounds, and every one is ended
            auto midi = preparedBy (hostBuffer, host);
            EXPECT_EQ (runOnAudioThread (host, midi, performance (mpe), 3, true), 0) << (mpe ? "MPE" : "mono") << ", " << hostBuffer.host;
            if (mpe)
                EXPECT_EQ (runOnAudioThread (host, midi, pedalledChords(), 3, true), 0) << "MPE, pedalled chords, " << hostBuffer.host;
        }
}

// A Reset All Controllers centres the wheel of the channel it reaches, and the note sounding there gets its bend again
// right after it. The largest block of them, with every sounding note retuned as it starts, is the most bends a block
// makes: one per message and channel it reaches (a keyboard's reaches every channel of its notes, and so does its wheel
// once a reset has placed their bends) and one per note from before the block. None may find the engine without room
// (it would not be sent, and its note would sound at the centre or at the old tuning), and none may need the heap.
TEST (EngineAllocation, ABlockOfResetsOnEverySoundingChannelBendsEachOfThemAgain)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer owns the allocator";
#endif
    constexpr int mostEvents = quellgrade::reservedBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 3);

    struct Case { const char* name; const char* format; bool forcedMono; Events hold; std::vector<int> channels; bool wheel = false; };
    std::vector<Case> cases {
        { "MPE, fifteen notes", "MPE", false, {}, {} },
        { "MPE, fifteen notes of one keyboard", "MPE", false, {}, { 2 } },
        { "MPE, fifteen notes of one keyboard, its wheel after a reset", "MPE", false, {}, { 2 }, true },
        { "forced mono", "MIDI_MONO", true, { on (3, 64, 100) }, { 3 } },
        { "mono, chords pass", "MIDI_MONO", false, { on (3, 60, 100), on (3, 64, 100, 1) }, { 3 } },
    };
    for (int ch = 2; ch <= 16; ++ch)
    {
        cases[0].hold.push_back (on (ch, 50 + ch, 100));
        cases[0].channels.push_back (ch);
        cases[1].hold.push_back (on (2, 50 + ch, 100));
        cases[2].hold.push_back (on (2, 50 + ch, 100));
    }

    for (const auto& hostBuffer : hostBuffers)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + hostBuffer.host);
            // Every bend the engine makes, as it makes them: a plug-in format's room would keep only the last of a
            // channel's bends in a stretch of the block.
            EngineHost host (OutputRoom::unlimited);
            host.setOption (params::MIDI_FORMAT, c.format);
            host.setOption (params::FORCED_MONO, c.forcedMono);
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                host.setTuning (pitchClass, (float) (pitchClass * 7 - 40));
            host.run ({});

            testsupport::BendRule rule;
            auto midi = preparedBy (hostBuffer, host);
            const auto play = [&] (const juce::MidiBuffer& block, bool counted)
            {
                midi.clear();
                midi.data.addArray (block.data.begin(), block.data.size());
                host.chain.processFilters (midi);
                rule.beforeBlock (midi, host.engine);
                long heap = 0;
                std::thread audio ([&]
                {
                    countingHere = counted;
                    const long before = heapCalls.load();
                    host.chain.processEngine (midi);
                    heap = heapCalls.load() - before;
                    countingHere = false;
                });
                audio.join();
                EXPECT_EQ (heap, 0);
                return rule.afterBlock (midi, host.engine, true);
            };

            ASSERT_EQ (play (toBuffer (c.hold), false), "");
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                host.setTuning (pitchClass, (float) (33 - pitchClass * 6));

            // The last channel's first reset comes last, so a bend it lacked at the block start would be heard up to there.
            Events resets;
            const auto others = juce::jmax ((size_t) 1, c.channels.size() - 1);
            for (int i = 0; i < mostEvents; ++i)
                resets.push_back (cc (i == mostEvents - 1 ? c.channels.back() : c.channels[(size_t) i % others], 121, 0, i * 256 / mostEvents));
            // Or one reset, and then the wheel moving at every message: each move bends all fifteen notes where it comes.
            if (c.wheel)
                for (int i = 1; i < mostEvents; ++i)
                    resets[(size_t) i] = pw (2, i % 2 == 0 ? 4096 : 12288, i * 256 / mostEvents);
            const auto block = toBuffer (resets);
            ASSERT_LE (block.data.size(), quellgrade::reservedBlockBytes);
            const auto broken = play (block, true);
            if (! c.wheel)
            {
                EXPECT_EQ (broken, "");
                EXPECT_EQ (play ({}, false), "") << "the block after it";
                continue;
            }
            std::map<int, int> bends;
            for (const auto e : midi)
                if ((e.data[0] & 0xf0) == 0xe0)
                    ++bends[(e.data[0] & 0x0f) + 1];
            for (int ch = 2; ch <= 16; ++ch)
                EXPECT_GE (bends[ch], mostEvents - 1) << "channel " << ch;
        }
}
