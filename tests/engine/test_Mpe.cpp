#include "EngineHost.h"
#include "InstrumentModel.h"
#include <tuple>

namespace
{
struct MpeTest : ::testing::Test
{
    MpeTest()
    {
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
    }

    int bendOf (int note) { return host.engine.makePitchWheel (1, host.engine.getBendCents (note, 0)).getPitchWheelValue(); }

    EngineHost host;
};
} // namespace

TEST_F (MpeTest, KeyboardNotesSpreadOverMemberChannelsWithOwnBends)
{
    host.setTuning (4, -14);
    const auto out = host.run ({ on (1, 60, 100, 0), on (1, 64, 90, 10), on (1, 67, 80, 20) });
    // Every note has its bend just before it starts, the one at position 0 too.
    EXPECT_EQ (out, (Events { pw (2, 8192), on (2, 60, 100, 0), pw (3, bendOf (64), 10), on (3, 64, 90, 10),
                              pw (4, 8192, 20), on (4, 67, 80, 20) }));

    // Release frees the channel with velocity 0; the next note reuses it. The released note was bent, so the
    // sounding channels get their bends again.
    EXPECT_EQ (host.run ({ off (1, 64, 50, 3) }), (Events { pw (2, 8192), pw (4, 8192), off (3, 64, 0, 3) }));
    EXPECT_EQ (host.run ({ on (1, 62, 70, 4) }), (Events { pw (3, 8192, 4), on (3, 62, 70, 4) }));
}

TEST_F (MpeTest, ControllerNotesKeepTheirChannelWhenFree)
{
    EXPECT_EQ (only (host.run ({ on (5, 60, 100) }), 0x90), (Events { on (5, 60, 100) }));
    host.run ({ off (5, 60, 0) });

    host.run ({ on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100) }); // channels 2..5
    EXPECT_EQ (only (host.run ({ on (5, 61, 100) }), 0x90), (Events { on (6, 61, 100) }));
}

TEST_F (MpeTest, SixteenthNoteTakesOverChannelSixteenWhereItBegins)
{
    Events in;
    for (int i = 0; i < 16; ++i)
        in.push_back (on (1, 40 + i, 100, i));
    const auto notes = [] (const Events& out)
    {
        Events ch16;
        for (auto& e : out)
            if ((e.bytes[0] & 0x0f) == 15 && (e.bytes[0] & 0xe0) == 0x80)
                ch16.push_back (e);
        return ch16;
    };

    // Fault: the displaced note's note-off went to its own note-on at 14, so it never sounded, and one displaced from an
    // earlier block ended at the block start. Played directly it sounds until the new note begins.
    EXPECT_EQ (notes (host.run (in)), (Events { on (16, 54, 100, 14), off (16, 54, 0, 15), on (16, 55, 100, 15) }));
    EXPECT_EQ (notes (host.run ({ on (1, 70, 100, 8) })), (Events { off (16, 55, 0, 8), on (16, 70, 100, 8) }));
}

namespace
{
Events joined (Events events, const Events& more)
{
    events.insert (events.end(), more.begin(), more.end());
    return events;
}
} // namespace

// Fault: the note a sixteenth key took channel 16 from ended at the block start, or at its own note-on where that was in
// the block, so it never sounded. Played directly it sounds until the new note begins, where it now ends.
TEST (MpeTakeover, TheDisplacedNoteSoundsUntilTheNewNoteBegins)
{
    Events apart, together, keyboard2;
    for (int i = 0; i < 15; ++i)
    {
        apart.push_back (on (1, 40 + i, 100, i));
        together.push_back (on (1, 40 + i, 100));
        keyboard2.push_back (on (2, 40 + i, 100));
    }
    struct Case { const char* what; std::vector<Events> blocks; };
    const Case cases[] {
        { "displaced in the block it began", { joined (apart, { on (1, 55, 100, 15) }) } },
        { "displaced at the position it began", { joined (together, { on (1, 55, 100) }) } },
        { "displaced from an earlier block", { together, { on (1, 55, 100, 8) } } },
        { "twice in a block", { together, { on (1, 55, 100, 8), on (1, 56, 100, 20) } } },
        // It has the keyboard's wheel for as long as it sounds.
        { "after the keyboard's wheel moved", { keyboard2, { pw (2, 12000, 4), on (2, 55, 100, 8) } } },
        { "under the sustain", { joined ({ cc (1, 64, 127) }, together), { on (1, 55, 100, 8) }, { off (1, 54, 0, 3) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, (float) (pitchClass * 7 % 12 * 5 - 30));
        host.run ({});
        testsupport::InstrumentModel model;
        for (const auto& block : c.blocks)
            EXPECT_EQ (runModelled (host, model, block), "");
    }
}

// Fault (instrument model): with every member channel sounding, a key struck again whose note had made room earlier in
// the block, and another keyboard's key of its number at the same place, were taken for each other, so the other
// keyboard's note was judged on the restruck key's wheel and controllers, and its own modulation reaching it counted
// as a fault. Each note now goes with the key struck at its velocity.
TEST (MpeTakeover, AnotherKeyboardsKeyOfTheNumberStruckBesideAKeyStruckAgainIsJudgedAsItsOwn)
{
    Events fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back (on (2, 40 + i, 100));
    struct Case { const char* what; Events struck; };
    const Case cases[] {
        { "struck again and let go, then the other key", { on (2, 54, 11, 10), off (2, 54, 0, 10), on (4, 54, 77, 10) } },
        { "the other key, then struck again", { on (4, 54, 77, 10), on (2, 54, 11, 10) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (6, -30);
        host.run ({});
        testsupport::InstrumentModel model;
        EXPECT_EQ (runModelled (host, model, fifteen), "");
        // Note 54's earlier note makes room for keyboard 3's where the block starts.
        EXPECT_EQ (runModelled (host, model, joined ({ on (3, 70, 90, 0) }, c.struck)), "");
        EXPECT_EQ (runModelled (host, model, { cc (4, 1, 29, 20), pw (4, 12000, 30) }), "");
    }
}

TEST_F (MpeTest, ChannelMessagesFollowTheirNote)
{
    host.run ({ on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100) }); // 2..6
    host.run ({ on (5, 60, 100) });                                                                       // -> 7

    // Channel 9 has no note: its controller waits for the channel of its next note.
    const Events in { cc (1, 7, 1, 1), pw (1, 100, 2), cc (5, 74, 3, 3), cc (9, 74, 4, 4), { 5, { 0xd4, 20 } },
                      { 6, { 0xf0, 0x01, 0xf7 } } };
    EXPECT_EQ (host.run (in), (Events { cc (1, 7, 1, 1), pw (1, 100, 2), cc (7, 74, 3, 3),
                                        { 5, { 0xd6, 20 } }, { 6, { 0xf0, 0x01, 0xf7 } } }));

    // A wheel on channel 5 bends channel 7 where it moves; the channel-1 wheel changed no slot.
    const auto out = host.run ({ pw (5, 16383, 9) });
    EXPECT_EQ (out, (Events { pw (7, host.engine.makePitchWheel (7, 4799).getPitchWheelValue(), 9) }));
}

// Fault: a stale slot with the same source channel and note took the note-off (and the wheel and controllers)
// of the sounding note, which then stuck.
TEST_F (MpeTest, SoundingSlotWinsOverStaleSlotOfTheSameSource)
{
    host.run ({ on (1, 50, 100), on (1, 51, 100), on (1, 52, 100), on (1, 53, 100) }); // 2..5
    host.run ({ off (1, 50, 0) });                                                      // 2 free
    host.run ({ on (5, 60, 100) });                                                     // busy 5 -> 2
    host.run ({ off (5, 60, 0) });                                                      // 2 stale
    host.run ({ off (1, 53, 0) });                                                      // 5 free
    EXPECT_EQ (only (host.run ({ on (5, 60, 100) }), 0x90), (Events { on (5, 60, 100) }));

    EXPECT_EQ (host.run ({ cc (5, 1, 9, 1) }), (Events { cc (5, 1, 9, 1) }));
    EXPECT_EQ (host.run ({ pw (5, 0, 1) }), (Events { pw (5, host.engine.makePitchWheel (5, -4800).getPitchWheelValue(), 1) }));
    EXPECT_EQ (only (host.run ({ off (5, 60, 0, 2) }), 0x80), (Events { off (5, 60, 0, 2) }));
    EXPECT_FALSE (host.engine.getMpeChannel (4).isActive());

    // With only the stale slot left, the note-off is still consumed on its channel.
    EXPECT_EQ (host.run ({ off (5, 60, 0, 2) }), (Events { off (2, 60, 0, 2) }));
    // Nothing matches at all: passes unchanged.
    EXPECT_EQ (host.run ({ off (9, 61, 3, 2) }), (Events { off (9, 61, 3, 2) }));
}

TEST_F (MpeTest, ScaleChangeRebendsSoundingSlotsOnly)
{
    host.run ({ on (1, 60, 100), on (1, 64, 100), on (1, 67, 100) });
    host.run ({ off (1, 67, 0) });
    EXPECT_TRUE (only (host.run ({}), 0xe0).empty());

    host.setTuning (0, 30);
    const auto out = host.run ({});
    EXPECT_EQ (only (out, 0xe0), (Events { pw (2, bendOf (60)), pw (3, 8192) }));
}

TEST_F (MpeTest, TransposedNotesKeepTheBendOfTheNoteAsPlayed)
{
    host.setTuning (4, -14);
    host.setOption (params::SEMITONE_TRANSPOSITION, 2);
    host.run ({});
    EXPECT_EQ (host.run ({ on (1, 64, 100, 3) }), (Events { pw (2, bendOf (64), 3), on (2, 66, 100, 3) }));
}

// Fault: a repeated note-on of a sounding key took a second channel; the key's one note-off ended only one of
// the two notes, and the other sounded on for good.
TEST_F (MpeTest, ARepeatedNoteOnOfASoundingKeyTakesNoSecondChannel)
{
    EXPECT_EQ (only (host.run ({ on (7, 58, 100) }), 0x90), (Events { on (7, 58, 100) }));
    EXPECT_EQ (only (host.run ({ on (7, 58, 90) }), 0x90), Events {});
    EXPECT_EQ (host.run ({ off (7, 58, 20, 5) }), (Events { off (7, 58, 0, 5) }));
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_FALSE (host.engine.getMpeChannel (slot).isActive()) << slot;
}

// Fault: a note-off for a key that was never pressed passed on its own channel and ended the note another key
// had sounding there. The slot's note is the only one on its channel, so a stray note-off of another number has
// nothing to end there either (and after a transposition change it could land on the slot's note).
TEST_F (MpeTest, AStrayNoteOffLeavesTheNoteRoutedOntoItsChannelSounding)
{
    host.run ({ on (1, 64, 100) });                          // channel 2, from channel 1
    EXPECT_EQ (host.run ({ off (2, 64, 30, 4) }), Events {});
    EXPECT_TRUE (host.engine.getMpeChannel (1).isActive());
    EXPECT_EQ (host.run ({ off (2, 65, 30, 4) }), Events {});
    EXPECT_EQ (host.run ({ off (1, 64, 30, 4) }), (Events { off (2, 64, 0, 4) }));
    EXPECT_EQ (host.run ({ off (2, 65, 30, 4) }), (Events { off (2, 65, 30, 4) })) << "a free channel's pass";
}

// Fault: a sounding slot kept the wheel value worked out for the old bend range, which means other cents at the
// new one, and a Reset All Controllers on its channel left it centred (up to the next block): both played the note
// out of tune.
TEST_F (MpeTest, ASlotIsBentAgainWhenItsChannelNoLongerHoldsItsBend)
{
    host.setTuning (4, -14);
    host.run ({ on (5, 64, 100) });                                        // channel 5, -14 cents at span 9600
    host.setOption (params::PITCH_BEND_RANGE, "12");
    const auto afterRangeChange = host.run ({});
    EXPECT_EQ (afterRangeChange, (Events { pw (5, bendOf (64)) }));
    EXPECT_EQ (bendOf (64), host.engine.makePitchWheel (5, -14.0f).getPitchWheelValue());

    EXPECT_EQ (host.run ({ cc (1, 121, 0, 3) }), (Events { cc (1, 121, 0, 3) })) << "channel 1 is no slot's";
    EXPECT_EQ (host.run ({}), Events {});
    // At once, right after the reset, and then known to be held.
    EXPECT_EQ (host.run ({ cc (5, 121, 0, 3) }), (Events { cc (5, 121, 0, 3), pw (5, bendOf (64), 3) }));
    EXPECT_EQ (host.run ({}), Events {});

    // Again after blocks that found its channel holding the bend at the range then in force.
    host.setOption (params::PITCH_BEND_RANGE, "24");
    const auto afterSecondChange = host.run ({});
    EXPECT_EQ (afterSecondChange, (Events { pw (5, bendOf (64)) }));
    EXPECT_EQ (bendOf (64), host.engine.makePitchWheel (5, -14.0f).getPitchWheelValue());
    EXPECT_EQ (host.run ({}), Events {});
}

// Fault: a note let go under a pedal rings on, but a Reset All Controllers on its channel, which centres the
// instrument's wheel there, and its keyboard's wheel no longer bent it: it sounded from the centred wheel, or without
// the player's.
TEST (MpePedals, ANoteRingingUnderAPedalIsStillBentOnItsChannel)
{
    struct Case { const char* what; Ev pedal; Ev change; int wheelCents; int bendAt; Ev then = {}; };
    const Case cases[] {
        { "the master sustain, a reset", cc (1, 64, 127), cc (4, 121, 0, 5), 0, 5 },
        { "the master sustain, the wheel", cc (1, 64, 127), pw (4, 12288, 5), 2400, 5 },
        { "the keyboard's sustain, the wheel", cc (4, 64, 127), pw (4, 12288, 5), 2400, 5 },
        { "the keyboard's sostenuto, the wheel", cc (4, 66, 127, 1), pw (4, 12288, 5), 2400, 5 },
        // It rings up to the pedal's release later in the block, with the wheel.
        { "the keyboard's sustain, the wheel, the sustain let up", cc (4, 64, 127), pw (4, 12288, 5), 2400, 5, cc (4, 64, 0, 20) },
        { "the master sustain, the wheel, the sustain let up", cc (1, 64, 127), pw (4, 12288, 5), 2400, 5, cc (1, 64, 0, 20) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (2, 12);
        host.run ({});
        host.run ({ on (4, 62, 100), c.pedal });
        host.run ({ off (4, 62, 0) });

        Events expected;
        if (c.change.bytes[0] == 0xb3)
            expected.push_back (c.change);
        expected.push_back (pw (4, host.engine.makePitchWheel (4, host.engine.getBendCents (62, c.wheelCents)).getPitchWheelValue(), c.bendAt));
        Events block { c.change };
        if (! c.then.bytes.empty())
        {
            block.push_back (c.then);
            expected.push_back (c.then.bytes[0] == 0xb0 ? c.then : cc (4, c.then.bytes[1], c.then.bytes[2], c.then.pos));
        }
        EXPECT_EQ (host.run (block), expected);
    }

    {
        // The keyboard's wheel finds its ringing note ahead of a channel its earlier note left, lower in the order.
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (0, 12);
        host.run ({});
        host.run ({ on (3, 60, 100), on (3, 62, 100, 1) }); // channels 3 and 2
        host.run ({ off (3, 62, 0), cc (3, 64, 127, 1), off (3, 60, 0, 2) });
        EXPECT_EQ (host.run ({ pw (3, 12288, 5) }),
                   (Events { pw (3, host.engine.makePitchWheel (3, host.engine.getBendCents (60, 2400)).getPitchWheelValue(), 5) }));
    }

    {
        // It rings up to the pedal's release, and a new note takes its channel later in the block.
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (2, 12);
        host.run ({});
        host.run ({ on (4, 62, 100), cc (4, 64, 127) });
        host.run ({ off (4, 62, 0) });
        auto bend = [&] (int note) { return host.engine.makePitchWheel (4, host.engine.getBendCents (note, 2400)).getPitchWheelValue(); };
        EXPECT_EQ (host.run ({ pw (4, 12288, 5), cc (4, 64, 0, 20), on (4, 64, 100, 30) }),
                   (Events { pw (4, bend (62), 5), cc (4, 64, 0, 20), pw (4, bend (64), 30), on (4, 64, 100, 30) }));

        // Let go by All Notes Off, not by its key, in the same block.
        host.run ({ off (4, 64, 0) });
        EXPECT_EQ (host.run ({ cc (4, 64, 127), on (4, 62, 100, 1) }), (Events { cc (4, 64, 127), pw (4, bend (62), 1), on (4, 62, 100, 1) }));
        EXPECT_EQ (host.run ({ cc (4, 123, 0, 2), pw (4, 8192, 5), cc (4, 64, 0, 20) }),
                   (Events { cc (4, 123, 0, 2), off (4, 62, 0, 2),
                             pw (4, host.engine.makePitchWheel (4, host.engine.getBendCents (62, 0)).getPitchWheelValue(), 5),
                             cc (4, 64, 0, 20) }));
    }

    {
        // Every ringing note of the keyboard: a key struck again where its note rings starts it again there, as played
        // directly, so the key sounds one note, on that channel.
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (0, 12);
        host.run ({});
        host.run ({ cc (3, 64, 127), on (3, 50, 100, 1), on (3, 60, 100, 2) });   // channels 3 and 2
        host.run ({ off (3, 60, 0), on (3, 60, 100, 1), off (3, 60, 0, 2), off (3, 50, 0, 3) }); // 60 again on 2
        EXPECT_EQ (host.run ({ pw (3, 12288, 5) }),
                   (Events { pw (2, host.engine.makePitchWheel (2, host.engine.getBendCents (60, 2400)).getPitchWheelValue(), 5),
                             pw (3, host.engine.makePitchWheel (3, host.engine.getBendCents (50, 2400)).getPitchWheelValue(), 5) }));
    }

    // Not a note whose key was struck again after it started: played directly, that key's note is the newer one, which
    // the sostenuto did not catch, so its release ended it; the note the sostenuto still holds is the one the wheel bends.
    struct StruckAgain { const char* what; std::vector<Events> blocks; };
    const StruckAgain struckAgain[] {
        { "on another channel, and released there", { { off (3, 62, 0), off (3, 60, 0, 1) }, { on (3, 60, 100), off (3, 60, 0, 1) } } },
        { "while it was held", { { on (3, 60, 100), off (3, 62, 0, 1), off (3, 60, 0, 2) } } },
        // Caught again by the master sostenuto, the other key's note is held again; the key struck after it is not.
        { "while held, the other key too, ahead of the master sostenuto",
          { { on (3, 62, 100), cc (1, 66, 127, 1), on (3, 60, 100, 2), off (3, 62, 0, 3), off (3, 60, 0, 4) } } },
    };
    for (const auto& c : struckAgain)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (2, 12);
        host.run ({});
        host.run ({ on (3, 62, 100), on (3, 60, 100, 1), cc (3, 66, 127, 2) }); // channels 3 and 2, both caught
        for (const auto& block : c.blocks)
            host.run (block);
        EXPECT_EQ (host.run ({ pw (3, 12288, 5) }),
                   (Events { pw (3, host.engine.makePitchWheel (3, host.engine.getBendCents (62, 2400)).getPitchWheelValue(), 5) }));
    }
}

// Fault: a key struck again while its note rang on under the pedal took another channel: a free one, where its earlier
// note rang on beside it out of the keyboard's reach (the wheel bent every note of the keyboard but that one), or, with
// every channel ringing, one where another key's note rang and moved to its bend. Played directly the key starts its
// note again where it rings: the key's note takes that channel, the one where it rings alone ahead of a free one, the
// one where it rings beside a note with its bend ahead of any other channel to share. After each, the keyboard's wheel
// a semitone up; every block judged by the instrument model.
TEST (MpeStruckAgain, AKeyStruckAgainWhereItsNoteRingsStartsItAgainThere)
{
    auto played = [] (int channel, std::initializer_list<int> notes)
    {
        std::vector<Events> blocks;
        for (const int note : notes)
            blocks.push_back ({ on (channel, note, 100), off (channel, note, 0, 100) });
        return blocks;
    };
    auto withFirst = [] (Events first, std::vector<Events> blocks) { blocks.insert (blocks.begin(), first); return blocks; };
    struct Case { const char* what; std::vector<Events> before; int transposition; Ev again; int channel; };
    const Case cases[] {
        // C6 shares channel 2, where C4 rings, the one channel with C's bend; every channel rings.
        { "beside a note with its bend, every channel ringing",
          withFirst ({ cc (2, 64, 127) }, played (2, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 73, 74, 75, 84 })), 0,
          on (2, 60, 100), 2 },
        { "alone on its channel, others free", withFirst ({ cc (2, 64, 127) }, played (2, { 60, 62, 64, 65, 67 })), 0, on (2, 60, 100), 2 },
        { "an MPE controller's note, its own channel", withFirst ({ cc (5, 64, 127) }, played (5, { 60 })), 0, on (5, 60, 100), 5 },
        { "a note the sostenuto holds", { { on (2, 60, 100), cc (2, 66, 127, 1) }, { off (2, 60, 0) } }, 0, on (2, 60, 100), 2 },
        { "from the master channel", withFirst ({ cc (1, 64, 127) }, played (1, { 60, 62 })), 0, on (1, 60, 100), 2 },
        // Sent as another number since the transposition moved, it starts no note that rings: a free channel.
        { "after the transposition moved", withFirst ({ cc (2, 64, 127) }, played (2, { 60, 62 })), 2, on (2, 60, 100), 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        const float scale[] { -40, 35, -25, 15, -10, 30, -35, 5, 25, -15, 40, -5 };
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, scale[pitchClass]);
        host.run ({});
        testsupport::InstrumentModel model;
        for (const auto& block : c.before)
            ASSERT_EQ (runModelled (host, model, block), "");
        if (c.transposition != 0)
        {
            host.setOption (params::SEMITONE_TRANSPOSITION, c.transposition);
            ASSERT_EQ (runModelled (host, model, {}), "");
        }

        auto midi = toBuffer ({ c.again });
        host.chain.processFilters (midi);
        const auto input = midi;
        host.chain.processEngine (midi);
        EXPECT_EQ (model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), true), "");
        EXPECT_EQ (only (fromBuffer (midi), 0x90), (Events { on (c.channel, 60 + c.transposition, 100) }));

        const int semitoneUp = 8192 + (int) std::ceil (100.0 * 16383.0 / host.engine.getPitchBendSpan());
        const int keyboard = (c.again.bytes[0] & 0x0f) + 1;
        EXPECT_EQ (runModelled (host, model, { pw (keyboard, semitoneUp, 10), off (keyboard, 60, 0, 20) }), "");
    }
}

// Fault: a channel-mode message from a keyboard with no note sounding went to channel 1, the master channel, where it
// ended every note of every keyboard (All Sound Off, All Notes Off and the mode messages) or let up the master pedals
// and centred the master wheel (Reset All Controllers).
TEST (MpeChannelMode, AKeyboardWithNoNoteReachesNoOtherKeyboardsNotes)
{
    for (int controller = 120; controller <= 127; ++controller)
    {
        SCOPED_TRACE (controller);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({ cc (1, 64, 127), pw (1, 12000), on (2, 60, 100, 1) });
        host.run ({ cc (3, 64, 127), pw (3, 0) }); // a keyboard's pedal and wheel ahead of its first note

        EXPECT_EQ (host.run ({ cc (3, controller, 0, 5) }), Events {});
        EXPECT_TRUE (host.engine.getMpeChannel (1).isActive());

        // A Reset All Controllers still lets that keyboard's pedal up and centres its wheel, for its next note.
        if (controller == 121)
            EXPECT_EQ (host.run ({ on (3, 62, 100, 2) }), (Events { pw (3, 8192, 2), on (3, 62, 100, 2) }));
    }
}

// Fault: the note-on set its slot's wheel to zero, so the first bend an MPE controller sends on a note's channel
// ahead of its note-on was lost and the note started centred.
TEST (MpeWheel, ANoteStartsWithTheBendItsChannelSentAheadOfIt)
{
    struct Case { const char* what; std::vector<Events> blocks; Events expected; };
    const Case cases[] {
        { "in the same block", { { pw (5, 12288, 0), on (5, 60, 100, 1) } }, { pw (5, 12287, 1), on (5, 60, 100, 1) } },
        { "in an earlier block", { { pw (5, 12288, 0) }, { on (5, 60, 100, 1) } }, { pw (5, 12287, 1), on (5, 60, 100, 1) } },
        { "after an earlier note's", { { on (5, 61, 100), pw (5, 12288, 2), off (5, 61, 0, 3) }, { on (5, 60, 100, 1) } },
          { pw (5, 12287, 1), on (5, 60, 100, 1) } },
        { "back at the centre", { { pw (5, 12288, 0), pw (5, 8192, 1) }, { on (5, 60, 100, 1) } }, { pw (5, 8192, 1), on (5, 60, 100, 1) } },
        // Channel 1's wheel is the instrument's own, passed on: no note's.
        { "on channel 1", { { pw (1, 12288, 0) }, { on (1, 60, 100, 1) } }, { pw (2, 8192, 1), on (2, 60, 100, 1) } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        Events out;
        for (const auto& block : c.blocks)
            out = host.run (block);
        // A quarter of the span up: 2400 cents, sent as the same wheel.
        EXPECT_EQ (out, c.expected) << c.what;
    }
}

// Fault: an ordinary keyboard's chord spread over member channels was heard on one note only: its wheel, its controllers
// and its channel pressure went to the channel of its first note alone, so the other notes kept their pitch, their
// modulation and their pressure. Played directly, each note of the keyboard takes them, the wheel folded into its own
// tuning; a note its pedal keeps ringing too, and a Reset All Controllers from it centres the wheel on every channel.
TEST (MpeKeyboard, ItsWheelControllersAndPressureReachEveryNoteItSounds)
{
    struct Case { const char* what; std::vector<Events> blocks; std::function<Events (MidiEngine&)> expected; };
    auto bend = [] (MidiEngine& engine, int channel, int note, int cents)
    {
        return pw (channel, engine.makePitchWheel (channel, engine.getBendCents (note, cents)).getPitchWheelValue(), 10);
    };
    auto at = [] (Ev e, int position) { e.pos = position; return e; };
    const Ev pressure { 10, { 0xd1, 0x30 } };

    const Case cases[] {
        { "a semitone up", { { pw (2, 0x20ab, 10) } },
          [] (MidiEngine&) { return Events { pw (2, 0x20aa, 10), pw (3, 0x20aa, 10), pw (4, 0x20aa, 10) }; } },
        { "half a semitone up, each note's own fold", { { pw (2, 8192 + 85, 10) } },
          [&] (MidiEngine& e) { return Events { bend (e, 2, 60, 49), bend (e, 3, 64, 49), bend (e, 4, 67, 49) }; } },
        { "modulation", { { cc (2, 1, 64, 10) } }, [] (MidiEngine&) { return Events { cc (2, 1, 64, 10), cc (3, 1, 64, 10), cc (4, 1, 64, 10) }; } },
        { "channel pressure", { { pressure } },
          [] (MidiEngine&) { return Events { { 10, { 0xd1, 0x30 } }, { 10, { 0xd2, 0x30 } }, { 10, { 0xd3, 0x30 } } }; } },
        // G let go under the sustain rings on channel 4.
        { "a note its sustain keeps ringing", { { cc (2, 64, 127), off (2, 67, 0, 1) }, { pw (2, 8192 + 85, 10), cc (2, 1, 64, 10) } },
          [&] (MidiEngine& e) { return Events { bend (e, 2, 60, 49), bend (e, 3, 64, 49), bend (e, 4, 67, 49),
                                                cc (2, 1, 64, 10), cc (3, 1, 64, 10), cc (4, 1, 64, 10) }; } },
        // C struck again while the sostenuto held it, and let go: played directly the note started again rings on
        // under the sustain.
        { "a note struck again under the sostenuto that its sustain keeps ringing",
          { { cc (2, 64, 127), cc (2, 66, 127), on (2, 60, 90, 1), off (2, 60, 0, 2) }, { pw (2, 8192 + 85, 10) } },
          [&] (MidiEngine& e) { return Events { bend (e, 2, 60, 49), bend (e, 3, 64, 49), bend (e, 4, 67, 49) }; } },
        // Centred on every channel, each note has its own bend again right after the reset (C and G are untuned: the
        // channel holds theirs).
        { "a Reset All Controllers", { { pw (2, 8192 + 85, 10) }, { cc (2, 121, 0, 10) } },
          [&] (MidiEngine& e) { return Events { cc (2, 121, 0, 10), cc (3, 121, 0, 10), cc (4, 121, 0, 10), at (bend (e, 3, 64, 0), 10) }; } },
        { "the wheel after a reset in the same block", { { cc (2, 121, 0, 10), pw (2, 8192 + 85, 20) } },
          [&] (MidiEngine& e) { return Events { cc (2, 121, 0, 10), cc (3, 121, 0, 10), cc (4, 121, 0, 10), at (bend (e, 3, 64, 0), 10),
                                                at (bend (e, 2, 60, 49), 20), at (bend (e, 3, 64, 49), 20), at (bend (e, 4, 67, 49), 20) }; } },
        // A note that joins the chord starts with the wheel where it stands.
        { "a note joining later", { { pw (2, 8192 + 85, 10) }, { on (2, 69, 80, 5) } },
          [&] (MidiEngine& e) { return Events { at (bend (e, 5, 69, 49), 5), on (5, 69, 80, 5) }; } },
        // Another keyboard's note is not reached.
        { "another keyboard's note", { { on (3, 62, 80) }, { pw (2, 8192 + 85, 10), cc (2, 1, 64, 10) } },
          [&] (MidiEngine& e) { return Events { bend (e, 2, 60, 49), bend (e, 3, 64, 49), bend (e, 4, 67, 49),
                                                cc (2, 1, 64, 10), cc (3, 1, 64, 10), cc (4, 1, 64, 10) }; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (4, -14); // a wheel a semitone up brings E to the untuned F all the same
        host.run ({});
        host.run ({ on (2, 0x3c, 0x50), on (2, 0x40, 0x50), on (2, 0x43, 0x50) }); // channels 2, 3 and 4
        Events out;
        for (const auto& block : c.blocks)
            out = host.run (block);
        EXPECT_EQ (out, c.expected (host.engine));
    }
}

// Fault: a keyboard's controllers and channel pressure missed its later notes. Sent while none of its notes sounded
// (as an MPE controller sends a note's pressure and timbre just ahead of its note-on), they went to the master channel,
// which gives them to every note, and the note started with its channel's old values; a note joining a chord took a
// channel without the keyboard's modulation, volume and pressure; and a channel another keyboard's notes had left kept
// that keyboard's values. The Reset All Controllers sent ahead of another keyboard's note left it that keyboard's volume,
// timbre and reverb, as instruments keep them; and the keyboard's portamento control went ahead of every later note, so
// each glided from the note it named. Played directly, every note of a keyboard hears the values it set, and only
// those.
TEST (MpeKeyboard, ItsControllersAndPressureReachItsLaterNotes)
{
    const Ev pressure48 { 0, { 0xd1, 0x30 } };
    auto pressureOn = [] (int channel, int value, int position) { return Ev { position, { 0xd0 + channel - 1, value } }; };
    const Events chordWithValues { on (2, 60, 80), on (2, 64, 80), on (2, 67, 80), cc (2, 1, 100, 1), cc (2, 7, 40, 1), pressure48 };
    const Events chordLetGo { off (2, 60, 0), off (2, 64, 0), off (2, 67, 0) };
    struct Case { const char* what; std::vector<Events> blocks; Events expected; };
    const Case cases[] {
        { "an MPE controller's pressure and timbre just ahead of its note",
          { { on (2, 60, 80), off (2, 60, 64, 100) }, { pressureOn (3, 64, 10), cc (3, 74, 80, 10), on (3, 64, 100, 11) } },
          { cc (3, 74, 80, 11), pressureOn (3, 64, 11), pw (3, 8192, 11), on (3, 64, 100, 11) } },
        { "a keyboard's values, for a note joining its chord", { chordWithValues, { on (2, 71, 80, 5) } },
          { cc (5, 1, 100, 5), cc (5, 7, 40, 5), pressureOn (5, 48, 5), pw (5, 8192, 5), on (5, 71, 80, 5) } },
        // A reset leaves the volume: the channel is given its start value (or the keyboard's own) after it; where a
        // reset would take nothing away, no reset goes.
        { "a channel another keyboard's notes left", { chordWithValues, chordLetGo, { on (3, 62, 80, 5) } },
          { cc (3, 121, 0, 5), cc (3, 7, 100, 5), pw (3, 8192, 5), on (3, 62, 80, 5) } },
        { "a channel another keyboard's notes left, for a keyboard with values of its own",
          { chordWithValues, chordLetGo, { cc (3, 1, 5, 2), cc (3, 7, 90, 2), on (3, 62, 80, 5) } },
          { cc (3, 121, 0, 5), cc (3, 1, 5, 5), cc (3, 7, 90, 5), pw (3, 8192, 5), on (3, 62, 80, 5) } },
        { "a channel another keyboard's notes left, for a note of the master channel's keyboard",
          { chordWithValues, chordLetGo, { on (1, 62, 80, 5) } },
          { cc (2, 121, 0, 5), cc (2, 7, 100, 5), pw (2, 8192, 5), on (2, 62, 80, 5) } },
        { "another keyboard's volume, timbre and reverb, which a reset leaves",
          { { cc (2, 7, 20), cc (2, 74, 10), cc (2, 91, 127), on (2, 60, 100, 1), on (2, 64, 100, 2) },
            { off (2, 60, 0), off (2, 64, 0) }, { on (3, 67, 100, 5) } },
          { cc (3, 7, 100, 5), cc (3, 74, 64, 5), cc (3, 91, 40, 5), pw (3, 8192, 5), on (3, 67, 100, 5) } },
        { "a channel the keyboard's own notes left", { chordWithValues, chordLetGo, { on (2, 62, 80, 5) } },
          { pw (2, 8192, 5), on (2, 62, 80, 5) } },
        { "a Reset All Controllers the keyboard sent between its notes",
          { chordWithValues, chordLetGo, { cc (2, 121, 0, 1) }, { on (2, 62, 80, 5), on (2, 64, 80, 6) } },
          { pw (2, 8192, 5), on (2, 62, 80, 5), cc (3, 121, 0, 6), pw (3, 8192, 6), on (3, 64, 80, 6) } },
        // Played directly a portamento control names where the next note glides from, and is spent on it.
        { "a portamento control before any note", { { cc (2, 84, 48), on (2, 60, 80, 10), on (2, 62, 80, 20), on (2, 64, 80, 30) } },
          { cc (2, 84, 48, 10), pw (2, 8192, 10), on (2, 60, 80, 10), pw (3, 8192, 20), on (3, 62, 80, 20), pw (4, 8192, 30), on (4, 64, 80, 30) } },
        { "a portamento control while a note of the keyboard sounds", { { on (2, 60, 80) }, { cc (2, 84, 48, 5), on (2, 64, 80, 10), on (2, 67, 80, 20) } },
          { cc (3, 84, 48, 10), pw (3, 8192, 10), on (3, 64, 80, 10), pw (4, 8192, 20), on (4, 67, 80, 20) } },
        { "a portamento control, a Reset All Controllers after it", { { cc (2, 84, 48), cc (2, 121, 0, 1), on (2, 60, 80, 10) } },
          { pw (2, 8192, 10), on (2, 60, 80, 10) } },
        { "a portamento control, another keyboard's note after it", { { cc (2, 84, 48), on (3, 60, 80, 10), on (2, 62, 80, 20) } },
          { pw (3, 8192, 10), on (3, 60, 80, 10), cc (2, 84, 48, 20), pw (2, 8192, 20), on (2, 62, 80, 20) } },
        // The high-resolution velocity prefix likewise belongs to the next note-on alone.
        { "a velocity prefix, two notes after it", { { on (2, 48, 80) }, { cc (2, 88, 40, 5), on (2, 60, 80, 10), on (2, 62, 80, 20) } },
          { cc (3, 88, 40, 10), pw (3, 8192, 10), on (3, 60, 80, 10), pw (4, 8192, 20), on (4, 62, 80, 20) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        testsupport::InstrumentModel model;
        Events out;
        juce::String broken;
        for (const auto& block : c.blocks)
        {
            const auto verdict = runModelled (host, model, block, out);
            if (broken.isEmpty())
                broken = verdict;
        }
        EXPECT_EQ (out, c.expected);
        EXPECT_EQ (broken, "");
    }
}

// Fault: a note the engine let go that rang on under the pedal through a bypass kept the values the bypass passed onto
// its channel from the keyboard there, and not its own keyboard's. Played directly it hears its own keyboard's.
TEST (MpeKeyboard, ANoteRingingThroughABypassHearsItsOwnKeyboardsValuesAfterIt)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});
    host.run ({ cc (1, 64, 127), cc (2, 74, 24), on (2, 60, 80, 1), on (2, 64, 80, 2) }); // channels 2 and 3
    host.run ({ off (2, 60, 0), off (2, 64, 0) });                                        // ringing under channel 1's sustain
    host.runBypassed ({ cc (3, 74, 107, 5), cc (3, 7, 30, 5), { 6, { 0xd2, 90 } }, cc (2, 1, 5, 7) });
    auto values = [] (const Events& out)
    {
        Events kept;
        std::copy_if (out.begin(), out.end(), std::back_inserter (kept), [] (const Ev& e) { return (e.bytes[0] & 0xf0) != 0xe0; });
        return kept;
    };
    // Channel 2, keyboard 2's own, holds its values already; channel 3 is given them, or the start values.
    EXPECT_EQ (values (host.run ({})), (Events { cc (3, 1, 5), cc (3, 7, 100), cc (3, 74, 24), { 0, { 0xd2, 0 } } }));
    EXPECT_EQ (values (host.run ({})), Events {});
}

// The values a keyboard set while the engine passed its messages on their own channel (bypassed, or in Mono) are
// its values all the same: its later MPE notes carry them, and its own channel holds them already.
TEST (MpeKeyboard, ValuesSetWhileBypassedOrInMonoReachItsLaterNotes)
{
    const Events values { cc (3, 1, 77), { 0, { 0xd2, 30 } } };
    for (const bool bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "in Mono");
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, bypassed ? "MPE" : "MIDI_MONO");
        host.run ({});
        EXPECT_EQ (bypassed ? host.runBypassed (values) : host.run (values), values);
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        EXPECT_EQ (host.run ({ on (3, 60, 80, 1), on (3, 62, 80, 2) }),
                   (Events { pw (3, 8192, 1), on (3, 60, 80, 1), cc (2, 1, 77, 2), { 2, { 0xd1, 30 } }, pw (2, 8192, 2), on (2, 62, 80, 2) }));
    }
}

namespace
{
Ev pc (int ch, int program, int pos = 0) { return { pos, { 0xc0 + ch - 1, program } }; }

/** Each channel's bank select and program as an instrument takes them: the bank a program change picks is the one
    selected on its channel before it. A patch reads "bank msb/lsb program p". */
struct Patches
{
    struct Channel { int msb = 0, lsb = 0; juce::String patch = "bank 0/0 program 0"; };

    /** Follows one message; a note-on answers with the patch it plays, else empty. */
    juce::String follow (const Ev& e)
    {
        auto& channel = channels[(size_t) (e.bytes[0] & 0x0f)];
        const int kind = e.bytes[0] & 0xf0;
        if (kind == 0xb0 && e.bytes[1] == 0)
            channel.msb = e.bytes[2];
        else if (kind == 0xb0 && e.bytes[1] == 32)
            channel.lsb = e.bytes[2];
        else if (kind == 0xc0)
            channel.patch = "bank " + juce::String (channel.msb) + "/" + juce::String (channel.lsb) + " program " + juce::String (e.bytes[1]);
        else if (kind == 0x90 && e.bytes[2] > 0)
            return channel.patch;
        return {};
    }

    const juce::String& of (int channel) const { return channels[(size_t) channel - 1].patch; }

    std::array<Channel, 16> channels;
};
} // namespace

// Fault: in MPE a keyboard's bank select reached every channel its notes sounded on, but its program change only the
// channel of one of them, and before the keyboard played anything both went to the master channel, which changed the
// patch of every keyboard's notes. Played directly, a keyboard's program change sets the patch of every note it
// plays: each note here starts with its keyboard's patch as played directly, and each that sounds has it at every
// block's end. The notes' numbers tell them apart.
TEST (MpeKeyboard, ItsBankSelectAndProgramChangeReachEveryNoteItSoundsAndItsLaterNotes)
{
    const Events patch { cc (2, 0, 1, 50), cc (2, 32, 0, 50), pc (2, 5, 50) };
    struct Case { const char* what; std::vector<Events> blocks; bool pedalDown = false; std::set<size_t> bypassed = {}; const char* format = "MPE"; };
    const Case cases[] {
        { "as the issue played it: a chord, its patch, then four later notes, the last on a fifth channel",
          { { on (2, 60, 100), on (2, 64, 100), on (2, 67, 100) }, patch, { off (2, 60, 0), off (2, 64, 0), off (2, 67, 0) },
            { on (2, 72, 100), on (2, 76, 100), on (2, 79, 100), on (2, 84, 100) } } },
        { "set before the keyboard plays anything", { patch, { on (2, 60, 100), on (2, 64, 100, 10) } } },
        { "other keyboards' notes on channels that took keyboard 2's patch",
          { { on (2, 60, 100), on (2, 64, 100) }, patch, { off (2, 60, 0), off (2, 64, 0) }, { on (3, 67, 100), on (4, 69, 100) } } },
        { "a bank selected for the next program change reaches the channels of the keyboard's later notes too",
          { { on (2, 60, 100) }, { cc (2, 0, 2, 10) }, { on (2, 64, 100) }, { pc (2, 7, 20) } } },
        { "a note ringing under the keyboard's pedal hears it too",
          { { cc (2, 64, 127), on (2, 60, 100), on (2, 64, 100) }, { off (2, 64, 0) }, patch, { on (2, 67, 100) } }, true },
        // Passed on its own channel while bypassed, or in Mono, the patch is the keyboard's all the same.
        { "chosen while bypassed", { {}, patch, {}, { on (2, 60, 100), on (2, 64, 100, 10) } }, false, { 1 } },
        { "chosen in Mono", { patch, { on (2, 60, 100), on (2, 64, 100, 10) } }, false, {}, "MIDI_MONO" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.run ({});

        Patches direct, instrument;
        std::map<int, std::pair<int, int>> sounding; // note number -> the channel it sounds on and its keyboard's
        for (const auto& block : c.blocks)
        {
            std::map<int, std::pair<juce::String, int>> started; // note number -> its patch played directly, its keyboard
            for (const auto& e : block)
                if (const auto played = direct.follow (e); played.isNotEmpty())
                    started[e.bytes[1]] = { played, (e.bytes[0] & 0x0f) + 1 };
            const auto b = (size_t) (&block - c.blocks.data());
            if (juce::String (c.format) == "MIDI_MONO" && b == 1)
            {
                host.setOption (params::MIDI_FORMAT, "MPE");
                for (const auto& e : host.run ({}))
                    instrument.follow (e);
            }
            for (const auto& e : c.bypassed.count (b) > 0 ? host.runBypassed (block) : host.run (block))
                if (const auto heard = instrument.follow (e); heard.isNotEmpty())
                {
                    const int channel = (e.bytes[0] & 0x0f) + 1;
                    EXPECT_EQ (heard, started[e.bytes[1]].first) << "note " << e.bytes[1] << " starts on channel " << channel;
                    sounding[e.bytes[1]] = { channel, started[e.bytes[1]].second };
                }
            for (const auto& e : block)
                if ((e.bytes[0] & 0xf0) == 0x80 && ! c.pedalDown)
                    sounding.erase (e.bytes[1]);
            for (const auto& [note, at] : sounding)
                EXPECT_EQ (instrument.of (at.first), direct.of (at.second)) << "note " << note << " on channel " << at.first;
        }
        EXPECT_EQ (instrument.of (1), direct.of (1)) << "the master channel's patch reaches every note";
    }
}

namespace
{
/** Each output channel's pedal controllers as the instrument holds them after the given output. */
std::map<std::pair<int, int>, int> pedalsHeld (const std::vector<Events>& outputs)
{
    std::map<std::pair<int, int>, int> held;
    for (auto& out : outputs)
        for (auto& e : out)
            if ((e.bytes[0] & 0xf0) == 0xb0 && e.bytes[1] >= 64 && e.bytes[1] <= 69)
                held[{ (e.bytes[0] & 0x0f) + 1, e.bytes[1] }] = e.bytes[2];
    return held;
}
} // namespace

// Fault: a pedal on a keyboard's channel went to the channel of one of its notes only; pressed while one note
// sounded and let up while another did, it stayed down on the first note's channel, which rang for ever.
TEST (MpePedals, APedalReachesEveryChannelOfItsKeyboardsNotes)
{
    for (const int pedal : { 64, 66, 67, 69 })
    {
        SCOPED_TRACE (pedal);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});

        std::vector<Events> outputs;
        auto play = [&] (const Events& in) { outputs.push_back (host.run (in)); return outputs.back(); };

        play ({ on (2, 60, 100), on (2, 64, 100, 1) });                   // channels 2 and 3
        play ({ off (2, 60, 0) });
        EXPECT_EQ (play ({ cc (2, pedal, 127, 4) }), (Events { cc (2, pedal, 127, 4), cc (3, pedal, 127, 4) }));
        EXPECT_TRUE (only (play ({ on (2, 67, 100, 2) }), 0xb0).empty()) << "channel 2's pedal is down already";
        play ({ off (2, 64, 0) });
        EXPECT_EQ (play ({ cc (2, pedal, 0, 6) }), (Events { cc (2, pedal, 0, 6), cc (3, pedal, 0, 6) }));

        for (auto& [key, value] : pedalsHeld (outputs))
            EXPECT_EQ (value, 0) << "pedal left down on channel " << key.first;
    }
}

TEST (MpePedals, AChannelTakesTheKeyboardsPedalsWithItsNote)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});

    // Down before any note: no channel carries the keyboard's notes yet, channel 1 included.
    EXPECT_EQ (host.run ({ cc (2, 64, 127, 1) }), Events {});
    EXPECT_EQ (host.run ({ on (2, 60, 100, 5), on (2, 62, 100, 6) }),
               (Events { cc (2, 64, 127, 5), pw (2, 8192, 5), on (2, 60, 100, 5), cc (3, 64, 127, 6), pw (3, 8192, 6), on (3, 62, 100, 6) }));

    // A note let go under the pedal rings on: another keyboard's note takes a free channel, and leaves it the pedal.
    host.run ({ off (2, 62, 0) });
    EXPECT_EQ (host.run ({ on (4, 70, 100, 2) }), (Events { pw (4, 8192, 2), on (4, 70, 100, 2) })) << "channel 4 is free";
    EXPECT_EQ (host.run ({ on (1, 72, 100, 3) }), (Events { pw (5, 8192, 3), on (5, 72, 100, 3) }));

    // Reset All Controllers from the keyboard reaches every channel of its notes, the ringing one's too, and lets its
    // pedal up there.
    host.run ({ off (1, 72, 0), on (2, 64, 100, 1) });                          // channel 5 again, pedal down
    EXPECT_EQ (host.run ({ cc (2, 121, 0, 7) }), (Events { cc (2, 121, 0, 7), cc (3, 121, 0, 7), cc (5, 121, 0, 7) }));

    // A keyboard on channel 1 has its pedal on channel 1 alone, as the instrument's own, as ever.
    EXPECT_EQ (only (host.run ({ cc (1, 64, 127, 2) }), 0xb0), (Events { cc (1, 64, 127, 2) }));
}

// Fault: pedals MPE had put down on the channels of a keyboard's notes stayed down after a switch to Mono, which
// ended those notes but plays each key on its own channel: the notes rang on under the pedal for ever.
TEST (MpePedals, ASwitchToMonoLeavesEachChannelWithItsOwnKeyboardsPedals)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});

    std::vector<Events> outputs;
    auto play = [&] (const Events& in) { outputs.push_back (host.run (in)); return outputs.back(); };

    play ({ on (2, 60, 100), on (2, 64, 100, 1), on (4, 67, 100, 2) });     // channels 2, 3 and 4
    play ({ cc (2, 64, 127, 1), cc (2, 66, 127, 1), cc (4, 67, 127, 1) });
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    const auto atSwitch = play ({});

    EXPECT_EQ (only (atSwitch, 0x80).size(), 3u) << "every note ends";
    // Channel 3 held keyboard 2's pedals only; channels 2 and 4 keep the pedals their own keys hold.
    EXPECT_EQ (only (atSwitch, 0xb0), (Events { cc (3, 64, 0), cc (3, 66, 0) }));

    // The player lets the pedals up: in Mono each goes to its own channel, and nothing is left down.
    play ({ cc (2, 64, 0, 1), cc (2, 66, 0, 1), cc (4, 67, 0, 1) });
    for (auto& [key, value] : pedalsHeld (outputs))
        EXPECT_EQ (value, 0) << "pedal " << key.second << " left down on channel " << key.first;
}

// Fault: a note the mono voice left ringing under its channel's pedal rang on as the format switched to MPE, but MPE
// bent that channel for the note a slot carried there before (or for none), and a new tuning left the note as it was.
TEST (MpePedals, TheMonoVoiceLeftRingingKeepsItsTuningInMpe)
{
    struct Case { const char* what; bool earlierMpeNote, keyHeld; };
    const Case cases[] {
        { "let go under the sustain", false, false },
        { "let go under the sustain, an earlier MPE note on its channel", true, false },
        { "its key held as the format switches", false, true },
    };
    for (const auto& [what, earlierMpeNote, keyHeld] : cases)
    {
        SCOPED_TRACE (what);
        EngineHost host;
        host.setTuning (2, 12);
        host.setTuning (5, -30);
        if (earlierMpeNote)
        {
            host.setOption (params::MIDI_FORMAT, "MPE");
            host.run ({});
            host.run ({ on (4, 60, 100), on (4, 64, 100, 1), on (4, 65, 100, 2) }); // 65 on channel 4
            host.run ({ off (4, 60, 0), off (4, 64, 0), off (4, 65, 0) });
        }
        host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        host.run ({});
        host.run ({ on (4, 62, 100), cc (4, 64, 127, 1) });
        if (! keyHeld)
            host.run ({ off (4, 62, 0) });

        host.setOption (params::MIDI_FORMAT, "MPE");
        auto bendOf62 = [&] { return host.engine.makePitchWheel (4, host.engine.getBendCents (62, 0)).getPitchWheelValue(); };
        for (const auto& bend : only (host.run ({}), 0xe0))
            EXPECT_EQ (bend, pw (4, bendOf62())) << "only the ringing note's own bend";

        host.setTuning (2, 40);
        EXPECT_EQ (host.run ({}), (Events { pw (4, bendOf62()) }));
        // Its keyboard's wheel still bends it, as on the instrument played directly.
        EXPECT_EQ (host.run ({ pw (4, 12288, 5) }),
                   (Events { pw (4, host.engine.makePitchWheel (4, host.engine.getBendCents (62, 2400)).getPitchWheelValue(), 5) }));
    }
}

// The slot that takes the mono voice's ringing note keeps nothing of the note it carried before the switch: a key
// struck again after that note started no longer sets the voice's note behind the keyboard's other channels.
TEST (MpePedals, TheMonoVoiceLeftRingingTakesItsKeyboardsWheelWhateverItsSlotCarriedBefore)
{
    EngineHost host;
    host.setTuning (2, 12);
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});
    host.run ({ cc (2, 64, 127), cc (4, 64, 127, 1), on (4, 60, 100, 2) });      // channel 4
    host.run ({ off (4, 60, 0), on (4, 60, 100, 1), off (4, 60, 0, 2) });          // 60 again on channel 2
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    host.run ({});
    host.run ({ on (4, 62, 100) });
    host.run ({ off (4, 62, 0) });

    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});
    EXPECT_EQ (host.run ({ pw (4, 12288, 5) }),
               (Events { pw (4, host.engine.makePitchWheel (4, host.engine.getBendCents (62, 2400)).getPitchWheelValue(), 5) }));
}

// Fault: a bypass ended the notes but left the pedals MPE had put on the channels of a keyboard's notes; the
// player's pedal, passing unchanged on its own channel while bypassed, never reached them, and the ended notes rang
// on. And the pedals moved while bypassed went unseen, so back in MPE a new note's channel took a pedal the player
// had let up. The player's pedal reaches the channels where its keyboard's notes ring, and none is left down.
TEST (MpePedals, ABypassLeavesEachChannelWithItsOwnKeyboardsPedals)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});

    std::vector<Events> outputs;
    auto play = [&] (const Events& in, bool bypassed = false)
    {
        outputs.push_back (bypassed ? host.runBypassed (in) : host.run (in));
        return outputs.back();
    };

    play ({ on (2, 60, 100), on (2, 64, 100, 1) });                        // channels 2 and 3
    play ({ cc (2, 64, 127, 1) });
    EXPECT_TRUE (only (play ({}, true), 0xb0).empty()) << "channel 3 keeps keyboard 2's pedal, which holds its note there";
    EXPECT_EQ (play ({ off (2, 60, 0, 1), off (2, 64, 0, 1), cc (2, 64, 0, 2) }, true),
               (Events { off (2, 60, 0, 1), off (2, 64, 0, 1), cc (2, 64, 0, 2), cc (3, 64, 0, 2) }));
    for (auto& [key, value] : pedalsHeld (outputs))
        EXPECT_EQ (value, 0) << "pedal " << key.second << " left down on channel " << key.first;

    // Back, the pedal the player let up while bypassed stays up on the channels of new notes.
    play ({});
    EXPECT_TRUE (only (play ({ on (2, 60, 100), on (2, 64, 100, 1), on (2, 67, 100, 2) }), 0xb0).empty());
    for (auto& [key, value] : pedalsHeld (outputs))
        EXPECT_EQ (value, 0) << "pedal " << key.second << " down on channel " << key.first;

    // And one pressed while bypassed reaches them.
    play ({}, true);
    play ({ off (2, 60, 0), off (2, 64, 0), off (2, 67, 0), cc (2, 64, 127, 1) }, true);
    play ({});
    EXPECT_EQ (only (play ({ on (2, 60, 100), on (2, 64, 100, 1) }), 0xb0), (Events { cc (3, 64, 127, 1) }));
}

// Fault: the block that starts a bypass noted its own pedals before the bypass gave the channels back theirs. With
// keyboard 3's sustain in that block, channel 3 kept keyboard 2's sustain, and the note the bypass ended on channel 3
// rang until keyboard 3 let its pedal up. The bypass takes what stood before the block, then passes the block: the
// note, keyboard 2's, rings until keyboard 2's pedal lifts, whatever keyboard 3's does meanwhile, and channel 3 takes
// keyboard 3's pedal then.
TEST (MpePedals, TheBlockThatStartsABypassPassesAfterThePedalsAreGivenBack)
{
    struct Case { const char* what; Events block; Events expected; Events next = {}; Events nextExpected = {}; };
    const Events lift { cc (2, 64, 0, 5) };
    const Events liftReachesChannel3 { cc (2, 64, 0, 5), cc (3, 64, 0, 5), cc (3, 64, 127, 5) };
    const Case cases[] {
        { "the channel's own keyboard presses its pedal", { cc (3, 64, 127, 10) }, { off (2, 60, 126), off (3, 64, 126) },
          lift, liftReachesChannel3 },
        { "the same at the block's start", { cc (3, 64, 127, 0) }, { off (2, 60, 126), off (3, 64, 126) },
          lift, liftReachesChannel3 },
        { "the keyboard whose pedal it was lets it up", { cc (2, 64, 0, 10) },
          { off (2, 60, 126), off (3, 64, 126), cc (2, 64, 0, 10), cc (3, 64, 0, 10) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        host.run ({ on (2, 60, 100), on (2, 64, 100, 1) });                   // channels 2 and 3
        EXPECT_EQ (only (host.run ({ cc (2, 64, 127, 1) }), 0xb0), (Events { cc (2, 64, 127, 1), cc (3, 64, 127, 1) }));
        EXPECT_EQ (host.runBypassed (c.block), c.expected);
        EXPECT_EQ (host.runBypassed (c.next), c.nextExpected);
    }
}

namespace
{
void tuneCDE (EngineHost& host)
{
    host.setTuning (0, 30.0f);
    host.setTuning (2, -20.0f);
    host.setTuning (4, 10.0f);
}
} // namespace

// Fault: as the host started bypassing the processor, each channel got the pedals of the keyboard that plays on that
// channel when passed as it came, over those of the keyboard whose note rang there: E, its keyboard's note on another
// keyboard's channel, stopped while its keyboard's pedal was still down, and a note held by channel 1's pedal took
// the other keyboard's, which kept it ringing after channel 1's lifted. A note ringing under its keyboard's pedal as a
// bypass starts rings until that keyboard's pedal lifts, however long the bypass lasts, and no longer.
TEST (MpePedals, ANoteRingingUnderItsKeyboardsPedalAsABypassStartsRingsUntilThatPedalLifts)
{
    struct Block { Events in; bool bypassed; const char* sounding; };
    struct Case { const char* what; std::vector<Block> blocks; };
    const Block oneKeyboard { { cc (3, 64, 127), on (3, 60, 100, 10), on (3, 64, 100, 10), off (3, 60, 64, 20), off (3, 64, 64, 20) },
                              false, "64/2 60/3" };
    const Block twoKeyboards { { cc (1, 64, 127), cc (2, 64, 127), on (1, 60, 100, 10), on (2, 62, 100, 20), off (1, 60, 64, 30),
                                 off (2, 62, 64, 40) }, false, "60/2 62/3" };
    const Case cases[] {
        { "a keyboard's chord over two channels, its pedal lifted while bypassed",
          { oneKeyboard, { {}, true, "64/2 60/3" }, { {}, true, "64/2 60/3" }, { { cc (3, 64, 0, 10) }, true, "" } } },
        { "the same, lifted after the bypass", { oneKeyboard, { {}, true, "64/2 60/3" }, { {}, false, "64/2 60/3" },
                                                 { { cc (3, 64, 0, 10) }, false, "" } } },
        { "the same, the keyboard of the channel E rings on pressing and lifting its own pedal meanwhile",
          { oneKeyboard, { { cc (2, 64, 127, 10), cc (2, 66, 127, 10), cc (2, 66, 0, 15), cc (2, 64, 0, 20) }, true, "64/2 60/3" },
            { { cc (3, 64, 0, 10) }, true, "" } } },
        { "two keyboards, each with its sustain, lifted while bypassed",
          { twoKeyboards, { {}, true, "60/2 62/3" }, { {}, true, "60/2 62/3" }, { { cc (1, 64, 0, 10) }, true, "62/3" },
            { { cc (2, 64, 0, 10) }, true, "" } } },
        { "the same, lifted after the bypass", { twoKeyboards, { {}, true, "60/2 62/3" }, { {}, false, "60/2 62/3" },
                                                 { { cc (1, 64, 0, 10) }, false, "62/3" }, { { cc (2, 64, 0, 10) }, false, "" } } },
        // Channel 1's sustain holds every channel's notes.
        { "the same, keyboard 2 lifting first", { twoKeyboards, { {}, true, "60/2 62/3" }, { { cc (2, 64, 0, 10) }, true, "60/2 62/3" },
                                                  { { cc (1, 64, 0, 10) }, true, "" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        tuneCDE (host);
        host.run ({});
        testsupport::InstrumentModel model;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            EXPECT_EQ (runJudged (host, model, c.blocks[b].in, c.blocks[b].bypassed), "") << "block " << b;
            EXPECT_EQ (soundingOn (model), c.blocks[b].sounding) << "block " << b;
        }
    }
}

// Fault: a note MPE let go under a pedal rang on as the format switched to Mono, which forgot it: its channel kept the
// bend MPE had worked out over its own range, which over Mono's stands for other cents, and neither a new tuning nor
// its keyboard's wheel reached it, nor its key struck again. It rings on in tune over Mono's range, bent by its
// keyboard's wheel, until its pedal lets it go.
TEST (MpePedals, ANoteMpeLeftRingingKeepsItsTuningInMono)
{
    // Key 62 of keyboard `keyboard` rings on `channel` under channel 1's sustain.
    struct Case { const char* what; Events play; int keyboard, channel; bool switchedWhileBypassed; };
    const Case cases[] {
        { "on its keyboard's own channel", { cc (1, 64, 127), on (3, 62, 100, 1), off (3, 62, 0, 2) }, 3, 3, false },
        { "on another channel than its keyboard's, beside another of its notes",
          { cc (1, 64, 127), on (2, 60, 100, 1), on (2, 62, 100, 2), off (2, 60, 0, 3), off (2, 62, 0, 3) }, 2, 3, false },
        { "the format switched while bypassed", { cc (1, 64, 127), on (3, 62, 100, 1), off (3, 62, 0, 2) }, 3, 3, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (2, -14.0f);
        host.run ({});
        testsupport::InstrumentModel model;
        EXPECT_EQ (runJudged (host, model, c.play, false), "");

        host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        if (c.switchedWhileBypassed)
            EXPECT_EQ (runJudged (host, model, {}, true), "");
        EXPECT_EQ (runJudged (host, model, {}, false), "");
        auto bendOf62 = [&] (int cents)
        {
            return host.engine.makePitchWheel (c.channel, host.engine.getBendCents (62, cents)).getPitchWheelValue();
        };
        EXPECT_EQ (model.instrumentsWheel (c.channel), bendOf62 (0)) << "in tune over Mono's range";

        host.setTuning (2, 20.0f);
        EXPECT_EQ (runJudged (host, model, {}, false), "");
        EXPECT_EQ (model.instrumentsWheel (c.channel), bendOf62 (0)) << "a new tuning";
        EXPECT_EQ (runJudged (host, model, { pw (c.keyboard, 12288, 5) }, false), "");
        EXPECT_EQ (model.instrumentsWheel (c.channel), bendOf62 (100)) << "its keyboard's wheel";

        // Struck again, the key sounds beside it as played, in tune alike.
        EXPECT_EQ (runJudged (host, model, { on (c.keyboard, 62, 100, 5) }, false), "");
        EXPECT_EQ (runJudged (host, model, { off (c.keyboard, 62, 0, 5), cc (1, 64, 0, 6) }, false), "");
        host.setTuning (2, -30.0f);
        EXPECT_EQ (only (host.run ({}), 0xe0), Events {}) << "nothing rings any more";
    }
}

// Fault: a note MPE left ringing under channel 1's sustain gave its channel up in Mono to a newer note there, the
// voice's or one held beside it, and was forgotten: once that note stopped (let go, the voice gone to another key, or
// ended by a bypass), the channel kept its bend, and the MPE note rang on out of tune. Its bend comes back to it.
TEST (MpePedals, ANoteMpeLeftRingingHasItsChannelsBendBackOnceANewerNoteThereStops)
{
    struct Block { Events in; bool bypassed = false; };
    struct Case { const char* what; bool forced; std::vector<Block> blocks; };
    const Case cases[] {
        { "the voice's key let go", false, { { { on (3, 64, 100, 1) } }, { { off (3, 64, 0, 1) } } } },
        { "a key held beside the voice let go", false,
          { { { on (3, 64, 100, 1), on (1, 65, 100, 2) } }, { { off (3, 64, 0, 1) } } } },
        { "forced mono: the voice gone to another key", true, { { { on (3, 64, 100, 1) } }, { { on (1, 65, 100, 1) } } } },
        { "a bypass ending the voice", false, { { { on (3, 64, 100, 1) } }, { {}, true }, { {} } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        testsupport::InstrumentModel model;
        EXPECT_EQ (leaveMpeNoteRingingOnChannel3 (host, model, c.forced), "");
        EXPECT_EQ (runJudged (host, model, {}, false), "");
        for (size_t b = 0; b < c.blocks.size(); ++b)
            EXPECT_EQ (runJudged (host, model, c.blocks[b].in, c.blocks[b].bypassed), "") << "block " << b;
        EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (62, 0)).getPitchWheelValue());
    }
}

// A note MPE left ringing on another channel than its keyboard's stays that keyboard's through Mono and back in MPE:
// its keyboard's wheel bends it, and that of the keyboard whose channel it rings on does not.
TEST (MpePedals, ANoteMpeLeftRingingOnAnotherKeyboardsChannelStaysItsKeyboardsBackInMpe)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setTuning (2, -14.0f);
    host.run ({});
    host.run ({ cc (1, 64, 127), on (2, 60, 100, 1), on (2, 62, 100, 2), off (2, 60, 0, 3), off (2, 62, 0, 3) }); // 62 on channel 3
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    host.run ({});
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});

    EXPECT_EQ (only (host.run ({ pw (3, 12288, 5) }), 0xe0), Events {});
    const auto bends = only (host.run ({ pw (2, 12288, 5) }), 0xe0);
    const auto bendOf62 = host.engine.makePitchWheel (3, host.engine.getBendCents (62, 2400)).getPitchWheelValue();
    EXPECT_NE (std::find (bends.begin(), bends.end(), pw (3, bendOf62, 5)), bends.end()) << ::testing::PrintToString (bends);
}

// Switched to MPE and back to Mono between two blocks, the engine plays Mono all along: the voice's note ringing
// under its channel's pedal keeps its tuning.
TEST (MpePedals, ASwitchToMpeAndBackBetweenTwoBlocksKeepsTheMonoNoteRingingInTune)
{
    EngineHost host;
    host.setTuning (2, -14.0f);
    host.run ({});
    testsupport::InstrumentModel model;
    EXPECT_EQ (runJudged (host, model, { cc (3, 64, 127), on (3, 62, 100, 1), off (3, 62, 0, 2) }, false), "");
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    EXPECT_EQ (runJudged (host, model, {}, false), "");
    host.setTuning (2, 20.0f);
    EXPECT_EQ (runJudged (host, model, {}, false), "");
    EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (62, 0)).getPitchWheelValue());
}

// Random playing from three keyboards with their sustain and sostenuto pedals, the host bypassing the processor for a
// block or a few now and then: the instrument model hears no note stop while its key still sounds played directly,
// bypassed blocks included, and once every key is let go and every pedal lifted, nothing sounds.
TEST (MpePedals, RandomPlayingWithBypassesLosesNoNoteAndLeavesNoneRinging)
{
    // Seeds 56, 215, 228, 352, 406, 512, 641, 729 and 932 found a channel where a note rang under the sustain counted as
    // surely ringing on under a sostenuto held down while bypassed, which only a note passed then might hold: once the
    // sustain lifted, a new note shared another channel with a note that rang there, while that one was free; 446 and
    // 759, a note held by a sostenuto and started again on its channel while bypassed (a key of its number on the
    // keyboard of that channel), which the sostenuto held no more. Seeds 98 and 470 found a key struck again whose
    // note rang on alone on a channel, beside a later note there that had stopped, sent to share another channel with a
    // note ringing there, which it put out of tune. Seeds 1001 and 1552 found a note the engine started on a channel
    // where notes it did not start might ring under channel 1's sostenuto, which went down before that note: let go,
    // it counted as surely ringing there, so a new note shared another channel with a note that rang there, while this
    // one was free. Seeds 554 and 1442 found a key struck again, every channel sounding, where its note rang beside
    // another note of its keyboard bent a few cents away from it, which the instrument model took as room for it there.
    // Seed 1741 found a note the engine started where a note played while bypassed might ring under channel 1's
    // sostenuto, held by a sustain alone: once that lifted, the channel counted as surely ringing, so a new note shared
    // another channel with a note ringing there, while this one was free.
    // Seed 2437 found a channel counted as maybe ringing where channel 1's sostenuto held a note the engine started,
    // as the channel's own sostenuto might have held only notes passed while bypassed: a note took it, let go longer
    // ago, rather than another channel that only might ring. Seed 7351 found, every channel sounding, a note
    // a sostenuto caught ringing on alone once channel 1's sustain lifted, at the bend of the later note that had
    // shared its channel and stopped.
    std::vector<int> seeds { 56, 98, 215, 228, 352, 406, 446, 470, 512, 554, 641, 729, 759, 932, 1001, 1442, 1552, 1741,
                             2437, 7351 };
    for (int seed = 1; seed <= 40; ++seed)
        seeds.push_back (seed);
    for (const int seed : seeds)
    {
        juce::Random random (seed);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        for (const auto& [pitchClass, cents] : { std::pair { 1, 14.0f }, { 2, -14.0f }, { 3, 30.0f }, { 4, -30.0f }, { 5, 10.0f },
                                                 { 6, -10.0f }, { 7, 20.0f }, { 8, -20.0f }, { 9, 5.0f }, { 10, -5.0f }, { 11, 40.0f } })
            host.setTuning (pitchClass, cents);
        host.run ({});

        testsupport::InstrumentModel model;
        PressedKeys down;
        juce::String broken;
        int bypassedBlocks = 0;
        for (int block = 0; block < 80; ++block)
        {
            if (bypassedBlocks > 0)
                --bypassedBlocks;
            else if (random.nextInt (6) == 0)
                bypassedBlocks = 1 + random.nextInt (3);

            Events in;
            for (const int position : { 0, 64, 128 })
                for (int n = random.nextInt (5); --n >= 0;)
                {
                    const int channel = 1 + random.nextInt (3);
                    const int kind = random.nextInt (20);
                    const std::pair key { channel, 48 + random.nextInt (24) };
                    const bool isDown = std::find (down.keys.begin(), down.keys.end(), key) != down.keys.end();
                    if (kind < 7 && ! isDown && down.keys.size() < 12)
                        in.push_back (down.press (key.first, key.second, 100, position));
                    else if (kind < 12 && ! down.empty())
                        in.push_back (down.releaseOne (random, position));
                    else if (kind < 18)
                        in.push_back (cc (channel, random.nextBool() ? 64 : 66, random.nextBool() ? 127 : 0, position));
                    else
                        in.push_back (cc (channel, kind == 18 ? 121 : 123, 0, position));
                }
            const auto verdict = runJudged (host, model, in, bypassedBlocks > 0);
            if (broken.isEmpty() && verdict.isNotEmpty())
                broken = "block " + juce::String (block) + (bypassedBlocks > 0 ? " (bypassed): " : ": ") + verdict;
        }

        // Every key let go and every pedal lifted, played or bypassed.
        Events last;
        while (! down.empty())
            last.push_back (down.releaseOne (random, 0));
        for (int channel = 1; channel <= 3; ++channel)
            for (const int pedal : { 64, 66 })
                last.push_back (cc (channel, pedal, 0, 10));
        const bool bypassedAtTheEnd = random.nextBool();
        for (const auto& verdict : { runJudged (host, model, last, bypassedAtTheEnd), runJudged (host, model, {}, false) })
            if (broken.isEmpty())
                broken = verdict;
        EXPECT_EQ (broken, "") << "seed " << seed;
        EXPECT_EQ (soundingOn (model), "") << "seed " << seed << (bypassedAtTheEnd ? ", let go while bypassed" : "");
    }
}

// Fault: a note let go under the sustain pedal rings on, yet its channel counted as free: the next note took it and
// bent the ringing note to its own tuning (C rang 44 cents flat). A channel where a note still rings is taken only when
// every channel sounds; each row ends with E pressed on the keyboard of channel 1 (or 2), and names the channel it gets.
TEST (MpePedals, ANoteRingingUnderAPedalKeepsItsChannelWhileAnotherIsFree)
{
    struct Step
    {
        Events block;
        bool bypassed = false;
        int transposition = 0;          // set before the block when not 0
        const char* format = nullptr;   // likewise
    };
    struct Case { const char* what; std::vector<Step> steps; int channel; };

    const Events sustainAndC { cc (1, 64, 127), on (1, 60, 100, 10) };
    const Step releaseC { { off (1, 60, 0, 5) } };
    const Events e1 { on (1, 64, 100, 10) };
    const Events e2 { on (2, 64, 100, 10) };

    const Case cases[] {
        { "sustain on channel 1, the master channel", { { sustainAndC }, releaseC, { e1 } }, 3 },
        { "sustain let up in an earlier block", { { sustainAndC }, releaseC, { { cc (1, 64, 0) } }, { e1 } }, 2 },
        { "sustain let up at E's position, ahead of it", { { sustainAndC }, releaseC, { { cc (1, 64, 0, 10), e1[0] } } }, 2 },
        { "sustain let up at E's position, after it", { { sustainAndC }, releaseC, { { e1[0], cc (1, 64, 0, 10) } } }, 3 },
        { "a half-way sustain value counts as up", { { { cc (1, 64, 63), on (1, 60, 100) } }, releaseC, { e1 } }, 2 },
        { "released at the position the pedal goes down", { { { on (1, 60, 100) } }, { { off (1, 60, 0, 5), cc (1, 64, 127, 5) } }, { e1 } }, 2 },
        { "pressed at the position of the release, ahead of it", { { { on (1, 60, 100) } }, { { cc (1, 64, 127, 5), off (1, 60, 0, 5) } }, { e1 } }, 3 },
        { "sostenuto pressed while C is held", { { { on (1, 60, 100) } }, { { cc (1, 66, 127) } }, releaseC, { e1 } }, 3 },
        { "sostenuto pressed after C is let go", { { { on (1, 60, 100) } }, { { off (1, 60, 0, 5), cc (1, 66, 127, 6) } }, { e1 } }, 2 },
        { "sostenuto let up", { { { on (1, 60, 100) } }, { { cc (1, 66, 127) } }, releaseC, { { cc (1, 66, 0) } }, { e1 } }, 2 },
        { "sostenuto pressed while C only rings under the sustain, which lifts",
          { { sustainAndC }, releaseC, { { cc (1, 66, 127) } }, { { cc (1, 64, 0) } }, { e1 } }, 2 },
        { "sostenuto holds C after sustain is let up",
          { { { on (1, 60, 100) } }, { { cc (1, 66, 127), cc (1, 64, 127) } }, releaseC, { { cc (1, 64, 0) } }, { e1 } }, 3 },
        { "Reset All Controllers on channel 1 lets the pedal up", { { sustainAndC }, releaseC, { { cc (1, 121, 0, 10), e1[0] } } }, 2 },
        { "All Notes Off leaves C to the pedal", { { sustainAndC }, releaseC, { { cc (1, 123, 0, 10), e1[0] } } }, 3 },
        // A keyboard's pedal holds the notes it put on other channels, and no other keyboard lets it up.
        { "keyboard 2's sustain", { { { cc (2, 64, 127), on (2, 60, 100) } }, { { off (2, 60, 0) } }, { e2 } }, 3 },
        { "another keyboard lets its sustain up", { { { cc (2, 64, 127), on (2, 60, 100) } }, { { off (2, 60, 0) } }, { { cc (3, 64, 0) } }, { e2 } }, 3 },
        { "keyboard 2 lets its sustain up", { { { cc (2, 64, 127), on (2, 60, 100) } }, { { off (2, 60, 0) } }, { { cc (2, 64, 0) } }, { e2 } }, 2 },
        { "keyboard 2 resets its controllers", { { { cc (2, 64, 127), on (2, 60, 100) } }, { { off (2, 60, 0) } }, { { cc (2, 121, 0, 10), e2[0] } } }, 2 },
        { "All Sound Off on C's channel", { { { cc (2, 64, 127), on (2, 60, 100) } }, { { off (2, 60, 0) } }, { { cc (2, 120, 0, 10), e2[0] } } }, 2 },
        // All Notes Off, a mode message and All Sound Off end the notes a keyboard holds, on every channel they sound on.
        { "All Notes Off on channel 1 while C is held", { { { on (1, 60, 100) } }, { { cc (1, 123, 0, 10), e1[0] } } }, 2 },
        { "All Notes Off from keyboard 2 while C is held", { { { on (2, 60, 100) } }, { { cc (2, 123, 0, 10), e2[0] } } }, 2 },
        { "All Notes Off from keyboard 2 while C is held under its sustain",
          { { { cc (2, 64, 127), on (2, 60, 100) } }, { { cc (2, 123, 0, 10), e2[0] } } }, 3 },
        { "Mono Mode On from keyboard 2 while C is held", { { { on (2, 60, 100) } }, { { cc (2, 126, 0, 10), e2[0] } } }, 2 },
        { "All Sound Off from keyboard 2 while C is held", { { { on (2, 60, 100) } }, { { cc (2, 120, 0, 10), e2[0] } } }, 2 },
        { "All Notes Off from keyboard 2 reaches each channel of its held notes",
          { { { on (2, 60, 100), on (2, 62, 100) } }, { { cc (2, 123, 0, 10), on (3, 64, 100, 10) } } }, 3 },
        // A settings change ends C while its key is held, and the pedal holds it.
        { "a transposition change ends C under the pedal", { { sustainAndC }, { e1, false, 2 } }, 3 },
        { "the same without a pedal", { { { on (1, 60, 100) } }, { e1, false, 2 } }, 2 },
        { "a bypass ends C under the pedal", { { sustainAndC }, { {}, true }, { e1 } }, 3 },
        { "the pedal let up while bypassed", { { sustainAndC }, { {}, true }, { { cc (1, 64, 0) }, true }, { e1 } }, 2 },
        // Notes the engine did not start: let go on their own channel under its pedal, they ring there.
        { "played while bypassed", { { { cc (2, 64, 127), on (2, 60, 100) }, true }, { { off (2, 60, 0) }, true }, { e2 } }, 3 },
        { "played in Mono", { { { cc (2, 64, 127), on (2, 60, 100) }, false, 0, "MIDI_MONO" }, { { off (2, 60, 0) } },
                              { e2, false, 0, "MPE" } }, 3 },
        // One let go before channel 1's sostenuto went down has stopped, though the engine cannot tell. A note it then
        // started there, held by its keyboard's sustain alone, leaves the channel as unsure once that lifts: E takes
        // it rather than move the note ringing on channel 3, let go earlier.
        { "played while bypassed, let go before channel 1's sostenuto, then a note there under a sustain let up",
          { { { on (2, 65, 100), off (2, 65, 0, 1), cc (1, 66, 127, 2) }, true },
            { { cc (2, 64, 127), on (2, 41, 100), on (2, 42, 100), on (2, 43, 100), on (2, 44, 100), on (2, 45, 100),
                on (2, 46, 100), on (2, 47, 100), on (2, 48, 100), on (2, 49, 100), on (2, 50, 100), on (2, 51, 100),
                on (2, 52, 100), on (2, 53, 100), on (2, 54, 100) } },
            { { off (2, 41, 0) } }, { { cc (4, 64, 127), on (4, 60, 100) } }, { { off (4, 60, 0) } }, { { cc (4, 64, 0) } },
            { e2 } }, 2 },
        // Channel 1's sustain holds only channel 1's notes in Mono: C, ended by the switch, stopped there, and what
        // MPE knew rang is no surer than what the pedals may hold as MPE takes over again; E takes C's channel rather
        // than move the E ringing on channel 16.
        { "ringing under channel 1's sustain as Mono takes over, then MPE again",
          { { { cc (1, 64, 127), on (2, 60, 100) } }, { {}, false, 0, "MIDI_MONO" }, { {}, false, 0, "MPE" },
            { { on (3, 65, 100), on (3, 66, 100), on (3, 67, 100), on (3, 68, 100), on (3, 69, 100), on (3, 70, 100),
                on (3, 71, 100), on (3, 72, 100), on (3, 73, 100), on (3, 74, 100), on (3, 75, 100), on (3, 77, 100),
                on (3, 78, 100), on (3, 76, 100) } },
            { { off (3, 76, 0) } }, { e2 } }, 2 },
        { "played in Mono, the pedal let up", { { { cc (2, 64, 127), on (2, 60, 100) }, false, 0, "MIDI_MONO" }, { { off (2, 60, 0) } },
                                                { { cc (2, 64, 0) } }, { e2, false, 0, "MPE" } }, 2 },
        // Every channel sounds: the ringing one is taken rather than a held note's.
        { "every channel sounds",
          { { { cc (1, 64, 127), on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100),
                on (1, 45, 100), on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100),
                on (1, 51, 100), on (1, 52, 100), on (1, 53, 100), on (1, 54, 100) } },
            { { off (1, 43, 0) } }, { e1 } }, 5 },
        // The ringing note's channel taken by its own number starts it again, which no pedal then holds.
        { "every channel sounds, the ringing note struck again and released",
          { { { on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100), on (1, 45, 100),
                on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100), on (1, 51, 100),
                on (1, 52, 100), on (1, 53, 100), on (1, 54, 100), cc (1, 66, 127, 1) } },
            { { off (1, 44, 0) } }, { { on (1, 44, 100) } }, { { off (1, 44, 0) } }, { { off (1, 43, 0) } }, { e1 } }, 6 },
        { "every channel sounds, the ringing note struck again and released under the sustain, which lifts",
          { { { on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100), on (1, 45, 100),
                on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100), on (1, 51, 100),
                on (1, 52, 100), on (1, 53, 100), on (1, 54, 100), cc (1, 66, 127, 1) } },
            { { off (1, 44, 0) } }, { { on (1, 44, 100) } }, { { cc (1, 64, 127), off (1, 44, 0, 1) } }, { { cc (1, 64, 0) } },
            { { off (1, 43, 0) } }, { e1 } }, 6 },
        // The same where a note came to share the ringing note's channel before its key was struck again there, and
        // where channel 16 is taken over from it and then by it.
        { "every channel sounds, the ringing note struck again on the channel a later note shares, and released",
          { { { on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100), on (1, 45, 100),
                on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100), on (1, 51, 100),
                on (1, 52, 100), on (1, 53, 100), on (1, 54, 100), cc (1, 66, 127, 1) } },
            { { off (1, 44, 0) } }, { { on (1, 55, 100) } }, { { off (1, 55, 0) } }, { { on (1, 44, 100) } },
            { { off (1, 44, 0) } }, { { off (1, 43, 0) } }, { e1 } }, 6 },
        { "every channel sounds, channel 16 taken over from a note the sostenuto holds and then by that note again",
          { { { on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100), on (1, 45, 100),
                on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100), on (1, 51, 100),
                on (1, 52, 100), on (1, 53, 100), on (1, 54, 100), cc (1, 66, 127, 1) } },
            { { on (1, 55, 100) } }, { { on (2, 54, 100) } }, { { off (2, 54, 0) } }, { { off (1, 43, 0) } }, { e1 } }, 16 },
        // All Sound Off on the master channel may or may not stop every channel's ringing notes: those come before a
        // note the engine knows rings, and among them one where E rings, with E's bend (C took channel 10, C's).
        { "every channel rang when All Sound Off reached the master channel",
          { { { cc (1, 64, 127), on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100),
                on (1, 45, 100), on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100),
                on (1, 51, 100), on (1, 52, 100), on (1, 53, 100), on (1, 54, 100) } },
            { { cc (1, 120, 0) } }, { { on (1, 60, 100) } }, { { off (1, 60, 0) } }, { e1 } }, 2 },
        // Even before one known to ring with E's bend: the two Es after All Sound Off took the channels where E rang,
        // and E struck again starts its note again where it rings.
        { "every channel rang when All Sound Off reached the master channel, E rings since on two of them",
          { { { cc (1, 64, 127), on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100),
                on (1, 45, 100), on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100),
                on (1, 51, 100), on (1, 52, 100), on (1, 53, 100), on (1, 54, 100) } },
            { { cc (1, 120, 0) } }, { { on (1, 64, 100), on (1, 76, 100, 1) } }, { { off (1, 64, 0), off (1, 76, 0) } }, { e1 } }, 2 },
        // Channel 16 taken over: its note ends where the new one begins, after the sostenuto that went down earlier in
        // the block, which holds it, as it holds E2 on channel 2 but not the new note on 16, pressed after it. Where
        // both ring, E takes channel 2, whose bend is its own.
        { "channel 16 taken over after the sostenuto",
          { { { on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100), on (1, 45, 100),
                on (1, 46, 100), on (1, 47, 100), on (1, 48, 100), on (1, 49, 100), on (1, 50, 100), on (1, 51, 100),
                on (1, 52, 100), on (1, 53, 100), on (1, 54, 100) } },
            { { cc (1, 66, 127, 64), on (1, 55, 100, 128) } }, { { off (1, 55, 0) } }, { { off (1, 40, 0) } }, { e1 } }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (0, 30);
        host.setTuning (4, -14);
        host.run ({});

        Events out;
        int transposition = 0;
        for (const auto& step : c.steps)
        {
            if (step.transposition != 0)
                host.setOption (params::SEMITONE_TRANSPOSITION, transposition = step.transposition);
            if (step.format != nullptr)
                host.setOption (params::MIDI_FORMAT, step.format);
            out = step.bypassed ? host.runBypassed (step.block) : host.run (step.block);
        }
        EXPECT_EQ (only (out, 0x90), (Events { on (c.channel, 64 + transposition, 100, 10) }));
    }

    {
        // The keyboard's notes on channels 2 and 3 both hear its All Notes Off, as they would played directly.
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({ on (2, 60, 100), on (2, 62, 100) });
        const auto out = host.run ({ cc (2, 123, 0, 10) });
        EXPECT_EQ (only (out, 0xb0), (Events { cc (2, 123, 0, 10), cc (3, 123, 0, 10) }));
        // And a note-off each, for an instrument that takes All Notes Off only on the channel it was played on.
        EXPECT_EQ (only (out, 0x80), (Events { off (3, 62, 0, 10), off (2, 60, 0, 10) }));
    }

    // As the issue played it: E on a channel of its own, with its own bend, and C left as it rings.
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setTuning (0, 30);
    host.setTuning (4, -14);
    host.run ({});
    EXPECT_EQ (host.run ({ cc (1, 64, 127), on (1, 60, 100, 10) }), (Events { cc (1, 64, 127), pw (2, 0x2033, 10), on (2, 60, 100, 10) }));
    host.run ({ off (1, 60, 0, 5) });
    EXPECT_EQ (host.run ({ on (1, 64, 100, 10) }), (Events { pw (3, 0x1fe8, 10), on (3, 64, 100, 10) }));
}

namespace
{
/** An MPE instrument's member channels as its pedals hold their notes: a note sounds while its key holds it, and after
    that while the sustain pedal of its channel or of channel 1 is down, or a sostenuto that went down while it sounded
    stays down. All Sound Off silences a member channel. */
struct PedalledInstrument
{
    struct Note { int number; bool keyDown, silenced, heldByOwnSostenuto, heldByMasterSostenuto; };

    /** Plays the output; at each note-on on a member channel where a note still sounds, while another member channel
        has no note at all (one silenced while its key holds it stays the key's), says so; one that starts again the
        only note ringing there, of its number, is its key's again. */
    juce::String follow (const Events& out)
    {
        juce::String broken;
        for (const auto& e : out)
        {
            const int kind = e.bytes[0] & 0xf0, channel = (e.bytes[0] & 0x0f) + 1;
            if (kind == 0x90 && e.bytes[2] > 0)
            {
                auto& here = notes[(size_t) channel];
                // A note of its number that rings there starts again: its key struck again, as played directly.
                const auto again = std::find_if (here.begin(), here.end(), [&] (const Note& n) { return ! n.keyDown && n.number == e.bytes[1]; });
                if (again != here.end())
                    here.erase (again);
                const auto sounding = std::find_if (here.begin(), here.end(), [] (const Note& n) { return ! n.silenced; });
                if (channel >= 2 && sounding != here.end() && broken.isEmpty())
                    for (int other = 2; other <= 16; ++other)
                        if (notes[(size_t) other].empty())
                        {
                            broken = "at " + juce::String (e.pos) + " a note " + juce::String (e.bytes[1]) + " starts on channel " + juce::String (channel)
                                   + ", where note " + juce::String (sounding->number) + " still sounds, while channel "
                                   + juce::String (other) + " is free";
                            break;
                        }
                notes[(size_t) channel].push_back ({ e.bytes[1], true, false, false, false });
            }
            else if (kind == 0x80 || kind == 0x90)
            {
                for (auto& n : notes[(size_t) channel])
                    if (n.keyDown && n.number == e.bytes[1])
                    {
                        n.keyDown = false;
                        break;
                    }
                letGo();
            }
            else if (kind == 0xb0)
            {
                if (e.bytes[1] == 64 || e.bytes[1] == 66)
                    pedal (channel, e.bytes[1], e.bytes[2]);
                else if (e.bytes[1] == 121)
                {
                    pedal (channel, 64, 0);
                    pedal (channel, 66, 0);
                }
                else if (e.bytes[1] == 120 && channel >= 2)
                {
                    for (auto& n : notes[(size_t) channel])
                        n.silenced = true;
                    letGo();
                }
                else if (e.bytes[1] >= 123)
                {
                    // All Notes Off and the mode messages release the notes they reach, the master channel's every note.
                    for (int c = 2; c <= 16; ++c)
                        if (channel == 1 || c == channel)
                            for (auto& n : notes[(size_t) c])
                                n.keyDown = false;
                    letGo();
                }
            }
        }
        return broken;
    }

private:
    void pedal (int channel, int controller, int value)
    {
        auto& held = controller == 64 ? sustain : sostenuto;
        const bool was = held[(size_t) channel] >= 64, down = value >= 64;
        held[(size_t) channel] = value;
        // A sostenuto catches the notes whose keys are down as it goes down.
        if (controller == 66 && was != down)
            for (int c = 2; c <= 16; ++c)
                if (channel == 1 || c == channel)
                    for (auto& n : notes[(size_t) c])
                        if (n.keyDown || ! down)
                            (channel == 1 ? n.heldByMasterSostenuto : n.heldByOwnSostenuto) = down;
        letGo();
    }

    void letGo()
    {
        for (int c = 2; c <= 16; ++c)
        {
            const bool sustained = sustain[(size_t) c] >= 64 || sustain[1] >= 64;
            auto& list = notes[(size_t) c];
            list.erase (std::remove_if (list.begin(), list.end(), [&] (const Note& n)
                        { return n.silenced || (! n.keyDown && ! sustained && ! n.heldByOwnSostenuto && ! n.heldByMasterSostenuto); }),
                        list.end());
        }
    }

    std::array<std::vector<Note>, 17> notes;
    std::array<int, 17> sustain {}, sostenuto {};
};
} // namespace

// Random playing with pedals from three keyboards, many events on one sample position and flushes by transposition
// changes: no note starts where a note still rings while a channel is free, but a key struck again where its note
// rings. Up to fourteen keys are held, so every channel sounds only where notes ring, and a new note then takes one of
// those.
TEST (MpePedals, RandomPlayingWithPedalsNeverStartsANoteWhereOneRingsWhileAChannelIsFree)
{
    // Seed 62 found a channel counted as free where a key struck again after the transposition moved had started no
    // note again: its earlier note, sent as another number, rang on there. Seeds 700 and 1316 found notes counted as
    // ringing that rang only under a sustain since lifted, beside a later note a sostenuto caught; 808, a channel's
    // last note counted as ringing under the sostenuto that went down before it started; 1177, 1217, 1220, 1284, 1383
    // and 1413, a note-on going out as the number of a note another key sent before the transposition moved, which
    // the instrument starts again, counted as a note beside it (and the other way round).
    // Seed 1446 found a master-channel note taking a channel where a note rang under channel 1's sostenuto while
    // another was free: there, the note that sostenuto had caught was struck again beside earlier notes only the
    // sustain held, and once the sustain lifted and the key let go, the channel still counted as maybe ringing.
    // Seeds 7939 and 8637 found the same where an earlier note that rang beside the note a sostenuto caught was struck
    // again there (7939: one only the sustain held; 8637: the caught one, beside one only the sustain held): what the
    // sostenuto held was no longer known, so the channel counted as maybe ringing once nothing rang there, and a note
    // shared a channel where a note rang, let go longer ago.
    std::vector<int> seeds { 62, 700, 808, 1177, 1217, 1220, 1284, 1316, 1383, 1413, 1446, 7939, 8637 };
    for (int seed = 1; seed <= 40; ++seed)
        seeds.push_back (seed);
    for (const int seed : seeds)
    {
        juce::Random random (seed);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});

        PedalledInstrument instrument;
        std::vector<std::pair<int, int>> down;
        juce::String broken;
        for (int block = 0; block < 80 && broken.isEmpty(); ++block)
        {
            if (random.nextInt (25) == 0)
                host.setOption (params::SEMITONE_TRANSPOSITION, random.nextInt (5) - 2);

            Events in;
            for (const int position : { 0, 64, 128 })
                for (int n = random.nextInt (7); --n >= 0;)
                {
                    const int channel = 1 + random.nextInt (3);
                    const int kind = random.nextInt (20);
                    if (kind < 8 && down.size() < 14)
                    {
                        const int note = 48 + random.nextInt (24);
                        in.push_back (on (channel, note, 100, position));
                        down.push_back ({ channel, note });
                    }
                    else if (kind < 13 && ! down.empty())
                    {
                        const auto index = (size_t) random.nextInt ((int) down.size());
                        in.push_back (off (down[index].first, down[index].second, 0, position));
                        down.erase (down.begin() + (std::ptrdiff_t) index);
                    }
                    else if (kind < 18)
                    {
                        static constexpr int values[] { 0, 0, 127, 127, 40, 64, 100 };
                        // One after the other: the order of a call's arguments differs between compilers.
                        const int pedal = random.nextBool() ? 64 : 66;
                        in.push_back (cc (channel, pedal, values[random.nextInt (7)], position));
                    }
                    else if (kind == 18)
                        in.push_back (cc (channel, random.nextBool() ? 121 : 123, 0, position));
                    else if (channel != 1)
                        in.push_back (cc (channel, 120, 0, position));
                }

            broken = instrument.follow (host.run (in));
            if (broken.isNotEmpty())
                broken = "block " + juce::String (block) + ": " + broken;
        }
        EXPECT_TRUE (broken.isEmpty()) << "seed " << seed << ": " << broken;
    }
}

// Fault: once every member channel rang under the pedal, each further note took channel 2, moving the notes ringing
// there to its own bend although another channel rang with that very bend, and the next note piled onto channel 2 again
// while other channels held notes let go longer ago. And every note's bend went out twice while the pedal was down.
TEST (MpeSharedChannels, ANoteTakesARingingChannelWithItsBendElseTheOneLetGoLongestAgo)
{
    struct Case { const char* what; std::vector<int> notes; std::vector<int> channels; };
    const Case cases[] {
        // D and E, as D4 rings on channel 3 and E4 on channel 4.
        { "the degrees that ring on channels 3 and 4", { 86, 88 }, { 3, 4 } },
        // F# and G#: no channel rings with their bends.
        { "degrees no channel rings with", { 90, 92 }, { 2, 3 } },
        { "one with its bend, then one with none", { 86, 90 }, { 3, 2 } },
        // C#, untuned: every channel of a white key without its own tuning rings with its bend but channel 2, now F#'s.
        { "one with none, then one whose bend many channels hold", { 90, 85 }, { 2, 5 } },
        // C6 struck again where it rings, on channel 16: it starts that note again, as played directly.
        { "a key struck again where its note rings", { 90, 84 }, { 2, 16 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (2, -14);
        host.setTuning (4, -30);
        host.setTuning (6, 20);
        host.setTuning (8, 40);
        host.run ({});
        auto bendOf = [&] (int note) { return host.engine.makePitchWheel (1, host.engine.getBendCents (note, 0)).getPitchWheelValue(); };
        auto play = [&] (int note) { return host.run ({ on (1, note, 0x50), off (1, note, 0, 100) }); };
        // The note's bend, once, ahead of it; the notes ringing on its channel keep theirs where it is the same.
        auto sharedAs = [&] (int note, int channel) { return Events { pw (channel, bendOf (note)), on (channel, note, 0x50), off (channel, note, 0, 100) }; };

        host.run ({ cc (1, 64, 127) });
        const int firstNotes[] { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84 };
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ (play (firstNotes[i]), sharedAs (firstNotes[i], 2 + i));
        for (size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_EQ (play (c.notes[i]), sharedAs (c.notes[i], c.channels[i]));
    }
}

// Fault: every channel sounding, a note took the channel where channel 1's sostenuto held E, and once the sustain
// that held that note lifted, E rang on alone with the other note's bend, 44 cents sharp. Played directly it sounds at
// its own pitch again: the channel's bend goes back to it where the pedal lifts.
TEST (MpeSharedChannels, ANoteASostenutoCaughtRingingOnAloneHasItsBendBack)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setTuning (0, 30);
    host.setTuning (4, -14);
    host.run ({});
    auto bendOf = [&] (int note) { return host.engine.makePitchWheel (1, host.engine.getBendCents (note, 0)).getPitchWheelValue(); };

    Events keys;
    for (int note = 40; note <= 54; ++note)
        keys.push_back (on (1, note, 100));
    host.run (keys);
    host.run ({ cc (1, 66, 127) });
    host.run ({ off (1, 40, 0) });
    EXPECT_EQ (only (host.run ({ cc (1, 64, 127), on (1, 60, 100, 10) }), 0xe0), (Events { pw (2, bendOf (60), 10) }));
    host.run ({ off (1, 60, 0) });
    EXPECT_EQ (host.run ({ cc (1, 64, 0, 20) }), (Events { cc (1, 64, 0, 20), pw (2, bendOf (40), 20) }));
}

namespace
{
/** An MPE instrument's member channels under the sustain pedals: a note sounds while its key holds it, and after that
    while the sustain of its channel or of channel 1 is down. Says where a note starts on a channel whose notes all
    ring on without their keys and its bend moves them, although another such channel rang with that very bend, or,
    with none, had its notes let go earlier (a channel where a note of its number rings would start that note again,
    and is left out); and where a channel gets the same bend twice at one position. */
struct SharedChannelJudge
{
    juce::String follow (const Events& out)
    {
        std::array<int, 17> bentAt;
        bentAt.fill (-1);
        for (const auto& e : out)
        {
            const int kind = e.bytes[0] & 0xf0, channel = (e.bytes[0] & 0x0f) + 1;
            auto& here = channels[(size_t) channel];
            if (kind == 0xe0)
            {
                const int value = e.bytes[1] | (e.bytes[2] << 7);
                if (bentAt[(size_t) channel] == e.pos && value == here.wheel)
                    return "at " + juce::String (e.pos) + " channel " + juce::String (channel) + " gets the same bend twice";
                bentAt[(size_t) channel] = e.pos;
                here.wheel = value;
            }
            else if (kind == 0x90 && e.bytes[2] > 0)
            {
                if (channel >= 2 && onlyRinging (here) && here.wheel != here.soundingWheel)
                    for (int other = 2; other <= 16; ++other)
                    {
                        const auto& there = channels[(size_t) other];
                        const auto at = "at " + juce::String (e.pos) + " note " + juce::String (e.bytes[1]) + " moves the notes ringing on channel "
                                      + juce::String (channel) + ", while channel " + juce::String (other);
                        if (other == channel || there.keysDown > 0 || rings (there, e.bytes[1]))
                            continue;
                        if (there.notes.empty())
                            return at + " is free";
                        if (there.soundingWheel == here.wheel)
                            return at + " rings with its bend";
                        if (there.letGoAs < here.letGoAs)
                            return at + " had its notes let go earlier";
                    }
                here.notes.push_back ({ e.bytes[1], true });
                ++here.keysDown;
                here.soundingWheel = here.wheel;
            }
            else if (kind == 0x80 || kind == 0x90)
            {
                for (auto& note : here.notes)
                    if (note.keyDown && note.number == e.bytes[1])
                    {
                        note.keyDown = false;
                        --here.keysDown;
                        here.letGoAs = ++lettingGo;
                        break;
                    }
                letGo();
            }
            else if (kind == 0xb0 && e.bytes[1] == 64)
            {
                sustain[(size_t) channel] = e.bytes[2] >= 64;
                letGo();
            }
        }
        return {};
    }

private:
    struct Note { int number; bool keyDown; };
    struct Channel
    {
        std::vector<Note> notes;
        int keysDown = 0, wheel = 8192, soundingWheel = 8192;
        int letGoAs = 0;
    };

    static bool onlyRinging (const Channel& channel) { return ! channel.notes.empty() && channel.keysDown == 0; }
    static bool rings (const Channel& channel, int number)
    {
        return std::any_of (channel.notes.begin(), channel.notes.end(), [number] (const Note& n) { return n.number == number; });
    }

    void letGo()
    {
        for (int c = 2; c <= 16; ++c)
        {
            auto& list = channels[(size_t) c].notes;
            const bool sustained = sustain[(size_t) c] || sustain[1];
            list.erase (std::remove_if (list.begin(), list.end(), [&] (const Note& n) { return ! n.keyDown && ! sustained; }), list.end());
        }
    }

    std::array<Channel, 17> channels;
    std::array<bool, 17> sustain {};
    int lettingGo = 0;
};
} // namespace

// Random pedalled runs of 16 to 40 notes from a keyboard on the master channel and one on a member channel, over a
// tuning of few distinct degrees, the sustain at times let up, keys let go at times struck again: besides sounding as
// an instrument played directly, no
// note moves the notes ringing on the channel it shares while another channel rings with its bend or had its notes
// let go earlier, and no channel gets a bend twice at one position.
TEST (MpeSharedChannels, RandomPedalledRunsShareTheChannelThatMovesNoRingingNote)
{
    // Seed 434 found a channel passed over for notes that had stopped on it while a key held its note; 329, key pressure
    // missing a note of its key that rang on beside a later note of its keyboard on one channel.
    std::vector<int> seeds { 329, 434 };
    for (int seed = 1; seed <= 40; ++seed)
        seeds.push_back (seed);
    for (const int seed : seeds)
    {
        juce::Random random (seed);
        // Key pressure is drawn apart, so each seed plays the rest as it did before key pressure was played.
        juce::Random pressing (seed * 7919 + 1);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        static constexpr float degrees[] { -30.0f, -14.0f, 0.0f, 20.0f };
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, degrees[random.nextInt (4)]);
        host.run ({});

        testsupport::InstrumentModel model;
        SharedChannelJudge judge;
        PressedKeys down;
        std::vector<std::pair<int, int>> letGo;
        auto play = [&] (const Events& in)
        {
            auto midi = toBuffer (in);
            host.chain.processFilters (midi);
            const auto input = midi;
            host.chain.processEngine (midi);
            auto broken = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), true);
            return broken.isNotEmpty() ? broken : judge.follow (fromBuffer (midi));
        };

        juce::String broken = play ({ cc (1, 64, 127), cc (3, 64, 127) });
        for (int left = 16 + random.nextInt (25), block = 0; left > 0 && broken.isEmpty(); ++block)
        {
            Events in;
            for (const int position : { 0, 50, 100 })
                for (int n = random.nextInt (3); --n >= 0;)
                {
                    int channel = random.nextBool() ? 1 : 3;
                    const int kind = random.nextInt (40);
                    if (kind < 18 && left > 0 && down.keys.size() < 6)
                    {
                        // At times a key let go earlier, whose note may still ring, struck again.
                        int note = 48 + random.nextInt (36);
                        if (! letGo.empty() && random.nextInt (3) == 0)
                            std::tie (channel, note) = letGo[(size_t) random.nextInt ((int) letGo.size())];
                        if (std::find (down.keys.begin(), down.keys.end(), std::pair { channel, note }) == down.keys.end())
                        {
                            in.push_back (down.press (channel, note, 100, position));
                            --left;
                        }
                    }
                    else if (kind < 38 && ! down.empty())
                    {
                        in.push_back (down.releaseOne (random, position));
                        letGo.push_back ({ (in.back().bytes[0] & 0x0f) + 1, in.back().bytes[1] });
                    }
                    else if (kind == 38)
                        // Let up and down again at once: what rang stops, and the channels are free again.
                        for (const int value : { 0, 127 })
                            in.push_back (cc (channel, 64, value, position));
                }
            // Key pressure on a key held or let go, whose notes may ring on one channel or more.
            for (const int position : { 25, 75 })
                if (pressing.nextBool() && ! (down.empty() && letGo.empty()))
                {
                    const bool held = ! down.empty() && (letGo.empty() || pressing.nextBool());
                    const auto key = held ? down.keys[(size_t) pressing.nextInt ((int) down.keys.size())]
                                          : letGo[(size_t) pressing.nextInt ((int) letGo.size())];
                    in.push_back ({ position, { 0xa0 + key.first - 1, key.second, pressing.nextInt (128) } });
                }
            broken = play (in);
            if (broken.isNotEmpty())
                broken = "block " + juce::String (block) + ": " + broken;
        }
        EXPECT_TRUE (broken.isEmpty()) << "seed " << seed << ": " << broken;
    }
}

// Fault: a note let go on a channel where the master sostenuto held a note that All Sound Off on the master channel may
// have stopped counted, once the sustain that held it lifted, as surely ringing there: the next note that had to share
// a channel took one where a note surely rang, and moved it, rather than the one that was likely free.
TEST (MpeSharedChannels, ANoteLetGoWhereTheSostenutoMayHoldNothingLeavesItsChannelMaybeFree)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setTuning (4, -14);
    host.run ({});

    host.run ({ on (1, 40, 100), cc (1, 66, 127, 1) });        // channel 2, caught by the master sostenuto
    host.run ({ cc (1, 120, 0) });                              // which may have stopped it
    Events keyboard3 { cc (3, 64, 127) }, letGo;
    for (const int note : { 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 77, 78, 79 })  // channels 3..16, no E among them
    {
        keyboard3.push_back (on (3, note, 100));
        letGo.push_back (off (3, note, 0));
    }
    host.run (keyboard3);
    host.run (letGo);                                           // ringing under keyboard 3's sustain
    host.run ({ cc (1, 64, 127), on (1, 60, 100) });            // channel 2 again
    host.run ({ off (1, 60, 0) });
    host.run ({ cc (1, 64, 0) });                               // C stops; what the sostenuto held may have stopped too

    EXPECT_EQ (only (host.run ({ on (3, 64, 100, 10) }), 0x90), (Events { on (2, 64, 100, 10) }));
}

// Fault: a key struck again where its note rang on in doubt (an All Sound Off on channel 1 may have stopped it) left
// the channel in doubt after channel 1's sostenuto caught the new note as the key held it: let go, that note counted
// as one that may have stopped, and a note from the master channel took its channel, ahead of channels where what rang
// may have stopped, and moved it off its tuning.
TEST (MpeSharedChannels, ANoteTheSostenutoCaughtRingsSurelyWhereItsChannelRangInDoubtBefore)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setTuning (4, -14);
    host.run ({});
    testsupport::InstrumentModel model;

    Events keyboard3 { cc (3, 64, 127) }, letGo;
    for (const int note : { 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 77, 78, 79 })  // channels 3..16, no E among them
    {
        keyboard3.push_back (on (3, note, 100));
        letGo.push_back (off (3, note, 0));
    }
    const std::vector<Events> blocks {
        { cc (2, 64, 127), on (2, 40, 100) }, { off (2, 40, 0) },  // E on channel 2, ringing under keyboard 2's sustain
        keyboard3, letGo,                                          // ringing under keyboard 3's sustain
        { cc (1, 120, 0) },                                        // all of which may have stopped
        { on (2, 40, 100) },                                       // E again, on channel 2
        { cc (1, 66, 127) },                                       // caught by the master sostenuto
        { off (2, 40, 0), cc (2, 64, 0, 10) },                     // which alone holds it
    };
    for (const auto& block : blocks)
        ASSERT_EQ (runModelled (host, model, block), "");

    Events out;
    EXPECT_EQ (runModelled (host, model, { on (1, 60, 100, 10) }, out), "");
    EXPECT_EQ (only (out, 0x90), (Events { on (3, 60, 100, 10) }));
}

// Fault: as MPE took over from Mono every member channel counted as one where a note may ring under channel 1's
// sustain, which MPE applies to all of them, though the flush had ended notes on one only. No channel was free, so a new
// note took its key's own channel, the one where a note was known to ring, and bent that note out of tune.
TEST (MpePedals, ASwitchFromMonoUnderChannelOnesSustainLeavesTheOtherChannelsFree)
{
    for (const bool forced : { true, false })
    {
        SCOPED_TRACE (forced ? "forced mono" : "mono");
        EngineHost host;
        host.setOption (params::FORCED_MONO, forced);
        host.setTuning (5, 30);
        host.setTuning (10, -30);
        host.run ({});
        host.run ({ cc (1, 64, 127, 0), on (2, 65, 100, 10) });
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});

        const auto out = host.run ({ on (2, 58, 100, 10) });
        const auto noteOns = only (out, 0x90);
        ASSERT_EQ (noteOns.size(), 1u);
        EXPECT_NE (noteOns[0].bytes[0], 0x91) << "F rings on channel 2 under channel 1's sustain";
        EXPECT_TRUE (only (out, 0xe1).empty()) << "and keeps its bend";
    }
}

// Fault: as Mono took over from MPE under channel 1's sustain, a note let go before the switch was handed to the voice,
// bent over Mono's range and kept in tune, but a note whose key was still held at the switch, ended by the switch's
// flush under the same pedal, kept MPE's bend read over Mono's range, out of tune through every retune. Both may ring:
// both are kept in tune.
TEST (MpePedals, ASwitchToMonoUnderChannelOnesSustainKeepsEveryNoteItHoldsInTune)
{
    for (const bool keyHeld : { false, true })
    {
        SCOPED_TRACE (keyHeld ? "its key held at the switch" : "let go before the switch");
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.setTuning (5, 30);
        host.run ({});
        const auto started = host.run ({ cc (1, 64, 127, 0), on (2, 65, 100, 10) });
        const auto noteOns = only (started, 0x90);
        ASSERT_EQ (noteOns.size(), 1u);
        const int channel = (noteOns[0].bytes[0] & 0x0f) + 1;
        if (! keyHeld)
            host.run ({ off (2, 65, 0, 10) });

        host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        auto bendOfF = [&] { return host.engine.makePitchWheel (channel, host.engine.getBendCents (65, 0)).getPitchWheelValue(); };
        const auto atSwitch = host.run ({});
        EXPECT_EQ (wheelHeld (atSwitch, channel), bendOfF()) << "bent for F over Mono's range";

        host.setTuning (5, -30);
        EXPECT_EQ (only (host.run ({}), 0xe0), (Events { pw (channel, bendOfF()) })) << "and follows the retune";
    }
}

// Fault: as MPE took over from Mono, the voice's note let go under a sustain (channel 1's, by the switch's flush, or
// its channel's own, in Mono before the switch) counted as one that only may ring, as a note the engine did not start
// does. With no channel free (the notes MPE left on the others may have stopped with an All Sound Off on channel 1),
// a new note of the keyboard took the voice's channel, the one where a note surely rang, and bent that note out of
// tune.
TEST (MpePedals, TheMonoVoiceLetGoUnderASustainRingsSurelyAsMpeTakesOver)
{
    struct Case
    {
        const char* name;
        int allSoundOffAt;
        Events mono;
    };
    const Case cases[] {
        { "let go by the switch's flush under channel 1's sustain", 20, { on (2, 65, 100, 10) } },
        { "let go before the switch under its channel's own sustain", 5, { cc (2, 64, 127), on (2, 65, 100, 10), off (2, 65, 0, 20) } },
    };
    for (const auto& c : cases)
        for (const bool forced : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (forced ? ", forced mono" : ", mono"));
            EngineHost host;
            host.setOption (params::MIDI_FORMAT, "MPE");
            host.setOption (params::FORCED_MONO, forced);
            host.setTuning (5, 30);
            host.setTuning (11, 40);
            host.run ({});
            testsupport::InstrumentModel model;
            // Fifteen notes, none bent as the B to come: no channel holds its bend already.
            Events chord { cc (1, 64, 127) }, released;
            for (int note = 48; note < 64; ++note)
            {
                if (note == 59)
                    continue;
                chord.push_back (on (2, note, 100, 10));
                released.push_back (off (2, note, 0, 10));
            }
            released.push_back (cc (1, 120, 0, c.allSoundOffAt));
            ASSERT_EQ (runModelled (host, model, chord), "");
            ASSERT_EQ (runModelled (host, model, released), "");

            host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
            ASSERT_EQ (runModelled (host, model, c.mono), "");
            host.setOption (params::MIDI_FORMAT, "MPE");
            EXPECT_EQ (runModelled (host, model, { on (2, 71, 100, 10) }), "");
            EXPECT_EQ (soundingOn (model).upToFirstOccurrenceOf (" ", false, false), "65/2") << "F rings on under the sustain";
        }
}
