#include "EngineHost.h"

namespace
{
Ev keyPressure (int channel, int note, int value, int pos = 0) { return { pos, { 0xa0 + channel - 1, note, value } }; }
} // namespace

// Fault: key pressure passed on the channel it came on with the number as played: in MPE, where a keyboard's notes
// sound on channels of their own, no note of that key sounded there, and under a transposition no note had that number.
// Played directly, the pressure on a key reaches that key's note: here every note of it that sounds, held or ringing
// under a pedal, on its own channel and as the number it went out as; pressure on a key that sounds nothing reaches
// nothing. In forced mono only the voice's key sounds.
TEST (KeyPressure, ReachesEveryNoteOfItsKeyAsItWentOut)
{
    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        int transposition;
        int transposedAfter; // the blocks before it are played untransposed
        std::vector<Events> before;
        Events pressure, expected;
    };
    const Case cases[] {
        { "MPE, a keyboard's chord on channels 2, 3 and 4", "MPE", false, 0, 0,
          { { on (2, 60, 80), on (2, 64, 80), on (2, 67, 80) } },
          { keyPressure (2, 67, 0x50, 10) }, { keyPressure (4, 67, 0x50, 10) } },
        { "MPE, a keyboard on the master channel", "MPE", false, 0, 0,
          { { on (1, 60, 80), on (1, 64, 80) } },
          { keyPressure (1, 64, 0x50, 10) }, { keyPressure (3, 64, 0x50, 10) } },
        { "MPE, transposed", "MPE", false, 2, 0,
          { { on (1, 60, 80) } },
          { keyPressure (1, 60, 0x50, 10) }, { keyPressure (2, 62, 0x50, 10) } },
        // C let go rings on channel 2 as 60 while the key struck again under +2 sounds 62 on channel 3.
        { "MPE, a note of the key ringing under the sustain from before a transposition", "MPE", false, 2, 2,
          { { cc (1, 64, 127), on (1, 60, 80) }, { off (1, 60, 0) }, { on (1, 60, 80) } },
          { keyPressure (1, 60, 0x50, 10) }, { keyPressure (2, 60, 0x50, 10), keyPressure (3, 62, 0x50, 10) } },
        { "MPE, keys that sound nothing", "MPE", false, 0, 0,
          { { on (2, 60, 80) } },
          { keyPressure (2, 62, 0x50, 10), keyPressure (3, 60, 0x50, 11), keyPressure (1, 60, 0x50, 12) }, {} },
        { "mono, a chord transposed", "MIDI_MONO", false, 2, 0,
          { { on (1, 60, 80), on (1, 64, 80) } },
          { keyPressure (1, 60, 0x50, 10), keyPressure (1, 64, 0x51, 11) },
          { keyPressure (1, 62, 0x50, 10), keyPressure (1, 66, 0x51, 11) } },
        { "mono, a note ringing under the sustain from before a transposition", "MIDI_MONO", false, 2, 2,
          { { cc (1, 64, 127), on (1, 60, 80) }, { off (1, 60, 0) } },
          { keyPressure (1, 60, 0x50, 10) }, { keyPressure (1, 60, 0x50, 10) } },
        { "mono, a note let go under the sustain, which lifts after the pressure", "MIDI_MONO", false, 2, 0,
          { { cc (1, 64, 127), on (1, 60, 80) }, { off (1, 60, 0) } },
          { keyPressure (1, 60, 0x50, 10), cc (1, 64, 0, 20) }, { keyPressure (1, 62, 0x50, 10), cc (1, 64, 0, 20) } },
        { "mono, a key let go with no pedal down", "MIDI_MONO", false, 2, 0,
          { { on (1, 60, 80), off (1, 60, 0, 1) } },
          { keyPressure (1, 60, 0x50, 10) }, {} },
        { "forced mono, the voice's key and a key held beside it", "MIDI_MONO", true, 2, 0,
          { { on (1, 60, 80), on (1, 64, 80, 1) } },
          { keyPressure (1, 60, 0x50, 10), keyPressure (1, 64, 0x51, 11) }, { keyPressure (1, 66, 0x51, 11) } },
        { "forced mono, the voice let go under the sustain", "MIDI_MONO", true, 2, 0,
          { { cc (1, 64, 127), on (1, 60, 80) }, { off (1, 60, 0) } },
          { keyPressure (1, 60, 0x50, 10) }, { keyPressure (1, 62, 0x50, 10) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.run ({});
        for (size_t b = 0; b < c.before.size(); ++b)
        {
            if ((int) b == c.transposedAfter)
            {
                host.setOption (params::SEMITONE_TRANSPOSITION, c.transposition);
                host.run ({});
            }
            host.run (c.before[b]);
        }
        EXPECT_EQ (host.run (c.pressure), c.expected);
    }
}

// Fault: without forced mono, a held key whose note a transposition change ended kept reaching, with its pressure, the
// number that note went out as: another key, moved there by the new transposition, sounded it, and heard the first
// key's pressure. A key whose note a flush ended sounds nothing until struck again: its pressure reaches nothing.
TEST (KeyPressure, AKeyWhoseNoteAFlushEndedReachesNothing)
{
    for (const bool layout : { false, true })
    {
        SCOPED_TRACE (layout ? "the layout's transposition within the block" : "the Settings page's between blocks");
        EngineHost host;
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, layout);
        host.run ({});
        host.run ({ on (1, 62, 80), keyPressure (1, 62, 0x40, 5) });

        Events in { on (1, 60, 80, 20), keyPressure (1, 62, 0x63, 30), keyPressure (1, 60, 0x21, 40) };
        if (layout)
            in.insert (in.begin(), cc (1, 114, 66, 10));
        else
            host.setOption (params::SEMITONE_TRANSPOSITION, 2);
        const auto out = host.run (in);
        EXPECT_EQ (only (out, 0x90), (Events { on (1, 62, 80, 20) })) << "C moved up to 62";
        EXPECT_EQ (only (out, 0xa0), (Events { keyPressure (1, 62, 0x21, 40) })) << "only C's own pressure reaches it";

        // Struck again, the key sounds a note of its own, which its pressure reaches.
        EXPECT_EQ (only (host.run ({ off (1, 62, 0), on (1, 62, 80, 5), keyPressure (1, 62, 0x50, 10) }), 0xa0),
                   (Events { keyPressure (1, 64, 0x50, 10) }));
    }
}

// Fault: without forced mono, a held key whose note stopped otherwise than by a flush of the mono voice's (channel 1's
// All Sound Off, or MPE's flush as Mono took over, the key held on) still reached, with its pressure, the number its note
// had gone out as once a pedal went down on its channel: under the transposition moved since, another key sounded that
// number, and heard the first key's pressure. Played directly the first key sounds nothing, or its own note elsewhere:
// the note another key sounds at that number hears that key's pressure alone.
TEST (KeyPressure, AKeyWithoutANoteReachesNotTheNoteAnotherKeySoundsAtItsNumber)
{
    struct Case
    {
        const char* what;
        bool mpeFirst;
        int channel, firstKey, firstTransposition, secondKey, secondTransposition;
        Events stopsFirst;
    };
    const Case cases[] {
        // C#'s 61 under +3 stops with the All Sound Off; D# under -2 sounds 61 where the sustain went down after.
        { "All Sound Off on channel 1", false, 1, 58, 3, 63, -2, { cc (1, 120, 0) } },
        // B flat's 70 under MPE rings on under the sustain as Mono takes over; G under +3 sounds 70, starting it again.
        { "MPE's note ringing under the sustain from before Mono", true, 3, 70, 0, 67, 3, { cc (3, 64, 127) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.mpeFirst ? params::FORMAT_MPE.toString() : params::FORMAT_MIDI_MONO.toString());
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::SEMITONE_TRANSPOSITION, c.firstTransposition);
        host.run ({});
        host.run ({ on (c.channel, c.firstKey, 80) });
        host.run (c.stopsFirst);
        host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        host.setOption (params::SEMITONE_TRANSPOSITION, c.secondTransposition);
        host.run ({});
        const int shared = c.secondKey + c.secondTransposition;
        const auto out = host.run ({ cc (c.channel, 64, 127), on (c.channel, c.secondKey, 80, 1),
                                     keyPressure (c.channel, c.secondKey, 0x5d, 10), keyPressure (c.channel, c.firstKey, 0x61, 20) });
        EXPECT_EQ (only (out, 0x90), (Events { on (c.channel, shared, 80, 1) }));
        EXPECT_EQ (only (out, 0xa0), (Events { keyPressure (c.channel, shared, 0x5d, 10) })) << "only its own key's pressure";
    }
}
