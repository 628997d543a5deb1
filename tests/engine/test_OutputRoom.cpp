#include "EngineHost.h"

// A block whose output outgrows what a plug-in format carries: the chain keeps it within the room by leaving out
// values a later one overrides, never a note, and the instrument holds after the block what the whole output would
// have left it holding.

namespace
{
constexpr int block = 1024;
constexpr float scale[12] { -40, 35, -25, 15, -10, 30, -35, 5, 25, -15, 40, -5 };

Ev pressure (int ch, int value, int pos) { return { pos, { 0xd0 + ch - 1, value } }; }

struct BusyCase
{
    const char* name;
    std::vector<Events> blocks;
};

// MPE, a keyboard on channel 2 throughout. Each case's busy block outgrows the room where nothing is left out.
std::vector<BusyCase> busyCases()
{
    // Twelve keys held; 24 modulation and 24 pressure messages, each reaching all twelve channels; the chord let go at
    // the block's end.
    Events chord, expression;
    for (int k = 0; k < 12; ++k)
        chord.push_back (on (2, 60 + k, 100, 0));
    for (int k = 0; k < 24; ++k)
    {
        expression.push_back (cc (2, 1, 5 * k, 40 * k));
        expression.push_back (pressure (2, 4 * k, 40 * k + 20));
    }
    for (int k = 0; k < 12; ++k)
        expression.push_back (off (2, 60 + k, 0, 1000 + k));

    // Every key from the bottom up, held, then let go in the same order: past fifteen keys each takes channel 16 over.
    Events glissando;
    for (int k = 0; k < 128; ++k)
        glissando.push_back (on (2, k, 100, 6 * k));
    for (int k = 0; k < 128; ++k)
        glissando.push_back (off (2, k, 0, 800 + k));

    // Fifteen notes ring under the pedal; a continuous pedal lifts over the next block, and a chord comes after it.
    Events ringing { cc (2, 64, 127, 0) }, letGo, lift, chordAfter;
    for (int k = 0; k < 15; ++k)
    {
        ringing.push_back (on (2, 48 + k, 100, 10));
        letGo.push_back (off (2, 48 + k, 0, 10));
    }
    for (int k = 0; k < 60; ++k)
        lift.push_back (cc (2, 64, 127 - (127 * k) / 59, 10 * k));
    for (const int note : { 72, 76, 79 })
    {
        lift.push_back (on (2, note, 90, 800));
        chordAfter.push_back (off (2, note, 0, 20));
    }

    return { { "a chord's expression, then its release", { chord, expression } },
             { "a glissando of every key", { glissando } },
             { "a continuous pedal lifted, then a chord", { ringing, letGo, lift, chordAfter } } };
}

Events notesOf (const Events& events)
{
    Events notes;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xe0) == 0x80)
            notes.push_back (e);
    return notes;
}

/** Where each channel's sustain pedal goes down or up. */
Events pedalMoves (const Events& events)
{
    std::array<int, 16> down;
    down.fill (-1);
    Events moves;
    for (const auto& e : events)
        if ((e.bytes[0] & 0xf0) == 0xb0 && e.bytes[1] == 64)
            if (int& was = down[(size_t) (e.bytes[0] & 0x0f)]; was != (e.bytes[2] >= 64 ? 1 : 0))
            {
                was = e.bytes[2] >= 64 ? 1 : 0;
                moves.push_back ({ e.pos, { e.bytes[0], was } });
            }
    return moves;
}

/** A host of the chain in MPE with the cases' scale, and the instrument it plays, judged by the model. */
struct Played
{
    explicit Played (int room) : host (room)
    {
        host.setOption (params::MIDI_FORMAT, "MPE");
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, scale[pitchClass]);
        host.run ({});
    }

    Events play (const Events& in, juce::String& verdict)
    {
        Events out;
        verdict = runModelled (host, model, in, out);
        return out;
    }

    EngineHost host;
    testsupport::InstrumentModel model;
};
} // namespace

// Fault: the output a block could not fit was cut off at its end, where its note-offs are: notes were left sounding,
// or a chord late in the block never sounded.
TEST (OutputRoom, ABusyBlockKeepsEveryNoteAndLeavesTheInstrumentAsTheWholeOutputWould)
{
    for (const auto& c : busyCases())
    {
        SCOPED_TRACE (c.name);
        Played roomy (OutputRoom::pluginFormatsBytes), whole (OutputRoom::unlimited);
        bool outgrew = false;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));
            juce::String verdict, wholeVerdict;
            const auto out = roomy.play (c.blocks[b], verdict);
            const auto all = whole.play (c.blocks[b], wholeVerdict);
            EXPECT_EQ (wholeVerdict, "") << "the case sounds right where nothing is left out";

            outgrew = outgrew || OutputRoom::bytesTaken (toBuffer (all)) > OutputRoom::pluginFormatsBytes;
            EXPECT_LE (OutputRoom::bytesTaken (toBuffer (out)), OutputRoom::pluginFormatsBytes);
            EXPECT_EQ (notesOf (out), notesOf (all));
            EXPECT_EQ (pedalMoves (out), pedalMoves (all));
            EXPECT_EQ (roomy.model.instrumentHolds(), whole.model.instrumentHolds());
        }
        EXPECT_TRUE (outgrew) << "the whole output fits: the case shows nothing";
    }
}


// Which messages may go, by the rule, where the room is as small as the case shows.
TEST (OutputRoom, LeavesOutOnlyValuesALaterOneOverrides)
{
    const Ev sysex { 5, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 } };
    const Ev program { 6, { 0xc0, 3 } };
    const Ev polyPressure { 7, { 0xa0, 60, 50 } };
    struct Case
    {
        const char* name;
        Events in;
        int roomEvents;
        Events out;
    };
    const Case cases[] {
        { "values go within the stretches between a channel's notes, in windows as fine as fit",
          { cc (1, 1, 10, 0), cc (1, 1, 20, 1), on (1, 60, 100, 2), cc (1, 1, 30, 3), cc (1, 1, 40, 4), cc (2, 1, 50, 4) },
          4, { cc (1, 1, 20, 1), on (1, 60, 100, 2), cc (1, 1, 40, 4), cc (2, 1, 50, 4) } },
        { "the wheel and the pressure alike, each channel's own",
          { pw (1, 100, 0), pw (2, 200, 0), pressure (1, 5, 1), pw (1, 300, 2), pressure (1, 6, 3), pw (2, 400, 3) },
          3, { pw (1, 300, 2), pressure (1, 6, 3), pw (2, 400, 3) } },
        { "a pedal's moves down and up stay; its values between them go",
          { cc (1, 64, 127, 0), cc (1, 64, 100, 1), cc (1, 64, 30, 2), cc (1, 64, 20, 3), cc (1, 64, 90, 4), cc (1, 64, 127, 5) },
          4, { cc (1, 64, 127, 0), cc (1, 64, 30, 2), cc (1, 64, 90, 4), cc (1, 64, 127, 5) } },
        { "after Reset All Controllers a pedal is up",
          { cc (1, 64, 20, 0), cc (1, 121, 0, 1), cc (1, 64, 10, 2), cc (1, 64, 0, 3) },
          3, { cc (1, 64, 20, 0), cc (1, 121, 0, 1), cc (1, 64, 0, 3) } },
        { "parameter numbers and their data, program changes, system and channel-mode messages stay, and end stretches",
          { cc (1, 101, 0, 0), cc (1, 100, 0, 0), cc (1, 6, 48, 1), cc (1, 38, 0, 1), cc (1, 7, 0, 2), cc (1, 7, 1, 2),
            cc (1, 101, 127, 3), cc (1, 100, 127, 3), cc (1, 7, 2, 4), sysex, cc (1, 7, 3, 5), program, cc (1, 7, 4, 6),
            polyPressure, cc (1, 7, 5, 7), cc (1, 120, 0, 8), cc (1, 123, 0, 8) },
          16, { cc (1, 101, 0, 0), cc (1, 100, 0, 0), cc (1, 6, 48, 1), cc (1, 38, 0, 1), cc (1, 7, 1, 2), cc (1, 101, 127, 3),
               cc (1, 100, 127, 3), cc (1, 7, 2, 4), sysex, cc (1, 7, 3, 5), program, cc (1, 7, 4, 6), polyPressure,
               cc (1, 7, 5, 7), cc (1, 120, 0, 8), cc (1, 123, 0, 8) } },
        { "where that is not enough, bends run on across notes; the notes stay",
          { pw (16, 100, 0), on (16, 60, 100, 0), off (16, 60, 0, 1), pw (16, 200, 1), on (16, 61, 100, 1),
            off (16, 61, 0, 2), pw (16, 300, 2), on (16, 62, 100, 2) },
          6, { on (16, 60, 100, 0), off (16, 60, 0, 1), on (16, 61, 100, 1), off (16, 61, 0, 2), pw (16, 300, 2),
               on (16, 62, 100, 2) } },
        { "a block that fits stays as it is",
          { cc (1, 1, 10, 0), cc (1, 1, 20, 0) }, 2, { cc (1, 1, 10, 0), cc (1, 1, 20, 0) } },
    };
    for (const auto& c : cases)
    {
        OutputRoom room (c.roomEvents * OutputRoom::bytesTaken (3), quellgrade::reservedBlockBytes);
        auto midi = toBuffer (c.in);
        room.keepWithin (midi);
        EXPECT_EQ (fromBuffer (midi), c.out) << c.name;
    }
}

// Fault: a block whose values the rule may not leave out (each is its channel's last before a note) was sent whole
// past the room, and the port lost its end: a chord whose notes each carry their keyboard's forty controllers let
// the bass's note-off go, and the bass rang for ever.
TEST (OutputRoom, ACarriedChordThatOutgrowsTheRoomKeepsItsNotesAndItsValuesComeNext)
{
    Events bass { on (2, 36, 100, 0) }, values, chord, after;
    for (int number : { 1, 2, 4, 5, 7, 8 })
        values.push_back (cc (2, number, 0, 0));
    for (int number = 10; number <= 31; ++number)
        values.push_back (cc (2, number, 0, 0));
    for (int number = 70; number <= 81; ++number)
        values.push_back (cc (2, number, 0, 0));
    for (int k = 0; k < 14; ++k)
        chord.push_back (on (2, 60 + k, 100, 100 + k));
    chord.push_back (off (2, 36, 0, 900));

    Played roomy (OutputRoom::pluginFormatsBytes), whole (OutputRoom::unlimited);
    juce::String verdict, wholeVerdict;
    for (const auto* in : { &bass, &values })
    {
        roomy.play (*in, verdict);
        whole.play (*in, wholeVerdict);
    }
    const auto out = roomy.play (chord, verdict);
    const auto all = whole.play (chord, wholeVerdict);
    ASSERT_GT (OutputRoom::bytesTaken (toBuffer (all)), OutputRoom::pluginFormatsBytes) << "the case shows nothing";
    EXPECT_LE (OutputRoom::bytesTaken (toBuffer (out)), OutputRoom::pluginFormatsBytes);
    EXPECT_EQ (notesOf (out), notesOf (all));
    EXPECT_EQ (only (out, 0xe0), only (all, 0xe0)) << "every note starts at its own pitch";

    const auto next = roomy.play (after, verdict);
    whole.play (after, wholeVerdict);
    EXPECT_FALSE (next.empty());
    for (const auto& e : next)
        EXPECT_EQ (e.pos, 0) << e << ": a value that did not fit comes at the next block's start";
    EXPECT_EQ (roomy.model.instrumentHolds(), whole.model.instrumentHolds());
    EXPECT_EQ (verdict, "");
}

// Which values give way where the rule leaves the block too large, and what the next block brings of them.
TEST (OutputRoom, ValuesGiveWayToEveryOtherMessageTheLatestFirstAndTheWheelsLast)
{
    const auto events = [] (int n) { return OutputRoom::Room { n * OutputRoom::bytesTaken (3), OutputRoom::unlimited }; };
    struct Case
    {
        const char* name;
        Events in;
        OutputRoom::Room room;
        Events out, next;
    };
    const Case cases[] {
        { "the values nearest the block's end go first, to the next block's start in their order; the wheels last",
          { cc (2, 7, 10, 0), cc (2, 74, 20, 0), pw (2, 300, 0), on (2, 60, 100, 0), cc (3, 7, 11, 5), cc (3, 74, 21, 5),
            pw (3, 400, 5), on (3, 62, 100, 5), off (2, 60, 0, 9) },
          events (6),
          { cc (2, 7, 10, 0), pw (2, 300, 0), on (2, 60, 100, 0), pw (3, 400, 5), on (3, 62, 100, 5), off (2, 60, 0, 9) },
          { cc (2, 74, 20, 0), cc (3, 7, 11, 0), cc (3, 74, 21, 0) } },
        { "after the rule has left out what it may, from the block's very end",
          { cc (2, 1, 5, 0), cc (2, 1, 6, 0), on (2, 60, 100, 0), on (3, 62, 100, 5), cc (3, 7, 11, 6) },
          events (3), { cc (2, 1, 6, 0), on (2, 60, 100, 0), on (3, 62, 100, 5) }, { cc (3, 7, 11, 0) } },
        { "a wheel goes only once no other value is left",
          { pw (2, 300, 0), on (2, 60, 100, 0), pressure (3, 9, 4), pw (3, 400, 5), on (3, 62, 100, 5) },
          events (3), { pw (2, 300, 0), on (2, 60, 100, 0), on (3, 62, 100, 5) }, { pressure (3, 9, 0), pw (3, 400, 0) } },
        { "a value a later one of its kind overrides goes for good; pedal moves and parameter numbers stay",
          { cc (2, 7, 10, 0), cc (2, 64, 127, 0), cc (2, 101, 0, 1), cc (2, 7, 20, 2), on (2, 60, 100, 3) },
          events (3), { cc (2, 64, 127, 0), cc (2, 101, 0, 1), on (2, 60, 100, 3) }, { cc (2, 7, 20, 0) } },
        { "a room counted in events",
          { cc (1, 1, 10, 0), cc (1, 1, 20, 1), on (1, 60, 100, 2) }, OutputRoom::Room { OutputRoom::unlimited, 2 },
          { cc (1, 1, 20, 1), on (1, 60, 100, 2) }, {} },
        { "a value a later Reset All Controllers returns to its start goes for good; one the reset keeps comes next",
          { cc (2, 1, 90, 0), cc (2, 7, 80, 0), pressure (2, 9, 0), pw (2, 300, 0), cc (2, 121, 0, 5), on (2, 60, 100, 6) },
          events (2), { cc (2, 121, 0, 5), on (2, 60, 100, 6) }, { cc (2, 7, 80, 0) } },
        { "bank select stays with its program change, portamento control and the velocity prefix with their note",
          { cc (1, 0, 1, 0), cc (1, 32, 2, 0), cc (2, 7, 80, 0), { 5, { 0xc0, 5 } }, cc (2, 84, 40, 6), cc (2, 88, 20, 6),
            cc (2, 1, 9, 6), on (2, 60, 100, 7) },
          events (6),
          { cc (1, 0, 1, 0), cc (1, 32, 2, 0), { 5, { 0xc0, 5 } }, cc (2, 84, 40, 6), cc (2, 88, 20, 6), on (2, 60, 100, 7) },
          { cc (2, 7, 80, 0), cc (2, 1, 9, 0) } },
        { "what nothing may leave out goes as far as the room holds; the rest comes next in its order, values among it",
          { on (2, 60, 100, 0), cc (2, 1, 5, 1), on (2, 61, 100, 2), off (2, 60, 0, 3), on (3, 62, 100, 4) },
          events (3), { on (2, 60, 100, 0), on (2, 61, 100, 2), off (2, 60, 0, 3) },
          { cc (2, 1, 5, 0), on (3, 62, 100, 0) } },
        { "where the room ends between a bank select and its program change, both go next",
          { on (2, 59, 100, 0), on (2, 58, 100, 0), cc (1, 0, 1, 1), on (2, 60, 100, 1), on (2, 61, 100, 2),
            on (2, 62, 100, 2), { 3, { 0xc0, 5 } } },
          events (5), { on (2, 59, 100, 0), on (2, 58, 100, 0) },
          { cc (1, 0, 1, 0), on (2, 60, 100, 0), on (2, 61, 100, 0), on (2, 62, 100, 0), { 0, { 0xc0, 5 } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRoom room (c.room, quellgrade::reservedBlockBytes);
        auto midi = toBuffer (c.in);
        room.keepWithin (midi);
        EXPECT_EQ (fromBuffer (midi), c.out);
        juce::MidiBuffer next;
        room.keepWithin (next);
        EXPECT_EQ (fromBuffer (next), c.next);
    }
}

namespace
{
/** `pairs` notes on channel 3 through a block of 1,024 samples, with their bends past the room, and the messages given
    among them. */
Events busyMonoBlock (const Events& among, int pairs = 206)
{
    Events in;
    for (int k = 0; k < pairs; ++k)
    {
        in.push_back (on (3, 36 + k % 48, 100, k * 1000 / pairs));
        in.push_back (off (3, 36 + k % 48, 0, k * 1000 / pairs + 1));
    }
    for (const auto& e : among)
        in.insert (std::find_if (in.begin(), in.end(), [&] (const Ev& x) { return x.pos > e.pos; }), e);
    return in;
}

/** The events of `events` on channel `channel` whose status (for a controller, with its number) is among `kinds`. */
Events onChannel (const Events& events, int channel, std::initializer_list<std::pair<int, int>> kinds)
{
    Events out;
    for (const auto& e : events)
        for (const auto& [status, number] : kinds)
            if (e.bytes[0] == status + channel - 1 && (number < 0 || e.bytes[1] == number))
                out.push_back (e);
    return out;
}

/** Blocks through a host within the plug-in formats' room and through one with no room limit: the outputs, what broke
    the model's rule in each block (a busy block's own values heard late break it), and what each instrument holds after. */
struct RoomyAndWhole
{
    RoomyAndWhole (std::function<void (EngineHost&)> setUp)
    {
        for (auto* p : { &roomy, &whole })
        {
            setUp (p->host);
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                p->host.setTuning (pitchClass, scale[pitchClass]);
            p->host.run ({});
        }
    }

    void play (const std::vector<Events>& blocks)
    {
        for (auto* p : { &roomy, &whole })
            for (const auto& in : blocks)
            {
                Events out;
                p->verdicts.push_back (runModelled (p->host, p->model, in, out));
                p->out.insert (p->out.end(), out.begin(), out.end());
                p->blocks.push_back (out);
            }
    }

    struct Side
    {
        explicit Side (int room) : host (room) {}
        EngineHost host;
        testsupport::InstrumentModel model;
        std::vector<Events> blocks;
        Events out;
        std::vector<juce::String> verdicts;
    };
    Side roomy { OutputRoom::pluginFormatsBytes }, whole { OutputRoom::unlimited };
};
} // namespace

// Fault: a value that gave way to a busy block went to the next block's start, past the Reset All Controllers that
// followed it on its channel: in mono the player's reset left modulation at 90; in MPE the modulation keyboard 2 set
// on channel 16 reached keyboard 3's note there, which the engine had sent a reset ahead of, and every later note of
// keyboard 3 on that channel, the engine believing it held none.
TEST (OutputRoom, AValueThatGivesWayNeverLandsAfterTheResetThatFollowedIt)
{
    {
        SCOPED_TRACE ("mono, the player's reset");
        RoomyAndWhole played ([] (EngineHost& h) { h.setOption (params::FORCED_MONO, false); });
        played.play ({ busyMonoBlock ({ cc (1, 1, 90, 600), cc (1, 121, 0, 610) }), {}, { on (1, 60, 100, 5) } });
        EXPECT_GT (OutputRoom::bytesTaken (toBuffer (played.whole.blocks[0])), OutputRoom::pluginFormatsBytes) << "the case shows nothing";
        EXPECT_EQ (played.roomy.model.instrumentHolds(), played.whole.model.instrumentHolds());
    }
    {
        SCOPED_TRACE ("MPE, another keyboard's note taking the channel");
        RoomyAndWhole played ([] (EngineHost& h) { h.setOption (params::MIDI_FORMAT, "MPE"); });
        // Keyboard 5 holds fourteen notes, keyboard 2's takes channel 16; key pressure on keyboard 5's notes and its
        // modulation fill the busy block, in which keyboard 2 sets modulation and lets its note go, and keyboard 3's
        // note takes channel 16.
        Events held, busy { cc (2, 1, 90, 600), off (2, 60, 0, 700), on (3, 64, 100, 1000) };
        for (int k = 0; k < 14; ++k)
            held.push_back (on (5, 40 + k, 100, 0));
        held.push_back (on (2, 60, 100, 1));
        for (int round = 0; round < 27; ++round)
            for (int k = 0; k < 14; ++k)
                busy.push_back ({ round * 20, { 0xa4, 40 + k, round } });
        for (int k = 1; k <= 4; ++k)
            busy.push_back (cc (5, 1, 10 * k, 100 * k + 5));
        std::stable_sort (busy.begin(), busy.end(), [] (const Ev& a, const Ev& b) { return a.pos < b.pos; });
        played.play ({ held, busy, {}, { off (3, 64, 0, 0), on (3, 65, 100, 5) } });
        ASSERT_EQ (only (played.whole.blocks[0], 0x90).back(), on (16, 60, 100, 1)) << "keyboard 2's note takes channel 16";
        ASSERT_EQ (only (played.whole.blocks[1], 0x90).back(), on (16, 64, 100, 1000)) << "and keyboard 3's after it";
        EXPECT_GT (OutputRoom::bytesTaken (toBuffer (played.whole.blocks[1])), OutputRoom::pluginFormatsBytes) << "the case shows nothing";
        EXPECT_TRUE (played.roomy.verdicts[3].isEmpty()) << "keyboard 3's later note hears only its keyboard's values";
        EXPECT_EQ (played.roomy.model.instrumentHolds(), played.whole.model.instrumentHolds());
    }
}

// Fault: in a busy block bank select gave way and came after the program change it selected, which chose a program of
// the old bank; portamento control and the velocity prefix gave way and reached a later note than their own.
TEST (OutputRoom, BankSelectTravelsWithItsProgramChangeAndANotesPrefixesWithTheNote)
{
    // Controllers of every number, which no later one overrides, around them.
    Events among { cc (1, 0, 1, 400), cc (1, 32, 2, 400), { 500, { 0xc0, 5 } }, cc (3, 84, 48, 699), cc (3, 88, 30, 699) };
    for (int k = 0; k < 30; ++k)
        among.push_back (cc (1, k < 24 ? 40 + k : 46 + k, k, 10 * k));
    for (int k = 0; k < 8; ++k)
        among.push_back (cc (1, 20 + k, k, 750 + 10 * k));
    std::stable_sort (among.begin(), among.end(), [] (const Ev& a, const Ev& b) { return a.pos < b.pos; });
    RoomyAndWhole played ([] (EngineHost& h) { h.setOption (params::FORCED_MONO, false); });
    played.play ({ busyMonoBlock (among, 200), {} });
    EXPECT_GT (OutputRoom::bytesTaken (toBuffer (played.whole.blocks[0])), OutputRoom::pluginFormatsBytes) << "the case shows nothing";
    EXPECT_LT (played.roomy.out.size(), played.whole.out.size()) << "values gave way";
    EXPECT_EQ (onChannel (played.roomy.blocks[0], 1, { { 0xb0, 0 }, { 0xb0, 32 }, { 0xc0, -1 } }),
               onChannel (played.whole.blocks[0], 1, { { 0xb0, 0 }, { 0xb0, 32 }, { 0xc0, -1 } }));
    EXPECT_EQ (onChannel (played.roomy.blocks[0], 3, { { 0xb0, 84 }, { 0xb0, 88 }, { 0x90, -1 } }),
               onChannel (played.whole.blocks[0], 3, { { 0xb0, 84 }, { 0xb0, 88 }, { 0x90, -1 } }));
    EXPECT_EQ (played.roomy.model.instrumentHolds(), played.whole.model.instrumentHolds());
}

// Fault: a block whose notes and pedal moves alone outgrew the room went out whole, and a port of the size the plug-in
// declares lost its end: note-offs among it. Now every block keeps within the room, the rest coming in order after.
TEST (OutputRoom, NoBlockOutgrowsTheRoomWhateverItsNotesAndPedals)
{
    RoomyAndWhole played ([] (EngineHost& h) { h.setOption (params::MIDI_FORMAT, "MPE"); });
    Events chord, pumped;
    for (int k = 0; k < 15; ++k)
        chord.push_back (on (2, 48 + k, 100, 0));
    for (int k = 0; k < 150; ++k)
        pumped.push_back (cc (2, 64, k % 2 == 0 ? 127 : 0, k * 6));
    for (int k = 0; k < 15; ++k)
        pumped.push_back (off (2, 48 + k, 0, 1000));
    std::vector<Events> blocks { chord, pumped };
    blocks.resize (12);
    played.play (blocks);

    EXPECT_GT (OutputRoom::bytesTaken (toBuffer (played.whole.blocks[1])), 3 * OutputRoom::pluginFormatsBytes) << "the case shows nothing";
    for (const auto& block : played.roomy.blocks)
        EXPECT_LE (OutputRoom::bytesTaken (toBuffer (block)), OutputRoom::pluginFormatsBytes);
    const auto bytesOf = [] (const Events& events)
    {
        std::vector<std::vector<int>> bytes;
        for (const auto& e : events)
            bytes.push_back (e.bytes);
        return bytes;
    };
    EXPECT_EQ (bytesOf (notesOf (played.roomy.out)), bytesOf (notesOf (played.whole.out))) << "the same notes, later";
    EXPECT_EQ (pedalMoves (played.roomy.out).size(), pedalMoves (played.whole.out).size());
    EXPECT_TRUE (played.roomy.blocks.back().empty()) << "all of it came";
    EXPECT_EQ (played.roomy.model.instrumentHolds(), played.whole.model.instrumentHolds());
}

// A flood of notes far beyond the room, block after block: each block keeps within the room while the backlog fits the
// storage for the next block, then goes longer rather than lose what does not fit; nothing is lost or reordered.
TEST (OutputRoom, ABacklogBeyondItsStorageGoesOutPastTheRoomInItsOrder)
{
    constexpr int roomEvents = 1000, perBlock = 3000;
    OutputRoom room (roomEvents * OutputRoom::bytesTaken (3), quellgrade::reservedBlockBytes);
    Events in, out;
    int longer = 0, blocks = 0;
    for (; blocks < 200 && (blocks < 40 || (int) out.size() < (int) in.size()); ++blocks)
    {
        Events block;
        for (int k = 0; blocks < 40 && k < perBlock; ++k)
        {
            const int n = blocks * perBlock + k;
            block.push_back (n % 2 == 0 ? on (1 + n / 256 % 16, n / 2 % 128, 100, k / 4) : off (1 + n / 256 % 16, n / 2 % 128, 0, k / 4));
        }
        in.insert (in.end(), block.begin(), block.end());
        auto midi = toBuffer (block);
        room.keepWithin (midi);
        const auto kept = fromBuffer (midi);
        longer += (int) kept.size() > roomEvents ? 1 : 0;
        out.insert (out.end(), kept.begin(), kept.end());
    }
    ASSERT_EQ (out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i].bytes, in[i].bytes) << i;
    const int backlogBlocks = OutputRoom::mostCarriedBytes / ((perBlock - roomEvents) * (quellgrade::MidiBufferWriter::headerSize + 3));
    EXPECT_GT (longer, 0) << "the backlog outgrew its storage";
    EXPECT_LE (longer, 40 - backlogBlocks) << "only once the storage was full";
}
