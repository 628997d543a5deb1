// The whole per-block MIDI chain (hardware layout, MIDI-learn, trigger filter, engine with transposition) per
// 256-sample block, against a plain copy of the same MidiBuffer; also counts the chain's heap calls per block (in the
// buffer a host hands over, reserved as JUCE's VST3 wrapper reserves it) and gives the cost per event of the block.
#include "ApplicationDefinitions.h"
#include "CommonObjects.h"
#include "DorvashController.h"
#include "KorvelParameters.h"
#include "MidiBufferWriter.h"
#include "MidiChain.h"
#include "MidiEngine.h"
#include "MidiLearnFilter.h"
#include "MidiTriggerFilter.h"
#include "QuellgradeParameterStructure.h"
#include "ScaleWithListener.h"
#include "StubProcessor.h"
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
// Counted while the chain runs: the host's own filling of its buffer is not the chain's doing.
std::atomic<long> heapCalls { 0 };
thread_local bool countingHere = false;
void note() noexcept
{
    if (countingHere)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}
}

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_realloc (void*, size_t);
void* __libc_calloc (size_t, size_t);
void __libc_free (void*);
void* malloc (size_t n)           { note(); return __libc_malloc (n); }
void* realloc (void* p, size_t n) { note(); return __libc_realloc (p, n); }
void* calloc (size_t a, size_t b) { note(); return __libc_calloc (a, b); }
void free (void* p)               { if (p != nullptr) note(); __libc_free (p); }
}

namespace
{
class BenchHost : public testsupport::StubProcessor
{
public:
    BenchHost()
        : registry (this, [] { return QuellgradeParameterStructure(); }, 0x20006),
          objects ({ { &registry, "Parameters" }, { &layout, "DorvashController" }, { &sharedScale, "ScaleModel" },
                     { &learn, "MidiLearnFilter" } }),
          layout (&objects), learn (&objects), trigger (&objects), sharedScale (&objects), engine (&objects),
          chain (layout, learn, trigger, engine)
    {
        registry.attachHostParameters();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        option (params::DARAZ_CONTROLLER_ENABLED, true);
        option (params::MIDI_TRIGGER_ENABLED, true);
        auto rows = registry.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
        rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 4, 100), nullptr);
        rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 7, 20), nullptr);
        for (int pc = 0; pc < 12; ++pc)
            registry.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pc])
                .setProperty (params::PARAM_VALUE, 0.5 + 0.01 * (pc - 6), nullptr);
    }

    void option (const juce::Identifier& p, const juce::var& v)
    {
        registry.getParameterNode (modules::MODULE_MIDI_OPTIONS, p).setProperty (params::PARAM_VALUE, v, nullptr);
    }

    korvel::KorvelParameters registry;
    korvel::CommonObjects objects;
    DorvashController layout;
    MidiLearnFilter learn;
    MidiTriggerFilter trigger;
    korvel::ScaleWithListener sharedScale;
    MidiEngine engine;
    MidiChain chain;
};

// What a block plays: a mono melody under a moving wheel, per-note wheels on sixteen held MPE notes, a fast MPE
// run (every note starts and ends within the block, as grace notes and trills do at large block sizes), or a chord
// struck again on one sample, mono or MPE (quantised input, and hosts that put live input at sample 0).
enum class Playing { mono, mpeWheels, mpeRun, monoChord, mpeChord };

bool isMono (Playing playing) { return playing == Playing::mono || playing == Playing::monoChord; }

// The chord's n / 2 keys released, then pressed again, all at position 0: the same keys are held after every block.
juce::MidiBuffer makeChord (Playing playing, int n)
{
    juce::MidiBuffer b;
    const int channels = playing == Playing::monoChord ? 16 : 15;
    const int firstChannel = playing == Playing::monoChord ? 1 : 2;
    for (const bool pressed : { false, true })
        for (int k = 0; k < n / 2; ++k)
        {
            const int channel = firstChannel + k % channels, note = k / channels;
            b.addEvent (pressed ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90)
                                : juce::MidiMessage::noteOff (channel, note), 0);
        }
    return b;
}

// One block of n events spread over 256 samples, balanced so the state is the same after every block.
juce::MidiBuffer makeBlock (Playing playing, int n)
{
    if (playing == Playing::monoChord || playing == Playing::mpeChord)
        return makeChord (playing, n);

    juce::MidiBuffer b;
    for (int i = 0; i < n; ++i)
    {
        const int pos = i * 256 / n;
        if (playing == Playing::mpeWheels)
        {
            const int ch = 2 + i % 15; // per-note wheels on the member channels of the held notes
            b.addEvent (juce::MidiMessage::pitchWheel (ch, 8192 + ((i * 389) % 1600) - 800), pos);
        }
        else if (n >= 4 && i % 4 == 0 && i + 2 < n)
        {
            b.addEvent (juce::MidiMessage::noteOn (1, 60 + (i / 4) % 12, (juce::uint8) 90), pos);
        }
        else if (n >= 4 && i % 4 == 2)
        {
            b.addEvent (juce::MidiMessage::noteOff (1, 60 + (i / 4) % 12), pos);
        }
        else if (i % 4 == 1 && playing == Playing::mono)
        {
            b.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + (i % 7) * 300), pos);
        }
        else
        {
            b.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), pos);
        }
    }
    return b;
}

inline void copyInto (juce::MidiBuffer& target, const juce::MidiBuffer& source)
{
    target.clear();
    target.data.addArray (source.data.begin(), source.data.size());
}

void plainCopy (benchmark::State& state, Playing playing)
{
    const auto source = makeBlock (playing, (int) state.range (0));
    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024);
    for (auto _ : state)
    {
        copyInto (midi, source);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
        benchmark::ClobberMemory();
    }
}

// The same copy made event by event, as any MIDI stage of the class library does it.
void eventCopy (benchmark::State& state, Playing playing)
{
    const auto source = makeBlock (playing, (int) state.range (0));
    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024);
    for (auto _ : state)
    {
        midi.clear();
        for (const auto event : source)
            midi.addEvent (event.data, event.numBytes, event.samplePosition);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
        benchmark::ClobberMemory();
    }
}

// The chain as the host prepares it, with the format of `playing`; the held notes the wheels move are struck first.
void prepareChain (BenchHost& host, Playing playing, juce::MidiBuffer& midi)
{
    host.option (params::MIDI_FORMAT, isMono (playing) ? "MIDI_MONO" : "MPE");
    // The host's buffer, kept from block to block: JUCE's VST3 wrapper reserves 2 KB as it prepares the processor.
    host.chain.prepareToPlay();
    midi.ensureSize (2048);

    if (playing == Playing::mpeWheels)
    {
        // Sixteen held notes: one per input channel.
        midi.clear();
        for (int ch = 1; ch <= 16; ++ch)
            midi.addEvent (juce::MidiMessage::noteOn (ch, 40 + 2 * ch, (juce::uint8) 100), ch);
        countingHere = true;
        host.chain.process (midi, true);
        countingHere = false;
    }
}

void wholeChain (benchmark::State& state, Playing playing)
{
    BenchHost host;
    juce::MidiBuffer midi;
    const long beforeWarmUp = heapCalls.load();
    prepareChain (host, playing, midi);

    const int events = (int) state.range (0);
    const auto source = makeBlock (playing, events);

    for (int i = 0; i < 64; ++i) // warm up
    {
        copyInto (midi, source);
        countingHere = true;
        host.chain.process (midi, true);
        countingHere = false;
    }

    const long before = heapCalls.load();
    for (auto _ : state)
    {
        copyInto (midi, source);
        countingHere = true;
        host.chain.process (midi, true);
        countingHere = false;
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
    }
    state.counters["heap_calls_per_block"] = benchmark::Counter ((double) (heapCalls.load() - before) / (double) state.iterations());
    // The first blocks too: the largest of them needs no more room than the chain has from the start.
    state.counters["heap_calls_warming_up"] = benchmark::Counter ((double) (before - beforeWarmUp));
    // Seconds per event of the block (the block's own fixed cost shared among its events).
    state.counters["time_per_event"] = benchmark::Counter ((double) events, benchmark::Counter::kIsIterationInvariantRate
                                                                             | benchmark::Counter::kInvert);
}

// A fixed number of blocks of one case, the warm-up's included, and a hash (FNV-1a) of every block the chain wrote:
// the same hash before and after a change to the engine shows the same output, and under callgrind the instruction
// count measures the same work on a loaded machine. Every byte counts, eight at a time: taken one by one, the hash
// cost as much as a tenth of a block of per-note wheels, and that part of the count was the bench's, not the chain's.
std::uint64_t playBlocks (Playing playing, int events, int blocks)
{
    BenchHost host;
    juce::MidiBuffer midi;
    prepareChain (host, playing, midi);
    const auto source = makeBlock (playing, events);

    std::uint64_t hash = 14695981039346656037ull;
    auto take = [&hash] (const juce::MidiBuffer& written)
    {
        const auto* bytes = written.data.begin();
        const auto size = (size_t) written.data.size();
        size_t i = 0;
        for (; i + sizeof (std::uint64_t) <= size; i += sizeof (std::uint64_t))
        {
            std::uint64_t word;
            std::memcpy (&word, bytes + i, sizeof (word));
            hash = (hash ^ word) * 1099511628211ull;
        }
        for (; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    take (midi);
    for (int i = 0; i < blocks; ++i)
    {
        copyInto (midi, source);
        host.chain.process (midi, true);
        take (midi);
    }
    return hash;
}

// The pages of the process that are resident, in bytes (Linux: /proc/self/statm's second field).
long residentBytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (long) sysconf (_SC_PAGESIZE);
}

// Making and ending an engine and its chain, as a processor does (the modules they serve stay): the price every plug-in
// instance, every test and every fuzz input pays.
void chainLifetime (benchmark::State& state)
{
    BenchHost host;
    for (auto _ : state)
    {
        auto engine = std::make_unique<MidiEngine> (&host.objects);
        auto chain = std::make_unique<MidiChain> (host.layout, host.learn, host.trigger, *engine);
        benchmark::DoNotOptimize (chain.get());
        chain.reset();
        engine.reset();
    }
}

// What an engine and its chain keep resident once prepared and played eight blocks (in bytes): the chain's storage
// does not depend on the host's block size.
void chainResident (benchmark::State& state)
{
    BenchHost host;
    long resident = 0;
    for (auto _ : state)
    {
        const long before = residentBytes();
        auto engine = std::make_unique<MidiEngine> (&host.objects);
        auto chain = std::make_unique<MidiChain> (host.layout, host.learn, host.trigger, *engine);
        chain->prepareToPlay();
        juce::MidiBuffer midi;
        midi.ensureSize (2048);
        for (int i = 0; i < 8; ++i)
        {
            copyInto (midi, makeBlock (Playing::mono, 16));
            chain->process (midi, true);
        }
        resident = residentBytes() - before;
        chain.reset();
        engine.reset();
    }
    state.counters["resident_bytes"] = benchmark::Counter ((double) resident);
}

const std::map<std::string, Playing> playings { { "mono", Playing::mono }, { "mpe", Playing::mpeWheels },
                                                { "mpeRun", Playing::mpeRun }, { "monoChord", Playing::monoChord },
                                                { "mpeChord", Playing::mpeChord } };

struct Collecting : benchmark::ConsoleReporter
{
    std::map<std::string, double> nsPerIteration;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
            nsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

BENCHMARK (chainLifetime);
BENCHMARK (chainResident)->Iterations (1);
BENCHMARK_CAPTURE (plainCopy, mono, Playing::mono)->Arg (1)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (eventCopy, mono, Playing::mono)->Arg (1)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (wholeChain, mono, Playing::mono)->Arg (1)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (plainCopy, mpe, Playing::mpeWheels)->Arg (1)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (eventCopy, mpe, Playing::mpeWheels)->Arg (1)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (wholeChain, mpe, Playing::mpeWheels)->Arg (1)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (plainCopy, mpeRun, Playing::mpeRun)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (eventCopy, mpeRun, Playing::mpeRun)->Arg (16)->Arg (128);
BENCHMARK_CAPTURE (wholeChain, mpeRun, Playing::mpeRun)->Arg (16)->Arg (128);
// 128 events on one sample, and a block as large as the chain reserves for (3-byte messages only).
constexpr int largestBlock = quellgrade::reservedBlockBytes / (quellgrade::MidiBufferWriter::headerSize + 3);
BENCHMARK_CAPTURE (plainCopy, monoChord, Playing::monoChord)->Arg (128)->Arg (largestBlock);
BENCHMARK_CAPTURE (eventCopy, monoChord, Playing::monoChord)->Arg (128)->Arg (largestBlock);
BENCHMARK_CAPTURE (wholeChain, monoChord, Playing::monoChord)->Arg (128)->Arg (largestBlock);
BENCHMARK_CAPTURE (plainCopy, mpeChord, Playing::mpeChord)->Arg (128)->Arg (largestBlock);
BENCHMARK_CAPTURE (eventCopy, mpeChord, Playing::mpeChord)->Arg (128)->Arg (largestBlock);
BENCHMARK_CAPTURE (wholeChain, mpeChord, Playing::mpeChord)->Arg (128)->Arg (largestBlock);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // engine_bench --blocks=N [format/events ...]: no timing, the output's hash per case (every case when none given).
    if (argc > 1 && std::strncmp (argv[1], "--blocks=", 9) == 0)
    {
        const int blocks = std::atoi (argv[1] + 9);
        std::vector<std::string> cases (argv + 2, argv + argc);
        if (cases.empty())
            cases = { "mono/1", "mono/16", "mono/128", "mpe/1", "mpe/16", "mpe/128", "mpeRun/16", "mpeRun/128",
                      "monoChord/128", "monoChord/" + std::to_string (largestBlock),
                      "mpeChord/128", "mpeChord/" + std::to_string (largestBlock) };
        for (const auto& name : cases)
        {
            const auto slash = name.find ('/');
            const auto playing = playings.find (name.substr (0, slash));
            if (slash == std::string::npos || playing == playings.end())
            {
                std::fprintf (stderr, "unknown case %s\n", name.c_str());
                return 2;
            }
            std::printf ("%-16s %d blocks: output %016llx\n", name.c_str(), blocks,
                         (unsigned long long) playBlocks (playing->second, std::atoi (name.c_str() + slash + 1), blocks));
        }
        return 0;
    }

    benchmark::Initialize (&argc, argv);
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nwhole chain against a plain copy of the same block (memcpy) and an event-by-event copy:\n");
    for (const char* format : { "mono", "mpe", "mpeRun", "monoChord", "mpeChord" })
        for (int n : { 1, 16, 128, largestBlock })
        {
            const auto suffix = std::string ("/") + format + "/" + std::to_string (n);
            const auto copy = reporter.nsPerIteration["plainCopy" + suffix];
            const auto byEvent = reporter.nsPerIteration["eventCopy" + suffix];
            const auto chain = reporter.nsPerIteration["wholeChain" + suffix];
            if (copy > 0 && chain > 0 && byEvent > 0)
                std::printf ("  %-9s %4d events: chain %7.1f ns, %6.1f ns per event | copy %6.1f ns, ratio %6.1f | event copy %7.1f ns, ratio %5.1f\n",
                             format, n, chain, chain / n, copy, chain / copy, byEvent, chain / byEvent);
        }
    benchmark::Shutdown();
    return 0;
}
