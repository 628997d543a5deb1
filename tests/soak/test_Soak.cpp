// A long run of the application's processor with Calf Monosynth hosted: random MIDI on every channel block after
// block on an audio thread of its own, while the message thread changes the format, the mono type, the bend range,
// the transposition, the scale and its root, and restores presets. Checked as it runs:
//  - no heap call on the audio thread once warmed up (the global allocation functions count the calls made there);
//  - every note the engine has sounding carries, on its channel, the bend its degree's tuning asks for, worked out
//    from the parameter tree;
//  - once every key is released, no note is left sounding and the instrument's audio dies away.
// QG_SOAK_BLOCKS sets the number of blocks (default 4000). QG_SOAK_SEED repeats a run's MIDI and choice of changes
// (not their timing against the audio thread); QG_TRACE=1 shows the last blocks' MIDI in and out with a failure.
#include "CountingAllocator.h"
#include "HostTestSupport.h"
#include "ApplicationDefinitions.h"
#include "Definitions.h"
#include "StubProcessor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace hosttest;
namespace allocation = testsupport::allocation;

namespace
{
//==============================================================================
/** A graph node between the MIDI input node and the instrument: it records what the instrument receives. */
class MidiSpy : public testsupport::StubProcessor
{
public:
    struct Event
    {
        int size = 0;
        int position = 0;
        juce::uint8 bytes[3] {};
    };

    MidiSpy() : testsupport::StubProcessor ("MIDI spy") { events.resize (capacity); }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
    {
        for (const auto m : midi)
        {
            if (count == capacity)
            {
                overflowed = true;
                return;
            }
            auto& e = events[(size_t) count++];
            e.size = m.numBytes;
            e.position = m.samplePosition;
            std::memcpy (e.bytes, m.data, (size_t) juce::jmin (3, m.numBytes));
        }
    }

    static constexpr int capacity = 8192;
    std::vector<Event> events;
    int count = 0;            // audio thread, and the driver between blocks
    bool overflowed = false;
};

//==============================================================================
/** What the instrument has been told: the sounding notes per channel (with the note as played, before the
    transposition) and the last pitch-wheel value per channel. */
struct InstrumentModel
{
    InstrumentModel() { reset(); }

    void reset()
    {
        for (auto& channel : played)
            channel.fill (-1);
        wheel.fill (8192);
    }

    void take (const MidiSpy::Event& e, int transposition)
    {
        if (e.size != 3 || e.bytes[0] >= 0xf0)
            return;
        const int ch = e.bytes[0] & 0x0f, kind = e.bytes[0] & 0xf0;
        const int data1 = e.bytes[1], data2 = e.bytes[2];

        if (kind == 0x90 && data2 > 0)
            played[(size_t) ch][(size_t) data1] = data1 - transposition;
        else if (kind == 0x80 || kind == 0x90)
            played[(size_t) ch][(size_t) data1] = -1;
        else if (kind == 0xe0)
            wheel[(size_t) ch] = data1 | (data2 << 7);
        else if (kind == 0xb0 && data1 == 121) // Reset All Controllers centres the wheel
            wheel[(size_t) ch] = 8192;
    }

    bool sounds (int channel, int playedNote) const
    {
        for (auto p : played[(size_t) channel - 1])
            if (p == playedNote)
                return true;
        return false;
    }

    juce::String soundingNotes() const
    {
        juce::StringArray notes;
        for (int ch = 0; ch < 16; ++ch)
            for (int n = 0; n < 128; ++n)
                if (played[(size_t) ch][(size_t) n] >= 0)
                    notes.add ("ch " + juce::String (ch + 1) + " note " + juce::String (n));
        return notes.joinIntoString (", ");
    }

    std::array<std::array<int, 128>, 16> played {};
    std::array<int, 16> wheel {};
};

//==============================================================================
/** What should sound, worked out from the parameter tree: each pitch class's tuning, and the bend range. */
struct TuningModel
{
    explicit TuningModel (korvel::KorvelParameters& parameters)
    {
        for (int pc = 0; pc < 12; ++pc)
        {
            auto tuningNode = parameters.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pc]);
            auto toggleNode = parameters.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[pc]);
            cents[(size_t) pc] = parameters.getValueWithinRange (tuningNode);
            enabled[(size_t) pc] = (bool) toggleNode.getProperty (params::PARAM_VALUE);
        }

        const auto options = parameters.currParameters.getChildWithName (modules::MODULE_MIDI_OPTIONS);
        const bool mpe = options.getChildWithName (params::MIDI_FORMAT).getProperty (params::PARAM_VALUE).toString()
                      == params::FORMAT_MPE.toString();
        const auto range = options.getChildWithName (params::PITCH_BEND_RANGE).getProperty (params::PARAM_VALUE);
        span = range.toString() == params::PITCH_BEND_RANGE_STANDARD.toString() ? (mpe ? 9600 : 400) : 200 * (int) range;
    }

    float of (int note) const
    {
        const auto pc = (size_t) (((note % 12) + 12) % 12);
        return enabled[pc] ? cents[pc] : 0.0f;
    }

    /** The bend of a note as played moved by a wheel offset: the degree's tuning, with the part of the offset
        below a semitone scaled to the distance between the neighbouring tuned notes. */
    float bend (int note, int offset) const
    {
        const int q = offset / 100, r = offset - 100 * q, n = note + q;
        if (r == 0)
            return of (n) + (float) offset;
        const int s = r > 0 ? 1 : -1;
        const int hi = std::max (n, n + s), lo = std::min (n, n + s);
        const auto k = (int) ((of (hi) + 100.0f - of (lo)) / 100.0f * (float) std::abs (r));
        return (of (n) + (float) (100 * q)) + (float) (s * k);
    }

    int wheelFor (float bendCents) const
    {
        const auto b = (float) (int) bendCents;
        return (int) juce::jlimit (0.0, 16383.0, (double) (b * (16383.0f / (float) span)) + 8192.0);
    }

    std::array<float, 12> cents {};
    std::array<bool, 12> enabled {};
    int span = 400;
};

//==============================================================================
/** Random playing: notes (held keys remembered, so they can all be released), wheels, controllers (the hardware
    layout's among them), aftertouch, program changes and system-exclusive messages, on every channel. */
struct Player
{
    explicit Player (juce::Random& r) : random (r) {}

    juce::MidiBuffer block (int maxEvents)
    {
        // In time order, so the held keys follow the events as they will be played.
        std::vector<int> positions ((size_t) random.nextInt (maxEvents + 1));
        for (auto& p : positions)
            p = random.nextInt (blockSize);
        std::sort (positions.begin(), positions.end());

        juce::MidiBuffer b;
        for (auto p : positions)
            b.addEvent (message(), p);
        return b;
    }

    /** What a host's panic sends: a note-off for every key of every channel. */
    juce::MidiBuffer panic()
    {
        juce::MidiBuffer b;
        for (int ch = 1; ch <= 16; ++ch)
            for (int note = 0; note < 128; ++note)
                b.addEvent (juce::MidiMessage::noteOff (ch, note), 0);
        held.clear();
        return b;
    }

    juce::MidiBuffer releaseAll()
    {
        juce::MidiBuffer b;
        for (auto [ch, note] : held)
            b.addEvent (juce::MidiMessage::noteOff (ch, note, (juce::uint8) random.nextInt (128)), random.nextInt (blockSize));
        held.clear();
        return b;
    }

    juce::MidiMessage message()
    {
        const int ch = 1 + random.nextInt (16);
        const int kind = random.nextInt (100);

        // A player holds a handful of keys; a full hand means the next key pressed lets one go.
        if (kind < 30 && held.size() < 24)
        {
            const int note = 24 + random.nextInt (80);
            held.insert ({ ch, note });
            return juce::MidiMessage::noteOn (ch, note, (juce::uint8) (1 + random.nextInt (127)));
        }
        if (kind < 58 || held.size() >= 24)
        {
            int note = 24 + random.nextInt (80);
            int channel = ch;
            if (! held.empty() && random.nextInt (4) != 0)
            {
                auto it = held.begin();
                std::advance (it, random.nextInt ((int) held.size()));
                std::tie (channel, note) = *it;
            }
            held.erase ({ channel, note });
            return random.nextInt (5) == 0 ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0)
                                           : juce::MidiMessage::noteOff (channel, note, (juce::uint8) random.nextInt (128));
        }
        if (kind < 72)
            return juce::MidiMessage::pitchWheel (ch, random.nextInt (16384));
        if (kind < 90)
        {
            static constexpr int hardware[] = { 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 126 };
            const int number = random.nextInt (3) == 0 ? hardware[random.nextInt (14)] : random.nextInt (128);
            int value = random.nextInt (128);
            if (number == 114 && random.nextBool())
                value = 53 + random.nextInt (23); // a transposition the layout takes
            if (number == 126 && random.nextBool())
                value = 64;                       // the scale reset
            return juce::MidiMessage::controllerEvent (ch, number, value);
        }
        if (kind < 94)
        {
            juce::uint8 data[48];
            const int size = 1 + random.nextInt ((int) sizeof (data));
            for (int i = 0; i < size; ++i)
                data[i] = (juce::uint8) random.nextInt (128);
            return juce::MidiMessage::createSysExMessage (data, size);
        }
        if (kind < 97)
            return juce::MidiMessage::aftertouchChange (ch, 24 + random.nextInt (80), random.nextInt (128));
        if (kind < 99)
            return juce::MidiMessage::channelPressureChange (ch, random.nextInt (128));
        return juce::MidiMessage::programChange (ch, random.nextInt (128));
    }

    juce::Random& random;
    std::set<std::pair<int, int>> held;
};

//==============================================================================
/** The audio thread: runs batches of blocks handed over by the message thread, feeding what the spy saw into
    the instrument model between blocks, and counts its heap calls while inside processBlock. */
class AudioThread
{
public:
    AudioThread (MidiHostPluginAudioProcessor& p, MidiSpy& s, InstrumentModel& m)
        : processor (p), spy (s), model (m), thread ([this] { run(); })
    {
        midi.ensureSize (64 * 1024);
    }

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Hands a batch over; the message thread carries on while it plays. */
    void start (std::vector<juce::MidiBuffer> blocks, bool counted, int pauseMicroseconds)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        batch = std::move (blocks);
        countHeapCalls = counted;
        pause = pauseMicroseconds;
        busy = true;
        wake.notify_all();
    }

    bool finished()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ! busy;
    }

    void waitUntilFinished()
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, [this] { return ! busy; });
    }

    /** Plays the blocks and waits for them. */
    void play (std::vector<juce::MidiBuffer> blocks, bool counted)
    {
        start (std::move (blocks), counted, 0);
        waitUntilFinished();
    }

    /** With QG_TRACE set, the last few thousand blocks' MIDI in and out, and the changes between them, are kept
        and shown with a failure. */
    void trace (const juce::String& line)
    {
        const std::lock_guard<std::mutex> lock (traceMutex);
        traceLines.add (line);
        if (traceLines.size() > 8000)
            traceLines.remove (0);
    }

    juce::String tracedLines()
    {
        const std::lock_guard<std::mutex> lock (traceMutex);
        return traceLines.joinIntoString ("\n");
    }

    const bool tracing = getenv ("QG_TRACE") != nullptr;

    std::vector<float> lastAudio; // channel 0 of the last batch
    // Where the player holds channel 1's wheel, by the MIDI played since the format last changed (a Reset All
    // Controllers centres it): in MPE the master wheel, which bends every note as played. A new instance of the
    // instrument holds it centred until the player moves it, unless the engine gives it the wheel again: either is
    // heard as the player's. Audio thread, and the message thread between batches.
    int playersMasterWheel = 8192;
    bool newInstrumentMayHoldMasterCentred = false;
    std::atomic<long> heapCalls { 0 };
    std::atomic<long> blocksPlayed { 0 };
    juce::String firstHeapCallAt;

private:
    static juce::String describe (const juce::MidiBuffer& b)
    {
        juce::String text;
        for (const auto m : b)
            text << " " << m.getMessage().getDescription();
        return text;
    }

    juce::String describeSpy() const
    {
        juce::String text;
        for (int i = 0; i < spy.count; ++i)
            if (spy.events[(size_t) i].size == 3)
                text << " " << juce::MidiMessage (spy.events[(size_t) i].bytes, 3).getDescription();
        return text;
    }

    void followPlayersMasterWheel (const juce::MidiBuffer& played)
    {
        for (const auto m : played)
        {
            if (m.numBytes != 3)
                continue;
            if (m.data[0] == 0xe0)
                playersMasterWheel = m.data[1] | (m.data[2] << 7);
            else if (m.data[0] == 0xb0 && m.data[1] == 121)
                playersMasterWheel = 8192;
            else
                continue;
            newInstrumentMayHoldMasterCentred = false;
        }
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        lastAudio.reserve (1 << 20);

        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return quit || busy; });
                if (quit)
                    return;
            }

            lastAudio.clear();
            for (auto& b : batch)
            {
                midi.clear();
                midi.addEvents (b, 0, -1, 0);
                spy.count = 0;

                const auto formatBefore = processor.midiEngine.getMidiFormat();
                const auto before = allocation::heapCalls.load();
                allocation::countingHere = countHeapCalls;
                processor.processBlock (buffer, midi);
                allocation::countingHere = false;
                const auto calls = allocation::heapCalls.load() - before;
                // A new format takes every wheel as centred until the player moves it.
                if (processor.midiEngine.getMidiFormat() != formatBefore)
                {
                    playersMasterWheel = 8192;
                    newInstrumentMayHoldMasterCentred = false;
                }
                followPlayersMasterWheel (b);
                if (calls > 0 && heapCalls.fetch_add (calls) == 0)
                    firstHeapCallAt = "block " + juce::String (blocksPlayed.load());

                // The transposition the engine moved the block's note-ons by, from its start and where the hardware
                // layout changed it in the block.
                const auto& engine = processor.midiEngine;
                if (tracing)
                    trace ("B" + juce::String (blocksPlayed.load()) + " t" + juce::String (engine.getTranspositionAt (0))
                           + " in:" + describe (b) + "\n   out:" + describeSpy());
                for (int i = 0; i < spy.count; ++i)
                    model.take (spy.events[(size_t) i], engine.getTranspositionAt (spy.events[(size_t) i].position));
                lastAudio.insert (lastAudio.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
                ++blocksPlayed;
                if (pause > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (pause));
            }

            {
                const std::lock_guard<std::mutex> lock (mutex);
                busy = false;
            }
            wake.notify_all();
        }
    }

    MidiHostPluginAudioProcessor& processor;
    MidiSpy& spy;
    InstrumentModel& model;
    juce::MidiBuffer midi;
    std::mutex traceMutex;
    juce::StringArray traceLines;

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<juce::MidiBuffer> batch;
    bool busy = false, quit = false, countHeapCalls = false;
    int pause = 0;
    std::thread thread;
};

int fromEnvironment (const char* name, int fallback)
{
    const auto* text = getenv (name);
    return text != nullptr && juce::String (text).getIntValue() > 0 ? juce::String (text).getIntValue() : fallback;
}

void setOption (MidiHostPluginAudioProcessor& p, const juce::Identifier& option, const juce::var& value)
{
    p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, option).setProperty (params::PARAM_VALUE, value, nullptr);
}

//==============================================================================
struct Soak
{
    Soak()
        : seed ((juce::int64) fromEnvironment ("QG_SOAK_SEED", (int) (juce::Time::currentTimeMillis() & 0x7fffffff))),
          random (seed), player (random)
    {
    }

    bool setUp()
    {
        if (! host.ready)
            return false;

        auto& graph = host.processor->pluginGraph->graph;
        auto spyNode = graph.addNode (std::make_unique<MidiSpy>(), juce::AudioProcessorGraph::NodeID (spyNodeId));
        if (spyNode == nullptr)
            return false;
        spy = dynamic_cast<MidiSpy*> (spyNode->getProcessor());
        // In series, as the instrument's only source of MIDI: a source feeding two nodes makes the graph copy
        // its MIDI buffer, which allocates.
        const auto midiOf = [] (juce::uint32 id) { return juce::AudioProcessorGraph::NodeAndChannel { juce::AudioProcessorGraph::NodeID (id), juce::AudioProcessorGraph::midiChannelIndex }; };
        if (! graph.removeConnection ({ midiOf (PluginGraph::midiInputNodeId), midiOf (PluginGraph::instrumentNodeId) })
            || ! graph.addConnection ({ midiOf (PluginGraph::midiInputNodeId), midiOf (spyNodeId) })
            || ! graph.addConnection ({ midiOf (spyNodeId), midiOf (PluginGraph::instrumentNodeId) }))
            return false;
        testsupport::pumpPosted (50);

        setOption (*host.processor, params::DARAZ_CONTROLLER_ENABLED, true);
        testsupport::pumpPosted (20);
        audio = std::make_unique<AudioThread> (*host.processor, *spy, instrument);
        return true;
    }

    std::vector<juce::MidiBuffer> blocks (int count, int maxEvents)
    {
        std::vector<juce::MidiBuffer> result;
        for (int i = 0; i < count; ++i)
            result.push_back (player.block (maxEvents));
        return result;
    }

    /** One change of the kind a user, a host or a state makes, on the message thread. */
    void changeSomething()
    {
        auto& p = *host.processor;
        const int kind = random.nextInt (8);
        if (audio->tracing)
            audio->trace ("change " + juce::String (kind) + " after block " + juce::String (audio->blocksPlayed.load()));
        switch (kind)
        {
            case 0: setOption (p, params::MIDI_FORMAT, random.nextBool() ? params::FORMAT_MPE.toString() : params::FORMAT_MIDI_MONO.toString()); break;
            case 1:
            {
                const juce::Identifier* types[] = { &params::MONO_HIGH, &params::MONO_LAST, &params::MONO_LOW };
                setOption (p, params::MONO_TYPE_OPTIONS, types[random.nextInt (3)]->toString());
                break;
            }
            case 2: setOption (p, params::PITCH_BEND_RANGE, random.nextInt (3) == 0 ? juce::var (params::PITCH_BEND_RANGE_STANDARD.toString())
                                                                                     : juce::var (juce::String (1 + random.nextInt (48)))); break;
            case 3: setOption (p, params::SEMITONE_TRANSPOSITION, random.nextInt (23) - 11); break;
            case 4:
            {
                const auto scales = p.scaleController.getAvailableScales();
                if (! scales.isEmpty())
                    p.scaleModel.setScale (scales[random.nextInt (scales.size())]);
                break;
            }
            case 5: p.scaleModel.setChosenRoot (random.nextInt (13) - 1); break;
            case 6: p.scaleModel.setTuningValue (random.nextInt (12), (float) (random.nextInt (201) - 100)); break;
            case 7: p.scaleModel.setTuningEnabled (random.nextInt (12), random.nextBool()); break;
        }
        if (audio->tracing)
        {
            auto options = p.parameters.currParameters.getChildWithName (modules::MODULE_MIDI_OPTIONS);
            juce::String line ("  now");
            for (auto id : { params::MIDI_FORMAT, params::PITCH_BEND_RANGE, params::SEMITONE_TRANSPOSITION, params::MONO_TYPE_OPTIONS })
                line << " " << options.getChildWithName (id).getProperty (params::PARAM_VALUE).toString();
            audio->trace (line);
        }
    }

    /** Plays a batch while the message thread makes changes and lets its posted work and polls run. */
    void playWhileChanging (int count)
    {
        const bool counted = warmedUp;
        audio->start (blocks (count, 12), counted, 300);
        while (! audio->finished())
        {
            if (random.nextInt (30) == 0)
                changeSomething();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }

    /** Lets every change that is under way reach the tree and the engine, then plays two blocks without input. The
        filters' writes reach the tree through the message thread's poll, which a loaded machine runs late, so this
        goes on until the engine plays the tuning the tree holds (the engine plays those writes ahead of the tree),
        for as long as a loaded sanitizer run may need. */
    void settle()
    {
        testsupport::pumpPosted (120);
        audio->play (blocks (2, 0), warmedUp);
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;
        while (! enginePlaysTheTreesTuning() && juce::Time::getMillisecondCounter() < giveUpAt)
        {
            testsupport::pumpPosted (20);
            audio->play (blocks (1, 0), warmedUp);
        }
    }

    bool enginePlaysTheTreesTuning()
    {
        const TuningModel tuning (host.processor->parameters);
        for (int pc = 0; pc < 12; ++pc)
            if (std::abs (tuning.of (pc) - host.processor->midiEngine.getPlayedTuningOf (pc)) > 0.01f)
                return false;
        return true;
    }

    bool restoreAState()
    {
        if (states.empty())
            return true;
        auto& p = *host.processor;
        const auto& state = states[(size_t) random.nextInt ((int) states.size())];
        // Held, so the new node cannot take the old one's address.
        const juce::AudioProcessorGraph::Node::Ptr before = instrumentNode (p);
        p.setStateInformation (state.getData(), (int) state.getSize());
        const bool rebuilt = testsupport::pumpUntil ([&] { return instrumentNode (p) != nullptr && instrumentNode (p) != before.get()
                                                                  && p.graphReady.load(); });
        // A new instance of the instrument: nothing sounds, every wheel is centred.
        instrument.reset();
        audio->newInstrumentMayHoldMasterCentred = true;

        // The class library's graph gives a rebuilt graph small MIDI buffers, which grow on the audio thread the
        // first time a block carries more: not ours to change, so the rebuilt graph warms up like a new one.
        warmUpGraph();
        return rebuilt;
    }

    /** Sends more MIDI through the graph than any block the soak plays. The most is a panic in MPE format, which
        passes every note-off on, and to which the engine adds its own while notes sound (each note's end on its
        own channel, pedals lifted): the warm-up carries half as much again. */
    void warmUpGraph()
    {
        auto& p = *host.processor;
        const auto format = p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).getProperty (params::PARAM_VALUE);
        setOption (p, params::MIDI_FORMAT, params::FORMAT_MPE.toString());
        // Within what each stage of the chain reserves, so the warm-up grows nothing of ours.
        auto largest = player.panic();
        for (int ch = 1; ch <= 8; ++ch)
            for (int note = 0; note < 128; ++note)
                largest.addEvent (juce::MidiMessage::noteOff (ch, note), 0);
        audio->play ({ largest, {} }, false);
        setOption (p, params::MIDI_FORMAT, format);
        audio->play ({ {} }, false);
    }

    /** Every note the engine has sounding must sound on its channel with its degree's bend. */
    void checkBends()
    {
        auto& engine = host.processor->midiEngine;
        const TuningModel tuning (host.processor->parameters);

        // Channel 1, MPE's master channel, bends every note of the zone over two semitones either way: beyond the
        // player's own master wheel it may carry the bend of a note Mono left ringing there, which every member
        // note must then be bent against.
        const bool mpe = engine.getMidiFormat() == MidiEngine::MidiFormat::Mpe;
        const bool heardCentred = mpe && audio->newInstrumentMayHoldMasterCentred && instrument.wheel[0] == 8192;
        const int masterShift = mpe && ! heardCentred ? instrument.wheel[0] - audio->playersMasterWheel : 0;
        const auto cents = [] (int wheel, int span) { return (double) (wheel - 8192) * span / 16383.0; };

        auto check = [&] (int channel, int note, int offset, const char* what)
        {
            if (! instrument.sounds (channel, note))
            {
                fail (juce::String (what) + " note " + juce::String (note) + " on channel " + juce::String (channel)
                      + " does not sound; sounding: " + instrument.soundingNotes());
                return;
            }
            const auto expected = tuning.wheelFor (tuning.bend (note, offset));
            const auto got = instrument.wheel[(size_t) channel - 1];
            // Both wheels round their bends to whole cents and then to a step of their own; the master wheel may take
            // a note beyond its member wheel's range.
            const auto asked = (double) (int) tuning.bend (note, offset);
            const auto heard = cents (got, tuning.span) + cents (8192 + masterShift, 400);
            const auto off = std::abs (heard - asked);
            // A member wheel at its end bends no further: the note is as near as it reaches.
            const bool atItsEnd = (got == 16383 && heard < asked) || (got == 0 && heard > asked);
            if (masterShift == 0 ? got != expected : (off > 1.0 + (tuning.span + 400) / 16383.0 + 1.0e-6 && ! atItsEnd))
            {
                juce::String played;
                for (int pc = 0; pc < 12; ++pc)
                    played << " " << engine.getPlayedTuningOf (pc) << (std::abs (tuning.of (pc) - engine.getPlayedTuningOf (pc)) > 0.01f ? "(tree " + juce::String (tuning.of (pc)) + ")" : juce::String());
                fail (juce::String (what) + " note " + juce::String (note) + " on channel " + juce::String (channel)
                      + " with wheel offset " + juce::String (offset) + " at span " + juce::String (tuning.span)
                      + ": bend " + juce::String (got) + ", its degree's tuning " + juce::String (tuning.of (note))
                      + " cents asks for " + juce::String (expected) + ", channel 1's wheel " + juce::String (instrument.wheel[0])
                      + " where the player holds " + juce::String (audio->playersMasterWheel)
                      + "; the engine plays, by pitch class:" + played);
            }
        };

        if (audio->tracing)
        {
            auto& live = engine.getScale();
            auto scaleNode = host.processor->parameters.currParameters.getChildWithName (modules::MODULE_SCALE);
            juce::String text ("tree: chosen root " + scaleNode.getChildWithName (params::CHOSEN_ROOT).getProperty (params::PARAM_VALUE).toString()
                               + ", default root " + scaleNode.getChildWithName (params::DEFAULT_ROOT).getProperty (params::PARAM_VALUE).toString() + ", cents by pitch class");
            for (int pc = 0; pc < 12; ++pc)
                text << " " << tuning.of (pc);
            text << "\nengine's scale: root " << live.getRoot() << ", cents by degree";
            for (int d = 0; d < 12; ++d)
                text << " " << (live.tuningEnabled[(size_t) d] ? live.tuningValues[(size_t) d] : 0.0f);
            audio->trace (text);
        }

        if (engine.getMidiFormat() == MidiEngine::MidiFormat::Mono)
        {
            const auto& current = engine.getCurrentNote();
            if (current.isNoteOn())
                check (current.getChannel(), current.getNoteNumber(), (int) engine.getPitchWheelCents(), "mono");
        }
        else
        {
            for (int i = 0; i < 16; ++i)
            {
                const auto& slot = engine.getMpeChannel (i);
                if (slot.isActive())
                    check (slot.getChannel(), slot.getNote().getNoteNumber(), slot.getWheelCents(), "MPE");
            }
        }
    }

    /** Releases every key (or sends a host's panic): nothing may keep sounding, and the instrument falls silent. */
    void checkReleaseAll (bool panic = false)
    {
        audio->play ({ panic ? player.panic() : player.releaseAll() }, warmedUp);
        settle();
        // A panic's note-offs (every key of every channel) outgrow the instrument's port several times over: the
        // chain sends the rest in the blocks after, as many as a port of 8 KB takes to carry them all.
        audio->play (blocks (16, 0), warmedUp);
        if (instrument.soundingNotes().isNotEmpty())
            fail ("after every key was released, still sounding: " + instrument.soundingNotes());

        // Calf's envelope releases in well under two seconds.
        audio->play (blocks ((int) (2.0 * sampleRate / blockSize), 0), warmedUp);
        const auto tail = std::vector<float> (audio->lastAudio.end() - (int) (0.2 * sampleRate), audio->lastAudio.end());
        if (peak (tail) > 1.0e-4f)
            fail ("the audio has not died away two seconds after the last release: peak " + juce::String (peak (tail)));
    }

    void fail (const juce::String& what)
    {
        if (++failures <= 10)
            ADD_FAILURE() << audio->tracedLines() << "\n" << what << " (block " << audio->blocksPlayed.load() << ", seed " << seed << ")";
    }

    static constexpr juce::uint32 spyNodeId = 100;
    juce::int64 seed;
    juce::Random random;
    Player player;
    MonosynthHost host;
    MidiSpy* spy = nullptr;
    InstrumentModel instrument;
    std::unique_ptr<AudioThread> audio;
    std::vector<juce::MemoryBlock> states;
    bool warmedUp = false;
    int failures = 0;
};
} // namespace

TEST (Soak, RandomPlayingAndSettingsThroughCalfMonosynth)
{
    Soak soak;
    ASSERT_TRUE (soak.setUp());
    RecordProperty ("seed", juce::String (soak.seed).toStdString());

    const int totalBlocks = fromEnvironment ("QG_SOAK_BLOCKS", 4000);
    constexpr int batch = 48;

    // Warm-up: every buffer on the audio path reaches its working size, with the largest blocks the soak plays.
    soak.audio->play (soak.blocks (16, 40), false);
    soak.warmUpGraph();
    soak.checkReleaseAll (true);
    soak.warmedUp = true;

    for (int round = 1; soak.audio->blocksPlayed < totalBlocks && soak.failures == 0; ++round)
    {
        soak.playWhileChanging (batch);
        soak.settle();
        soak.checkBends();

        // A change while the notes hold still: what sounds must follow it by itself.
        soak.changeSomething();
        soak.settle();
        soak.checkBends();

        if (round % 4 == 0)
            soak.states.push_back (soak.host.processor->createSaveData());
        if (round % 7 == 0)
            soak.checkReleaseAll (round % 14 == 0);
        if (round % 9 == 0)
        {
            ASSERT_TRUE (soak.restoreAState());
            soak.settle();
            soak.checkBends();
        }
    }

    soak.checkReleaseAll();
    EXPECT_FALSE (soak.spy->overflowed) << "a block carried more MIDI than the spy keeps";
    EXPECT_EQ (soak.audio->heapCalls.load(), 0) << "heap calls on the audio thread, the first in " << soak.audio->firstHeapCallAt
                                                << ", from:\n" << allocation::firstCallTrace();
    std::cout << soak.audio->blocksPlayed.load() << " blocks, seed " << soak.seed << std::endl;
}
