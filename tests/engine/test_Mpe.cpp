#include "EngineHost.h"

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

TEST_F (MpeTest, SixteenthNoteTakesOverChannelSixteenAfterTheDisplacedNoteStarted)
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

    // Fault: the displaced note's note-off went to position 0, before its own note-on at 14.
    EXPECT_EQ (notes (host.run (in)), (Events { on (16, 54, 100, 14), off (16, 54, 0, 14), on (16, 55, 100, 15) }));

    // A note displaced from an earlier block is turned off at the block start.
    EXPECT_EQ (notes (host.run ({ on (1, 70, 100, 8) })), (Events { off (16, 55, 0, 0), on (16, 70, 100, 8) }));
}

TEST_F (MpeTest, ChannelMessagesFollowTheirNote)
{
    host.run ({ on (1, 40, 100), on (1, 41, 100), on (1, 42, 100), on (1, 43, 100), on (1, 44, 100) }); // 2..6
    host.run ({ on (5, 60, 100) });                                                                       // -> 7

    const Events in { cc (1, 7, 1, 1), pw (1, 100, 2), cc (5, 74, 3, 3), cc (9, 74, 4, 4), { 5, { 0xd4, 20 } },
                      { 6, { 0xf0, 0x01, 0xf7 } } };
    EXPECT_EQ (host.run (in), (Events { cc (1, 7, 1, 1), pw (1, 100, 2), cc (7, 74, 3, 3), cc (1, 74, 4, 4),
                                        { 5, { 0xd6, 20 } }, { 6, { 0xf0, 0x01, 0xf7 } } }));

    // A wheel on channel 5 bends channel 7 at the block start; the channel-1 wheel changed no slot.
    const auto out = host.run ({ pw (5, 16383, 9) });
    EXPECT_EQ (out, (Events { pw (7, host.engine.makePitchWheel (7, 4799).getPitchWheelValue()) }));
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
    EXPECT_EQ (host.run ({ pw (5, 0, 1) }), (Events { pw (5, host.engine.makePitchWheel (5, -4800).getPitchWheelValue()) }));
    EXPECT_EQ (only (host.run ({ off (5, 60, 0, 2) }), 0x80), (Events { off (5, 60, 0, 2) }));
    EXPECT_FALSE (host.engine.getMpeChannel (4).active);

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
        EXPECT_FALSE (host.engine.getMpeChannel (slot).active) << slot;
}

// Fault: a note-off for a key that was never pressed passed on its own channel and ended the note another key
// had sounding there. The slot's note is the only one on its channel, so a stray note-off of another number has
// nothing to end there either (and after a transposition change it could land on the slot's note).
TEST_F (MpeTest, AStrayNoteOffLeavesTheNoteRoutedOntoItsChannelSounding)
{
    host.run ({ on (1, 64, 100) });                          // channel 2, from channel 1
    EXPECT_EQ (host.run ({ off (2, 64, 30, 4) }), Events {});
    EXPECT_TRUE (host.engine.getMpeChannel (1).active);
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

    // A channel freed under the pedal and taken by another keyboard's note lets the pedal up first.
    host.run ({ off (2, 62, 0) });
    EXPECT_EQ (host.run ({ on (4, 70, 100, 2) }), (Events { pw (4, 8192, 2), on (4, 70, 100, 2) })) << "channel 4 is free";
    EXPECT_EQ (host.run ({ on (1, 72, 100, 3) }), (Events { cc (3, 64, 0, 3), pw (3, 8192, 3), on (3, 72, 100, 3) }));

    // Reset All Controllers from the keyboard lets its pedal up on every channel of its notes.
    host.run ({ off (1, 72, 0), on (2, 64, 100, 1) });                          // channel 3 again, pedal down
    EXPECT_EQ (host.run ({ cc (2, 121, 0, 7) }), (Events { cc (2, 121, 0, 7), cc (3, 64, 0, 7) }));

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

// Fault: a bypass ended the notes but left the pedals MPE had put on the channels of a keyboard's notes; the
// player's pedal, passing unchanged on its own channel while bypassed, never reached them, and the ended notes rang
// on. And the pedals moved while bypassed went unseen, so back in MPE a new note's channel took a pedal the player
// had let up.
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
    EXPECT_EQ (only (play ({}, true), 0xb0), (Events { cc (3, 64, 0) })) << "channel 3 carried keyboard 2's notes only";
    EXPECT_EQ (play ({ off (2, 60, 0, 1), off (2, 64, 0, 1), cc (2, 64, 0, 2) }, true),
               (Events { off (2, 60, 0, 1), off (2, 64, 0, 1), cc (2, 64, 0, 2) }));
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
// rang until keyboard 3 let its pedal up. The bypass gives back what stood before the block, then passes the block.
TEST (MpePedals, TheBlockThatStartsABypassPassesAfterThePedalsAreGivenBack)
{
    struct Case { const char* what; Events block; Events expected; };
    const Case cases[] {
        { "the channel's own keyboard presses its pedal", { cc (3, 64, 127, 10) },
          { off (2, 60, 126), off (3, 64, 126), cc (3, 64, 0), cc (3, 64, 127, 10) } },
        { "the same at the block's start", { cc (3, 64, 127, 0) },
          { off (2, 60, 126), off (3, 64, 126), cc (3, 64, 0), cc (3, 64, 127) } },
        { "the keyboard whose pedal it was lets it up", { cc (2, 64, 0, 10) },
          { off (2, 60, 126), off (3, 64, 126), cc (3, 64, 0), cc (2, 64, 0, 10) } },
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
    }
}
