#include "EngineHost.h"
#include <cstdlib>

// Ways of playing that once left a note sounding at the instrument with no note-off ever to come.

namespace
{
/** What the instrument has sounding: channel and note number of every note-on not yet ended. */
struct Instrument
{
    void follow (const Events& out)
    {
        for (auto& e : out)
        {
            const int kind = e.bytes[0] & 0xf0;
            const std::pair key { (e.bytes[0] & 0x0f) + 1, e.bytes[1] };
            if (kind == 0x90 && e.bytes[2] > 0)
                sounding.insert (key);
            else if (kind == 0x80 || kind == 0x90)
                sounding.erase (key);
        }
    }

    std::set<std::pair<int, int>> sounding;
};
} // namespace

// Without forced mono every key sounds as played; once forced mono is on, only the current note's release is passed
// on, so keys already sounding when the switch comes must not be left behind.
TEST (NoNoteLeftSounding, TurningForcedMonoOnWhileKeysAreHeld)
{
    EngineHost host;
    host.setOption (params::FORCED_MONO, false);
    host.run ({});

    Instrument instrument;
    instrument.follow (host.run ({ on (2, 8, 127, 10), on (16, 52, 120, 20), on (1, 60, 100, 30) }));
    EXPECT_EQ (instrument.sounding.size(), 3u);

    host.setOption (params::FORCED_MONO, true);
    instrument.follow (host.run ({ off (2, 8, 71, 5), off (16, 52, 102, 40) }));
    instrument.follow (host.run ({ off (1, 60, 0, 5) }));
    EXPECT_TRUE (instrument.sounding.empty()) << instrument.sounding.size() << " notes left sounding";

    // And the single voice works from there as ever.
    EXPECT_EQ (host.run ({ on (1, 62, 90, 3) }), (Events { on (1, 62, 90, 3) }));
}

// A key played in the block that takes a new transposition sounds with it or, out of range, not at all; played again
// (a second note-on, as chords without forced mono pass) likewise. Its release must end whatever it left sounding.
TEST (NoNoteLeftSounding, KeyPlayedAgainAfterTheTranspositionChanged)
{
    for (const int newTransposition : { 7, 127 })
    {
        EngineHost host;
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::SEMITONE_TRANSPOSITION, -5);
        host.run ({});

        Instrument instrument;
        host.setOption (params::SEMITONE_TRANSPOSITION, newTransposition);
        instrument.follow (host.run ({ on (12, 60, 100, 40) }));
        const std::set<std::pair<int, int>> moved { { 12, 67 } };
        const std::set<std::pair<int, int>> expected = newTransposition == 7 ? moved : std::set<std::pair<int, int>> {};
        EXPECT_EQ (instrument.sounding, expected);

        instrument.follow (host.run ({ on (12, 60, 90, 10) }));
        instrument.follow (host.run ({ off (12, 60, 0, 20) }));
        EXPECT_TRUE (instrument.sounding.empty()) << "transposition " << newTransposition << ": "
                                                  << instrument.sounding.size() << " notes left sounding";
    }
}

namespace
{
/** A note-off for every key of every channel, one channel per block. */
void releaseEveryKey (EngineHost& host, Instrument& instrument)
{
    for (int ch = 1; ch <= 16; ++ch)
    {
        Events offs;
        for (int note = 0; note < 128; ++note)
            offs.push_back (off (ch, note, 0, note));
        instrument.follow (host.run (offs));
    }
}

using Sounding = std::set<std::pair<int, int>>;
} // namespace

// A note the mono voice left sounding when the format became MPE shared its channel with the slots, and its key's
// release went to the slot of that key's next note: the mono note never ended.
TEST (NoNoteLeftSounding, SwitchingFromMonoToMpeWithKeysHeld)
{
    struct Case
    {
        const char* name;
        bool forcedMono;
        Events heldInMono;
        Events playedInMpe;     // each event a block of its own
        Sounding soundingInMpe;
        Ev released;            // a key played in both formats
        Sounding afterRelease;
    };

    const std::vector<Case> cases {
        // The sounding note's channel is taken by the next key, so the key played again moves to channel 2.
        { "forced mono", true, { on (4, 51, 100) }, { on (4, 44, 90), on (4, 51, 80) }, { { 4, 44 }, { 2, 51 } },
          off (4, 51, 0), { { 4, 44 } } },
        // Without forced mono the chord passes as played; a key of it played again finds its channel busy.
        { "chord without forced mono", false, { on (2, 60, 100), on (2, 64, 100, 1), on (2, 67, 100, 2) },
          { on (2, 72, 90), on (2, 64, 80) }, { { 2, 72 }, { 3, 64 } }, off (2, 64, 0), { { 2, 72 } } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.run ({});

        Instrument instrument;
        instrument.follow (host.run (c.heldInMono));
        host.setOption (params::MIDI_FORMAT, "MPE");
        for (const auto& e : c.playedInMpe)
            instrument.follow (host.run ({ e }));
        EXPECT_EQ (instrument.sounding, c.soundingInMpe) << c.name;

        // A key's release ends its own note and no other.
        instrument.follow (host.run ({ c.released }));
        EXPECT_EQ (instrument.sounding, c.afterRelease) << c.name;

        releaseEveryKey (host, instrument);
        EXPECT_TRUE (instrument.sounding.empty()) << c.name << ": " << instrument.sounding.size() << " notes left sounding";
    }
}

// The note-offs a settings change queues end the notes that sounded before the block that takes it; placed after
// the block's position-0 events, they ended a note that very block started there, and the engine went on counting
// it as sounding.
TEST (NoNoteLeftSounding, NoteStartedAtTheStartOfTheBlockThatFlushes)
{
    for (const char* format : { "MIDI_MONO", "MPE" })
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, format);
        host.run ({});

        Instrument instrument;
        instrument.follow (host.run ({ on (1, 60, 100, 5) }));
        host.setOption (params::SEMITONE_TRANSPOSITION, 3);
        instrument.follow (host.run ({ off (1, 60, 0, 0), on (1, 60, 90, 0) }));
        EXPECT_EQ (instrument.sounding.size(), 1u) << format;

        instrument.follow (host.run ({ off (1, 60, 0, 0) }));
        EXPECT_TRUE (instrument.sounding.empty()) << format;
    }
}

// In MPE a release that matches no slot passes on its own channel. Once the transposition had changed, it could
// land on the note a slot sounds there for another key, with another number as played.
TEST (NoNoteLeftSounding, UnmatchedReleaseInMpeAfterATranspositionChange)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});

    Instrument instrument;
    host.setOption (params::SEMITONE_TRANSPOSITION, 2);
    instrument.follow (host.run ({ on (1, 60, 100) })); // channel 2, moved to 62
    EXPECT_EQ (instrument.sounding, (Sounding { { 2, 62 } }));

    instrument.follow (host.run ({ off (2, 60, 0) })); // no key of channel 2 is held; 60 + 2 is 62
    EXPECT_EQ (instrument.sounding, (Sounding { { 2, 62 } }));

    instrument.follow (host.run ({ off (1, 60, 0) }));
    EXPECT_TRUE (instrument.sounding.empty());
}

// Fault: in MPE a key the transposition moved out of MIDI's range sounded nothing, its note-on dropped on the way out,
// yet took a channel: with every other channel taken, the next note took channel 16 over and cut its sounding note,
// though a channel was free.
TEST (NoNoteLeftSounding, AKeyTransposedOutOfRangeTakesNoChannelInMpe)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setOption (params::SEMITONE_TRANSPOSITION, -4);
    host.run ({});

    Events keys { on (2, 1, 100, 0) }; // sent as -3: nothing
    for (int key = 0; key < 15; ++key)
        keys.push_back (on (2, 60 + key, 100, 10 + key));
    Instrument instrument;
    const auto out = host.run (keys);
    instrument.follow (out);
    EXPECT_EQ (instrument.sounding.size(), 15u) << "every key in range sounds, on a channel of its own";
    for (const auto& e : out)
        EXPECT_NE (e.bytes[0] & 0xf0, 0x80) << "no note was cut to make room";
}

// Fault: in forced mono a flush (a transposition change) passes over the held keys an earlier flush ended, and the
// voice given back to such a key started its note again without clearing that. The next flush then left the note
// sounding; with the sostenuto holding it, its waiting note-off was forgotten too, and neither the key's release nor
// the pedal's ended it.
TEST (NoNoteLeftSounding, ForcedMonoVoiceGivenBackToAKeyAFlushEnded)
{
    struct Case
    {
        const char* what;
        std::function<void (EngineHost&, int)> transpose; // before a block, to the semitones given
        Ev up, down;                                       // what moves it there within a block, if anything
    };
    const Case cases[] {
        { "the layout's controller", {}, cc (1, 114, 65), cc (1, 114, 64) },
        { "the Settings page", [] (EngineHost& host, int semitones) { host.setOption (params::SEMITONE_TRANSPOSITION, semitones); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.run ({});

        auto moveTo = [&] (int semitones) -> Events
        {
            if (c.transpose)
            {
                c.transpose (host, semitones);
                return {};
            }
            return { semitones == 1 ? c.up : c.down };
        };

        Instrument instrument;
        instrument.follow (host.run ({ on (1, 60, 100) }));
        instrument.follow (host.run (moveTo (1))); // ends C; its key is still down
        const auto given = host.run ({ on (1, 64, 100), off (1, 64, 0, 10) });
        instrument.follow (given);
        ASSERT_EQ (only (given, 0x90).back(), on (1, 61, 100, 10)) << "the voice goes back to C, sounding 61";
        instrument.follow (host.run ({ cc (1, 66, 127), on (1, 67, 100, 10) })); // the sostenuto catches 61
        instrument.follow (host.run (moveTo (0)));
        instrument.follow (host.run ({ off (1, 67, 0), off (1, 60, 0, 10), cc (1, 66, 0, 20) }));
        EXPECT_EQ (instrument.sounding, Sounding {});
    }
}

// Random playing in forced mono with two keyboards, both pedals, the layout's transposition and the Settings page's,
// wheels, key pressure and bypasses, the voice handed back to held keys under every mono type: once every key and
// pedal is let go, nothing sounds. Seeds 1540, 1922, 2632 and 2927 left the note the voice gave back to a key a flush
// had ended sounding for ever. QG_MONO_SEEDS runs that many seeds rather than the committed ones.
TEST (NoNoteLeftSounding, RandomForcedMonoPlayingLeavesNothingSounding)
{
    std::vector<int> seeds { 1540, 1922, 2632, 2927 };
    const auto* many = getenv ("QG_MONO_SEEDS");
    if (many != nullptr)
        seeds.clear();
    for (int seed = 1; seed <= (many != nullptr ? std::atoi (many) : 40); ++seed)
        seeds.push_back (seed);

    const char* monoTypes[] { "MONO_LAST", "MONO_HIGH", "MONO_LOW" };
    for (const int seed : seeds)
    {
        juce::Random random (seed);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MONO_TYPE_OPTIONS, monoTypes[seed % 3]);
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, (float) (random.nextInt (81) - 40));
        host.run ({});

        // The model follows what the instrument holds, pedals and all.
        testsupport::InstrumentModel model;
        auto play = [&] (const Events& in, bool bypassed)
        {
            auto midi = toBuffer (in);
            const auto input = midi;
            bypassed ? host.chain.processBypassed (midi) : host.chain.process (midi, true);
            model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), ! bypassed);
        };

        PressedKeys down;
        int bypassedBlocks = 0;
        for (int block = 0; block < 40; ++block)
        {
            if (bypassedBlocks == 0 && random.nextInt (12) == 0)
                bypassedBlocks = 1 + random.nextInt (2);
            else if (bypassedBlocks > 0)
                --bypassedBlocks;
            if (random.nextInt (12) == 0)
                host.setOption (params::SEMITONE_TRANSPOSITION, random.nextInt (3) - 1);

            Events in;
            for (const int position : { 0, 64, 128 })
                for (int n = random.nextInt (5); --n >= 0;)
                {
                    const int channel = 1 + random.nextInt (2);
                    const std::pair key { channel, 56 + random.nextInt (12) };
                    const bool isDown = std::find (down.keys.begin(), down.keys.end(), key) != down.keys.end();
                    const int kind = random.nextInt (16);
                    if ((kind < 5 || down.empty()) && ! isDown)
                        in.push_back (down.press (key.first, key.second, 60 + random.nextInt (60), position));
                    else if (kind < 9 && ! down.empty())
                        in.push_back (down.releaseOne (random, position));
                    else if (kind < 11)
                        in.push_back (cc (channel, 64, random.nextBool() ? 127 : 0, position));
                    else if (kind < 13)
                        in.push_back (cc (channel, 66, random.nextBool() ? 127 : 0, position));
                    else if (kind < 14)
                        in.push_back (cc (channel, 114, 62 + random.nextInt (5), position));
                    else if (kind < 15)
                        in.push_back (pw (channel, 8192 + random.nextInt (8193) - 4096, position));
                    else
                        in.push_back ({ position, { 0xa0 + key.first - 1, key.second, random.nextInt (128) } });
                }
            play (in, bypassedBlocks > 0);
        }

        Events letGo;
        while (! down.empty())
            letGo.push_back (down.releaseOne (random, 0));
        for (const int channel : { 1, 2 })
            for (const int pedal : { 64, 66 })
                letGo.push_back (cc (channel, pedal, 0, 10));
        play (letGo, false);
        play ({}, false);
        EXPECT_FALSE (model.instrumentHolds().contains ("note ")) << "seed " << seed << ": " << model.instrumentHolds();
    }
}
