#include "EngineHost.h"
#include "MessageThreadPoll.h"

// The hardware layout's transposition and detunes and a learned toggle, made on the audio thread, are played from
// the next block without the message thread; the tree takes them at its next poll, and taking them changes nothing
// more in what the engine sends.
TEST (AudioThreadChanges, PlayedFromTheNextBlockThenTakenByTheTree)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 4, 100), nullptr);
    host.setTuning (4, 30.0f);
    testsupport::pumpPosted (20);
    host.run ({});

    // Transposition +2, degree 7 (G) up 21 cents, degree 4 (E) toggled: it is tuned, so it goes off.
    host.run ({ cc (1, 114, 66, 0), cc (1, 109, 85, 1), on (1, 100, 100, 2) });

    const auto bend = [&] (float cents, int pos = 0) { return pw (1, host.engine.makePitchWheel (1, cents).getPitchWheelValue(), pos); };
    EXPECT_EQ (host.run ({ on (1, 67, 100, 0) }), (Events { bend (21.0f), on (1, 69, 100, 0) }));
    EXPECT_EQ (host.run ({ off (1, 67, 0, 0), on (1, 64, 100, 1) }), (Events { off (1, 69, 0, 0), bend (0.0f, 1), on (1, 66, 100, 1) }));

    // Nothing has reached the tree yet.
    EXPECT_EQ ((int) host.option (params::SEMITONE_TRANSPOSITION), 0);
    EXPECT_FLOAT_EQ (host.tuningOf (7), 0.0f);
    EXPECT_TRUE (host.enabledOf (4));

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return (int) host.option (params::SEMITONE_TRANSPOSITION) == 2
                                                       && host.tuningOf (7) == 21.0f && ! host.enabledOf (4); }));
    std::cout << "the tree took them after " << juce::Time::getMillisecondCounter() - start << " ms (the poll's idle interval is "
              << korvel::MessageThreadPoll::idleIntervalMs << " ms)" << std::endl;

    // No second flush, no bend again: the sounding note goes on as it was.
    EXPECT_EQ (host.run ({}), Events {});
    EXPECT_EQ (host.run ({ off (1, 64, 0, 3) }), (Events { off (1, 66, 0, 3) }));
}
