#include "ChannelPedals.h"
#include <gtest/gtest.h>
#include <functional>
#include <vector>

// Fault: a sostenuto's record of a channel said only that it held something there. A note struck again beside the one
// it caught (or the caught one, beside another) left the channel counted as maybe ringing once the sustain lifted, and a
// sostenuto on the channel that might hold only notes passed while bypassed made it so though channel 1's held a note
// the engine started: a new note then shared a channel where a note rang, let go longer ago, rather than this one.
// Each row plays member channel 2 through the steps the engine takes there and names what rings at its end.
TEST (ChannelPedals, ASostenutoHoldsTheOneNoteItCaughtWhateverIsStruckAgainBesideIt)
{
    using Step = std::function<void (ChannelPedals&)>;
    auto start = [] (int number) -> Step { return [=] (ChannelPedals& p) { p.noteStarted (2, number); }; };
    const Step letGo = [] (ChannelPedals& p) { p.noteLetGo (2); };
    // Struck again where it rings beside the channel's other note, as the engine's note-on does.
    auto again = [] (int number) -> Step { return [=] (ChannelPedals& p) { p.noteRestarted (2, number, false); p.noteStarted (2, number); }; };
    auto pedal = [] (int channel, int controller, int value) -> Step
    {
        return [=] (ChannelPedals& p) { p.note (channel, channel, controller, value); };
    };
    const Step passedWhileBypassed = [] (ChannelPedals& p) { p.notesMayRing (std::bitset<16>().set (1)); };

    enum class Rings { no, maybe, surely };
    struct Case { const char* what; std::vector<Step> steps; Rings rings; };
    const Case cases[] {
        { "a note only the sustain held struck again beside the one channel 1's sostenuto caught, the sustain lifted",
          { start (40), pedal (1, 64, 127), letGo, start (55), pedal (1, 66, 127), letGo, again (40), letGo, pedal (1, 64, 0) },
          Rings::surely },
        { "the note channel 1's sostenuto caught struck again beside one only the sustain held, the sustain lifted, let go",
          { start (40), pedal (1, 66, 127), letGo, pedal (1, 64, 127), start (55), letGo, again (40), pedal (1, 64, 0), letGo },
          Rings::no },
        { "the same, the sostenuto the channel's own",
          { start (40), pedal (2, 66, 127), letGo, pedal (1, 64, 127), start (55), letGo, again (40), pedal (1, 64, 0), letGo },
          Rings::no },
        { "channel 1's sostenuto holds a note, the channel's own went down while bypassed, the sustain lifted",
          { start (40), pedal (1, 66, 127), pedal (1, 64, 127), letGo, pedal (2, 66, 127), passedWhileBypassed, pedal (1, 64, 0) },
          Rings::surely },
        // Where the sostenuto may hold what the engine did not start, what it holds is not known.
        { "channel 1's sostenuto went down while bypassed, the sustain lifted",
          { start (40), pedal (1, 64, 127), letGo, pedal (1, 66, 127), passedWhileBypassed, pedal (1, 64, 0) }, Rings::maybe },
        { "All Sound Off on channel 1 after channel 1's sostenuto caught the note",
          { start (40), pedal (1, 66, 127), letGo, pedal (1, 120, 0) }, Rings::maybe },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChannelPedals pedals;
        for (const auto& step : c.steps)
            step (pedals);
        const auto rings = ! pedals.rings (2) ? Rings::no : pedals.surelyRings (2) ? Rings::surely : Rings::maybe;
        EXPECT_EQ ((int) rings, (int) c.rings);
    }
}
