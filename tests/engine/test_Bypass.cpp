// The host bypassing the processor: the MIDI passes as it came, and the instrument is left as if the processor were
// not there, whatever the engine had sent it before.
#include "EngineHost.h"
#include "InstrumentModel.h"

// Fault: the chain told the engine of the notes and controllers that passed while bypassed, not of the wheels, so
// the first notes after the bypass were bent by where the player's wheel stood before it.
TEST (Bypass, AWheelMovedWhileBypassedBendsTheNotesAfterIt)
{
    struct Case
    {
        const char* what;
        const char* format;
        Events before;
        std::vector<Events> bypassed; // the first of them starts the bypass
        Ev note;
        int channel;                  // where the note sounds
        int cents;                    // what the note's bend must be: its wheel's, the note being untuned
    };

    const Case cases[] {
        { "mono: the wheel centred while bypassed", "MIDI_MONO", { pw (1, 16383), on (1, 60, 100, 1), off (1, 60, 0, 2) },
          { {}, { pw (1, 8192, 5) } }, on (1, 60, 100), 1, 0 },
        { "mono: the wheel moved in the block that starts the bypass", "MIDI_MONO", { on (1, 60, 100), off (1, 60, 0, 1) },
          { { pw (1, 12288, 3) } }, on (1, 62, 100), 1, 100 },
        { "MPE: a channel's wheel centred while bypassed", "MPE", { pw (5, 12288), on (5, 60, 100, 1), off (5, 60, 0, 2) },
          { {}, { pw (5, 8192, 4) } }, on (5, 60, 100), 5, 0 },
        { "MPE: a channel's wheel moved in the block that starts the bypass", "MPE", { on (5, 60, 100), off (5, 60, 0, 1) },
          { { pw (5, 12288, 0) } }, on (5, 62, 100), 5, 2400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.run ({});
        host.run (c.before);
        for (const auto& block : c.bypassed)
            host.runBypassed (block);

        const auto out = host.run ({ c.note });
        EXPECT_EQ (only (out, 0x90), (Events { on (c.channel, c.note.bytes[1], 100) }));
        EXPECT_EQ (wheelHeld (out, c.channel), host.engine.makePitchWheel (c.channel, (float) c.cents).getPitchWheelValue());
    }
}

// Fault: an instance bypassed from its very first block took its format (MPE) only as it played again, and a new format
// starts every wheel centred: the first note after the bypass lost the wheel the player had left, which the
// instrument held. So did a format chosen while bypassed. The wheel stands where the player left it for whichever
// format plays next.
TEST (Bypass, TheFormatPlayedAfterTheBypassTakesTheWheelThePlayerLeft)
{
    struct Case
    {
        const char* what;
        const char* format;        // chosen before the first block
        bool playedFirst;          // a block played before the bypass
        const char* switchedTo;    // chosen while bypassed, or nullptr
        Ev wheel;                  // passed while bypassed
        Ev note;                   // the first note after the bypass
        int channel;               // where it sounds
        int wheelCents;            // the wheel's cents the note is folded by
        Events first = {};         // played in that block
    };

    const Case cases[] {
        { "MPE from the first block", "MPE", false, nullptr, pw (2, 8363, 3), on (2, 60, 90), 2, 100 },
        // The master channel's wheel passes as played, and bends the note on the instrument: not folded in again.
        { "MPE from the first block, the master channel", "MPE", false, nullptr, pw (1, 12288, 3), on (1, 60, 90), 2, 0 },
        { "mono from the first block", "MIDI_MONO", false, nullptr, pw (1, 12288, 3), on (1, 60, 90), 1, 100 },
        { "MPE chosen while bypassed", "MIDI_MONO", true, "MPE", pw (3, 12288, 3), on (3, 60, 90), 3, 2400 },
        { "mono chosen while bypassed, the wheel of MPE's master channel", "MPE", true, "MIDI_MONO",
          pw (1, 12288, 3), on (1, 60, 90), 1, 100 },
        // The mono voice's bend on channel 1 is gone with the bypass: the instrument holds the player's wheel there.
        { "MPE chosen while bypassed, the master channel's wheel, after a mono note", "MIDI_MONO", true, "MPE",
          pw (1, 12288, 3), on (1, 60, 90), 2, 0, { on (1, 64, 100), off (1, 64, 0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, pitchClass % 2 == 0 ? -40.0f : 35.0f);

        testsupport::InstrumentModel model;
        juce::String broken;
        auto play = [&] (const Events& in, bool bypassed)
        {
            auto midi = toBuffer (in);
            const auto input = midi;
            if (bypassed)
                host.chain.processBypassed (midi);
            else
                host.chain.process (midi, true);
            const auto judged = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), ! bypassed);
            if (broken.isEmpty())
                broken = judged;
            return fromBuffer (midi);
        };

        if (c.playedFirst)
            play (c.first, false);
        play ({}, true);
        if (c.switchedTo != nullptr)
            host.setOption (params::MIDI_FORMAT, c.switchedTo);
        play ({ c.wheel }, true);

        const auto out = play ({ c.note }, false);
        EXPECT_EQ (only (out, 0x90), (Events { on (c.channel, c.note.bytes[1], 90) }));
        EXPECT_EQ (wheelHeld (out, c.channel),
                   host.engine.makePitchWheel (c.channel, host.engine.getBendCents (60, c.wheelCents)).getPitchWheelValue());
        EXPECT_TRUE (broken.isEmpty()) << broken;
    }
}

// Fault: the bends the engine had sent stayed on their channels through a bypass, so the notes played while bypassed
// sounded detuned. At the switch, after the note-offs and the pedals, every channel that holds a wheel other than
// the player's own on it (the engine's bend, or centred while the engine kept the player's wheel to itself) gets
// the player's; the block's own events follow.
TEST (Bypass, TheSwitchGivesEveryChannelThePlayersOwnWheel)
{
    constexpr int up = 12288; // a quarter of the span up

    struct Case
    {
        const char* what;
        const char* format;
        std::vector<Events> before; // played with E tuned 50 cents flat
        Events block;     // the first bypassed block
        Events expected;
    };

    const Case cases[] {
        { "mono: E played and released, C played bypassed", "MIDI_MONO", { { on (1, 64, 100) }, { off (1, 64, 0) } },
          { on (1, 60, 100, 5) }, { pw (1, 8192), on (1, 60, 100, 5) } },
        { "mono: E held with the wheel up", "MIDI_MONO", { { pw (1, up), on (1, 64, 100, 1) } },
          {}, { off (1, 64, 126), pw (1, up) } },
        { "mono: a wheel the engine kept from a channel it never bent", "MIDI_MONO", { { pw (2, up) } },
          {}, { pw (2, up) } },
        { "mono: an untuned note leaves nothing to give back", "MIDI_MONO", { { on (1, 60, 100), on (3, 62, 100, 1) } },
          {}, { off (3, 62, 126) } },
        { "MPE: a chord and a controller's note, the block moving a wheel at 0", "MPE",
          { { on (1, 60, 100), on (1, 64, 100, 1), pw (5, up, 2), on (5, 67, 100, 3) } },
          { pw (5, 8192, 0), on (5, 67, 100, 0) },
          { off (2, 60, 126), off (3, 64, 126), off (5, 67, 126), pw (3, 8192), pw (5, up), pw (5, 8192), on (5, 67, 100) } },
        { "MPE: after the pedals given back", "MPE", { { on (2, 60, 100), on (2, 64, 100, 1), cc (2, 67, 127, 2) } },
          { cc (1, 7, 90, 3) }, { off (2, 60, 126), off (3, 64, 126), cc (3, 67, 0), pw (3, 8192), cc (1, 7, 90, 3) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setTuning (4, -50);
        host.run ({});
        for (const auto& block : c.before)
            host.run (block);
        EXPECT_EQ (host.runBypassed (c.block), c.expected);
        EXPECT_EQ (host.runBypassed (c.block), c.block) << "only the switch adds to the block";
    }
}

// Fault: the record of what each channel of the instrument holds took no notice of a Reset All Controllers that
// reached it, which centres the channel's wheel. A channel that had held the player's wheel before it was left at the
// centre by the next switch, which took it for holding the player's wheel already. The player's own reset centres the
// player's wheel too, so only a wheel moved after it, or a reset that reached another channel, leaves one to give back.
TEST (Bypass, AResetAllControllersThatReachedTheInstrumentCentredItsWheel)
{
    constexpr int up = 12288; // a quarter of the span up

    struct Case
    {
        const char* what;
        const char* format;
        std::vector<std::pair<bool, Events>> blocks; // bypassed or not; the last is followed by the switch
        Events expected;                             // what the switch puts ahead of an empty block
    };

    const Case cases[] {
        { "MPE: the master channel's wheel, then a reset on it", "MPE", { { false, { pw (1, up), cc (1, 121, 0, 1) } } }, {} },
        { "MPE: a reset on the master channel, then its wheel", "MPE", { { false, { cc (1, 121, 0), pw (1, up, 1) } } }, {} },
        // A reset from a keyboard channel with no note of its own reaches no channel: the master channel keeps its wheel.
        { "MPE: the master channel's wheel, then a reset from a keyboard with no note", "MPE",
          { { false, { pw (1, up), cc (5, 121, 0, 1) } } }, {} },
        { "mono: a wheel and a reset passed while bypassed", "MIDI_MONO",
          { { true, {} }, { true, { pw (2, up), cc (2, 121, 0, 1) } }, { false, {} } }, {} },
        { "mono: a wheel and a reset passed while bypassed, the wheel moved again while played", "MIDI_MONO",
          { { true, {} }, { true, { pw (2, up), cc (2, 121, 0, 1) } }, { false, { pw (2, up) } } }, { pw (2, up) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.run ({});
        for (const auto& [bypassed, block] : c.blocks)
            bypassed ? host.runBypassed (block) : host.run (block);
        EXPECT_EQ (host.runBypassed ({}), c.expected);
    }
}

// Fault: after a bypass every member channel counted as one where a note played meanwhile might ring on under channel
// 1's sustain, so no channel was free and the next note took the channel where such a note did ring. Played directly
// the notes ring where they were played, and a new note takes a channel of its own.
TEST (Bypass, ANotePlayedWhileBypassedKeepsItsChannelWhileItRings)
{
    for (const bool masterSustain : { true, false })
    {
        SCOPED_TRACE (masterSustain ? "channel 1's sustain" : "the keyboard's own sustain");
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        host.run ({ cc (masterSustain ? 1 : 2, 64, 127) });
        host.runBypassed ({ on (2, 60, 80, 1), off (2, 60, 0, 5) });
        host.run ({});
        EXPECT_EQ (host.run ({ on (1, 62, 80, 3), on (4, 64, 80, 4) }),
                   (Events { pw (3, 8192, 3), on (3, 62, 80, 3), pw (4, 8192, 4), on (4, 64, 80, 4) }))
            << "channel 2, where C rings on, is left to it";
    }
}

// Fault: a key whose note passed while bypassed, and which the first block played after the bypass ended as it was still
// held, sent a note-off again as it was let go: the engine knew no note of it, and passed the release on its channel,
// moved by the transposition now. The instrument played directly hears that release end the note, which is already
// over: it ends nothing. A key struck again after the bypass, or while bypassed, starts a note whose release is needed.
TEST (Bypass, AKeyWhoseNoteTheBypassEndEndedSendsNothingAsItIsLetGo)
{
    struct Block { bool bypassed; Events in; };
    struct Case
    {
        const char* what;
        const char* format;
        bool forced;
        int transposition;        // chosen as the bypass ends
        std::vector<Block> blocks;
        Events noteOffs;          // what the last block sends of them
    };

    const Case cases[] {
        { "mono: let go a block later", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, {} }, { false, { off (2, 60, 0, 2) } } }, {} },
        { "mono: let go on the first sample after the bypass", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, { off (2, 60, 0, 0) } } }, { off (2, 60, 0) } },
        { "mono: let go later in the block that ends the bypass", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, { off (2, 60, 0, 5) } } }, { off (2, 60, 0) } },
        { "mono: let go while bypassed, as played", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { true, { off (2, 60, 0, 2) } }, { false, {} } }, {} },
        { "mono: struck again after the bypass, then let go", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, { on (2, 60, 90, 2) } }, { false, { off (2, 60, 0, 3) } } },
          { off (2, 60, 0, 3) } },
        { "mono: struck again in the block that ends the bypass, then let go there", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, { on (2, 60, 90, 0), off (2, 60, 0, 0) } } },
          { off (2, 60, 0), off (2, 60, 0) } },
        { "mono: struck again while bypassed, let go after", "MIDI_MONO", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, {} }, { true, { on (2, 60, 90, 1) } }, { false, {} },
            { false, { off (2, 60, 0, 3) } } }, {} },
        { "mono: another key moved onto its number", "MIDI_MONO", false, 2,
          { { true, { on (2, 60, 100, 1) } }, { false, { on (2, 58, 90, 2) } }, { false, { off (2, 60, 0, 3) } } }, {} },
        { "forced mono: let go a block later", "MIDI_MONO", true, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, {} }, { false, { off (2, 60, 0, 2) } } }, {} },
        { "MPE: let go a block later", "MPE", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, {} }, { false, { off (2, 60, 0, 2) } } }, {} },
        { "MPE: another key moved onto its number on its channel", "MPE", false, -2,
          { { true, { on (2, 60, 100, 1) } }, { false, { on (2, 62, 90, 2) } }, { false, { off (2, 60, 0, 3) } } }, {} },
        { "MPE: struck again after the bypass, then let go", "MPE", false, 0,
          { { true, { on (2, 60, 100, 1) } }, { false, { on (2, 60, 90, 2) } }, { false, { off (2, 60, 0, 3) } } },
          { off (2, 60, 0, 3) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forced);
        host.setTuning (0, 20.0f);
        host.setTuning (10, -20.0f);
        host.run ({});

        testsupport::InstrumentModel model;
        juce::String broken;
        Events out;
        for (const auto& block : c.blocks)
        {
            auto midi = toBuffer (block.in);
            if (block.bypassed)
            {
                const auto input = midi;
                host.chain.processBypassed (midi);
                broken += model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), false);
                host.setOption (params::SEMITONE_TRANSPOSITION, c.transposition);
                continue;
            }
            broken += runModelled (host, model, block.in, out);
        }
        EXPECT_EQ (only (out, 0x80), c.noteOffs);
        EXPECT_TRUE (broken.isEmpty()) << broken;
    }
}
