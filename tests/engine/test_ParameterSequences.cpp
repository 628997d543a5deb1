#include "EngineHost.h"

namespace
{
/** The parameter numbers, data entry, increment and decrement among the output. */
Events parameterSequence (const Events& out)
{
    Events sequence;
    for (const auto& e : out)
        if ((e.bytes[0] & 0xf0) == 0xb0 && (e.bytes[1] == 6 || e.bytes[1] == 38 || (e.bytes[1] >= 96 && e.bytes[1] <= 101)))
            sequence.push_back (e);
    return sequence;
}

/** Pitch-bend sensitivity of 48 semitones, as an MPE controller sends it on connecting. */
Events bendSensitivity48 (int channel, int from = 0)
{
    return { cc (channel, 101, 0, from), cc (channel, 100, 0, from + 1), cc (channel, 6, 48, from + 2),
             cc (channel, 38, 0, from + 3), cc (channel, 101, 127, from + 4), cc (channel, 100, 127, from + 5) };
}
} // namespace

// Fault: in MPE a keyboard with no note sounding sent its parameter numbers and data entry to the master channel, whose
// pitch-bend sensitivity then took the keyboard's 48 semitones: the master wheel bent every note by 48-semitone steps.
// Played directly, a member channel's parameters never reach the master channel. A sequence goes whole to one channel:
// a note-on between a parameter number and its data, taking another channel, no longer splits it.
TEST (MpeKeyboard, ItsParameterNumbersAndDataEntryGoWholeToOneChannelNeverTheMasterChannel)
{
    struct Step { Events in, expected; };
    struct Case { const char* what; Events before; std::vector<Step> steps; };
    const Case cases[] {
        { "no note sounding: its own channel", {},
          { { bendSensitivity48 (3), bendSensitivity48 (3) } } },
        // Channel 3 carries the note of a keyboard on channel 1, so the keyboard's note takes channel 4.
        { "a note-on between the parameter number and its data", { on (1, 40, 100), on (1, 41, 100) },
          { { { cc (3, 101, 0, 0), cc (3, 100, 0, 1), on (3, 60, 100, 2), cc (3, 6, 48, 3), cc (3, 38, 0, 4) },
              { cc (3, 101, 0, 0), cc (3, 100, 0, 1), cc (3, 6, 48, 3), cc (3, 38, 0, 4) } },
            // A new sequence goes where its note sounds; data alone where its parameter number went.
            { bendSensitivity48 (3), bendSensitivity48 (4) },
            { { cc (3, 96, 0, 7) }, { cc (4, 96, 0, 7) } } } },
        { "its note sounding on another channel", { on (1, 40, 100), on (1, 41, 100), on (3, 60, 100) },
          { { bendSensitivity48 (3), bendSensitivity48 (4) } } },
        { "the master channel's own", { on (3, 60, 100) },
          { { bendSensitivity48 (1), bendSensitivity48 (1) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        host.run (c.before);
        for (const auto& step : c.steps)
            EXPECT_EQ (parameterSequence (host.run (step.in)), step.expected);
    }
}

// A sequence mono passed on the keyboard's own channel, or a bypass, goes on there in MPE.
TEST (MpeKeyboard, DataEntryAfterMonoOrABypassGoesWhereItsParameterNumberWent)
{
    for (const bool bypass : { false, true })
    {
        SCOPED_TRACE (bypass ? "a bypass" : "mono");
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, "MPE");
        host.run ({});
        // The keyboard's sequence goes where its note sounds, channel 4.
        host.run ({ on (1, 40, 100), on (1, 41, 100), on (3, 60, 100) });
        EXPECT_EQ (parameterSequence (host.run (bendSensitivity48 (3))), bendSensitivity48 (4));

        const Events selects { cc (3, 101, 0, 0), cc (3, 100, 0, 1) };
        if (bypass)
        {
            host.runBypassed (selects);
        }
        else
        {
            host.setOption (params::MIDI_FORMAT, "MIDI_MONO");
            host.run (selects);
            host.setOption (params::MIDI_FORMAT, "MPE");
        }
        EXPECT_EQ (parameterSequence (host.run ({ cc (3, 6, 12, 1) })), (Events { cc (3, 6, 12, 1) }));
    }
}
