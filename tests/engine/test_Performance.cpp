#include "EngineHost.h"

namespace
{
// Follows the instrument's side of the stream: which notes sound on which channel and each channel's wheel.
struct Instrument
{
    std::map<std::pair<int, int>, bool> sounding; // (channel, note)
    std::array<int, 17> wheel;

    Instrument() { wheel.fill (8192); }

    void play (const Events& out)
    {
        for (auto& e : out)
        {
            const int kind = e.bytes[0] & 0xf0, ch = (e.bytes[0] & 0x0f) + 1;
            if (kind == 0x90 && e.bytes[2] > 0)      sounding[{ ch, e.bytes[1] }] = true;
            else if (kind == 0x80 || kind == 0x90)   sounding.erase ({ ch, e.bytes[1] });
            else if (kind == 0xe0)                   wheel[(size_t) ch] = wheelValue (e);
        }
    }

    std::vector<std::pair<int, int>> notes() const
    {
        std::vector<std::pair<int, int>> n;
        for (auto& [key, on] : sounding)
            if (on)
                n.push_back (key);
        return n;
    }
};
} // namespace

// A player's evening: a mono melody with the wheel, an MPE chord, a scale change mid-phrase and a transposition
// change with notes held. Afterwards nothing may be left sounding, and while it plays every sounding note's
// channel must carry the bend of its degree.
TEST (Performance, MelodyChordScaleChangeAndTranspositionLeaveNothingStuck)
{
    EngineHost host;
    Instrument instrument;
    auto play = [&] (const Events& in) { instrument.play (host.run (in)); };
    auto expectedWheel = [&] (int playedNote, int cents = 0)
    {
        return host.engine.makePitchWheel (1, host.engine.getBendCents (playedNote, cents)).getPitchWheelValue();
    };

    host.setTuning (2, -14);  // D
    host.setTuning (4, -30);  // E
    host.setTuning (9, 16);   // A

    // Mono melody with legato, then the wheel half a semitone up on the last note.
    play ({ on (1, 60, 90, 0) });
    play ({ on (1, 62, 90, 64) });
    play ({ off (1, 60, 0, 10), on (1, 64, 90, 128) });
    play ({ off (1, 62, 0, 5) });
    ASSERT_EQ (instrument.notes(), (std::vector<std::pair<int, int>> { { 1, 64 } }));
    EXPECT_EQ (instrument.wheel[1], expectedWheel (64));
    play ({ pw (1, 8192 + 2048, 30) });
    EXPECT_EQ (instrument.wheel[1], expectedWheel (64, 50));

    // Scale change mid-phrase: the held note follows.
    host.setTuning (4, 10);
    play ({});
    EXPECT_EQ (instrument.wheel[1], expectedWheel (64, 50));
    play ({ pw (1, 8192, 3), off (1, 64, 0, 40) });
    EXPECT_TRUE (instrument.notes().empty());

    // MPE chord from an ordinary keyboard; every note in tune on its own channel.
    host.setOption (params::MIDI_FORMAT, "MPE");
    play ({ on (1, 57, 80, 0), on (1, 62, 80, 1), on (1, 64, 80, 2), on (1, 69, 80, 3) });
    auto checkChord = [&] (int transposition)
    {
        const auto notes = instrument.notes();
        ASSERT_EQ (notes.size(), 4u);
        for (auto& [channel, note] : notes)
        {
            const int played = note - transposition;
            EXPECT_EQ (instrument.wheel[(size_t) channel], host.engine.makePitchWheel (channel, host.engine.getBendCents (played, 0)).getPitchWheelValue())
                << "note " << note << " on " << channel;
        }
    };
    checkChord (0);

    // Scale change while the chord sounds.
    host.setTuning (9, -40);
    host.setTuning (2, 25);
    play ({});
    checkChord (0);

    // Transposition change with the chord held: flushed with the old amount; new notes come two up.
    host.setOption (params::SEMITONE_TRANSPOSITION, 2);
    play ({});
    EXPECT_TRUE (instrument.notes().empty());
    play ({ off (1, 57, 0, 1), off (1, 62, 0, 2), off (1, 64, 0, 3), off (1, 69, 0, 4) }); // late releases
    EXPECT_TRUE (instrument.notes().empty());
    play ({ on (1, 57, 80, 0), on (1, 62, 80, 1), on (1, 64, 80, 2), on (1, 69, 80, 3) });
    checkChord (2);

    // Changed again while held, released in the same block as the flush.
    host.setOption (params::SEMITONE_TRANSPOSITION, -3);
    play ({ off (1, 57, 0, 1), off (1, 62, 0, 2) });
    play ({ off (1, 64, 0, 1), off (1, 69, 0, 2) });
    EXPECT_TRUE (instrument.notes().empty());

    // Back to mono with a held key across the switch.
    play ({ on (1, 60, 100, 0) });
    host.setOption (params::MIDI_FORMAT, "MIDI_MONO");
    play ({ off (1, 60, 0, 5) });
    play ({ on (1, 65, 100, 0) });
    play ({ off (1, 65, 0, 9) });
    EXPECT_TRUE (instrument.notes().empty());
}
