#include "CollectedPump.h"
#include "EngineHost.h"
#include "MessageThreadPoll.h"

namespace
{
Ev bend (EngineHost& host, float cents) { return pw (1, host.engine.makePitchWheel (1, cents).getPitchWheelValue()); }

// Lets what the chain queued for the message thread reach the tree, however much it is.
void settle (const std::function<bool()>& done)
{
    EXPECT_TRUE (testsupport::pumpUntil ([&] { korvel::MessageThreadPoll::collectNow(); return done(); }));
    testsupport::pumpCollected (20);
}
} // namespace

// The hardware layout's transposition and detunes and a learned toggle, made on the audio thread, are played from
// the next block without the message thread; the tree takes them at its next poll, and taking them changes nothing
// more in what the engine sends.
TEST (AudioThreadChanges, PlayedFromTheNextBlockThenTakenByTheTree)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 4, 100), nullptr);
    host.setTuning (4, 30.0f);
    testsupport::pumpPosted (20);
    host.run ({});

    // Transposition +2, degree 7 (G) up 21 cents, degree 4 (E) toggled: it is tuned, so it goes off.
    host.run ({ cc (1, 114, 66, 0), cc (1, 109, 85, 1), on (1, 100, 100, 2) });

    const auto bend = [&] (float cents, int pos = 0) { return pw (1, host.engine.makePitchWheel (1, cents).getPitchWheelValue(), pos); };
    EXPECT_EQ (host.run ({ on (1, 67, 100, 0) }), (Events { bend (21.0f), on (1, 69, 100, 0) }));
    EXPECT_EQ (host.run ({ off (1, 67, 0, 0), on (1, 64, 100, 1) }), (Events { off (1, 69, 0, 0), bend (0.0f, 1), on (1, 66, 100, 1) }));

    // Nothing has reached the tree yet.
    EXPECT_EQ ((int) host.option (params::SEMITONE_TRANSPOSITION), 0);
    EXPECT_FLOAT_EQ (host.tuningOf (7), 0.0f);
    EXPECT_TRUE (host.enabledOf (4));

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return (int) host.option (params::SEMITONE_TRANSPOSITION) == 2
                                                       && host.tuningOf (7) == 21.0f && ! host.enabledOf (4); }));
    std::cout << "the tree took them after " << juce::Time::getMillisecondCounter() - start << " ms (the poll's idle interval is "
              << korvel::MessageThreadPoll::idleIntervalMs << " ms)" << std::endl;

    // No second flush, no bend again: the sounding note goes on as it was.
    EXPECT_EQ (host.run ({}), Events {});
    EXPECT_EQ (host.run ({ off (1, 64, 0, 3) }), (Events { off (1, 66, 0, 3) }));
}

// Fault: the hardware layout's transposition controller cut held notes. The value in force asked for a flush (a
// controller re-sending its state, a host chasing controllers); the tree catching up with a fast turn (two values
// before one poll) set the engine back to the first and on to the second, a flush each time; and a flush sent the
// mono voice's note twice.
TEST (AudioThreadChanges, LayoutTranspositionCutsHeldNotesOnlyWhenItChanges)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.run ({ on (1, 60, 100) });

    EXPECT_EQ (host.run ({ cc (1, 114, 64, 5) }), (Events { cc (1, 114, 64, 5) }));
    EXPECT_EQ (host.run ({}), Events {});

    // A fast turn: C ends once, where the knob starts to move; D, played after it stopped, goes up two and keeps
    // sounding while the tree catches up through 65.
    EXPECT_EQ (host.run ({ cc (1, 114, 65, 1), cc (1, 114, 66, 2) }),
               (Events { off (1, 60, 126, 1), cc (1, 114, 65, 1), cc (1, 114, 66, 2) }));
    EXPECT_EQ (host.run ({ off (1, 60, 0, 1) }), Events {});
    EXPECT_EQ (host.run ({ on (1, 62, 100, 3) }), (Events { on (1, 64, 100, 3) }));
    settle ([&] { return (int) host.option (params::SEMITONE_TRANSPOSITION) == 2; });
    EXPECT_EQ (host.run ({}), Events {});
    EXPECT_EQ (host.run ({ off (1, 62, 0, 4) }), (Events { off (1, 64, 0, 4) }));

    // A change on the message thread while the layout's write waits: the engine ends where the tree ends.
    host.run ({ cc (1, 114, 67, 0) });
    host.setOption (params::SEMITONE_TRANSPOSITION, 5);
    host.run ({});
    EXPECT_EQ (host.engine.getTransposition(), 5);
    settle ([&] { return (int) host.option (params::SEMITONE_TRANSPOSITION) == 3; });
    host.run ({});
    EXPECT_EQ (host.engine.getTransposition(), 3);
}

// Fault: with the queue to the message thread full, the newest requests were refused, and the hardware layout
// ignored that: a knob's resting value reached neither the engine nor the tree. Now the latest value of each
// target waits for the message thread, in order with a reset among them.
TEST (AudioThreadChanges, AFullQueueKeepsTheLatestValueOfEachTarget)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.run ({ on (1, 60, 100) }); // C, degree 0

    Events knob;
    for (int i = 0; i < 1099; ++i)
        knob.push_back (cc (1, 102, i % 64, i % 256));
    knob.push_back (cc (1, 102, 127, 255));
    EXPECT_EQ (only (host.run (knob), 0xe0), (Events { bend (host, 63.0f) }));
    settle ([&] { return std::abs (host.tuningOf (0) - 63.0f) < 1.0e-3f; });
    EXPECT_EQ (host.run ({}), Events {});

    korvel::Scale loaded;
    loaded.name = "Loaded";
    loaded.tuningValues.assign (12, 0.0f);
    loaded.tuningValues[1] = 25.0f;
    host.sharedScale.setScale (loaded);
    testsupport::pumpCollected (40);
    EXPECT_EQ (only (host.run ({}), 0xe0), (Events { bend (host, 0.0f) }));

    // The ring full again; then a detune, a reset and another detune, which wait for their targets.
    Events burst;
    for (int i = 0; i < 1100; ++i)
        burst.push_back (cc (1, 104, i % 128, 0));
    for (auto e : { cc (1, 102, 0, 1), cc (1, 126, 64, 2), cc (1, 103, 127, 3) })
        burst.push_back (e);
    host.run (burst, false);
    settle ([&] { return std::abs (host.tuningOf (1) - 63.0f) < 1.0e-3f; });
    EXPECT_NEAR (host.tuningOf (0), 0.0f, 1.0e-3) << "the reset came after the detune of C";
    EXPECT_NEAR (host.tuningOf (2), 0.0f, 1.0e-3) << "the reset came after the detunes of D";
    EXPECT_EQ (host.run ({}), Events {}) << "C stays where the reset put it";
}

// Fault: the real-time overlay of a filter's change expired after 1000 blocks: with the message thread busy, a held
// note went back to the value the tree still had (0.33 s at 32 samples and 96 kHz). And with several writes of a
// degree on their way, the first one the tree took ended it, playing a value the player had already moved past.
TEST (AudioThreadChanges, AFilterChangeHoldsUntilTheTreeHasIt)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::MIDI_TRIGGER_ENABLED, true);
    host.setTuning (4, -30.0f);
    testsupport::pumpCollected (40);
    EXPECT_EQ (only (host.run ({ on (1, 64, 100) }), 0xe0), (Events { bend (host, -30.0f) }));

    // E triggered off (note 40, trigger octave 3) while the message thread does not run.
    EXPECT_EQ (host.run ({ on (1, 40, 100, 7) }), (Events { bend (host, 0.0f) }));
    for (int block = 0; block < 1500; ++block)
        ASSERT_EQ (host.run ({}), Events {}) << "block " << block;
    settle ([&] { return ! host.enabledOf (4); });
    EXPECT_EQ (host.run ({}), Events {});

    // Controller 106 (degree 4) turned to 0 and on to 127 in one block: the tree taking the first write (written
    // here as the message thread would) leaves E at +63 cents.
    host.setEnabled (4, true);
    EXPECT_EQ (host.run ({}), (Events { bend (host, -30.0f) }));
    EXPECT_EQ (only (host.run ({ cc (1, 106, 0, 1), cc (1, 106, 127, 2) }), 0xe0), (Events { bend (host, 63.0f) }));
    host.setTuning (4, -64.0f);
    EXPECT_EQ (host.run ({}), Events {});
    host.setTuning (4, 63.0f);
    EXPECT_EQ (host.run ({}), Events {});
    settle ([&] { return std::abs (host.tuningOf (4) - 63.0f) < 1.0e-3f; });
    EXPECT_EQ (host.run ({}), Events {});
}

// Fault: once every write a filter queued had reached the tree, the real-time overlay could still wait for writes
// it counted twice (a write may count once or twice in the scale's write count), so a change the user made after
// them was not played: the degree stayed at the filter's last value until two more writes.
TEST (AudioThreadChanges, AChangeMadeAfterTheFiltersWritesArrivedIsPlayed)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    testsupport::pumpCollected (40);
    host.run ({ on (1, 64, 100) });

    // Controller 106 (degree 4) turned through three values in one block (-50, 0 and -50 cents: values the host's
    // parameter holds exactly, so each counts once); the tree takes all three.
    EXPECT_EQ (only (host.run ({ cc (1, 106, 14, 1), cc (1, 106, 64, 2), cc (1, 106, 14, 3) }), 0xe0), (Events { bend (host, -50.0f) }));
    settle ([&] { return std::abs (host.tuningOf (4) + 50.0f) < 1.0e-3f; });

    // Then, before the next block, the user tunes E elsewhere (a page, a preset, the host): the held E follows.
    host.setTuning (4, -20.0f);
    testsupport::pumpCollected (20);
    EXPECT_EQ (host.run ({}), (Events { bend (host, -20.0f) }));
    EXPECT_NEAR (host.engine.getPlayedTuningOf (64), -20.0f, 1.0e-3f);
}

// Fault: the hardware layout's reset reached the tree through posted writes, after every degree write queued behind
// it, so a detune right after a reset was undone once the message thread had run; and each filter's queue ran on
// its own, so a write of one filter could overtake an older write of another. The engine plays the writes in the
// order the filters made them, reads a degree for a toggle as the writes before it leave it, and the tree ends
// where the engine plays. The loaded scale tunes C# +25 and E +20; the player then set C# to -40 and E to 0.
TEST (AudioThreadChanges, WritesReachTheTreeInTheOrderTheFiltersMadeThem)
{
    struct Case
    {
        const char* name;
        int held;                     // the note held through the blocks: C# (61) or E (64)
        std::vector<Events> blocks;   // played one after the other, no poll between
        float cents;                  // where the held note's pitch class ends, played and in the tree
        bool enabled;
        const char* scaleName;
    };
    const Case cases[] = {
        { "reset then detune", 61, { { cc (16, 126, 64, 0), cc (1, 103, 127, 1) } }, 63.0f, true, "Loaded" },
        { "reset, then a detune in the next block", 61, { { cc (16, 126, 64, 0) }, { cc (1, 103, 127, 0) } }, 63.0f, true, "Loaded" },
        { "detune then reset", 61, { { cc (1, 103, 127, 0), cc (16, 126, 64, 1) } }, 25.0f, true, "Loaded" },
        { "detune, reset, detune", 61, { { cc (1, 103, 127, 0), cc (16, 126, 64, 1), cc (1, 103, 0, 2) } }, -64.0f, true, "Loaded" },
        // E is tuned as the reset leaves it, so the trigger key switches it off rather than setting it up.
        { "reset then toggle", 64, { { cc (16, 126, 64, 0), on (1, 40, 100, 1) } }, 20.0f, false, "Loaded" },
        // Across the filters' queues.
        { "toggle, then a reset in the next block", 64, { { on (1, 40, 100, 0) }, { cc (16, 126, 64, 0) } }, 20.0f, true, "Loaded" },
        { "trigger, then the layout's detune", 64, { { on (1, 40, 100, 0) }, { cc (1, 106, 127, 0) } }, 63.0f, true, "Custom" },
        { "learned detune, then the layout's reset", 61, { { cc (1, 20, 0, 0) }, { cc (16, 126, 64, 0) } }, 25.0f, true, "Loaded" },
        { "layout's reset, then a learned detune", 61, { { cc (16, 126, 64, 0) }, { cc (1, 20, 127, 0) } }, 100.0f, true, "Loaded" },
    };
    // The layout reads every channel; its reset (controller 126, Mono Mode On) ends the notes of its own channel on the
    // instrument, so it comes on one where no key is held.

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_TRIGGER_ENABLED, true); // octave 3: E is note 40
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 1, 20), nullptr);
        korvel::Scale loaded;
        loaded.name = "Loaded";
        loaded.tuningValues[1] = 25.0f;
        loaded.tuningValues[4] = 20.0f;
        host.sharedScale.setScale (loaded);
        testsupport::pumpCollected (40);
        host.setTuning (1, -40.0f);
        host.setTuning (4, 0.0f);
        testsupport::pumpCollected (40);
        host.run ({ on (1, c.held, 100) });

        const int pitchClass = c.held % 12;
        const float before = host.engine.getPlayedTuningOf (c.held);
        Events last;
        for (auto& block : c.blocks)
            last = host.run (block);
        const float played = c.enabled ? c.cents : 0.0f;
        EXPECT_EQ (only (last, 0xe0), played == before ? Events {} : Events { bend (host, played) });

        testsupport::pumpCollected (40);
        EXPECT_NEAR (host.tuningOf (pitchClass), c.cents, 1.0e-3f);
        EXPECT_EQ (host.enabledOf (pitchClass), c.enabled);
        EXPECT_EQ (host.registry.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_SCALE)[params::PARAM_VALUE].toString(), c.scaleName);
        EXPECT_EQ (host.run ({}), Events {}) << "the note stays where the block put it";
        EXPECT_NEAR (host.engine.getPlayedTuningOf (c.held), played, 1.0e-3f);
    }

    // The exact bytes of a reset and a detune of the held C# in one block.
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    testsupport::pumpCollected (40);
    host.run ({ on (1, 61, 100) });
    EXPECT_EQ (only (host.run ({ cc (16, 126, 64, 0), cc (1, 103, 127, 1) }), 0xe0), (Events { { 0, { 0xe0, 0x14, 0x54 } } }));
    testsupport::pumpCollected (40);
    EXPECT_EQ (host.run ({}), Events {});
}

// Fault: the hardware layout's transposition reached the engine only in the block after the one that brought it, so a
// key struck on the tick of a controller 114, or after it in the same block, sounded with the old transposition for
// as long as it was held. The change now counts from the controller's own sample: a key there or later is moved by
// it, a key before it keeps the old one, and the held notes end right where it comes. Every note's release ends that
// very note, and the tree taking the layout's value later flushes nothing more.
TEST (AudioThreadChanges, LayoutTranspositionMovesKeysFromItsOwnSample)
{
    struct Case
    {
        const char* what;
        const char* format;    // "MIDI_MONO" or "MPE"
        bool forcedMono;
        Events before;         // played in the block before
        Events block;
        Events notes;          // the block's note-ons and note-offs as they go out
        Events released;       // what the release of every key still down gives in the next block
    };
    const Case cases[] = {
        { "114 ahead of the key", "MIDI_MONO", true, {}, { cc (1, 114, 53, 1), on (1, 60, 100, 5) },
          { on (1, 49, 100, 5) }, { off (1, 49, 0, 3) } },
        { "114 and the key on one sample", "MIDI_MONO", true, {}, { cc (1, 114, 53, 7), on (1, 60, 100, 7) },
          { on (1, 49, 100, 7) }, { off (1, 49, 0, 3) } },
        { "the key and 114 on one sample", "MIDI_MONO", true, {}, { on (1, 60, 100, 7), cc (1, 114, 53, 7) },
          { on (1, 49, 100, 7) }, { off (1, 49, 0, 3) } },
        { "114 behind the key", "MIDI_MONO", true, {}, { on (1, 60, 100, 3), cc (1, 114, 66, 7) },
          { on (1, 60, 100, 3), off (1, 60, 126, 7) }, {} },
        { "two 114s", "MIDI_MONO", true, {}, { cc (1, 114, 66, 1), on (1, 60, 100, 3), cc (1, 114, 61, 5), on (1, 64, 100, 7) },
          { on (1, 62, 100, 3), off (1, 62, 126, 5), on (1, 61, 100, 7) }, { off (1, 61, 0, 3) } },
        { "two 114s on one sample that end where they began", "MIDI_MONO", true, { on (1, 60, 100) },
          { cc (1, 114, 66, 5), cc (1, 114, 64, 5) }, {}, { off (1, 60, 0, 3) } },
        { "a note held from before", "MIDI_MONO", true, { on (1, 60, 100) }, { cc (1, 114, 66, 5), on (1, 64, 100, 8) },
          { off (1, 60, 126, 5), on (1, 66, 100, 8) }, { off (1, 66, 0, 3) } },
        { "every key sounding", "MIDI_MONO", false, { on (1, 60, 100) }, { on (1, 64, 100, 2), cc (1, 114, 66, 5), on (1, 67, 100, 8) },
          { on (1, 64, 100, 2), off (1, 64, 126, 5), off (1, 60, 126, 5), on (1, 69, 100, 8) }, { off (1, 69, 0, 3) } },
        { "MPE", "MPE", false, { on (1, 60, 100) }, { on (1, 64, 100, 2), cc (1, 114, 66, 5), on (1, 67, 100, 8) },
          { on (3, 64, 100, 2), off (2, 60, 126, 5), off (3, 64, 126, 5), on (2, 69, 100, 8) }, { off (2, 69, 0, 3) } },
        { "MPE, 114 on the master channel on the key's sample", "MPE", false, {}, { on (2, 60, 100, 7), cc (1, 114, 76 - 1, 7) },
          { on (2, 71, 100, 7) }, { off (2, 71, 0, 3) } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.run ({});
        host.run (c.before);

        const auto out = host.run (c.block);
        Events notes = only (out, 0x90);
        for (const auto& e : only (out, 0x80))
            notes.push_back (e);
        std::stable_sort (notes.begin(), notes.end(), [] (const Ev& a, const Ev& b) { return a.pos < b.pos; });
        EXPECT_EQ (notes, c.notes) << c.what << ": " << ::testing::PrintToString (out);

        // The tree takes the layout's value: nothing more ends, and each key still down ends its own note.
        settle ([&] { return (int) host.option (params::SEMITONE_TRANSPOSITION) == host.engine.getTransposition(); });
        EXPECT_EQ (only (host.run ({}), 0x80), Events {}) << c.what;
        Events releases;
        for (const auto& e : c.before)
            releases.push_back (off (e.bytes[0] - 0x90 + 1, e.bytes[1], 0, 3));
        for (const auto& e : c.block)
            if ((e.bytes[0] & 0xf0) == 0x90)
                releases.push_back (off ((e.bytes[0] & 0x0f) + 1, e.bytes[1], 0, 3));
        // A key whose note the change ended may send a note-off where nothing sounds; the sounding ones must end.
        const auto ends = only (host.run (releases), 0x80);
        for (const auto& e : c.released)
            EXPECT_NE (std::find (ends.begin(), ends.end(), e), ends.end()) << c.what << ": " << e << " in " << ::testing::PrintToString (ends);
    }
}

// A controller 114 in a block the engine does not play (the processor's graph not ready yet) counts from the start of
// the next block it plays: what sounds ends there, and every key of that block is moved.
TEST (AudioThreadChanges, LayoutTranspositionInABlockTheEngineDidNotPlayCountsFromTheNextBlocksStart)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.run ({ on (1, 60, 100) });
    EXPECT_EQ (host.run ({ cc (1, 114, 66, 100) }, false), (Events { cc (1, 114, 66, 100) }));
    const auto out = host.run ({ on (1, 64, 100, 10) });
    EXPECT_EQ (only (out, 0x80), (Events { off (1, 60, 126, 0) }));
    EXPECT_EQ (only (out, 0x90), (Events { on (1, 66, 100, 10) }));
}

// Random playing with the hardware layout's transposition controller among the keys of several keyboards (and in MPE
// their pedals), many events on one sample: the instrument model hears each note moved by the transposition in force
// where its key came, sounding up to its own release or to where a change ends it.
TEST (AudioThreadChanges, RandomPlayingWithTheLayoutsTranspositionSoundsEveryKeyWhereItComes)
{
    struct Setting { const char* format; bool forcedMono; int keyboards; bool pedals; };
    // MPE seeds 299 and 312 found a key struck again, after the transposition had moved away and back, started a new
    // note on another channel, where another note rang, rather than its own note again where that rang beside others.
    std::vector<int> seeds { 299, 312 };
    for (int seed = 1; seed <= 30; ++seed)
        seeds.push_back (seed);
    for (const auto& s : { Setting { "MIDI_MONO", true, 2, false }, Setting { "MIDI_MONO", false, 2, false },
                           Setting { "MPE", false, 3, true } })
        for (const int seed : seeds)
        {
            juce::Random random (seed);
            EngineHost host;
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            host.setOption (params::MIDI_FORMAT, s.format);
            host.setOption (params::FORCED_MONO, s.forcedMono);
            host.setTuning (4, -30.0f);
            host.setTuning (11, 40.0f);
            host.run ({});

            testsupport::InstrumentModel model;
            PressedKeys down;
            juce::String broken;
            for (int block = 0; block < 40 && broken.isEmpty(); ++block)
            {
                Events in;
                for (const int position : { 0, 64, 128 })
                    for (int n = random.nextInt (5); --n >= 0;)
                    {
                        const int kind = random.nextInt (10);
                        const int channel = 1 + random.nextInt (s.keyboards);
                        const std::pair key { channel, 48 + random.nextInt (24) };
                        const bool isDown = std::find (down.keys.begin(), down.keys.end(), key) != down.keys.end();
                        if (kind < 4 && ! isDown && down.keys.size() < 12)
                            in.push_back (down.press (key.first, key.second, 100, position));
                        else if (kind < 7 && ! down.empty())
                            in.push_back (down.releaseOne (random, position));
                        else if (kind < 8 && s.pedals)
                            in.push_back (cc (channel, 64, random.nextBool() ? 127 : 0, position));
                        else // in MPE on the master channel, where it reaches every note as played
                            in.push_back (cc (s.pedals ? 1 : channel, 114, 61 + random.nextInt (7), position));
                    }
                broken = runModelled (host, model, in);
                if (broken.isNotEmpty())
                    broken = juce::String (s.format) + (s.forcedMono ? " forced" : "") + ", seed " + juce::String (seed)
                           + ", block " + juce::String (block) + ": " + broken;
            }
            EXPECT_EQ (broken, "");
        }
}

// Fault: the layout's transposition ended the notes ahead of every message on its sample, so a pedal pressed there just
// before its controller found the held note gone and let it stop, where played directly the pedal catches the note and
// the change's note-off leaves it ringing. The change ends the notes at its controller's place among the sample's
// messages, but ahead of the keys struck or let go on its sample, which play under the new transposition: what comes
// ahead of it keeps its effect, and what comes after has none on the notes it ends.
TEST (AudioThreadChanges, LayoutTranspositionEndsTheNotesAtItsControllersPlaceOnItsSample)
{
    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        Events block;      // on sample 20, the key 60 of channel 2 held from before
        Events out;        // what goes out (but the bends)
        bool rings;        // the note rings on, and the channel's wheel reaches it
    };
    const Case cases[] {
        { "forced mono, the sostenuto ahead of 114", "MIDI_MONO", true, { cc (2, 66, 127, 20), cc (2, 114, 66, 20) },
          { cc (2, 66, 127, 20), off (2, 60, 126, 20), cc (2, 114, 66, 20) }, true },
        { "forced mono, the sustain ahead of 114", "MIDI_MONO", true, { cc (2, 64, 127, 20), cc (2, 114, 66, 20) },
          { cc (2, 64, 127, 20), off (2, 60, 126, 20), cc (2, 114, 66, 20) }, true },
        { "forced mono, the sostenuto behind 114", "MIDI_MONO", true, { cc (2, 114, 66, 20), cc (2, 66, 127, 20) },
          { off (2, 60, 126, 20), cc (2, 114, 66, 20), cc (2, 66, 127, 20) }, false },
        { "every key sounding, the sostenuto ahead of 114", "MIDI_MONO", false, { cc (2, 66, 127, 20), cc (2, 114, 66, 20) },
          { cc (2, 66, 127, 20), off (2, 60, 126, 20), cc (2, 114, 66, 20) }, true },
        { "every key sounding, the sustain ahead of the key's release and 114", "MIDI_MONO", false,
          { cc (2, 64, 127, 20), off (2, 60, 0, 20), cc (2, 114, 66, 20) },
          { cc (2, 64, 127, 20), off (2, 60, 126, 20), off (2, 62, 0, 20), cc (2, 114, 66, 20) }, true },
        { "every key sounding, the key let go ahead of the sustain and 114", "MIDI_MONO", false,
          { off (2, 60, 0, 20), cc (2, 64, 127, 20), cc (2, 114, 66, 20) },
          { off (2, 60, 126, 20), off (2, 62, 0, 20), cc (2, 64, 127, 20), cc (2, 114, 66, 20) }, false },
        { "a key struck between the pedal and 114 sounds with the new transposition", "MIDI_MONO", false,
          { cc (2, 66, 127, 20), on (2, 64, 100, 20), cc (2, 114, 66, 20) },
          { cc (2, 66, 127, 20), off (2, 60, 126, 20), on (2, 66, 100, 20), cc (2, 114, 66, 20) }, true },
        { "MPE, the keyboard's sostenuto ahead of 114", "MPE", false, { cc (2, 66, 127, 20), cc (1, 114, 66, 20) },
          { cc (2, 66, 127, 20), off (2, 60, 126, 20), cc (1, 114, 66, 20) }, true },
        { "MPE, the master channel's sustain ahead of 114", "MPE", false, { cc (1, 64, 127, 20), cc (1, 114, 66, 20) },
          { cc (1, 64, 127, 20), off (2, 60, 126, 20), cc (1, 114, 66, 20) }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setTuning (0, 40);
        host.run ({});
        host.run ({ on (2, 60, 100, 10) });

        auto out = host.run (c.block);
        out.erase (std::remove_if (out.begin(), out.end(), [] (const Ev& e) { return (e.bytes[0] & 0xf0) == 0xe0; }), out.end());
        EXPECT_EQ (out, c.out);
        EXPECT_EQ (only (host.run ({ pw (2, 10240, 30) }), 0xe0).empty(), ! c.rings);
    }
}

// Fault: the controller's place among its sample's messages was counted before the MIDI-learn and trigger filters took
// theirs out, so the change came behind a pedal pressed after the controller, which kept the notes it ended ringing.
// The chain, too, takes out the releases of keys whose notes passed while bypassed and the bypass's end already ended.
TEST (AudioThreadChanges, LayoutTranspositionsPlaceCountsOnlyTheMessagesTheEnginePlays)
{
    struct Case { const char* what; Events bypassed; Events taken; };
    const Case cases[] {
        { "learned notes", {}, { on (1, 100, 100, 20), on (1, 101, 100, 20) } },
        { "trigger notes", {}, { on (1, 36, 100, 20), on (1, 37, 100, 20) } },
        { "a learned note and a trigger note", {}, { on (1, 100, 100, 20), on (1, 38, 100, 20) } },
        { "releases of keys the bypass's end ended", { on (2, 60, 100, 1), on (2, 62, 100, 1) },
          { off (2, 60, 0, 20), off (2, 62, 0, 20) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_TRIGGER_ENABLED, true);
        host.setOption (params::MIDI_TRIGGER_OCTAVE, 3);
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 4, 100), nullptr);
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 5, 101), nullptr);
        testsupport::pumpPosted (20);
        if (! c.bypassed.empty())
        {
            auto midi = toBuffer (c.bypassed);
            host.chain.processBypassed (midi);
        }
        host.run ({ on (1, 64, 100, 10) });

        auto block = c.taken;
        block.push_back (cc (1, 114, 66, 20));
        block.push_back (cc (1, 64, 127, 20));
        auto out = host.run (block);
        out.erase (std::remove_if (out.begin(), out.end(), [] (const Ev& e) { return (e.bytes[0] & 0xf0) == 0xe0; }), out.end());
        EXPECT_EQ (out, (Events { off (1, 64, 126, 20), cc (1, 114, 66, 20), cc (1, 64, 127, 20) }))
            << "E ends ahead of the sustain pressed after the controller";
    }
}

// Fault: the layout's transposition ending the mono voice within a block forgot the voice's note that its channel's
// sustain pedal keeps ringing: after it the note rang on deaf to its channel's wheel.
TEST (AudioThreadChanges, LayoutTranspositionKeepsTheMonoVoiceRingingUnderThePedalInTune)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setTuning (0, 40);
    testsupport::InstrumentModel model;
    EXPECT_EQ (runModelled (host, model, { cc (1, 64, 127, 0), on (1, 60, 100, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (1, 114, 66, 20) }), "") << "the transposition ends the voice; the pedal holds it";
    Events out;
    EXPECT_EQ (runModelled (host, model, { pw (1, 10240, 30) }, out), "") << "and the wheel still reaches it";
    EXPECT_TRUE (std::any_of (out.begin(), out.end(), [] (const auto& e) { return (e.bytes[0] & 0xf0) == 0xe0; }));
}

// Fault: a block kept room for 16 of the layout's transposition changes; from the 17th on, each took the place of the
// last kept one, so the keys after the 16th went out with the block's last transposition, and the later changes ended
// no note. A fast sweep of the knob brings many more: every key goes out with the transposition in force at its own
// sample, and every change ends what sounds there.
TEST (AudioThreadChanges, EveryLayoutTranspositionChangeInABlockCounts)
{
    for (const char* format : { "MIDI_MONO", "MPE" })
    {
        SCOPED_TRACE (format);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_FORMAT, format);
        host.run ({});

        // 40 changes alternating +1 and +2, each followed by a key.
        constexpr int changes = 40;
        Events in;
        for (int i = 1; i <= changes; ++i)
        {
            in.push_back (cc (1, 114, i % 2 == 1 ? 65 : 66, 10 * i));
            in.push_back (on (1, 40 + i, 100, 10 * i + 2));
        }
        const auto out = host.run (in);

        std::vector<std::pair<int, int>> started, ended; // position, number
        for (const auto& e : only (out, 0x90))
            started.push_back ({ e.pos, e.bytes[1] });
        for (const auto& e : only (out, 0x80))
            ended.push_back ({ e.pos, e.bytes[1] });
        std::vector<std::pair<int, int>> expectedStarts, expectedEnds;
        for (int i = 1; i <= changes; ++i)
        {
            expectedStarts.push_back ({ 10 * i + 2, 40 + i + (i % 2 == 1 ? 1 : 2) });
            if (i > 1)
                expectedEnds.push_back ({ 10 * i, 40 + (i - 1) + ((i - 1) % 2 == 1 ? 1 : 2) });
        }
        EXPECT_EQ (started, expectedStarts);
        EXPECT_EQ (ended, expectedEnds);
    }
}
