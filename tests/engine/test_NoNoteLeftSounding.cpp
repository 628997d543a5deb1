#include "EngineHost.h"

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

// A key played in the block that takes a new transposition sounds with the old one; played again (a second note-on,
// as chords without forced mono pass) it sounds with the new one or, out of range, not at all. Its release must end
// whatever it left sounding.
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
        EXPECT_EQ (instrument.sounding, (std::set<std::pair<int, int>> { { 12, 55 } }));

        instrument.follow (host.run ({ on (12, 60, 90, 10) }));
        instrument.follow (host.run ({ off (12, 60, 0, 20) }));
        EXPECT_TRUE (instrument.sounding.empty()) << "transposition " << newTransposition << ": "
                                                  << instrument.sounding.size() << " notes left sounding";
    }
}
