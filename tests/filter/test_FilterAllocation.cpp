// The built plug-ins in a host of the class library, played on an audio thread of the host's own that counts the heap
// calls whose stack passes through the plug-in's library: the plug-in's own and those of the host's code it calls.
// The global allocation functions (and, outside the sanitizers, the C library's) are replaced in this binary, and the
// loaded plug-ins call this binary's.
#include "CountingAllocator.h"
#include "BuiltFilterPlugins.h"
#include "FilterTestSupport.h"
#include "MidiBufferWriter.h"

#include <atomic>
#include <link.h>
#include <thread>

using filtertest::BuiltFormat;
using namespace testsupport::allocation;

namespace
{
constexpr int blockSize = 256;

// The most 3-byte messages a block of the format carries into the plug-in: as many as the MIDI chain reserves room
// for, in a VST3. The class library's LV2 host gives the MIDI port the room the bundle asks for and cuts a block off
// there, its last event part-written (which the plug-in then reads past the port's end): an event takes 24 bytes of
// that room (its time, its atom header and 3 bytes padded to 8) after the sequence's own 16.
int mostEventsInto (const BuiltFormat& format)
{
    constexpr int mostTheChainTakes = quellgrade::reservedBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 3);
    if (juce::String (format.format) != "LV2")
        return mostTheChainTakes;
    return juce::jmin (mostTheChainTakes, (filtertest::lv2PortBytes() - 16) / 24);
}

juce::MidiBuffer spread (const std::vector<juce::MidiMessage>& messages)
{
    juce::MidiBuffer midi;
    for (size_t i = 0; i < messages.size(); ++i)
        midi.addEvent (messages[i], (int) (i * blockSize / messages.size()));
    return midi;
}

// MPE: fifteen notes hold every member channel with pedals down on the even ones, then every note-on takes
// channel 16 over, then every key is released and every pedal let up.
std::vector<juce::MidiBuffer> mpeBlocks (int mostEvents)
{
    std::vector<juce::MidiMessage> hold, takeovers, releases, letGo;
    for (int ch = 2; ch <= 16; ++ch)
    {
        for (int pedal = 64; pedal < 70; ++pedal)
        {
            hold.push_back (juce::MidiMessage::controllerEvent (ch, pedal, ch % 2 == 0 ? 127 : 0));
            letGo.push_back (juce::MidiMessage::controllerEvent (ch, pedal, 0));
        }
        hold.push_back (juce::MidiMessage::noteOn (ch, 120, (juce::uint8) 100));
        letGo.push_back (juce::MidiMessage::noteOff (ch, 120, (juce::uint8) 0));
    }
    for (int i = 0; i < mostEvents; ++i)
    {
        takeovers.push_back (juce::MidiMessage::noteOn (2 + i % 15, (i / 15) % 100, (juce::uint8) 100));
        releases.push_back (juce::MidiMessage::noteOff (2 + i % 15, (i / 15) % 100, (juce::uint8) 0));
    }
    return { spread (hold), spread (takeovers), spread (releases), spread (letGo) };
}

// Forced mono (the edition's default): every note-on a new key, then every release of the sounding key, the newest
// first.
std::vector<juce::MidiBuffer> monoBlocks (int mostEvents)
{
    std::vector<juce::MidiMessage> voices;
    const int keys = mostEvents / 2;
    for (int i = 0; i < keys; ++i)
        voices.push_back (juce::MidiMessage::noteOn (1 + i % 16, i / 16, (juce::uint8) 100));
    for (int i = keys; --i >= 0;)
        voices.push_back (juce::MidiMessage::noteOff (1 + i % 16, i / 16, (juce::uint8) 0));
    return { spread (voices) };
}

/** From now on, only the heap calls whose stack passes through the code of the bundle's loaded library count. */
bool countOnlyCallsThrough (const BuiltFormat& format)
{
    struct Search
    {
        juce::File bundle;
        std::uintptr_t begin = UINTPTR_MAX, end = 0;
    } search { juce::File (format.bundle) };

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        if (info->dlpi_name == nullptr || ! juce::File (info->dlpi_name).isAChildOf (s.bundle))
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
            if (const auto& segment = info->dlpi_phdr[i]; segment.p_type == PT_LOAD)
            {
                s.begin = std::min (s.begin, (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr));
                s.end = std::max (s.end, (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr + segment.p_memsz));
            }
        return 1;
    }, &search);

    countedCodeBegin = search.begin;
    countedCodeEnd = search.end;
    return search.end != 0;
}

// The heap calls of the last of `passes` runs through the blocks, made on an audio thread while this thread serves
// the host's messages; the earlier passes let the host and the plug-in grow what they keep from block to block. With
// `bypassing`, the host bypasses every other block, so each bypass starts with notes sounding and ringing.
long heapCallsPlaying (juce::AudioProcessor& plugin, const std::vector<juce::MidiBuffer>& blocks, int passes,
                       bool bypassing = false)
{
    auto* bypass = plugin.getBypassParameter();
    if (bypassing && bypass == nullptr)
        return -1;

    juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                    blockSize);
    juce::MidiBuffer midi;
    std::atomic<bool> done { false };
    long counted = 0;

    std::thread audioThread ([&]
    {
        for (int pass = 0; pass < passes; ++pass)
        {
            const long before = heapCalls.load();
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                midi.clear();
                midi.addEvents (blocks[i], 0, -1, 0);
                const bool bypassed = bypassing && i % 2 == 1;
                if (bypassing)
                    bypass->setValue (bypassed ? 1.0f : 0.0f);
                countingHere = pass == passes - 1;
                bypassed ? plugin.processBlockBypassed (audio, midi) : plugin.processBlock (audio, midi);
                countingHere = false;
            }
            counted = heapCalls.load() - before;
        }
        done = true;
    });
    while (! done)
        testsupport::pumpPosted (2);
    audioThread.join();
    return counted;
}

std::vector<juce::MidiBuffer> twice (std::vector<juce::MidiBuffer> blocks)
{
    const auto once = blocks;
    blocks.insert (blocks.end(), once.begin(), once.end());
    return blocks;
}

struct FilterAllocation : ::testing::TestWithParam<BuiltFormat>
{
    testsupport::ScopedTempHome home;
};
} // namespace

// Fault: the VST3 edition called the heap in every block, whatever the MIDI, as its wrapper set up the block's
// audio. A host plays the largest blocks the format carries, in MPE and in forced mono: once the host and the
// plug-in have met such blocks, the plug-in calls the heap no more while they are played. (The host's own calls do
// not count: the class library's LV2 host grows the queue it keeps for the plug-in's editor when it pleases.)
TEST_P (FilterAllocation, AHostPlayingTheLargestBlocksMakesNoHeapCall)
{
    const int mostEvents = mostEventsInto (GetParam());
    ASSERT_GT (mostEvents, 100);
    struct Case { const char* name; bool mpe; std::vector<juce::MidiBuffer> blocks; bool bypassing; };
    const Case cases[] { { "MPE", true, mpeBlocks (mostEvents), false },
                         { "forced mono", false, monoBlocks (mostEvents), false },
                         { "MPE, the host bypassing every other block", true, mpeBlocks (mostEvents), true },
                         { "forced mono, the host bypassing every other block", false, twice (monoBlocks (mostEvents)), true } };

    for (const auto& c : cases)
    {
        juce::String error;
        auto plugin = filtertest::loadPrepared (GetParam(), error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (countOnlyCallsThrough (GetParam())) << "no library of " << GetParam().bundle << " is loaded";
        if (c.mpe)
            ASSERT_TRUE (filtertest::switchToMpe (*plugin)) << "the plug-in plays MPE";

        EXPECT_EQ (heapCallsPlaying (*plugin, c.blocks, 3, c.bypassing), 0) << c.name << "; the first call came from:\n"
                                                               << firstCallTrace();
        plugin->releaseResources();
    }
    countedCodeEnd = 0;
}

INSTANTIATE_TEST_SUITE_P (Built, FilterAllocation, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);
