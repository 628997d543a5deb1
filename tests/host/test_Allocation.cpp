// Proves that processBlock allocates and frees nothing on the audio thread once warmed up, with a real
// instrument hosted in the graph. The global allocation functions (and, outside the sanitizers, the C library's)
// are replaced with versions that count calls made on a thread that has switched counting on; calls made by the
// hosted plug-in inside the block count too.
#include "HostTestSupport.h"
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool countingHere = false;
std::atomic<long> heapCalls { 0 };

inline void note() noexcept
{
    if (countingHere)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);

void* malloc (size_t n)              { note(); return __libc_malloc (n); }
void* calloc (size_t a, size_t b)    { note(); return __libc_calloc (a, b); }
void* realloc (void* p, size_t n)    { note(); return __libc_realloc (p, n); }
void free (void* p)                  { if (p != nullptr) note(); __libc_free (p); }
}
#endif

void* operator new (size_t n)
{
    note();
    if (auto* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n)                                 { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept   { note(); return std::malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { note(); return std::malloc (n == 0 ? 1 : n); }
void operator delete (void* p) noexcept                         { if (p != nullptr) note(); std::free (p); }
void operator delete[] (void* p) noexcept                       { operator delete (p); }
void operator delete (void* p, size_t) noexcept                 { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept               { operator delete (p); }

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
