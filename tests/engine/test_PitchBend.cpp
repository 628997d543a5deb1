#include "EngineHost.h"
#include "InstrumentModel.h"

namespace
{
struct PitchBendTest : ::testing::Test
{
    EngineHost host;

    void useSpan (const juce::String& format, const juce::String& range)
    {
        host.setOption (params::MIDI_FORMAT, format);
        host.setOption (params::PITCH_BEND_RANGE, range);
        host.run ({}); // settings reach the engine between blocks
    }
};
} // namespace

TEST_F (PitchBendTest, BendToWheelValue)
{
    struct Case { const char* format; const char* range; int span; float cents; int wheel; };
    const Case cases[] = {
        { "MIDI_MONO", "STD", 400, 0, 8192 },      { "MIDI_MONO", "STD", 400, 14, 8765 },
        { "MIDI_MONO", "STD", 400, -14, 7618 },    { "MIDI_MONO", "STD", 400, 50, 10239 },
        { "MIDI_MONO", "STD", 400, -50, 6144 },    { "MIDI_MONO", "STD", 400, 100, 12287 },
        { "MIDI_MONO", "STD", 400, -100, 4096 },   { "MIDI_MONO", "STD", 400, 199, 16342 },
        { "MIDI_MONO", "STD", 400, 200, 16383 },   { "MIDI_MONO", "STD", 400, -200, 0 },
        { "MIDI_MONO", "STD", 400, 350, 16383 },   { "MIDI_MONO", "STD", 400, -350, 0 },
        { "MIDI_MONO", "STD", 400, 14.9f, 8765 },  { "MIDI_MONO", "STD", 400, -14.9f, 7618 },
        { "MPE", "STD", 9600, 14, 8215 },          { "MPE", "STD", 9600, -14, 8168 },
        { "MPE", "STD", 9600, 100, 8362 },         { "MPE", "STD", 9600, -100, 8021 },
        { "MPE", "STD", 9600, 4800, 16383 },       { "MPE", "STD", 9600, -4800, 0 },
        { "MIDI_MONO", "1", 200, 50, 12287 },      { "MIDI_MONO", "1", 200, 100, 16383 },
        { "MIDI_MONO", "1", 200, -100, 0 },
    };

    for (auto& c : cases)
    {
        useSpan (c.format, c.range);
        ASSERT_EQ (host.engine.getPitchBendSpan(), c.span);
        const auto m = host.engine.makePitchWheel (3, c.cents);
        EXPECT_TRUE (m.isPitchWheel());
        EXPECT_EQ (m.getChannel(), 3);
        EXPECT_EQ (m.getPitchWheelValue(), c.wheel) << c.cents << " cents over " << c.span;
    }

    EXPECT_EQ (host.engine.makePitchWheel (0, 0).getChannel(), 1);
    EXPECT_EQ (host.engine.makePitchWheel (40, 0).getChannel(), 16);
}

TEST_F (PitchBendTest, ReceivedWheelToCents)
{
    // Mono: the wheel counts on the channel of the last note.
    host.run ({ on (1, 60, 100) });
    for (auto [wheel, cents] : { std::pair { 0, -200 }, { 4096, -100 }, { 8191, 0 }, { 8192, 0 }, { 8193, 0 },
                                 { 12288, 100 }, { 16383, 199 } })
    {
        host.run ({ pw (1, wheel, 3) });
        EXPECT_EQ (host.engine.getPitchWheelCents(), (float) cents) << wheel;
    }

    // A wheel on another channel is consumed without effect.
    EXPECT_TRUE (only (host.run ({ pw (2, 0, 1) }), 0xe0).empty());
    EXPECT_EQ (host.engine.getPitchWheelCents(), 199.0f);

    // MPE: the slot fed from the wheel's channel takes it, over the MPE span.
    host.run ({ off (1, 60, 0) });
    useSpan ("MPE", "STD");
    host.run ({ on (2, 60, 100) });
    for (auto [wheel, cents] : { std::pair { 0, -4800 }, { 16383, 4799 } })
    {
        host.run ({ pw (2, wheel) });
        EXPECT_EQ (host.engine.getMpeChannel (1).getWheelCents(), cents);
    }
}

TEST_F (PitchBendTest, InterpolatesBetweenTunedNeighbours)
{
    host.setTuning (0, -50);
    host.setTuning (1, 20);
    host.setTuning (11, -30);

    struct Case { int note; int cents; float bend; };
    for (auto c : { Case { 60, 0, -50 }, { 60, 50, 35 }, { 60, -50, -90 }, { 60, -150, -165 }, { 60, 100, 120 },
                    { 59, 0, -30 }, { 0, -50, -90 }, { 71, 0, -30 } })
        EXPECT_NEAR (host.engine.getBendCents (c.note, c.cents), c.bend, 1.0e-3) << c.note << " " << c.cents;

    host.setTuning (4, -14);
    EXPECT_NEAR (host.engine.getBendCents (64, 0), -14.0f, 1.0e-3);
    EXPECT_EQ (host.engine.makePitchWheel (1, host.engine.getBendCents (64, 0)).getPitchWheelValue(), 7618);
    host.setEnabled (4, false);
    EXPECT_EQ (host.engine.getBendCents (64, 0), 0.0f);
}

TEST_F (PitchBendTest, DegreesCountFromTheRoot)
{
    host.setRoot (2);
    host.setTuning (0, 10);  // degree 10
    host.setTuning (1, 20);  // degree 11
    host.setTuning (2, 30);  // degree 0
    // (Tunings pass through the tree's normalised values, so they are compared with a tolerance.)
    EXPECT_NEAR (host.engine.getBendCents (0, 0), 10.0f, 1.0e-3);
    EXPECT_NEAR (host.engine.getBendCents (1, 0), 20.0f, 1.0e-3);
    EXPECT_NEAR (host.engine.getBendCents (2, 0), 30.0f, 1.0e-3);
    EXPECT_NEAR (host.engine.getBendCents (14, 0), 30.0f, 1.0e-3);
}

TEST_F (PitchBendTest, MonoBendIsSentOnlyWhenTheInstrumentLacksIt)
{
    // The very first note with bend 0 sends none; the same note over blocks sends at most one.
    auto out = host.run ({ on (1, 62, 100) });
    EXPECT_TRUE (only (out, 0xe0).empty());

    host.setTuning (2, 14);
    out = host.run ({});
    ASSERT_EQ (only (out, 0xe0), (Events { pw (1, 8765) }));
    EXPECT_TRUE (only (host.run ({}), 0xe0).empty());

    // The wheel moves the bend; a wheel back to centre restores it.
    out = host.run ({ pw (1, 12288, 7) });
    EXPECT_EQ (only (out, 0xe0).size(), 1u);
    out = host.run ({ pw (1, 8192, 7) });
    EXPECT_EQ (only (out, 0xe0), (Events { pw (1, 8765, 7) }));
}

// Fault: the "same bend as last time" shortcut skipped bends the instrument had never received.
TEST_F (PitchBendTest, SameBendOnAnotherChannelOrSpanIsStillSent)
{
    host.setTuning (0, -50);
    auto out = host.run ({ on (1, 60, 100) });
    EXPECT_EQ (only (out, 0xe0), (Events { pw (1, 6144) }));
    host.run ({ off (1, 60, 0) });

    // Another note of the same degree on channel 2: same cents, but channel 2 has never been bent.
    out = host.run ({ on (2, 72, 100) });
    EXPECT_EQ (only (out, 0xe0), (Events { pw (2, 6144) }));

    // A new pitch-bend range: the same cents need a new wheel value.
    host.setOption (params::PITCH_BEND_RANGE, "1");
    out = host.run ({});
    EXPECT_EQ (only (out, 0xe0), (Events { pw (2, 4096) }));
}

// Fault: a note-on at the first sample of a block came before its own bend, so it started with the previous one.
TEST_F (PitchBendTest, ANoteAtPositionZeroHasItsBendBeforeIt)
{
    host.setTuning (0, -50);
    EXPECT_EQ (host.run ({ on (1, 60, 100, 0), cc (1, 1, 2, 0) }), (Events { pw (1, 6144), on (1, 60, 100, 0), cc (1, 1, 2, 0) }));

    // Taking over at position 0: the old note ends first, then the new note's bend, then the new note.
    host.setTuning (4, -14);
    EXPECT_EQ (host.run ({ on (1, 64, 90, 0) }), (Events { off (1, 60, 90, 0), pw (1, 7618), on (1, 64, 90, 0) }));

    // A note on another channel at position 0 does not pull the bend ahead of itself; replaced at once, it still has
    // its own.
    host.run ({ off (1, 64, 0), off (1, 60, 0, 1) });
    EXPECT_EQ (host.run ({ on (3, 72, 80, 0), on (2, 60, 70, 0) }),
               (Events { pw (3, 6144), on (3, 72, 80, 0), off (3, 72, 70, 0), pw (2, 6144), on (2, 60, 70, 0) }));
}

// Fault: a bend was skipped as "already sent" although the instrument could no longer have it.
TEST_F (PitchBendTest, BendsAreSentAgainOnceTheInstrumentMayHaveLostThem)
{
    struct Case { const char* what; std::function<void()> loseIt; };
    const Case cases[] {
        { "Reset All Controllers passed on", [this] { host.run ({ cc (1, 121, 0, 5) }); } },
        { "instrument replaced, prepared or reset", [this] { host.engine.forgetSentBends(); } },
    };

    host.setTuning (0, -50);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.run ({ on (1, 60, 100) });
        host.run ({ off (1, 60, 0) });
        c.loseIt();
        EXPECT_EQ (only (host.run ({ on (1, 72, 100, 9) }), 0xe0), (Events { pw (1, 6144, 9) }));
        host.run ({ off (1, 72, 0) });
        EXPECT_TRUE (only (host.run ({ on (1, 60, 100, 9) }), 0xe0).empty()) << "still sent only when lacking";
        host.run ({ off (1, 60, 0) });
    }
}

// Fault: every bend went to the start of the block, so a note still sounding on the channel played the rest of its
// time (up to a whole block) at the pitch of the note that followed it.
TEST (BendPlacement, ABendThatRetunesAChannelGoesWithTheNoteItServes)
{
    constexpr int monoMinus50 = 6144, mpeMinus50 = 8106; // -50 cents at 400 and at 9600 cents of span

    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        int tunedFirst;         // pitch class tuned to -50 cents before anything is played, -1 none
        Events before;
        int tunedBetween;       // pitch class tuned to -50 cents between the two blocks, -1 none
        Events block;
        Events expected;
    };

    const Case cases[] {
        { "mono: a new key takes over after the old note's end", "MIDI_MONO", true, 2, { on (1, 60, 100) }, -1,
          { on (1, 62, 90, 40) }, { off (1, 60, 90, 40), pw (1, monoMinus50, 40), on (1, 62, 90, 40) } },
        { "mono: a held key comes back when the sounding one is released", "MIDI_MONO", true, 0,
          { on (1, 60, 100), on (1, 62, 90, 5) }, -1, { off (1, 62, 0, 30) },
          { off (1, 62, 0, 30), pw (1, monoMinus50, 30), on (1, 60, 100, 30) } },
        { "mono without forced mono: a chord's new note", "MIDI_MONO", false, 4, { on (1, 60, 100) }, -1,
          { cc (1, 1, 5, 10), on (1, 64, 100, 20) }, { cc (1, 1, 5, 10), pw (1, monoMinus50, 20), on (1, 64, 100, 20) } },
        { "MPE: a channel freed and taken again", "MPE", false, 2, { on (1, 60, 100) }, -1,
          { off (1, 60, 0, 100), on (1, 62, 90, 300) }, { off (2, 60, 0, 100), pw (2, mpeMinus50, 300), on (2, 62, 90, 300) } },

        // A sounding note's new tuning is no note's: at the block start, as ever.
        { "mono: a tuning change", "MIDI_MONO", true, -1, { on (1, 60, 100) }, 0, { cc (1, 1, 5, 50) },
          { pw (1, monoMinus50, 0), cc (1, 1, 5, 50) } },
        { "MPE: a tuning change beside a new note", "MPE", false, -1, { on (1, 60, 100) }, 0, { on (1, 64, 90, 60) },
          { pw (2, mpeMinus50, 0), pw (3, 8192, 60), on (3, 64, 90, 60) } },
        // Also for a note that ends later in the block: it sounded with the new tuning up to there.
        { "mono: a tuning change, and the note released in the block", "MIDI_MONO", true, -1, { on (1, 60, 100) }, 0,
          { off (1, 60, 0, 50) }, { pw (1, monoMinus50, 0), off (1, 60, 0, 50) } },
        { "mono: a tuning change, and the note replaced in the block", "MIDI_MONO", false, -1, { on (1, 60, 100) }, 0,
          { on (1, 62, 90, 50) }, { pw (1, monoMinus50, 0), pw (1, 8192, 50), on (1, 62, 90, 50) } },
        { "MPE: a tuning change, and the note released in the block", "MPE", false, -1, { on (1, 60, 100) }, 0,
          { off (1, 60, 0, 50) }, { pw (2, mpeMinus50, 0), off (2, 60, 0, 50) } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        if (c.tunedFirst >= 0)
            host.setTuning (c.tunedFirst, -50);
        host.run ({});
        host.run (c.before);
        if (c.tunedBetween >= 0)
            host.setTuning (c.tunedBetween, -50);
        EXPECT_EQ (host.run (c.block), c.expected) << c.what;
    }
}

// Fault: each MPE slot and the mono voice got one bend per block, for the note still sounding at its end, so a note
// that started and ended (or was replaced) within one block sounded at the bend its channel held before: grace notes,
// trills and fast runs at large block sizes.
TEST (BendPlacement, ANoteThatEndsOrIsReplacedInItsOwnBlockStartsWithItsOwnBend)
{
    // D +20 and E -30 cents, at 400 (mono) and 9600 (MPE) cents of span; C is untuned.
    constexpr int monoD = 9011, monoE = 6963, mpeD = 8226, mpeE = 8140;

    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        Events before;
        Events block;
        Events expected;
        int channel = 0; // only this output channel's events are compared, 0 all
    };

    const Case cases[] {
        { "MPE: a note played and released", "MPE", false, {}, { on (1, 64, 100, 0), off (1, 64, 0, 200) },
          { pw (2, mpeE, 0), on (2, 64, 100, 0), off (2, 64, 0, 200) } },
        { "MPE: two notes of a keyboard on one channel", "MPE", false, {},
          { on (1, 62, 100, 0), off (1, 62, 0, 50), on (1, 64, 90, 100) },
          { pw (2, mpeD, 0), on (2, 62, 100, 0), off (2, 62, 0, 50), pw (2, mpeE, 100), on (2, 64, 90, 100) } },
        { "MPE: two notes of a controller's channel", "MPE", false, {},
          { on (5, 62, 100, 0), off (5, 62, 0, 50), on (5, 64, 90, 100), off (5, 64, 0, 150) },
          { pw (5, mpeD, 0), on (5, 62, 100, 0), off (5, 62, 0, 50), pw (5, mpeE, 100), on (5, 64, 90, 100), off (5, 64, 0, 150) } },
        { "MPE: a note taken off channel 16 in its own block", "MPE", false,
          { on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100), on (1, 45, 100), on (1, 46, 100),
            on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100), on (1, 51, 100), on (1, 52, 100), on (1, 53, 100) },
          { on (1, 62, 100, 10), on (1, 64, 90, 20) },
          { pw (16, mpeD, 10), on (16, 62, 100, 10), off (16, 62, 0, 20), pw (16, mpeE, 20), on (16, 64, 90, 20) }, 16 },

        { "forced mono: a run", "MIDI_MONO", true, {}, { on (1, 60, 100, 0), on (1, 62, 90, 100), on (1, 64, 80, 200) },
          { on (1, 60, 100, 0), off (1, 60, 90, 100), pw (1, monoD, 100), on (1, 62, 90, 100),
            off (1, 62, 80, 200), pw (1, monoE, 200), on (1, 64, 80, 200) } },
        { "mono: a run", "MIDI_MONO", false, {}, { on (1, 60, 100, 0), on (1, 62, 90, 100), on (1, 64, 80, 200) },
          { on (1, 60, 100, 0), pw (1, monoD, 100), on (1, 62, 90, 100), pw (1, monoE, 200), on (1, 64, 80, 200) } },
        { "forced mono: a note played and released", "MIDI_MONO", true, {}, { on (1, 64, 100, 0), off (1, 64, 0, 200) },
          { pw (1, monoE, 0), on (1, 64, 100, 0), off (1, 64, 0, 200) } },
        { "forced mono: a grace note, and the held note back", "MIDI_MONO", true, { on (1, 60, 100) },
          { on (1, 62, 90, 100), off (1, 62, 0, 150) },
          { off (1, 60, 90, 100), pw (1, monoD, 100), on (1, 62, 90, 100), off (1, 62, 0, 150),
            pw (1, 8192, 150), on (1, 60, 100, 150) } },
        // At one position the notes still follow one another: each has its own bend just ahead of it, and one that
        // needs none does not start with the next one's.
        { "forced mono: two notes at one position", "MIDI_MONO", true, {}, { on (1, 62, 100, 7), on (1, 64, 90, 7) },
          { pw (1, monoD, 7), on (1, 62, 100, 7), off (1, 62, 90, 7), pw (1, monoE, 7), on (1, 64, 90, 7) } },
        { "forced mono: an untuned note, then a tuned one at its position", "MIDI_MONO", true, {},
          { on (1, 60, 100, 7), on (1, 64, 90, 7) },
          { on (1, 60, 100, 7), off (1, 60, 90, 7), pw (1, monoE, 7), on (1, 64, 90, 7) } },
        // A Reset All Controllers centres the channel: the E before it needs no bend, and gets it again right after
        // it, so the E after it needs none either.
        { "forced mono: Es on either side of a Reset All Controllers", "MIDI_MONO", true, { on (1, 64, 100) },
          { on (1, 76, 90, 5), cc (1, 121, 0, 10), on (1, 88, 80, 20) },
          { off (1, 64, 90, 5), on (1, 76, 90, 5), cc (1, 121, 0, 10), pw (1, monoE, 10), off (1, 76, 80, 20), on (1, 88, 80, 20) } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setTuning (2, 20);
        host.setTuning (4, -30);
        host.run ({});
        host.run (c.before);
        auto out = host.run (c.block);
        if (c.channel != 0)
            out.erase (std::remove_if (out.begin(), out.end(), [&c] (const Ev& e) { return (e.bytes[0] & 0x0f) + 1 != c.channel; }),
                       out.end());
        EXPECT_EQ (out, c.expected) << c.what;
    }

    // The note-offs a settings change queued still lead the block (a transposition change flushes the notes that
    // sound; the block that takes it plays transposed, each note with its own degree's bend).
    EngineHost host;
    host.setTuning (2, 20);
    host.setTuning (4, -30);
    host.run ({ on (1, 60, 100) });
    host.setOption (params::SEMITONE_TRANSPOSITION, 2);
    EXPECT_EQ (host.run ({ on (1, 64, 90, 0), on (1, 62, 80, 30) }),
               (Events { off (1, 60, 126, 0), pw (1, monoE, 0), on (1, 66, 90, 0), off (1, 66, 80, 30), pw (1, monoD, 30), on (1, 64, 80, 30) }));
}

// Fault: the mono voice's wheel amount was added to every MPE bend after a switch, a whole semitone after a wheel
// left up; and a wheel left off centre before a trip through MPE still bent the mono notes after it.
TEST (BendPlacement, AWheelUnderOneFormatLeavesTheNotesOfTheOtherUnbent)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> formats; // the first plays `played`, the last plays `note`
        Events played;
        Ev note;
        int channel;                      // where `note` sounds
    };

    const Case cases[] {
        { "mono, then MPE", { "MIDI_MONO", "MPE" }, { on (1, 60, 100), off (1, 60, 0, 1), pw (1, 12288, 2) }, on (1, 62, 100), 2 },
        { "MPE, then mono", { "MPE", "MIDI_MONO" }, { on (5, 60, 100), pw (5, 16383, 1), off (5, 60, 0, 2) }, on (5, 62, 100), 5 },
        { "MPE with the wheel held, then mono", { "MPE", "MIDI_MONO" }, { on (5, 60, 100), pw (5, 16383, 1) }, on (5, 62, 100), 5 },
        { "mono, MPE, mono again", { "MIDI_MONO", "MPE", "MIDI_MONO" }, { on (1, 60, 100), off (1, 60, 0, 1), pw (1, 12288, 2) },
          on (1, 62, 100), 1 },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.formats.front());
        host.run ({});
        auto out = host.run (c.played);
        for (size_t i = 1; i < c.formats.size(); ++i)
        {
            host.setOption (params::MIDI_FORMAT, c.formats[i]);
            const auto flushed = host.run ({});
            out.insert (out.end(), flushed.begin(), flushed.end());
        }
        const auto played = host.run ({ c.note });
        out.insert (out.end(), played.begin(), played.end());
        EXPECT_EQ (wheelHeld (out, c.channel), 8192) << c.what;
    }
}

// Fault: the bends of one sample position were matched to the note-ons by channel, number and position, and the record
// of what a channel holds followed the bends as they were decided: a bend decided for a note that took the voice back
// without a note-on, or at a Reset All Controllers, went after the next note's note-on at that position, one decided
// for a key's later start went ahead of its earlier one, and the engine then believed the channel right. And a Reset
// All Controllers that passed on a sounding note's channel left the note unbent until the next block.
TEST (BendPlacement, AtOneSamplePositionEveryChannelEndsWithTheBendOfTheNoteItSounds)
{
    // D +20, E -30 and C +40 cents (C only where asked), at 400 (mono) and 9600 (MPE) cents of span.
    constexpr int monoD = 9011, monoE = 6963, monoC40 = 9830, mpeE = 8140;

    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        const char* monoType;
        Events before;
        int cTuned;        // C tuned +40: 0 never, 1 from the start, 2 after `before`
        Events block;
        Events expected;
        Events then {};          // a further block, and what it sends
        Events thenExpected {};
    };

    const Case cases[] {
        { "without forced mono, the held key takes the voice back and the next note takes it at once", "MIDI_MONO", false,
          "MONO_LAST", { on (1, 60, 100) }, 0,
          { on (1, 62, 90, 100), off (1, 62, 0, 200), on (1, 64, 90, 200) },
          { pw (1, monoD, 100), on (1, 62, 90, 100), off (1, 62, 0, 200), pw (1, 8192, 200), pw (1, monoE, 200), on (1, 64, 90, 200) },
          // E released gives the voice back to C, and E again takes it: each has its bend as it sounds.
          { off (1, 64, 0, 10), on (1, 64, 90, 20) }, { off (1, 64, 0, 10), pw (1, 8192, 10), pw (1, monoE, 20), on (1, 64, 90, 20) } },
        { "forced mono, a key that comes back at the position it started", "MIDI_MONO", true, "MONO_LAST", { on (1, 60, 100) }, 0,
          { on (1, 72, 90, 10), on (1, 64, 80, 10), off (1, 64, 0, 10) },
          { off (1, 60, 90, 10), on (1, 72, 90, 10), off (1, 72, 80, 10), pw (1, monoE, 10), on (1, 64, 80, 10),
            off (1, 64, 0, 10), pw (1, 8192, 10), on (1, 72, 90, 10) } },
        { "forced mono, a note after a Reset All Controllers at one position", "MIDI_MONO", true, "MONO_HIGH", { on (1, 60, 100) }, 2,
          { cc (1, 121, 0, 0), on (1, 64, 90, 0) },
          { pw (1, monoC40, 0), cc (1, 121, 0, 0), pw (1, monoC40, 0), off (1, 60, 90, 0), pw (1, monoE, 0), on (1, 64, 90, 0) } },

        // A Reset All Controllers centres the wheel of the channel it reaches: the note sounding there gets its bend
        // again right after it.
        { "forced mono, a Reset All Controllers on the voice's channel", "MIDI_MONO", true, "MONO_HIGH", { on (1, 60, 100) }, 1,
          { cc (1, 121, 0, 100) }, { cc (1, 121, 0, 100), pw (1, monoC40, 100) } },
        { "without forced mono, a Reset All Controllers on the voice's channel", "MIDI_MONO", false, "MONO_HIGH",
          { on (1, 60, 100) }, 1, { cc (1, 7, 90, 100), cc (1, 121, 0, 100), cc (1, 1, 5, 100) },
          { cc (1, 7, 90, 100), cc (1, 121, 0, 100), pw (1, monoC40, 100), cc (1, 1, 5, 100) } },
        { "MPE, a Reset All Controllers on a note's channel", "MPE", false, "MONO_HIGH", { on (2, 64, 90) }, 0,
          { cc (2, 121, 0, 100) }, { cc (2, 121, 0, 100), pw (2, mpeE, 100) } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setOption (params::MONO_TYPE_OPTIONS, c.monoType);
        host.setTuning (2, 20);
        host.setTuning (4, -30);
        if (c.cTuned == 1)
            host.setTuning (0, 40);
        host.run ({});
        host.run (c.before);
        if (c.cTuned == 2)
            host.setTuning (0, 40);
        EXPECT_EQ (host.run (c.block), c.expected) << c.what;
        if (! c.then.empty())
            EXPECT_EQ (host.run (c.then), c.thenExpected) << c.what << ", then";
    }
}

// Fault: the shared pitch rule told the note-on that took the mono voice by its position, channel and number alone, so
// where a held key was struck again (which takes nothing and passes as played), released and struck again at one
// position, it judged the first of the two note-ons, which goes out with the bend its channel holds, and found fault
// with an engine that had it right.
TEST (BendPlacement, ThePitchRuleJudgesTheNoteOnThatTakesTheVoice)
{
    constexpr int monoE = 6963; // E -30 cents at 400 cents of span; D +20 holds the channel before
    const Events block { on (1, 64, 80, 20), off (1, 64, 0, 20), on (1, 64, 70, 20) };
    const Events played { on (1, 64, 80, 20), off (1, 64, 0, 20), pw (1, monoE, 20), on (1, 64, 70, 20) };
    const Events bentLate { on (1, 64, 80, 20), off (1, 64, 0, 20), on (1, 64, 70, 20), pw (1, monoE, 20) };

    for (const auto& [sent, rightly] : { std::pair { played, true }, { bentLate, false } })
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MIDI_MONO");
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.setTuning (2, 20);
        host.setTuning (4, -30);
        host.run ({});

        testsupport::BendRule rule;
        ASSERT_EQ (runChecked (host, rule, { on (1, 64, 100), on (1, 62, 90, 10) }), "");
        auto midi = toBuffer (block);
        host.chain.processFilters (midi);
        rule.beforeBlock (midi, host.engine);
        host.chain.processEngine (midi);
        EXPECT_EQ (fromBuffer (midi), played);
        EXPECT_EQ (rule.afterBlock (toBuffer (sent), host.engine, true).isEmpty(), rightly) << (rightly ? "as played" : "bent late");
    }
}

// Random playing, quantised so that several events share each sample position, through the whole MIDI chain, with
// wheels (many in a block, several at one position, each heard from where it moves), resets and pedals among the notes
// (and in MPE All Notes Off, All Sound Off, modulation and channel pressure, the pressure and timbre also just ahead of a
// note as an MPE controller sends them): after
// every position each note sounds as on an instrument played directly with the same MIDI, retuned, judged by MIDI's own
// meaning of every message.
namespace
{
struct RandomPlayingSetting { const char* format; bool forcedMono; const char* monoType; int transposition = 0; };

const RandomPlayingSetting randomPlayingSettings[] {
    { "MIDI_MONO", true, "MONO_LAST" }, { "MIDI_MONO", true, "MONO_HIGH" }, { "MIDI_MONO", true, "MONO_LOW" },
    { "MIDI_MONO", false, "MONO_LAST" }, { "MIDI_MONO", false, "MONO_HIGH" }, { "MIDI_MONO", false, "MONO_LOW" },
    { "MPE", false, "MONO_HIGH" },
    // Transposed, a key's note goes out as another number: its key pressure too.
    { "MIDI_MONO", true, "MONO_LAST", 2 }, { "MIDI_MONO", false, "MONO_HIGH", -3 }, { "MPE", false, "MONO_HIGH", 2 },
};

// Each setting a test of its own: they run side by side.
class RandomBendPlacement : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (RandomBendPlacement, RandomPlayingOnFewSamplePositionsSoundsAsAnInstrumentPlayedDirectly)
{
    {
        const auto& s = randomPlayingSettings[GetParam()];
        const bool mpe = juce::String (s.format) == "MPE";
        // Seeds 75 and 177 (MPE) press keys of one number on two channels at one position, one of them struck again
        // where its note rings: the other's note has no room of its own. Seed 179 (MPE) found a note taking a channel
        // that kept another keyboard's timbre, no Reset All Controllers first, for a note counted as ringing there
        // that had rung only under a sustain since lifted; 440 and 1140, where what rang there was held by channel 1's
        // pedals, which a Reset All Controllers on the channel does not let up. Seed 240 (mono) found key pressure
        // dropped for a note let go under a pedal that a Reset All Controllers lifted later in the block. Seed 1587
        // (MPE) found a note that channel 1's sostenuto caught while its key held it, struck again where it rang on in
        // doubt after an All Sound Off on channel 1, counted once let go as one that may have stopped: a note from the
        // master channel took its channel ahead of one where nothing rang, and bent it some 22 semitones off its
        // keyboard's wheel. Seed 8394 (MPE) found a key's earlier note counted as ringing beside another keyboard's
        // note that took its channel where an All Sound Off on channel 1 may have stopped it: struck again, the key
        // took that channel for its own note, and the other keyboard's note there heard its timbre. Seeds 1858 and
        // 10214 (MPE) struck a key again where its note rang on beside others of its keyboard under a bend a wheel
        // step or two off the one its note-on would get: it took another channel, and moved the note ringing there off
        // its pitch.
        std::vector<int> seeds { 75, 177, 179, 240, 440, 1140, 1587, 8394, 1858, 10214 };
        for (int seed = 1; seed <= 20; ++seed)
            seeds.push_back (seed);
        for (const int seed : seeds)
        {
            const auto what = juce::String (s.format) + (s.forcedMono ? " forced " : " ") + s.monoType
                            + ", transposed " + juce::String (s.transposition) + ", seed " + juce::String (seed);
            juce::Random random (seed);
            // Key pressure is drawn apart, so each seed plays the rest as it did before key pressure was played.
            juce::Random pressing (seed * 7919 + 1);
            EngineHost host;
            host.setOption (params::MIDI_FORMAT, s.format);
            host.setOption (params::FORCED_MONO, s.forcedMono);
            host.setOption (params::MONO_TYPE_OPTIONS, s.monoType);
            host.setOption (params::SEMITONE_TRANSPOSITION, s.transposition);
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                host.setTuning (pitchClass, (float) (random.nextInt (81) - 40));
            host.run ({});

            testsupport::InstrumentModel model;
            PressedKeys down;
            juce::String broken;
            for (int block = 0; block < 60 && broken.isEmpty(); ++block)
            {
                Events in;
                for (const int position : { 0, 64, 128 })
                {
                    for (int n = random.nextInt (6); --n >= 0;)
                    {
                        // An MPE controller's channels and the master channel; two keyboards in mono.
                        const int channel = mpe ? 1 + random.nextInt (4) : 1 + random.nextInt (2);
                        const int kind = random.nextInt (mpe ? 27 : 23);
                        if (kind >= (mpe ? 24 : 20))
                            // A burst of wheels at one position, a slide or a vibrato's steps, often on one channel.
                            for (int w = 2 + random.nextInt (3); --w >= 0;)
                                in.push_back (pw (random.nextBool() ? channel : (mpe ? 1 + random.nextInt (4) : 1 + random.nextInt (2)),
                                                  8192 + random.nextInt (8193) - 4096, position));
                        else if (kind < 7 || down.empty())
                        {
                            // An MPE controller sends a note's pressure and timbre just ahead of its note-on.
                            if (mpe && channel != 1 && random.nextBool())
                            {
                                in.push_back ({ position, { 0xd0 + channel - 1, random.nextInt (128) } });
                                in.push_back (cc (channel, 74, random.nextInt (128), position));
                            }
                            const int note = 58 + random.nextInt (10);
                            in.push_back (down.press (channel, note, 1 + random.nextInt (127), position));
                        }
                        else if (kind < 13)
                            in.push_back (down.releaseOne (random, position));
                        else if (kind < 15)
                            // Often back at rest; else within a semitone or two either way.
                            in.push_back (pw (channel, random.nextBool() ? 8192 : 8192 + random.nextInt (8193) - 4096, position));
                        else if (kind < 17)
                            in.push_back (cc (channel, 121, 0, position));
                        else if (kind < 20)
                            in.push_back (cc (channel, kind == 17 ? 66 : 64, random.nextBool() ? 127 : 0, position));
                        else if (kind < 22)
                            // All Notes Off and All Sound Off, from a keyboard and on the master channel.
                            in.push_back (cc (channel, kind == 20 ? 123 : 120, 0, position));
                        else if (kind == 22)
                            in.push_back (cc (channel, 1, random.nextInt (128), position));
                        else
                            in.push_back ({ position, { 0xd0 + channel - 1, random.nextInt (128) } });
                    }
                    // Key pressure on a key held, or on any, which may ring under a pedal or sound nothing.
                    if (pressing.nextInt (3) == 0)
                    {
                        auto key = std::pair { mpe ? 1 + pressing.nextInt (4) : 1 + pressing.nextInt (2), 58 + pressing.nextInt (10) };
                        if (! down.empty() && pressing.nextBool())
                            key = down.keys[(size_t) pressing.nextInt ((int) down.keys.size())];
                        in.push_back ({ position, { 0xa0 + key.first - 1, key.second, pressing.nextInt (128) } });
                    }
                }

                auto midi = toBuffer (in);
                host.chain.processFilters (midi);
                const auto input = midi;
                host.chain.processEngine (midi);
                broken = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), true);
                if (broken.isNotEmpty())
                    broken = "block " + juce::String (block) + ": " + broken;
            }
            EXPECT_TRUE (broken.isEmpty()) << what << ": " << broken;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, RandomBendPlacement,
                          ::testing::Range (0, (int) std::size (randomPlayingSettings)));

// Fault: in MPE a note kept the cents its channel's wheel stood for under the bend range it was moved in: after a new
// range the instrument played directly bends the note by where the wheel stands over the new range (a wheel a
// quarter up is 600 cents over ±24 semitones, 1200 over ±48), the engine bent it by the old cents.
TEST (BendPlacement, ANewBendRangeTakesTheWheelWhereThePlayerHoldsIt)
{
    struct Case { const char* format; bool forcedMono; int channel; const char* from; const char* to; int span; };
    const Case cases[] {
        { "MPE", true, 2, "24", "STD", 9600 },
        { "MPE", true, 2, "STD", "12", 2400 },
        { "MIDI_MONO", true, 1, "1", "STD", 400 },
        { "MIDI_MONO", false, 1, "STD", "2", 400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " from " + c.from + " to " + c.to);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setOption (params::PITCH_BEND_RANGE, c.from);
        host.run ({});
        auto out = host.run ({ pw (c.channel, 8192 + 2048, 0), on (c.channel, 60, 100, 1) });

        host.setOption (params::PITCH_BEND_RANGE, c.to);
        const auto after = host.run ({});
        out.insert (out.end(), after.begin(), after.end());
        const int cents = (int) (2048.0 * c.span / 16383.0);
        EXPECT_EQ (wheelHeld (out, c.channel), host.engine.makePitchWheel (c.channel, (float) cents).getPitchWheelValue());
    }
}
