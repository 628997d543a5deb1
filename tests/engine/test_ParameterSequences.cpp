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

/** In MPE, after the blocks `before`, each step's block sends the parameter sequence expected. */
struct SequenceCase
{
    struct Step { Events in, expected; };
    const char* what;
    Events before;
    std::vector<Step> steps;
};

void expectSequences (const SequenceCase& c)
{
    SCOPED_TRACE (c.what);
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({});
    host.run (c.before);
    for (const auto& step : c.steps)
        EXPECT_EQ (parameterSequence (host.run (step.in)), step.expected);
}
} // namespace

// Fault: in MPE a keyboard with no note sounding sent its parameter numbers and data entry to the master channel, whose
// pitch-bend sensitivity then took the keyboard's 48 semitones: the master wheel bent every note by 48-semitone steps.
// Played directly, a member channel's parameters never reach the master channel. A sequence goes whole to one channel:
// a note-on between a parameter number and its data, taking another channel, no longer splits it.
TEST (MpeKeyboard, ItsParameterNumbersAndDataEntryGoWholeToOneChannelNeverTheMasterChannel)
{
    const SequenceCase cases[] {
        { "no note sounding: its own channel", {},
          { { bendSensitivity48 (3), bendSensitivity48 (3) } } },
        // The keyboard's last note rings on channel 3 under its sustain, so its next note takes another channel.
        { "a note-on between the parameter number and its data", { cc (3, 64, 127), on (3, 50, 100), off (3, 50, 0, 1) },
          { { { cc (3, 101, 0, 0), cc (3, 100, 0, 1), on (3, 60, 100, 2), cc (3, 6, 48, 3), cc (3, 38, 0, 4) },
              { cc (3, 101, 0, 0), cc (3, 100, 0, 1), cc (3, 6, 48, 3), cc (3, 38, 0, 4) } },
            // A new sequence goes where its note sounds; data alone where its parameter number went.
            { bendSensitivity48 (3), bendSensitivity48 (2) },
            { { cc (3, 96, 0, 7) }, { cc (2, 96, 0, 7) } } } },
        { "its note sounding on another channel", { on (1, 40, 100), on (1, 41, 100), on (3, 60, 100) },
          { { bendSensitivity48 (3), bendSensitivity48 (4) } } },
        { "the master channel's own", { on (3, 60, 100) },
          { { bendSensitivity48 (1), bendSensitivity48 (1) } } },
    };

    for (const auto& c : cases)
        expectSequences (c);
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

// Fault: a keyboard's parameter numbers and data entry went to the channel of its last note, or to its own input channel,
// where a note of another keyboard now sounded, whose pitch-bend sensitivity they then set: its retuning bend sounded
// 24 times as wide. Played directly, one keyboard's parameters never reach another's notes. The sequence is held back
// there, its data with it, and goes where it belongs again from the keyboard's next one.
TEST (MpeKeyboard, ItsParameterNumbersAndDataEntryNeverReachAnotherKeyboardsNote)
{
    const SequenceCase cases[] {
        { "its own channel carrying another keyboard's note", { on (2, 40, 100), on (2, 41, 100) },
          { { bendSensitivity48 (3), {} },
            { { cc (3, 6, 12, 1) }, {} },
            { { on (3, 60, 100), cc (3, 101, 0, 1), cc (3, 100, 0, 2), cc (3, 6, 48, 3) },
              { cc (4, 101, 0, 1), cc (4, 100, 0, 2), cc (4, 6, 48, 3) } } } },
        { "its own channel where another keyboard's note rings under the pedal",
          { cc (2, 64, 127), on (2, 40, 100), on (2, 41, 100), off (2, 41, 0, 1) },
          { { bendSensitivity48 (3), {} } } },
        { "its last note's channel taken by another keyboard's note since its parameter number",
          { on (3, 60, 100), cc (3, 101, 0, 1), cc (3, 100, 0, 2), off (3, 60, 0, 3), on (2, 40, 100, 4), on (2, 41, 100, 5) },
          { { { cc (3, 6, 48), cc (3, 38, 0, 1) }, {} } } },
    };

    for (const auto& c : cases)
        expectSequences (c);
}
