#include "EngineHost.h"
#include "InstrumentModel.h"
#include <array>
#include <functional>

namespace
{
struct MonoVoiceTest : ::testing::Test
{
    EngineHost host;

    void setMono (const char* type, bool forced)
    {
        host.setOption (params::MONO_TYPE_OPTIONS, type);
        host.setOption (params::FORCED_MONO, forced);
        host.run ({});
    }
};
} // namespace

// The released key's note ends with the player's note-off alone, its release velocity with it (a second note-off of
// velocity 0 went out behind it).
TEST_F (MonoVoiceTest, NewKeyTakesOverAndReleaseBringsBackHeldKey)
{
    setMono ("MONO_HIGH", true);
    const auto out = host.run ({ on (1, 60, 100, 10), on (1, 64, 80, 20), off (1, 64, 30, 30) });
    EXPECT_EQ (out, (Events { on (1, 60, 100, 10), off (1, 60, 80, 20), on (1, 64, 80, 20),
                              off (1, 64, 30, 30), on (1, 60, 100, 30) }));
    EXPECT_EQ (host.engine.getCurrentNote().getNoteNumber(), 60);
}

TEST_F (MonoVoiceTest, ReleaseChoosesByMonoType)
{
    struct Case { const char* type; int next; };
    for (auto c : { Case { "MONO_HIGH", 64 }, { "MONO_LOW", 60 }, { "MONO_LAST", 64 } })
    {
        EngineHost h;
        h.setOption (params::MONO_TYPE_OPTIONS, c.type);
        h.run ({ on (1, 60, 90), on (1, 64, 91, 1), on (1, 62, 92, 2) });
        const auto out = h.run ({ off (1, 62, 40, 5) });
        const int velocity = c.next == 60 ? 90 : 91;
        EXPECT_EQ (out, (Events { off (1, 62, 40, 5), on (1, c.next, velocity, 5) })) << c.type;
    }
}

TEST_F (MonoVoiceTest, ReleasesThatEndNothingOrEverything)
{
    setMono ("MONO_HIGH", true);
    host.run ({ on (1, 60, 100), on (1, 64, 100, 1) });

    // A held key that is not sounding: only forgotten.
    EXPECT_TRUE (host.run ({ off (1, 60, 0, 3) }).empty());

    // The only key left: exactly its note-off, no bend afterwards.
    EXPECT_EQ (host.run ({ off (1, 64, 10, 4) }), (Events { off (1, 64, 10, 4) }));
    EXPECT_TRUE (host.run ({ pw (1, 0) }).empty());
    EXPECT_FALSE (host.engine.getCurrentNote().isNoteOn());
}

TEST_F (MonoVoiceTest, AKeyIsItsChannelAndNoteNumber)
{
    setMono ("MONO_HIGH", true);

    // The same number on another channel is another key: it takes over, and the first is turned off where it
    // sounds.
    host.run ({ on (1, 60, 100) });
    EXPECT_EQ (host.run ({ on (2, 60, 90, 1) }), (Events { off (1, 60, 90, 1), on (2, 60, 90, 1) }));
    EXPECT_EQ (host.engine.getLastNoteChannel(), 2);
    host.run ({ pw (1, 0) });
    EXPECT_EQ (host.engine.getPitchWheelCents(), 0.0f);

    // A note-off for the number on a channel where it is not held ends nothing; the held key on channel 1
    // only goes; the sounding one ends on its own channel.
    EXPECT_TRUE (host.run ({ off (3, 60, 0, 2) }).empty());
    EXPECT_TRUE (host.run ({ off (1, 60, 0, 2) }).empty());
    EXPECT_EQ (host.run ({ off (2, 60, 0, 2) }), (Events { off (2, 60, 0, 2) }));
    EXPECT_TRUE (host.engine.getHeldNotes().empty());

    // A new note while the previous sounds on another channel turns that one off on its own channel.
    host.run ({ on (3, 50, 70) });
    EXPECT_EQ (host.run ({ on (4, 52, 60, 9) }), (Events { off (3, 50, 60, 9), on (4, 52, 60, 9) }));
}

TEST_F (MonoVoiceTest, APanicOfNoteOffsOnEveryChannelLeavesNothingSounding)
{
    // A host's panic: note-offs for every key, channel after channel. Before, the note-off for the sounding
    // number on channel 1 took the voice and was sent on channel 1, so the note on channel 12 hung.
    for (const bool forced : { true, false })
    {
        SCOPED_TRACE (forced ? "forced mono" : "mono");
        EngineHost h;
        h.setOption (params::FORCED_MONO, forced);

        std::map<std::pair<int, int>, bool> sounding;
        auto play = [&] (const Events& in)
        {
            for (auto& e : h.run (in))
                if ((e.bytes[0] & 0xe0) == 0x80)
                    sounding[{ (e.bytes[0] & 0x0f) + 1, e.bytes[1] }] = (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0;
        };

        play ({ on (12, 95, 100) });
        for (int channel = 1; channel <= 16; ++channel)
        {
            Events offs;
            for (int note = 0; note < 128; ++note)
                offs.push_back (off (channel, note, 0, note));
            play (offs);
        }

        for (auto& [key, on] : sounding)
            EXPECT_FALSE (on) << "note " << key.second << " left sounding on channel " << key.first;
        EXPECT_FALSE (h.engine.getCurrentNote().isNoteOn());
        EXPECT_TRUE (h.engine.getHeldNotes().empty());
    }
}

TEST_F (MonoVoiceTest, ForcedMonoPassesOtherMessagesAndEatsWheels)
{
    Events in { cc (1, 7, 100, 2), { 3, { 0xf0, 0x7e, 0x01, 0xf7 } }, pw (1, 0, 4), pw (9, 16383, 5), { 6, { 0xd0, 40 } } };
    const auto out = host.run (in);
    EXPECT_EQ (out, (Events { cc (1, 7, 100, 2), { 3, { 0xf0, 0x7e, 0x01, 0xf7 } }, { 6, { 0xd0, 40 } } }));
}

TEST_F (MonoVoiceTest, WithoutForcedMonoChordsPassAndTheSoundingNoteIsBent)
{
    setMono ("MONO_HIGH", false);
    host.setTuning (7, 14);   // G
    host.setTuning (4, -14);  // E

    // Each new note starts with its own bend, also one the next note takes the voice from in the same block.
    auto out = host.run ({ on (1, 60, 100, 1), on (1, 64, 100, 2), on (1, 67, 100, 3), pw (1, 8192, 4), cc (1, 1, 5, 5) });
    EXPECT_EQ (out, (Events { on (1, 60, 100, 1), pw (1, 7618, 2), on (1, 64, 100, 2), pw (1, 8765, 3), on (1, 67, 100, 3), cc (1, 1, 5, 5) }));

    out = host.run ({ off (1, 67, 0, 7) });
    EXPECT_EQ (out, (Events { off (1, 67, 0, 7), pw (1, 7618, 7) }));
    EXPECT_EQ (host.engine.getCurrentNote().getNoteNumber(), 64);
}

TEST_F (MonoVoiceTest, WheelMovesTheSoundingNoteToItsTunedNeighbour)
{
    host.setTuning (0, -50);
    host.setTuning (1, 20);
    host.run ({ on (1, 60, 100) });

    // Half a semitone up lands half-way between the tuned C and the tuned C#: 35 cents.
    const auto out = host.run ({ pw (1, 8192 + 2048, 3) });
    ASSERT_EQ (only (out, 0xe0).size(), 1u);
    EXPECT_EQ (wheelValue (only (out, 0xe0)[0]), host.engine.makePitchWheel (1, 35).getPitchWheelValue());
}

// Fault: every note-off took the wheel to its channel, also the release of a key whose note-on a filter took (a
// trigger key, a learned note): the wheel of the keyboard that plays went unheard until its next note-on.
TEST (MonoWheel, AReleaseOfNoHeldKeyLeavesTheWheelWithTheNotesPlayed)
{
    struct Case { const char* what; std::function<void (EngineHost&)> setUp; Events tap; };
    const Case cases[] {
        { "trigger key", [] (EngineHost& h)
          {
              h.setOption (params::MIDI_TRIGGER_ENABLED, true);
              h.setOption (params::MIDI_TRIGGER_OCTAVE, 3);
              h.setOption (params::MIDI_TRIGGER_CHANNEL, 1); // channel 2
          }, { on (2, 38, 100, 5), off (2, 38, 0, 9) } },
        { "learned note", [] (EngineHost& h)
          {
              h.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 2, 38), nullptr);
          }, { on (2, 38, 100, 5), off (2, 38, 0, 9) } },
        { "key never pressed", [] (EngineHost&) {}, { off (2, 38, 0, 9) } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        c.setUp (host);
        host.run ({ on (1, 60, 100) });
        EXPECT_TRUE (only (host.run (c.tap), 0x90).empty()) << c.what;
        // A semitone up on the held, untuned C.
        EXPECT_EQ (only (host.run ({ pw (1, 12288, 3) }), 0xe0), (Events { pw (1, 12287, 3) })) << c.what;
    }
}

// Fault: the wheel counted only once a note had named its channel, and every flush of the notes centred it: a note
// played while the player held the wheel up started unbent.
TEST (MonoWheel, TheWheelBendsTheNextNoteWhereThePlayerHoldsIt)
{
    struct Case { const char* what; bool forcedMono; Events before; std::function<void (EngineHost&)> change; };
    const Case cases[] {
        { "moved before the first note", true, { pw (1, 12288, 3) }, [] (EngineHost&) {} },
        { "held through a transposition change", true, { on (1, 60, 100), pw (1, 12288, 3) },
          [] (EngineHost& h) { h.setOption (params::SEMITONE_TRANSPOSITION, 2); } },
        { "held through a bend range change", true, { on (1, 60, 100), pw (1, 12288, 3) },
          [] (EngineHost& h) { h.setOption (params::PITCH_BEND_RANGE, "1"); } },
        { "held while forced mono comes on", false, { on (1, 60, 100), pw (1, 12288, 3) },
          [] (EngineHost& h) { h.setOption (params::FORCED_MONO, true); } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.run ({});
        auto out = host.run (c.before);
        c.change (host);
        for (const auto& block : { Events {}, Events { on (1, 62, 100, 4) } })
        {
            const auto played = host.run (block);
            out.insert (out.end(), played.begin(), played.end());
        }
        // D is untuned, so its bend is the wheel's alone: three quarters of the way up, whatever the range.
        EXPECT_EQ (wheelHeld (out, 1), 12287) << c.what;
        EXPECT_EQ (host.engine.getCurrentNote().getNoteNumber(), 62) << c.what;
    }
}

// Fault: All Sound Off, All Notes Off and the mode messages ended a channel's notes on the instrument while the voice
// still counted that channel's keys as held: pressed again, such a key was taken for a repeat and left the voice (and
// the player's wheel) with another key; released, a key whose note was over gave the voice away.
TEST (MonoVoice, AChannelsNotesEndedByAModeMessageLetItsKeysGo)
{
    struct Case { const char* what; bool forcedMono; int controller; std::vector<Events> blocks; Events last; std::pair<int, int> voice; };
    const Case cases[] {
        // C pressed again after its channel's notes ended takes the voice from the E played in between: the wheel
        // on its channel bends it (a semitone up, C# untuned).
        { "All Sound Off, pressed again", false, 120,
          { { on (3, 60, 100) }, { cc (3, 120, 0, 5), on (2, 64, 100, 10), on (3, 60, 100, 20) } },
          { pw (3, 12288, 30) }, { 3, 60 } },
        { "All Notes Off, pressed again", false, 123,
          { { on (3, 60, 100) }, { cc (3, 123, 0, 5), on (2, 64, 100, 10), on (3, 60, 100, 20) } },
          { pw (3, 12288, 30) }, { 3, 60 } },
        { "Omni Off, pressed again", false, 124,
          { { on (3, 60, 100) }, { cc (3, 124, 0, 5), on (2, 64, 100, 10), on (3, 60, 100, 20) } },
          { pw (3, 12288, 30) }, { 3, 60 } },
        // The voice's channel let go: the voice goes back to the key held on another channel at once, and the
        // release of the key whose note ended gives nothing away.
        { "All Notes Off on the voice's channel, forced", true, 123,
          { { on (2, 64, 100), on (3, 67, 90, 1) }, { cc (3, 123, 0, 10) } },
          { off (3, 67, 0, 20) }, { 2, 64 } },
        { "All Sound Off on the voice's channel, forced", true, 120,
          { { on (2, 64, 100), on (3, 67, 90, 1) }, { cc (3, 120, 0, 10) } },
          { off (3, 67, 0, 20) }, { 2, 64 } },
        { "Poly On on the voice's channel", false, 127,
          { { on (2, 64, 100), on (3, 67, 90, 1) }, { cc (3, 127, 0, 10) } },
          { off (3, 67, 0, 20), pw (2, 12288, 30) }, { 2, 64 } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setTuning (0, 30);
        host.run ({});
        Events out;
        for (const auto& block : c.blocks)
            out = host.run (block);
        // The voice's note-off follows the message, for an instrument that takes no mode message.
        if (c.forcedMono)
            EXPECT_EQ (out, (Events { cc (3, c.controller, 0, 10), off (3, 67, 0, 10), on (2, 64, 100, 10) })) << c.what;
        out = host.run (c.last);
        const auto& voice = host.engine.getCurrentNote();
        EXPECT_TRUE (voice.isNoteOn()) << c.what;
        EXPECT_EQ (std::make_pair (voice.getChannel(), voice.getNoteNumber()), c.voice) << c.what;
        // The wheel of the voice's channel bends it a semitone up (from where it moves); the released key sends
        // nothing.
        if (c.forcedMono)
            EXPECT_TRUE (out.empty()) << c.what;
        else
            EXPECT_EQ (only (out, 0xe0), (Events { pw (c.voice.first, 12287, 30) })) << c.what;
    }
}

// Fault: a key let go after All Sound Off, All Notes Off or a mode message had ended its note sent its note-off as the
// number that note went out as: under the transposition the layout moved meanwhile, that is the note of the key the
// player holds now, which it ended.
TEST (MonoVoice, AKeyLetGoAfterItsNoteWasEndedEndsNoOtherKeysNote)
{
    for (const int controller : { 120, 123, 127 })
    {
        SCOPED_TRACE (controller);
        EngineHost host;
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.run ({});
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { on (1, 52, 100, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { cc (1, controller, 0, 10) }), "");
        // 53 goes out as 52 a semitone down; 52's release ends nothing.
        EXPECT_EQ (runModelled (host, model, { on (1, 53, 100, 10), cc (3, 114, 63, 10), off (1, 52, 0, 20) }, out), "");
        for (const auto& e : only (out, 0x80))
            EXPECT_NE (e.bytes[1], 52) << e;
    }
}

// Fault: in forced mono a note the sostenuto caught stopped while its key still sounded: the voice given back to its
// held key started it again with a new note-on, which the pedal had not caught, so the key's release ended it.
TEST (MonoSostenuto, ForcedMonoKeepsTheNoteItCaughtDownWhileItsKeyIsHeld)
{
    struct Case
    {
        const char* what;
        std::vector<Events> blocks, expected;
        std::function<void (EngineHost&)> beforeBlock2 = {};
    };
    // 58 held as the sostenuto goes down, then 59 takes the voice: 58 sounds on beside it, still down.
    const Events caught { on (1, 58, 100, 0), cc (1, 66, 127, 10), on (1, 59, 90, 20) };
    const Events caughtOut { on (1, 58, 100, 0), cc (1, 66, 127, 10), on (1, 59, 90, 20) };
    const Case cases[] {
        { "given back to the caught key, whose release leaves it to the pedal",
          { caught, { off (1, 59, 0, 0) }, { off (1, 58, 0, 0), cc (1, 66, 0, 10) } },
          { caughtOut, { off (1, 59, 0, 0) }, { off (1, 58, 0, 0), cc (1, 66, 0, 10) } } },
        { "the caught key released while another has the voice lets its note go, which the pedal holds",
          { caught, { off (1, 58, 0, 0), off (1, 59, 0, 10) }, { cc (1, 66, 0, 0) } },
          { caughtOut, { off (1, 58, 0, 0), off (1, 59, 0, 10) }, { cc (1, 66, 0, 0) } } },
        { "a Reset All Controllers lifts the pedal",
          { caught, { cc (1, 121, 0, 5) } },
          { caughtOut, { cc (1, 121, 0, 5), off (1, 58, 0, 5) } } },
        { "the caught key released and struck again starts a note the pedal did not catch",
          { { on (1, 58, 100, 0), cc (1, 66, 127, 10) }, { off (1, 58, 0, 0) }, { on (1, 58, 80, 0) }, { on (1, 60, 70, 0) } },
          { { on (1, 58, 100, 0), cc (1, 66, 127, 10) }, { off (1, 58, 0, 0) }, { on (1, 58, 80, 0) },
            { off (1, 58, 70, 0), on (1, 60, 70, 0) } } },
        { "a sostenuto that went down before the key caught nothing",
          { { cc (1, 66, 127, 0), on (1, 58, 100, 10), on (1, 59, 90, 20) }, { off (1, 59, 0, 0) } },
          { { cc (1, 66, 127, 0), on (1, 58, 100, 10), off (1, 58, 90, 20), on (1, 59, 90, 20) },
            { off (1, 59, 0, 0), on (1, 58, 100, 0) } } },
        { "a settings change ends it with the held keys",
          { caught, {}, {} },
          { caughtOut, {}, { off (1, 59, 126, 0), off (1, 58, 126, 0) } },
          [] (EngineHost& host) { host.setOption (params::SEMITONE_TRANSPOSITION, 2); } },
        { "forced mono turned off: the caught key's release passes as played, and the pedal's",
          { caught, {}, { off (1, 58, 0, 0), cc (1, 66, 0, 10) } },
          { caughtOut, {}, { off (1, 58, 0, 0), cc (1, 66, 0, 10) } },
          [] (EngineHost& host) { host.setOption (params::FORCED_MONO, false); } },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::FORCED_MONO, true);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.run ({});
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            if (b == 2 && c.beforeBlock2)
                c.beforeBlock2 (host);
            EXPECT_EQ (host.run (c.blocks[b]), c.expected[b]) << c.what << ", block " << b;
        }
    }
}

// Fault: the voice's note ringing on under its channel's sustain was forgotten by what ends notes: a bypass (which gave
// the channel the player's wheel), a transposition, a preset, forced mono switched on. The note rang on untuned and deaf
// to the wheel until the pedal lifted. A note whose key was still down is ended by the bypass or the flush, and the
// pedal holds it just the same.
TEST (MonoPedal, ANoteRingingUnderThePedalKeepsItsBendThroughWhatEndsNotes)
{
    struct Case
    {
        const char* what;
        int channel;
        bool keyHeld;                         // still down as the notes are ended
        bool forcedMono;
        std::function<void (EngineHost&)> change; // made between two blocks; none: a bypassed block
    };
    const auto transposed = [] (EngineHost& host) { host.setOption (params::SEMITONE_TRANSPOSITION, 2); };
    const auto forced = [] (EngineHost& host) { host.setOption (params::FORCED_MONO, true); };
    const auto preset = [] (EngineHost& host)
    {
        auto loaded = host.registry.currParameters.createCopy();
        loaded.getChildWithName (modules::MODULE_SCALE).getChildWithName (korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[4])
            .setProperty (params::PARAM_VALUE, 0.35, nullptr); // E 30 cents flat
        host.registry.setCurrParameters (loaded);
        testsupport::pumpPosted (20);
    };
    const Case cases[] {
        { "a bypass", 1, false, true, {} },
        { "a bypass, the key still down", 1, true, true, {} },
        { "a bypass, a keyboard on channel 2", 2, false, false, {} },
        { "a transposition", 2, false, true, transposed },
        { "a transposition, the key still down", 1, true, true, transposed },
        { "a preset", 2, false, true, preset },
        { "a preset, the key still down", 1, true, true, preset },
        { "forced mono switched on", 2, false, false, forced },
        { "forced mono switched on, the key still down", 2, true, false, forced },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setTuning (0, 40); // C 40 cents sharp
        host.setTuning (4, -30);

        testsupport::InstrumentModel model;
        juce::String broken;
        Events sent;
        auto play = [&] (const Events& in, bool bypassed)
        {
            auto midi = toBuffer (in);
            const auto input = midi;
            bypassed ? host.chain.processBypassed (midi) : host.chain.process (midi, true);
            const auto judged = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), ! bypassed);
            if (broken.isEmpty() && judged.isNotEmpty())
                broken = judged;
            const auto out = fromBuffer (midi);
            sent.insert (sent.end(), out.begin(), out.end());
        };
        const int ch = c.channel;
        const auto bendOfC = [&] (int wheelCents)
        {
            return host.engine.makePitchWheel (ch, host.engine.getBendCents (60, wheelCents)).getPitchWheelValue();
        };

        play ({}, false);
        play ({ cc (ch, 64, 127, 0), on (ch, 60, 100, 10) }, false);
        if (! c.keyHeld)
            play ({ off (ch, 60, 0, 10) }, false);
        if (c.change)
            c.change (host);
        else
            play ({}, true);
        play ({}, false);
        EXPECT_EQ (wheelHeld (sent, ch), bendOfC (0)) << "C rings on, in tune";
        play ({ pw (ch, 10240, 10) }, false);
        EXPECT_EQ (wheelHeld (sent, ch), bendOfC (50)) << "and hears the wheel";
        EXPECT_TRUE (broken.isEmpty()) << broken;
    }
}

namespace
{
// One block of random playing on keyboards 1 and 2, at three positions: keys pressed and let go, the wheels, and
// pedals[0] or pedals[1] going down or up.
Events randomTwoKeyboardBlock (juce::Random& random, PressedKeys& down, std::array<int, 2> pedals)
{
    Events in;
    for (const int position : { 0, 64, 128 })
        for (int n = random.nextInt (4); --n >= 0;)
        {
            const int channel = 1 + random.nextInt (2);
            const int kind = random.nextInt (10);
            if (kind < 3 || down.empty())
                in.push_back (down.press (channel, 58 + random.nextInt (10), 100, position));
            else if (kind < 6)
                in.push_back (down.releaseOne (random, position));
            else if (kind < 8)
                in.push_back (cc (channel, pedals[(size_t) kind - 6], random.nextInt (3) == 0 ? 0 : 127, position));
            else
                in.push_back (pw (channel, 8192 + random.nextInt (8193) - 4096, position));
        }
    return in;
}

// The block through the chain, bypassed by the host or not, judged by the model: what broke first, or empty.
juce::String playJudged (EngineHost& host, testsupport::InstrumentModel& model, const Events& in, bool bypassed, int block)
{
    auto midi = toBuffer (in);
    const auto input = midi;
    bypassed ? host.chain.processBypassed (midi) : host.chain.process (midi, true);
    const auto broken = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), ! bypassed);
    return broken.isEmpty() ? broken : "block " + juce::String (block) + (bypassed ? " (bypassed): " : ": ") + broken;
}
} // namespace

// Random mono playing under the sustain pedal, with the host bypassing the processor now and then and the transposition
// changed between blocks: after every position each note sounds as on an instrument played directly with the same
// MIDI, retuned, the notes that ring on under the pedal through a bypass or a flush among them.
namespace
{
// Forced mono and not, each a test of its own: they run side by side.
class RandomMonoPedal : public ::testing::TestWithParam<bool> {};
} // namespace

TEST_P (RandomMonoPedal, RandomPlayingWithBypassesAndFlushesKeepsTheRingingNoteInTune)
{
    // Without forced mono, seeds 9, 23, 24 and 29 showed the ringing note forgotten as forced mono's did. The others
    // showed a note on a channel the voice had left, held or ringing under that channel's pedal, keeping the bend it
    // had as the voice left.
    std::vector<std::pair<bool, int>> runs { { false, 9 }, { false, 23 }, { false, 24 }, { false, 29 } };
    for (const int seed : { 53, 115, 116, 142, 156, 220, 293, 297, 323, 368, 380, 394 })
        runs.push_back ({ false, seed });
    for (int seed = 1; seed <= 60; ++seed)
        runs.push_back ({ true, seed });
    for (const int seed : { 142, 156, 220, 293, 297, 323, 368, 394 })
        runs.push_back ({ true, seed });
    // After a transposition's flush, these showed a held key struck again on the flushed voice's channel sounding with
    // the flushed voice's bend, and the model giving the voice back to a held key as the flushed voice's key was let go.
    for (const int seed : { 8, 31, 40, 51, 62, 97, 104, 105, 106, 108, 124, 130, 136, 138, 170, 215, 222, 254, 315, 521 })
        runs.push_back ({ false, seed });
    for (const int seed : { 106, 124, 136, 141, 170, 187, 188, 207, 237, 261, 266, 315, 513, 562, 914 })
        runs.push_back ({ true, seed });
    // These showed the model giving the voice to a held key as a key was let go at the flush's own position.
    for (const int seed : { 90, 637, 792, 837, 923 })
        runs.push_back ({ false, seed });
    // This showed the model keeping the voice through a transposition's flush whose note-off for it ended another key's
    // note of the same number, the voice's key sounding none, and giving it to a held key as its key was let go.
    runs.push_back ({ false, 873 });
    // These showed a voice given back to a held key whose note a flush had ended keeping its channel's bend from a
    // key struck again there.
    for (const int seed : { 48, 145, 173, 225, 263, 294, 318, 371, 454, 516, 527, 752, 862, 866, 879, 1000 })
        runs.push_back ({ false, seed });
    for (const int seed : { 90, 105, 108, 130, 138, 146, 173, 183, 225, 257, 314, 320, 330, 350, 367, 405, 416, 461, 483, 693,
                            700, 769, 792, 794, 837, 863, 879, 895, 896, 923, 981, 986 })
        runs.push_back ({ true, seed });
    // These showed a voice given back to a held key whose note only a flush left ringing under the pedal taking the
    // channel's bend from a newer note ringing there, one pressed after the flush and let go, or the key given the voice
    // back before it; and 2630 the model taking the voice from a key pressed again at the flush's own position.
    for (const int seed : { 1288, 1686, 2406, 2630 })
        runs.push_back ({ false, seed });
    // These showed a first take of that mend keeping the bend for a flushed note where the key given the voice back,
    // pressed or struck again later, had the newer note (352, 414, 875); and 754 the model counting an earlier note of
    // a key struck again since as the voice's own.
    for (const int seed : { 352, 414, 754, 875 })
        runs.push_back ({ false, seed });
    // And these a key struck again on the voice's channel before the flush, whose note was the newest there, not taken
    // for it.
    for (const int seed : { 3743, 4639, 5038 })
        runs.push_back ({ false, seed });
    // These the newest note a flush ended on a channel taken for an older one's: that of a held key given the voice back
    // there, which starts no note (7520), or, with the voice given to a key struck again there while it was elsewhere,
    // that of the key pressed last (7178).
    for (const int seed : { 7178, 7520 })
        runs.push_back ({ false, seed });

    for (const auto& [forcedMono, seed] : runs)
    {
        if (forcedMono != GetParam())
            continue;
        juce::Random random (seed);
        EngineHost host;
        host.setOption (params::FORCED_MONO, forcedMono);
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            host.setTuning (pitchClass, (float) (random.nextInt (81) - 40));

        testsupport::InstrumentModel model;
        PressedKeys down;
        juce::String broken;
        int bypassedBlocks = 0;
        for (int block = 0; block < 60 && broken.isEmpty(); ++block)
        {
            if (bypassedBlocks == 0 && random.nextInt (8) == 0)
                bypassedBlocks = 1 + random.nextInt (2);
            else if (bypassedBlocks > 0)
                --bypassedBlocks;
            if (random.nextInt (10) == 0)
                host.setOption (params::SEMITONE_TRANSPOSITION, random.nextInt (3) - 1);

            broken = playJudged (host, model, randomTwoKeyboardBlock (random, down, { 64, 64 }), bypassedBlocks > 0, block);
        }
        EXPECT_TRUE (broken.isEmpty()) << (forcedMono ? "forced, seed " : "seed ") << seed << ": " << broken;
    }
}

INSTANTIATE_TEST_SUITE_P (ForcedMono, RandomMonoPedal, ::testing::Bool());

namespace
{
// The scale the cases below are played in, by pitch class from C.
constexpr std::array<float, 12> keyboardsScale { 0, 14, -14, 30, -30, 10, -10, 20, -20, 5, -5, 40 };

// The host plays the scale above, with forced mono on or off.
void playKeyboardsScale (EngineHost& host, bool forcedMono)
{
    host.setOption (params::FORCED_MONO, forcedMono);
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        host.setTuning (pitchClass, keyboardsScale[(size_t) pitchClass]);
}

// The wheel value that bends by `cents` over the standard mono range.
int bentBy (double cents) { return (int) (8192.0 + cents * 16383.0 / 400.0); }

juce::AudioProcessorParameter* hostParameterNamed (EngineHost& host, const juce::String& name)
{
    for (auto* parameter : host.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}
} // namespace

// Fault: a flush ends the voice and leaves its keys held, and the engine went on counting the voice's channel as the
// voice's: a held key struck again there passed with no bend of its own and sounded with the flushed voice's. And the
// instrument model gave the voice back to a held key as the flushed voice's key was let go, which the engine, with no
// voice, rightly does not: the note that rings on under the sustain is the channel's latest, the flushed voice's.
TEST (MonoVoice, AfterAFlushNoChannelIsTheVoicesAndNoKeyLetGoGivesItBack)
{
    struct Case { const char* what; bool forcedMono; Events sustain, after; std::function<Events (EngineHost&)> expected; };
    const Case cases[] {
        { "a held key struck again on the flushed voice's channel sounds with its own bend", false, {}, { on (1, 60, 90, 10) },
          [] (EngineHost& h) { return Events { pw (1, h.engine.makePitchWheel (1, h.engine.getBendCents (60, 0)).getPitchWheelValue(), 10),
                                               on (1, 61, 90, 10) }; } },
        { "the flushed voice's key let go under the sustain", false, { cc (1, 64, 127, 0) }, { off (1, 64, 0, 10) },
          [] (EngineHost&) { return Events { off (1, 65, 0, 10) }; } },
        { "forced mono, the flushed voice's key let go under the sustain", true, { cc (1, 64, 127, 0) }, { off (1, 64, 0, 10) },
          [] (EngineHost&) { return Events {}; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, c.forcedMono);
        testsupport::InstrumentModel model;
        auto play = [&] (const Events& in)
        {
            auto midi = toBuffer (in);
            const auto input = midi;
            host.chain.process (midi, true);
            EXPECT_EQ (model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), true), juce::String());
            return fromBuffer (midi);
        };
        auto held = c.sustain;
        held.push_back (on (1, 60, 100, 10));
        held.push_back (on (1, 64, 100, 20));
        play (held);
        host.setOption (params::SEMITONE_TRANSPOSITION, 1);
        EXPECT_EQ (play ({}).front(), off (1, 64, 126, 0)) << "the voice's note ends";
        EXPECT_EQ (play (c.after), c.expected (host));
        EXPECT_EQ (play ({}), Events {});
    }
}

// Fault: the instrument model heard a key let go at the flush's own position before the flush, and gave the voice to a
// held key whose earlier note rang under the sustain, judging it on the flushed voice's bend. The flush comes first:
// the engine gives the voice to no key there, and the channel's latest note, the flushed voice's, keeps its bend.
TEST (MonoVoice, AKeyLetGoWhereTheFlushIsGivesTheVoiceToNoKey)
{
    for (const bool forcedMono : { false, true })
    {
        SCOPED_TRACE (forcedMono ? "forced mono" : "mono");
        EngineHost host;
        playKeyboardsScale (host, forcedMono);
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { cc (1, 64, 127, 0), on (1, 60, 100, 10), on (1, 64, 100, 20) }), "");
        host.setOption (params::SEMITONE_TRANSPOSITION, 1);
        EXPECT_EQ (runModelled (host, model, { off (1, 64, 0, 0) }, out), "");
        EXPECT_EQ (only (out, 0x90), Events {}) << "the voice goes to no key";
        EXPECT_EQ (only (out, 0xe0), Events {});
        EXPECT_EQ (runModelled (host, model, { off (1, 60, 0, 10), pw (1, 10240, 20) }), "");
    }
}

// Fault: a flush leaves the held keys sounding nothing, and a key let go gave the voice back to one of them, E, which
// kept its channel's bend: C, held there and struck again, sounded with E's bend, alone or beside E's flushed note
// ringing under the sustain. The newest note on the channel, C's, has the channel's bend from its note-on.
TEST (MonoVoice, AKeyStruckAgainBesideAVoiceThatSoundsNothingHasItsOwnBend)
{
    for (const bool sustained : { false, true })
    {
        SCOPED_TRACE (sustained ? "E rings under the sustain" : "nothing else sounds");
        EngineHost host;
        playKeyboardsScale (host, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
        testsupport::InstrumentModel model;
        Events out;
        Events held { on (1, 60, 100, 10), on (1, 64, 100, 20) };
        if (sustained)
            held.insert (held.begin(), cc (1, 64, 127, 0));
        EXPECT_EQ (runModelled (host, model, held), "");
        host.setOption (params::SEMITONE_TRANSPOSITION, 1);
        EXPECT_EQ (runModelled (host, model, { on (2, 67, 100, 10), off (2, 67, 0, 20), on (1, 60, 90, 30) }, out), "");
        const Events noteOns { on (2, 68, 100, 10), on (1, 61, 90, 30) };
        EXPECT_EQ (only (out, 0x90), noteOns) << "the voice goes back to E, which starts nothing";
        EXPECT_EQ (only (out, 0xe0).back(), pw (1, bentBy (0), 30)) << "C, in tune";
        EXPECT_EQ (runModelled (host, model, { pw (1, 10240, 10) }, out), "");
        EXPECT_EQ (out, Events { pw (1, bentBy (57), 10) }) << "half-way to C# at 14 cents";
        EXPECT_EQ (runModelled (host, model, { off (1, 64, 0, 10), off (1, 60, 0, 20) }), "");
    }
}

// Fault: a flush leaves C and E held, ringing under the sustain, and a key let go gave the voice back to one of them,
// which took the channel's bend from a newer note ringing there: D, pressed after the flush and let go, or E, which
// had the voice back first and was let go in turn. The channel's newest note keeps its bend, and hears its wheel.
TEST (MonoVoice, AVoiceGivenBackToAFlushedKeyLeavesTheBendWithTheNewerNoteRinging)
{
    struct Case { const char* what; Events afterFlush; int newerBend, bentByWheel; };
    const Case cases[] {
        { "D pressed after the flush, let go", { on (1, 62, 100, 10), off (1, 62, 0, 20) }, bentBy (-14), bentBy (58) },
        { "E given the voice back, let go", { on (2, 67, 100, 10), off (2, 67, 0, 20), off (1, 64, 0, 30) }, bentBy (-30), bentBy (40) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, false);
        testsupport::InstrumentModel model;
        Events out, sent;
        EXPECT_EQ (runModelled (host, model, { cc (1, 64, 127, 0), on (1, 60, 100, 10), on (1, 64, 100, 20) }, sent), "");
        host.setOption (params::SEMITONE_TRANSPOSITION, 1);
        EXPECT_EQ (runModelled (host, model, c.afterFlush, out), "");
        sent.insert (sent.end(), out.begin(), out.end());
        EXPECT_EQ (wheelHeld (sent, 1), c.newerBend) << "the voice goes back to a key whose note only the flush ended";
        EXPECT_EQ (runModelled (host, model, { pw (1, 10240, 10) }, out), "");
        EXPECT_EQ (out, Events { pw (1, c.bentByWheel, 10) }) << "half-way to the next tuned note";
    }
}

// Fault: a flush let go B and F on channel 3, ringing on under its pedal, F the newer note and B's key the voice's; a
// second flush, which ended nothing there, took B, the note the channel was left with, for the newest it let go there.
// The voice given back to B and B let go in turn, the voice went to F, which kept no bend of its own: F, its key held
// and the newest note ringing, sounded 30 cents sharp with B's bend. A flush that ends nothing on a channel leaves
// which note it let go there last as it was.
TEST (MonoVoice, AFlushThatEndsNothingOnAChannelLeavesItsNewestNoteRingingTheBend)
{
    struct Case { const char* what; Events held, betweenFlushes; bool secondByPage; double cents; };
    const Case cases[] {
        { "under the sustain", { cc (3, 64, 127, 0), on (3, 71, 80, 10), on (3, 53, 72, 20) }, {}, false, 10 },
        { "the second flush the Settings page's", { cc (3, 64, 127, 0), on (3, 71, 80, 10), on (3, 53, 72, 20) }, {}, true, 10 },
        { "under the sostenuto", { on (3, 71, 80, 10), on (3, 53, 72, 20), cc (3, 66, 127, 30) }, {}, false, 10 },
        { "D struck between the flushes and let go, the newest", { cc (3, 64, 127, 0), on (3, 71, 80, 10), on (3, 53, 72, 20) },
          { on (3, 62, 100, 10), off (3, 62, 0, 20) }, false, -14 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, false);
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
        host.run ({});
        testsupport::InstrumentModel model;
        EXPECT_EQ (runModelled (host, model, c.held), "");
        EXPECT_EQ (runModelled (host, model, { on (1, 72, 100, 10), off (1, 72, 0, 20) }), "") << "the voice goes back to B";
        EXPECT_EQ (runModelled (host, model, { cc (3, 114, 63, 10) }), "");
        EXPECT_EQ (runModelled (host, model, c.betweenFlushes), "");
        if (c.secondByPage)
            host.setOption (params::SEMITONE_TRANSPOSITION, 2);
        EXPECT_EQ (runModelled (host, model, c.secondByPage ? Events {} : Events { cc (2, 114, 66, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { on (1, 74, 100, 10), off (1, 74, 0, 20), off (3, 71, 0, 30) }), "")
            << "the voice goes back to B, then to F";
        EXPECT_EQ (model.instrumentsWheel (3), bentBy (c.cents));
        EXPECT_EQ (runModelled (host, model, { pw (3, 10240, 10) }), "") << "and hears its wheel";
    }
}

// Fault: in forced mono a flush ended the voice's note, yet its key, still held, counted as sounding it: once forced
// mono was off, the voice given back to it took the channel's bend from D, pressed after the flush and let go, which
// rings on under the sustain beside E's flushed note.
TEST (MonoVoice, ForcedMonoAFlushLeavesTheVoicesKeySoundingNothing)
{
    EngineHost host;
    playKeyboardsScale (host, true);
    testsupport::InstrumentModel model;
    Events sent, out;
    EXPECT_EQ (runModelled (host, model, { cc (1, 64, 127, 0), on (1, 64, 100, 10) }, sent), "");
    host.setOption (params::SEMITONE_TRANSPOSITION, 1);
    EXPECT_EQ (runModelled (host, model, {}, out), "");
    host.setOption (params::FORCED_MONO, false);
    EXPECT_EQ (runModelled (host, model, { on (1, 62, 100, 10), off (1, 62, 0, 20) }, out), "");
    EXPECT_EQ (wheelHeld (out, 1), bentBy (-14)) << "D's bend stays";
}

// Fault: forced mono switched on flushed E, held under the sustain; B took the voice on E's channel and gave it to a
// lower key on another channel, its note let go under the sustain. Once forced mono was off, the lower key let go gave
// the voice back to E, which took the channel's bend from B: forced mono left B's key silent, and the engine took B's
// note, newer than the flush, for one the flush ended.
TEST (MonoVoice, ForcedMonoSwitchedOffAVoiceGivenBackToAFlushedKeyLeavesTheBendWithTheNewerNoteItLeftSilent)
{
    EngineHost host;
    playKeyboardsScale (host, false);
    host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
    testsupport::InstrumentModel model;
    Events sent, out;
    EXPECT_EQ (runModelled (host, model, { cc (2, 64, 127, 0), on (2, 52, 100, 10) }), "");
    host.setOption (params::FORCED_MONO, true);
    EXPECT_EQ (runModelled (host, model, { on (2, 71, 100, 10), on (1, 56, 100, 20) }, sent), "");
    host.setOption (params::FORCED_MONO, false);
    EXPECT_EQ (runModelled (host, model, { off (1, 56, 0, 10) }, out), "");
    sent.insert (sent.end(), out.begin(), out.end());
    EXPECT_EQ (wheelHeld (sent, 2), bentBy (40)) << "B's bend stays";
    EXPECT_EQ (runModelled (host, model, { pw (2, 10240, 10) }, out), "");
    EXPECT_EQ (out, Events { pw (2, bentBy (70), 10) }) << "B, half-way to C";
}

// Fault: forced mono switched on again took the voice from E, whose note the transposition's flush had ended (it rang
// on under the sustain), though its flush ended nothing of E's: E let go then gave the voice to no key, and A, held
// beside it and ringing under the sustain since forced mono first ended it, sounded on bent for E.
TEST (MonoVoice, ForcedMonoSwitchedOnLeavesTheVoiceWithAKeySoundingNothing)
{
    EngineHost host;
    playKeyboardsScale (host, true);
    host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
    testsupport::InstrumentModel model;
    EXPECT_EQ (runModelled (host, model, { cc (2, 64, 127, 0), on (2, 69, 100, 10), on (2, 52, 100, 20) }), "");
    host.setOption (params::SEMITONE_TRANSPOSITION, 1);
    EXPECT_EQ (runModelled (host, model, { on (3, 49, 100, 10) }), "");
    host.setOption (params::FORCED_MONO, false);
    EXPECT_EQ (runModelled (host, model, { off (3, 49, 0, 10) }), "");
    host.setOption (params::FORCED_MONO, true);
    Events out;
    EXPECT_EQ (runModelled (host, model, { off (2, 52, 0, 10) }, out), "");
    EXPECT_EQ (out, (Events { pw (2, bentBy (5), 10), on (2, 70, 100, 10) })) << "A starts again, in tune";
}

// Fault: the mono voice kept one note's bend and one ringing note. Played from two keyboards, a note on a channel the
// voice had left, held or ringing under that channel's pedal, was bent by no one: it kept the bend it had as the voice
// left, deaf to its channel's wheel and to tuning changes, until it stopped. Each channel's latest note keeps its own
// bend now, wherever the voice goes; the one channel of a single keyboard is bent as before.
TEST (MonoKeyboards, EachChannelsLatestNoteKeepsItsBendWhereverTheVoiceGoes)
{
    struct Block
    {
        Events in, expected;
        std::function<void (EngineHost&)> before = {};
        bool bypassed = false;
    };
    struct Case { const char* what; bool forcedMono; std::vector<Block> blocks; };
    const auto retuneC = [] (EngineHost& host) { hostParameterNamed (host, "TUNING_VALUES_C_DO")->setValueNotifyingHost (0.3f); };
    const auto retuneCSharp = [] (EngineHost& host) { host.setTuning (1, 24); };
    const auto transpose = [] (EngineHost& host) { host.setOption (params::SEMITONE_TRANSPOSITION, 2); };
    const Case cases[] {
        // C# rings under channel 1's sustain as keyboard 2 takes the voice: channel 1's wheel reaches it, and goes on
        // reaching it once the voice is over.
        { "forced mono, a note ringing on the channel the voice left", true, {
            { { cc (1, 64, 127, 0), on (1, 61, 100, 10) }, { cc (1, 64, 127, 0), pw (1, bentBy (14), 10), on (1, 61, 100, 10) } },
            { { off (1, 61, 0, 10) }, { off (1, 61, 0, 10) } },
            { { on (2, 64, 100, 10) }, { pw (2, bentBy (-30), 10), on (2, 64, 100, 10) } },
            { { pw (1, 10240, 10) }, { pw (1, bentBy (50), 10) } },   // half-way to D at -14: 36 cents up
            { { off (2, 64, 0, 10) }, { off (2, 64, 0, 10) } },
            { { pw (1, 12288, 10) }, { pw (1, bentBy (86), 10) } },   // D, a semitone up
            { { cc (1, 64, 0, 10), pw (1, 8192, 20) }, { cc (1, 64, 0, 10) } }, // let go: nothing rings to bend
        } },
        { "forced mono, a tuning change reaches the ringing note", true, {
            { { cc (1, 64, 127, 0), on (1, 61, 100, 10), off (1, 61, 0, 20), on (2, 64, 100, 30) },
              { cc (1, 64, 127, 0), pw (1, bentBy (14), 10), on (1, 61, 100, 10), off (1, 61, 0, 20), pw (2, bentBy (-30), 30), on (2, 64, 100, 30) } },
            { {}, { pw (1, bentBy (24), 0) }, retuneCSharp },
        } },
        // Still held beside the voice, C sounds 70 cents off once retuned, and deaf to its wheel.
        { "mono, a note held on the channel the voice left", false, {
            { { on (1, 60, 100, 10), on (2, 62, 100, 20) },
              { pw (1, bentBy (30), 10), on (1, 60, 100, 10), pw (2, bentBy (-20), 20), on (2, 62, 100, 20) } },
            { {}, { pw (1, bentBy (-40), 0) }, retuneC },
            { { pw (1, 12288, 10) }, { pw (1, bentBy (114), 10) } },  // C#, a semitone up
        } },
        // E let go where nothing holds it: the channel's wheel goes to C, which its key still sounds.
        { "mono, the channel's latest note let go, an earlier one held", false, {
            { { on (1, 60, 100, 10), on (1, 64, 100, 20), on (2, 62, 100, 30) },
              { pw (1, bentBy (30), 10), on (1, 60, 100, 10), pw (1, bentBy (-30), 20), on (1, 64, 100, 20),
                pw (2, bentBy (-20), 30), on (2, 62, 100, 30) } },
            { { off (1, 64, 0, 10) }, { off (1, 64, 0, 10), pw (1, bentBy (30), 10) } },
        } },
        // Struck again, C passes as played and starts again: the channel's bend is its own from just ahead of it.
        { "mono, a key held on the channel the voice left struck again", false, {
            { { on (1, 60, 100, 10), on (1, 64, 100, 20), on (2, 62, 100, 30) },
              { pw (1, bentBy (30), 10), on (1, 60, 100, 10), pw (1, bentBy (-30), 20), on (1, 64, 100, 20),
                pw (2, bentBy (-20), 30), on (2, 62, 100, 30) } },
            { { on (1, 60, 100, 10) }, { pw (1, bentBy (30), 10), on (1, 60, 100, 10) } },
        } },
        // The transposition ends both keyboards' notes; each pedal keeps its own ringing, in tune and under its wheel.
        { "forced mono, both keyboards' notes ringing through a transposition", true, {
            { { cc (1, 64, 127, 0), cc (2, 64, 127, 0), on (1, 61, 100, 10), off (1, 61, 0, 15), on (2, 64, 100, 20) },
              { cc (1, 64, 127, 0), cc (2, 64, 127, 0), pw (1, bentBy (14), 10), on (1, 61, 100, 10), off (1, 61, 0, 15),
                pw (2, bentBy (-30), 20), on (2, 64, 100, 20) } },
            { { pw (1, 10240, 10), pw (2, 12288, 20) }, { off (2, 64, 126, 0), pw (1, bentBy (50), 10), pw (2, bentBy (110), 20) },
              transpose },
        } },
        // Bypassed, every channel has the player's wheel; back, each ringing note has its own bend again.
        { "forced mono, both keyboards' notes ringing through a bypass", true, {
            { { cc (1, 64, 127, 0), cc (2, 64, 127, 0), on (1, 61, 100, 10), off (1, 61, 0, 15), on (2, 64, 100, 20), off (2, 64, 0, 30) },
              { cc (1, 64, 127, 0), cc (2, 64, 127, 0), pw (1, bentBy (14), 10), on (1, 61, 100, 10), off (1, 61, 0, 15),
                pw (2, bentBy (-30), 20), on (2, 64, 100, 20), off (2, 64, 0, 30) } },
            { {}, { pw (1, 8192, 0), pw (2, 8192, 0) }, {}, true },
            { {}, { pw (1, bentBy (14), 0), pw (2, bentBy (-30), 0) } },
        } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, c.forcedMono);
        if (! c.forcedMono)
        {
            host.setTuning (0, 30);
            host.setTuning (2, -20);
        }
        host.run ({});

        testsupport::InstrumentModel model;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto& block = c.blocks[b];
            if (block.before)
                block.before (host);
            auto midi = toBuffer (block.in);
            const auto input = midi;
            block.bypassed ? host.chain.processBypassed (midi) : host.chain.process (midi, true);
            EXPECT_EQ (fromBuffer (midi), block.expected) << "block " << b;
            const auto broken = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), ! block.bypassed);
            EXPECT_TRUE (broken.isEmpty()) << "block " << b << ": " << broken;
        }
    }
}

// Fault: a key the transposition moves beyond MIDI's range sounds nothing, but held beside the voice it took its
// channel's bend from the note still sounding there, struck again or as the voice left it; and so it did taking the
// voice, pressed or given back: C (0 cents) went 14 cents flat for C# an octave up. The channel's bend stays with the
// note that sounds there.
TEST (MonoKeyboards, AKeyMovedBeyondTheRangeTakesNoChannelsBendFromASoundingNote)
{
    struct Case { const char* what; std::vector<Events> blocks; };
    const Case cases[] {
        { "struck again beside the voice", {
            { on (1, 121, 100, 10), on (1, 60, 100, 20), on (2, 64, 100, 30) },
            { on (1, 121, 100, 10) } } },
        { "left held on the channel as the voice goes", {
            { on (1, 60, 100, 10), on (1, 121, 100, 20), on (2, 64, 100, 30) },
            { pw (1, 12288, 10) } } },
        { "pressed, taking the voice from the note on its channel", {
            { on (1, 60, 100, 10), on (1, 121, 100, 20) },
            { pw (1, 12288, 10) } } },
        { "given the voice back beside the note on its channel", {
            { on (1, 121, 100, 10), on (1, 60, 100, 20), on (2, 64, 100, 30) },
            { off (2, 64, 0, 10) } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, false);
        host.setOption (params::SEMITONE_TRANSPOSITION, 12);
        host.run ({});

        testsupport::InstrumentModel model;
        int wheelOne = 8192; // as the instrument holds channel 1's
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            auto midi = toBuffer (c.blocks[b]);
            const auto input = midi;
            host.chain.process (midi, true);
            for (const auto& e : fromBuffer (midi))
                if (e.bytes[0] == 0xe0)
                    wheelOne = e.bytes[1] | (e.bytes[2] << 7);
            const auto broken = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), true);
            EXPECT_TRUE (broken.isEmpty()) << "block " << b << ": " << broken;
        }
        // C sounds on channel 1 as 72: at 0 cents, or on C# (14 cents) a semitone up where the wheel went.
        EXPECT_EQ (wheelOne, c.blocks.back().front().bytes[0] == 0xe0 ? bentBy (114) : bentBy (0));
    }
}

// Fault: a key let go gave the voice back to a held key a flush had ended, which sounds nothing, and the voice took
// its channel's bend from the note sounding there, held by a key struck again since or ringing under the sustain
// pressed after the flush: that note went out of tune, and deaf to its wheel. The channel's bend stays with it.
TEST (MonoVoice, AVoiceGivenBackToAKeyThatSoundsNothingLeavesItsChannelsNoteItsBend)
{
    // The note's cents, and half-way to its tuned neighbour above.
    struct Case { const char* what; Events after; int cents, halfUp; };
    const Case cases[] {
        { "C held, struck again", { on (1, 60, 90, 10), on (2, 67, 100, 20), off (2, 67, 0, 30) }, 0, 57 },
        { "D ringing under the sustain", { cc (1, 64, 127, 0), on (1, 62, 90, 10), off (1, 62, 0, 20) }, -14, 58 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { on (1, 60, 100, 10), on (1, 64, 100, 20) }), "");
        host.setOption (params::SEMITONE_TRANSPOSITION, 1);
        EXPECT_EQ (runModelled (host, model, c.after, out), "");
        EXPECT_EQ (wheelHeld (out, 1), bentBy (c.cents)) << "in tune as the voice goes back to E, which sounds nothing";
        EXPECT_EQ (runModelled (host, model, { pw (1, 10240, 10) }, out), "");
        EXPECT_EQ (out, Events { pw (1, bentBy (c.halfUp), 10) }) << "and hears its wheel";
    }
}

// Fault: in forced mono a flush sent a note-off for every held key, those held beside the voice too, which sound
// nothing: moved by the transposition, one lands on the note of a key the player still holds from a bypass, which it
// ended.
TEST (MonoVoice, ForcedMonoAFlushEndsNoKeyHeldBesideTheVoice)
{
    EngineHost host;
    host.run ({});
    host.runBypassed ({ on (1, 62, 100, 10) });
    host.run ({ on (1, 60, 100, 10), on (1, 64, 100, 20) });
    host.setOption (params::SEMITONE_TRANSPOSITION, 2);
    EXPECT_EQ (only (host.run ({}), 0x80), (Events { off (1, 64, 126, 0) })) << "62, played while bypassed, sounds on";
}

// Fault: in forced mono a flush counted every held key as one whose note it ended, also a key held beside the voice
// whose note rings on under its channel's sustain, which the flush leaves alone: that note's key pressure was dropped.
TEST (MonoVoice, ForcedMonoAFlushLeavesTheKeyPressureOfANoteItLeftRinging)
{
    for (const bool flush : { false, true })
    {
        SCOPED_TRACE (flush ? "after a flush" : "without a flush");
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.run ({});
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { cc (2, 64, 127, 0), on (2, 67, 100, 10), on (1, 60, 100, 20) }), "");
        if (flush)
        {
            EXPECT_EQ (runModelled (host, model, { cc (1, 114, 66, 10) }, out), "");
            EXPECT_EQ (only (out, 0x80), (Events { off (1, 60, 126, 10) }));
        }
        const Ev pressure { 30, { 0xa1, 67, 90 } };
        EXPECT_EQ (runModelled (host, model, { pressure }, out), "");
        EXPECT_EQ (out, Events { pressure }) << "G rings on under the sustain, its key held";
    }
}

// Fault: a flush sent a note-off for the voice also where its key sounded nothing: a key whose note an earlier flush
// ended, given the voice back without forced mono. Moved by the transposition now, that note-off goes out as a number
// the key never sounded, which may be another note's.
TEST (MonoVoice, AFlushEndsNothingForAVoiceWhoseKeySoundsNothing)
{
    for (const bool layout : { false, true })
    {
        SCOPED_TRACE (layout ? "the layout's transposition" : "the host's");
        EngineHost host;
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.run ({});
        host.run ({ on (1, 60, 100, 10), on (1, 64, 100, 20) });
        host.setOption (params::SEMITONE_TRANSPOSITION, 1);
        // The flush ends both; 66 takes the voice and, let go, gives it back to 60, which sounds nothing.
        EXPECT_EQ (only (host.run ({ off (1, 64, 0, 10), on (1, 66, 100, 20), off (1, 66, 0, 30) }), 0x90), (Events { on (1, 67, 100, 20) }));
        if (layout)
            EXPECT_EQ (only (host.run ({ cc (1, 114, 66, 10) }), 0x80), Events {});
        else
        {
            host.setOption (params::SEMITONE_TRANSPOSITION, 2);
            EXPECT_EQ (only (host.run ({}), 0x80), Events {});
        }
    }
}

// Random mono playing on two keyboards, each with its sustain and sostenuto, the scale retuned by its host parameters
// and the host bypassing the processor now and then: after every position the voice and each channel's latest note
// sound as on an instrument played directly with the same MIDI, retuned.
TEST (MonoKeyboards, RandomPlayingOnTwoKeyboardsWithBothPedalsKeepsEachChannelsNoteInTune)
{
    const char* const monoTypes[] { "MONO_LAST", "MONO_HIGH", "MONO_LOW" };
    for (const bool forcedMono : { true, false })
        for (int seed = 1; seed <= 40; ++seed)
        {
            juce::Random random (seed);
            EngineHost host;
            host.setOption (params::FORCED_MONO, forcedMono);
            host.setOption (params::MONO_TYPE_OPTIONS, monoTypes[seed % 3]);
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                host.setTuning (pitchClass, (float) (random.nextInt (81) - 40));
            std::array<juce::AudioProcessorParameter*, 12> tunings {};
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                tunings[(size_t) pitchClass] = hostParameterNamed (host, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass].toString());

            testsupport::InstrumentModel model;
            PressedKeys down;
            juce::String broken;
            int bypassedBlocks = 0;
            for (int block = 0; block < 60 && broken.isEmpty(); ++block)
            {
                if (bypassedBlocks == 0 && random.nextInt (10) == 0)
                    bypassedBlocks = 1 + random.nextInt (2);
                else if (bypassedBlocks > 0)
                    --bypassedBlocks;
                if (random.nextInt (5) == 0)
                    tunings[(size_t) random.nextInt (12)]->setValueNotifyingHost ((float) random.nextInt (201) / 200.0f);

                broken = playJudged (host, model, randomTwoKeyboardBlock (random, down, { 64, 66 }), bypassedBlocks > 0, block);
            }
            EXPECT_TRUE (broken.isEmpty()) << (forcedMono ? "forced, seed " : "seed ") << seed << ": " << broken;
        }
}

// Fault: in forced mono a held key the voice went back to started its note again without its key's pressure, and the
// new note-on took the portamento control the player had sent for his next key. The key comes back with the pressure
// it last sent, and a portamento control goes just ahead of the next key the player strikes on its channel, or out as
// it came where the player's keys reach the instrument as played again.
TEST (MonoVoice, AKeyGivenTheVoiceBackKeepsItsPressureAndLeavesThePortamentoControlForTheNextKey)
{
    const auto keyPressure = [] (int channel, int note, int value, int pos) { return Ev { pos, { 0xa0 + channel - 1, note, value } }; };
    struct Step
    {
        Events in, out;
        bool bypassed = false;
        std::function<void (EngineHost&)> before = {};
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] {
        { "the pressure it last sent, while the voice was elsewhere too",
          { { { on (1, 60, 100), keyPressure (1, 60, 80, 10), on (1, 62, 90, 20), keyPressure (1, 60, 81, 25), off (1, 62, 0, 30) },
              { on (1, 60, 100), keyPressure (1, 60, 80, 10), off (1, 60, 90, 20), on (1, 62, 90, 20), off (1, 62, 0, 30),
                on (1, 60, 100, 30), keyPressure (1, 60, 81, 30) } } } },
        { "none where the key, struck again, has sent none since",
          { { { on (1, 60, 100), keyPressure (1, 60, 80, 10), off (1, 60, 0, 20), on (1, 60, 100, 30), on (1, 62, 90, 40), off (1, 62, 0, 50) },
              { on (1, 60, 100), keyPressure (1, 60, 80, 10), off (1, 60, 0, 20), on (1, 60, 100, 30), off (1, 60, 90, 40),
                on (1, 62, 90, 40), off (1, 62, 0, 50), on (1, 60, 100, 50) } } } },
        { "a portamento control waits for the player's next key",
          { { { on (1, 60, 100), on (1, 62, 90, 10), cc (1, 84, 48, 20), off (1, 62, 0, 30), on (1, 64, 80, 40) },
              { on (1, 60, 100), off (1, 60, 90, 10), on (1, 62, 90, 10), off (1, 62, 0, 30),
                on (1, 60, 100, 30), off (1, 60, 80, 40), cc (1, 84, 48, 40), on (1, 64, 80, 40) } } } },
        { "a key of another channel leaves it waiting",
          { { { on (1, 60, 100), cc (1, 84, 48, 10), on (2, 62, 90, 20), on (1, 64, 80, 40) },
              { on (1, 60, 100), off (1, 60, 90, 20), on (2, 62, 90, 20), off (2, 62, 80, 40), cc (1, 84, 48, 40), on (1, 64, 80, 40) } } } },
        { "a Reset All Controllers after it takes it away",
          { { { on (1, 60, 100), cc (1, 84, 48, 10), cc (1, 121, 0, 20), on (1, 64, 80, 40) },
              { on (1, 60, 100), cc (1, 121, 0, 20), off (1, 60, 80, 40), on (1, 64, 80, 40) } } } },
        { "a bypass gives it back, for the key played directly",
          { { { on (1, 60, 100), on (1, 62, 90, 10), cc (1, 84, 48, 20) }, { on (1, 60, 100), off (1, 60, 90, 10), on (1, 62, 90, 10) } },
            { { on (1, 64, 80, 40) }, { off (1, 62, 126, 0), cc (1, 84, 48, 0), on (1, 64, 80, 40) }, true } } },
        { "forced mono switched off gives it back",
          { { { on (1, 60, 100), on (1, 62, 90, 10), cc (1, 84, 48, 20) }, { on (1, 60, 100), off (1, 60, 90, 10), on (1, 62, 90, 10) } },
            { { on (1, 64, 80, 40) }, { cc (1, 84, 48, 0), on (1, 64, 80, 40) }, false,
              [] (EngineHost& host) { host.setOption (params::FORCED_MONO, false); } } } },
        { "without forced mono it passes as it comes",
          { { { on (1, 60, 100), cc (1, 84, 48, 20), on (1, 64, 80, 40) }, { on (1, 60, 100), cc (1, 84, 48, 20), on (1, 64, 80, 40) },
              false, [] (EngineHost& host) { host.setOption (params::FORCED_MONO, false); } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.run ({});
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const auto& step = c.steps[s];
            if (step.before)
                step.before (host);
            EXPECT_EQ (step.bypassed ? host.runBypassed (step.in) : host.run (step.in), step.out) << "step " << s;
        }
    }
}

// Fault: in forced mono a key the transposition moves beyond MIDI's range took the voice, cutting the note that
// sounded, and gave it back when let go, striking that note again. A key that cannot sound leaves the voice alone,
// as it does in plain mono and MPE.
TEST (MonoVoice, ForcedMonoAKeyBeyondTheRangeLeavesTheSoundingNoteAlone)
{
    for (const bool forced : { true, false })
    {
        SCOPED_TRACE (forced ? "forced mono" : "mono");
        EngineHost host;
        host.setOption (params::FORCED_MONO, forced);
        host.setOption (params::SEMITONE_TRANSPOSITION, 10);
        host.run ({});
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { on (2, 60, 100, 10) }, out), "");
        EXPECT_EQ (out, (Events { on (2, 70, 100, 10) }));
        EXPECT_EQ (runModelled (host, model, { on (2, 120, 100, 10) }, out), "");
        EXPECT_EQ (out, Events {}) << "pressed";
        EXPECT_EQ (runModelled (host, model, { off (2, 120, 0, 10) }, out), "");
        EXPECT_EQ (out, Events {}) << "let go";
        EXPECT_EQ (runModelled (host, model, { off (2, 60, 0, 10) }, out), "");
        EXPECT_EQ (out, (Events { off (2, 70, 0, 10) }));
    }
}

// Fault: the flush of a transposition within a block left the channel to the voice's note also where the voice's key
// sounded nothing (a flush had ended its note and the voice came back to it), bending the channel away from the note
// ringing there under the sustain; the same transposition between blocks, from the Settings page, kept it in tune.
TEST (MonoVoice, AFlushInTheBlockOrBetweenBlocksLeavesTheChannelToTheNoteThatRings)
{
    for (const bool layout : { true, false })
    {
        SCOPED_TRACE (layout ? "the layout's transposition" : "the Settings page's");
        EngineHost host;
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setTuning (1, 30);
        host.setTuning (5, -30);
        host.run ({});
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { cc (1, 64, 127, 0), on (1, 61, 100, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { cc (1, 114, 62, 10), on (1, 65, 100, 20) }), "");
        EXPECT_EQ (runModelled (host, model, { off (1, 65, 0, 10) }, out), "") << "the voice goes back to C#, which sounds nothing";
        if (layout)
            EXPECT_EQ (runModelled (host, model, { cc (1, 114, 66, 10) }, out), "");
        else
        {
            host.setOption (params::SEMITONE_TRANSPOSITION, 2);
            EXPECT_EQ (runModelled (host, model, {}, out), "");
        }
        EXPECT_TRUE (only (out, 0xe0).empty()) << "F rings on as 63, in tune";
    }
}

// Fault: the layout's transposition ended the voice's note, struck after the sostenuto went down, and the note the
// sostenuto caught on its channel, which rang on; the channel kept the voice's bend, as though any pedal down held the
// voice's note, so B rang 30 cents flat. Ended by a flush, the voice's note is let go as by its key: the channel goes
// to the caught note that rings.
TEST (MonoSostenuto, AFlushGivesTheChannelToTheNoteTheSostenutoCaught)
{
    EngineHost host;
    host.setOption (params::FORCED_MONO, false);
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setTuning (5, 10.0f);
    host.setTuning (11, 40.0f);
    host.run ({});
    testsupport::InstrumentModel model;
    Events out;
    EXPECT_EQ (runModelled (host, model, { on (1, 71, 30, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (1, 66, 127, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { on (1, 53, 45, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (2, 114, 65, 64), on (3, 58, 72, 128), off (3, 58, 0, 128) }, out), "");
    EXPECT_EQ (wheelHeld (out, 1), bentBy (40)) << "B, which the sostenuto holds: " << ::testing::PrintToString (out);
}

// Fault: without forced mono a sostenuto counted as holding every note let go on its channel, also one struck after it
// went down: such a note, let go, kept the channel's bend, and the note the pedal did catch rang on beside it out of
// tune. A sostenuto holds only what sounded as it went down.
TEST (MonoSostenuto, ANoteItDidNotCatchGivesTheChannelBackToTheNoteItHolds)
{
    struct Case { const char* what; bool otherKeyboard, flush; };
    const Case cases[] {
        { "keyboard 7 holding the voice, the caught key held", true, false },
        { "the caught note ended by a flush", false, true },
        { "the caught key held, alone", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
        host.setTuning (1, 35.0f);
        host.setTuning (11, 22.0f);
        host.run ({});
        Events all;
        auto play = [&] (const Events& in) { const auto out = host.run (in); all.insert (all.end(), out.begin(), out.end()); };
        if (c.otherKeyboard)
            play ({ on (7, 50, 64, 0) });
        play ({ on (1, 61, 31, 10), cc (1, 66, 127, 20) });
        if (c.flush)
        {
            host.setOption (params::SEMITONE_TRANSPOSITION, 1);
            play ({});
        }
        const int caughtBend = wheelHeld (all, 1);
        play ({ on (1, 59, 51, 10) });
        EXPECT_NE (wheelHeld (all, 1), caughtBend) << "59 takes the channel's bend";
        play ({ off (1, 59, 22, 10) });
        EXPECT_EQ (wheelHeld (all, 1), caughtBend) << "61 rings on alone under the sostenuto, in tune";
    }
}

// Fault: forced mono switched off left the keys held beside the voice as forced mono had left them, with no note of
// their own (its note-off ended each, a pedal maybe keeping it ringing), while plain mono took every held key for
// sounding. The voice given back to one started nothing, so its note stopped as the pedal lifted, or the channel's bend
// went to a key whose note a flush had ended rather than to the newer note ringing there; and the pressure of a key
// whose note rang on as its channel's was held back. Such a key starts its note again as the voice comes back to it,
// as forced mono would start it; one whose note a flush ended sounds nothing until struck again, as in plain mono.
TEST (MonoVoice, ForcedMonoSwitchedOffAKeyItLeftSilentStartsAgainAsTheVoiceComesBack)
{
    const auto keyPressure = [] (int channel, int note, int value, int pos) { return Ev { pos, { 0xa0 + channel - 1, note, value } }; };
    struct Step { Events in; bool switchOff = false; };
    struct Case { const char* what; const char* keyRule; std::vector<Step> steps; Ev event; bool sent = true; };
    const Case cases[] {
        { "a note the sustain keeps ringing, its key given the voice back", "MONO_LOW",
          { { { on (1, 52, 127, 0) } }, { { cc (1, 64, 127, 0), on (2, 49, 109, 10) } },
            { { off (2, 49, 0, 0) }, true }, { { cc (1, 64, 0, 0) } } },
          on (1, 52, 127, 0) },
        { "a key whose note a flush ended, given the voice beside a newer note of its channel", "MONO_LOW",
          { { { cc (2, 64, 127, 0) } }, { { on (2, 60, 52, 0), cc (2, 114, 63, 64) } },
            { { pw (2, 11828, 64), on (2, 66, 79, 128) } },
            { { on (3, 68, 40, 64), off (3, 68, 0, 128) }, true } },
          on (2, 59, 52, 128), false },
        { "the pressure of a key whose note rings on as its channel's, after a flush", "MONO_LAST",
          { { { cc (3, 64, 127, 0), on (3, 69, 56, 10) } }, { { on (2, 65, 126, 10) } },
            { { cc (1, 114, 65, 0), keyPressure (3, 69, 107, 10) }, true } },
          keyPressure (3, 69, 107, 10) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::FORCED_MONO, true);
        host.setOption (params::MONO_TYPE_OPTIONS, c.keyRule);
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        for (const auto& [pitchClass, cents] : { std::pair { 4, -30.0f }, { 6, -10.0f }, { 7, 20.0f }, { 11, 40.0f } })
            host.setTuning (pitchClass, cents);
        host.run ({});
        testsupport::InstrumentModel model;
        Events all;
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            if (c.steps[s].switchOff)
                host.setOption (params::FORCED_MONO, false);
            Events out;
            EXPECT_EQ (runModelled (host, model, c.steps[s].in, out), "") << "step " << s;
            all.insert (all.end(), out.begin(), out.end());
        }
        EXPECT_EQ (std::find (all.begin(), all.end(), c.event) != all.end(), c.sent) << ::testing::PrintToString (all);
    }
}

// Fault: a note forced mono's sostenuto caught, the voice's as it went down, was not among the notes the sostenuto holds
// once forced mono went off: ended by a flush, it rang on under the pedal, its key held, while the channel's bend no
// longer followed it or its wheel.
TEST (MonoSostenuto, ANoteForcedMonoCaughtStaysHeldAsForcedMonoGoesOff)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setTuning (0, 30);
    host.run ({});
    testsupport::InstrumentModel model;
    Events out;
    EXPECT_EQ (runModelled (host, model, { on (2, 68, 60, 0), on (2, 48, 80, 10), cc (2, 66, 127, 20), on (1, 52, 90, 30) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (3, 114, 66, 10) }), "");
    host.setOption (params::FORCED_MONO, false);
    EXPECT_EQ (runModelled (host, model, { cc (2, 1, 50, 10), pw (2, 12288, 20) }, out), "");
    EXPECT_EQ (only (out, 0xe0), (Events { pw (2, 12287, 20) })) << "C rings on, bent by its wheel a semitone up, to C#";
}

// Fault: a flush let go D#, the sostenuto holding it, its key still held; in forced mono another key took the voice
// and gave it back, and the engine started D# again: a note the pedal had not caught, which D#'s release then ended,
// where played directly the pedal holds D# on. Given the voice back, the key bends the note the pedal holds.
TEST (MonoSostenuto, ForcedMonoAKeyGivenBackTheVoiceAfterAFlushBendsTheNoteThePedalHolds)
{
    // C# is pressed after the pedal went down, so it never caught C#'s note.
    struct Case { const char* what; bool forcedBefore; int lowerChannel; std::function<void (EngineHost&)> flush; };
    const Case cases[] {
        { "forced mono switched on", false, 2, [] (EngineHost& host) { host.setOption (params::FORCED_MONO, true); } },
        { "a transposition, the caught note's note-off waiting", true, 2,
          [] (EngineHost& host) { host.setOption (params::SEMITONE_TRANSPOSITION, 1); } },
        { "a transposition, C# let go on D#'s channel", true, 3,
          [] (EngineHost& host) { host.setOption (params::SEMITONE_TRANSPOSITION, 1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, c.forcedBefore);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
        testsupport::InstrumentModel model;
        Events out;
        EXPECT_EQ (runModelled (host, model, { on (3, 63, 90, 0), cc (3, 66, 127, 10), on (c.lowerChannel, 61, 80, 20) }), "");
        c.flush (host);
        EXPECT_EQ (runModelled (host, model, { on (1, 64, 100, 10), off (1, 64, 0, 20), off (c.lowerChannel, 61, 0, 30) }, out), "");
        const int t = host.engine.getTransposition();
        EXPECT_EQ (only (out, 0x90), (Events { on (1, 64 + t, 100, 10), on (c.lowerChannel, 61 + t, 80, 20) })) << "D# starts nothing";
        EXPECT_EQ (runModelled (host, model, { off (3, 63, 0, 10), pw (3, 10240, 20) }, out), "");
        EXPECT_EQ (only (out, 0xe0), (Events { pw (3, bentBy (50), 20) })) << "D# rings on, bent half-way to E";
        EXPECT_EQ (runModelled (host, model, { cc (3, 66, 0, 10) }), "");
    }
}

// Fault: forced mono counted a sostenuto down as holding every note of its channel let go, those it never caught
// among them. E, struck on channel 3 after its sostenuto went down, had the voice and gave it to another key: its note
// stopped, yet the channel kept its bend for E, and D, which MPE left ringing there under channel 1's sustain, rang on
// with E's bend. The sostenuto holds only the note it caught, the voice's as it went down.
TEST (MonoSostenuto, ForcedMonoASostenutoHoldsNoNoteStruckAfterItWentDown)
{
    EngineHost host;
    testsupport::InstrumentModel model;
    EXPECT_EQ (leaveMpeNoteRingingOnChannel3 (host, model, true), "");
    EXPECT_EQ (runJudged (host, model, { cc (3, 66, 127, 1) }, false), "");
    EXPECT_EQ (runJudged (host, model, { on (3, 64, 100, 1) }, false), "");
    EXPECT_EQ (runJudged (host, model, { on (1, 65, 100, 1) }, false), "");
    EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (62, 0)).getPitchWheelValue())
        << "D, in tune";
}

// Fault: a flush between blocks counted a sostenuto down as holding every note of its channel, those it never caught
// among them. C#, struck on D#'s channel after the pedal caught D#, had the voice as the flush came: its note stopped,
// yet the channel kept its bend for C#, and D# rang on under the pedal with C#'s bend, the voice given back to its key
// in forced mono, or the bypass over.
TEST (MonoSostenuto, AFlushBetweenBlocksLeavesTheChannelToTheNoteTheSostenutoCaught)
{
    struct Case { const char* what; bool bypass; Events after; };
    const Case cases[] {
        { "forced mono switched on, the voice given back to D#", false, { on (1, 64, 100, 10), off (1, 64, 0, 20) } },
        { "a bypass", true, { pw (3, 8192, 10) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        playKeyboardsScale (host, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
        host.run ({});
        testsupport::InstrumentModel model;
        EXPECT_EQ (runModelled (host, model, { on (3, 63, 90, 0), cc (3, 66, 127, 10), on (3, 61, 80, 20) }), "");
        if (c.bypass)
            EXPECT_EQ (runJudged (host, model, {}, true), "");
        else
            host.setOption (params::FORCED_MONO, true);
        Events out;
        EXPECT_EQ (runModelled (host, model, c.after, out), "");
        EXPECT_EQ (only (out, 0x90), c.bypass ? Events {} : Events { on (1, 64, 100, 10) }) << "D# starts nothing";
        EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (63, 0)).getPitchWheelValue())
            << "D#, in tune";
    }
}

// Fault: All Notes Off or All Sound Off on the sample of the layout's transposition, ahead of its controller, let the
// voice's key go before the flush: the voice went to a held key, whose note forced mono started only for the flush to
// end it there, and the channel's bend went to it, away from the note the channel was left with, ringing under the
// sustain. Keys let go on the change's sample are let go after its flush, as their note-offs are.
TEST (MonoVoice, AKeyLetGoByAModeMessageAheadOfTheLayoutsTranspositionGivesTheVoiceToNoKey)
{
    for (const bool forcedMono : { false, true })
        for (const int controller : { 120, 123 })
        {
            SCOPED_TRACE ((forcedMono ? "forced mono, controller " : "mono, controller ") + juce::String (controller));
            EngineHost host;
            host.setOption (params::FORCED_MONO, forcedMono);
            host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            host.setTuning (2, -14);
            host.setTuning (3, 30);
            host.run ({});
            testsupport::InstrumentModel model;
            Events out;
            EXPECT_EQ (runModelled (host, model, { cc (3, 64, 127, 0), on (3, 62, 100, 10), on (3, 51, 100, 20), on (1, 53, 100, 30) }), "");
            EXPECT_EQ (runModelled (host, model, { cc (1, controller, 0, 10), cc (1, 114, 61, 10) }, out), "");
            EXPECT_EQ (only (out, 0x90), Events {}) << "the voice goes to no key";
            EXPECT_EQ (only (out, 0xe0), Events {}) << "D# rings on, in tune";
        }
}

// Fault: without forced mono the sostenuto caught, on the voice's own channel, the voice's note alone, though every key
// held there sounds its note and the instrument's pedal holds them all. D, struck after A# and held beside it, got the
// voice back as A# was let go; the layout's transposition then ended D, which rang on under the sostenuto, yet the
// channel went to A# as the only note the pedal held, and D, the newer, rang out of tune.
TEST (MonoSostenuto, ItCatchesTheKeysHeldOnTheVoicesChannelToo)
{
    EngineHost host;
    playKeyboardsScale (host, false);
    host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.run ({});
    testsupport::InstrumentModel model;
    Events out;
    EXPECT_EQ (runModelled (host, model, { on (1, 70, 100, 10), on (1, 62, 100, 20), on (2, 48, 100, 30), off (2, 48, 0, 40) }),
               "") << "A# has the voice back, D sounds beside it";
    EXPECT_EQ (runModelled (host, model, { cc (1, 66, 127, 10), off (1, 70, 0, 20) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (2, 114, 65, 10) }, out), "");
    EXPECT_EQ (model.instrumentsWheel (1), bentBy (-14)) << "D rings on under the sostenuto, in tune: " << ::testing::PrintToString (out);
}

// Fault: a voice given back to a held key whose note a flush ended, ringing on under its channel's sostenuto, left the
// channel's bend with an older note let go before the flush that rang there too, as though the engine had started that
// one since: MPE's D left ringing under channel 1's sustain, which had the channel back as F, struck after the flush,
// was let go; or C# caught beside A# and let go, which the flush of the newer G (not caught) left the channel with. The
// key's note is the newest that rings: it has the bend.
TEST (MonoSostenuto, AVoiceGivenBackToAFlushedKeyTakesTheBendFromAnOlderNoteLetGoBeforeTheFlush)
{
    struct Case { const char* what; bool forcedMono, mpeLeft; Events play, afterFlush; int channel; double cents; };
    const Case cases[] {
        { "MPE's D left on channel 3, forced mono", true, true,
          { on (3, 64, 100, 10), cc (3, 66, 127, 20) }, { on (3, 65, 100, 10), off (3, 65, 0, 20) }, 3, -30 },
        { "C# let go under the sostenuto", false, false,
          { on (1, 61, 100, 10), on (1, 58, 100, 20), cc (1, 66, 127, 30), off (1, 61, 0, 40), on (1, 54, 100, 50) },
          { on (2, 48, 100, 10), off (2, 48, 0, 20) }, 1, -5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        testsupport::InstrumentModel model;
        if (c.mpeLeft)
            EXPECT_EQ (leaveMpeNoteRingingOnChannel3 (host, model, c.forcedMono), "");
        else
            playKeyboardsScale (host, c.forcedMono);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_HIGH");
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        EXPECT_EQ (runJudged (host, model, c.play, false), "");
        EXPECT_EQ (runJudged (host, model, { cc (2, 114, 65, 10) }, false), "");
        EXPECT_EQ (runJudged (host, model, c.afterFlush, false), "") << "the voice goes back to the flushed key";
        EXPECT_EQ (model.instrumentsWheel (c.channel), bentBy (c.cents)) << "its note rings on in tune";
    }
}

// Fault: without forced mono a sostenuto going down counted the channel's note as caught also where it only rang on,
// let go: MPE's D, left under channel 1's sustain on channel 3. Struck after the pedal went down and let go, E gave the
// channel to D as a note of channel 3's own, bent with channel 3's wheel, not keyboard 2's, and D rang out of tune. The
// pedal holds no note let go before it went down.
TEST (MonoSostenuto, ItCatchesNoNoteLetGoBeforeItWentDown)
{
    EngineHost host;
    testsupport::InstrumentModel model;
    EXPECT_EQ (leaveMpeNoteRingingOnChannel3 (host, model, false), "");
    EXPECT_EQ (runJudged (host, model, { pw (2, 3096, 10), cc (3, 66, 127, 20) }, false), "");
    EXPECT_EQ (runJudged (host, model, { on (3, 64, 100, 10), off (3, 64, 0, 20) }, false), "");
    EXPECT_EQ (runJudged (host, model, { on (2, 62, 100, 10) }, false), "") << "D, keyboard 2's, rings on under its wheel";
}

// Fault: the Settings page's transposition, between blocks, counted a sostenuto down as holding the notes its flush
// ended on its channel, those it never caught among them: the channel kept its bend for the voice's note, struck after
// the pedal went down, which stopped, and the note still ringing there (one the sostenuto caught, or one MPE left under
// channel 1's sustain) rang on with that bend. The layout's transposition, in the block, gave the channel to the note
// that rings; between blocks the flush now asks the same of the pedals.
TEST (MonoSostenuto, AFlushBetweenBlocksOrInTheBlockLeavesTheChannelToTheNoteTheSostenutoHolds)
{
    struct Case { const char* what; bool mpeNote, forcedMono; };
    const Case cases[] {
        { "61 caught, 65 struck after", false, false },
        { "MPE's D ringing on channel 3, E struck after", true, false },
        { "MPE's D ringing on channel 3, E struck after, forced mono", true, true },
    };
    for (const auto& c : cases)
        for (const bool layout : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (layout ? ", the layout's transposition" : ", the Settings page's"));
            EngineHost host;
            testsupport::InstrumentModel model;
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            int channel = 1;
            if (c.mpeNote)
            {
                channel = 3;
                EXPECT_EQ (leaveMpeNoteRingingOnChannel3 (host, model, c.forcedMono), "");
                EXPECT_EQ (runModelled (host, model, { cc (3, 66, 127, 10), on (3, 64, 100, 20) }), "");
            }
            else
            {
                host.setOption (params::FORCED_MONO, c.forcedMono);
                host.setTuning (1, 30.0f);
                host.setTuning (5, -30.0f);
                host.run ({});
                EXPECT_EQ (runModelled (host, model, { on (1, 61, 100, 0), cc (1, 66, 127, 10), off (1, 61, 0, 20) }), "");
                EXPECT_EQ (runModelled (host, model, { on (1, 65, 100, 10) }), "");
            }
            const int ringing = c.mpeNote ? 62 : 61;
            if (layout)
                EXPECT_EQ (runModelled (host, model, { cc (1, 114, 66, 10) }), "");
            else
            {
                host.setOption (params::SEMITONE_TRANSPOSITION, 2);
                EXPECT_EQ (runModelled (host, model, {}), "");
            }
            EXPECT_EQ (model.instrumentsWheel (channel),
                       host.engine.makePitchWheel (channel, host.engine.getBendCents (ringing, 0)).getPitchWheelValue())
                << ringing << " rings on alone, in tune";
            EXPECT_EQ (runModelled (host, model, { off (channel, c.mpeNote ? 64 : 65, 0, 10) }), "");
        }
}

// Fault: a flush ended C, which the sostenuto had caught, and C#, struck after the pedal went down; C rang on, C#
// stopped. E, struck and let go, gave the voice back to C#'s key, and the channel took C#'s bend, as though any pedal
// down as the flush came kept C# ringing: C rang on alone 50 cents flat. The voice given back to a key whose note a
// flush ended bends its channel only where a pedal holds a note of that key: also the one it caught before the key,
// struck again under the moved transposition, started another number beside it.
TEST (MonoSostenuto, AVoiceGivenBackToAFlushedKeyItDidNotCatchLeavesTheChannelToTheNoteItHolds)
{
    struct Case { const char* what; Events caught, struckAgain; int ringing; };
    const Case cases[] {
        { "C caught, C# struck after", { on (1, 60, 100, 0), cc (1, 66, 127, 10), on (1, 61, 100, 20) }, {}, 60 },
        { "C# caught, struck again after the flush", { on (1, 61, 100, 0), cc (1, 66, 127, 10) },
          { on (1, 61, 100, 10) }, 61 },
    };
    for (const auto& c : cases)
        for (const bool layout : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (layout ? ", the layout's transposition" : ", the Settings page's"));
            EngineHost host;
            testsupport::InstrumentModel model;
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            host.setOption (params::FORCED_MONO, false);
            host.setTuning (0, 30.0f);
            host.setTuning (1, -20.0f);
            host.setTuning (4, 10.0f);
            host.run ({});
            auto transpose = [&] (int semitones)
            {
                if (layout)
                    return runModelled (host, model, { cc (1, 114, 64 + semitones, 10) });
                host.setOption (params::SEMITONE_TRANSPOSITION, semitones);
                return runModelled (host, model, {});
            };
            EXPECT_EQ (runModelled (host, model, c.caught), "");
            EXPECT_EQ (transpose (2), "");
            EXPECT_EQ (runModelled (host, model, c.struckAgain), "");
            EXPECT_EQ (transpose (1), "");
            EXPECT_EQ (runModelled (host, model, { on (1, 64, 100, 10), off (1, 64, 0, 20) }), "");
            EXPECT_EQ (soundingOn (model), juce::String (c.ringing) + "/1");
            EXPECT_EQ (model.instrumentsWheel (1),
                       host.engine.makePitchWheel (1, host.engine.getBendCents (c.ringing, 0)).getPitchWheelValue())
                << c.ringing << " rings on alone, in tune";
        }
}

// Fault: in forced mono the sostenuto caught C, sent a semitone down, which C's release left ringing under it; the
// layout's transposition moved, and C, struck again, went out a number higher beside it. The engine counted the caught
// note as ended by the new one, as though it were the same number: the next flush left the channel to no note, and D#,
// struck and let go, left its bend on the channel, so the caught C rang on out of tune. Struck again under a moved
// transposition, the key leaves the note the pedal caught held, in forced mono as without.
TEST (MonoSostenuto, ForcedMonoAKeyStruckAgainUnderAMovedTranspositionLeavesTheNoteItCaughtHeld)
{
    for (const bool forcedMonoStays : { true, false })
    {
        SCOPED_TRACE (forcedMonoStays ? "forced mono stays on" : "forced mono switched off");
        EngineHost host;
        testsupport::InstrumentModel model;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::FORCED_MONO, true);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
        host.setTuning (0, 10.0f);
        host.setTuning (3, 30.0f);
        host.run ({});
        EXPECT_EQ (runModelled (host, model, { cc (1, 114, 63, 0), on (1, 48, 100, 10), cc (1, 66, 127, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { off (1, 48, 0, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { cc (1, 114, 65, 10), on (1, 48, 100, 20) }), "");
        host.setOption (params::FORCED_MONO, forcedMonoStays);
        EXPECT_EQ (runModelled (host, model, { cc (1, 114, 67, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { on (1, 51, 100, 10), off (1, 51, 0, 10) }), "");
        EXPECT_EQ (model.instrumentsWheel (1), host.engine.makePitchWheel (1, host.engine.getBendCents (48, 0)).getPitchWheelValue())
            << "the caught C rings on, in tune";
        EXPECT_EQ (runModelled (host, model, { off (1, 48, 0, 10), cc (1, 66, 0, 20) }), "");
        EXPECT_EQ (soundingOn (model), "");
    }
}

// Fault: without forced mono the sostenuto caught F, held on channel 3, and E, struck after it under the sustain, took
// the channel's bend; forced mono, switched on, let both go under the pedals. Once the sustain lifted E stopped and F
// rang on under the sostenuto (a key on channel 1 had taken the voice, and All Notes Off let it go), but forced mono no
// longer counted the notes the pedal caught before it came on, so the channel kept E's bend and F rang on out of tune. Where the note the channel was left with stops, the channel goes to
// the note the sostenuto caught, in forced mono too.
TEST (MonoSostenuto, ForcedMonoSwitchedOnTheChannelGoesToTheNoteTheSostenutoCaughtBefore)
{
    EngineHost host;
    testsupport::InstrumentModel model;
    host.setOption (params::FORCED_MONO, false);
    host.setTuning (4, -30.0f);
    host.setTuning (5, 10.0f);
    host.run ({});
    EXPECT_EQ (runModelled (host, model, { cc (3, 64, 127, 0), on (3, 65, 100, 10), cc (3, 66, 127, 20), on (3, 64, 100, 30) }), "");
    host.setOption (params::FORCED_MONO, true);
    EXPECT_EQ (runModelled (host, model, { on (1, 65, 100, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (1, 123, 0, 10), cc (3, 64, 0, 10) }), "");
    EXPECT_EQ (soundingOn (model), "65/3");
    EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (65, 0)).getPitchWheelValue())
        << "F rings on alone, in tune";
}

// Fault: the sostenuto caught D# and then G#, both held on channel 3 under its sustain, and the layout's transposition
// let both go; F#, struck after, took the channel, and the voice went back to G#'s key. Once the sustain let F# go the
// channel went to the highest note the pedal caught, D#, while the instrument's one wheel follows the newest that sounds
// there, G#, which rang on out of tune. Of several notes it caught, the channel goes to the newest.
TEST (MonoSostenuto, TheChannelGoesToTheNewestNoteItCaught)
{
    EngineHost host;
    testsupport::InstrumentModel model;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::FORCED_MONO, false);
    host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
    host.setTuning (3, 30.0f);
    host.setTuning (6, -10.0f);
    host.setTuning (8, -20.0f);
    host.run ({});
    EXPECT_EQ (runModelled (host, model, { cc (3, 64, 127, 0), on (3, 63, 100, 10), on (3, 56, 100, 20), cc (3, 66, 127, 30) }), "");
    EXPECT_EQ (runModelled (host, model, { on (3, 54, 100, 10), cc (1, 114, 65, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { off (3, 54, 0, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (3, 64, 0, 10) }), "");
    EXPECT_EQ (soundingOn (model), "56/3 63/3");
    EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (56, 0)).getPitchWheelValue())
        << "G# rings on beside D#, in tune";
}

// Fault: the sostenuto caught C# and B, sent two semitones down as B and A; the layout's transposition moved back and
// let both go, and A, struck under it, went out as A too, starting the caught B's note again, which the pedal no longer
// held. Once A was let go only C#'s note rang, but the channel went back to B's bend, the newest caught: C# rang on out
// of tune. A key whose note goes out as the number of a note the sostenuto caught starts that note again.
TEST (MonoSostenuto, AKeySentAsTheNumberOfACaughtNoteStartsThatNoteAgain)
{
    EngineHost host;
    testsupport::InstrumentModel model;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::FORCED_MONO, false);
    host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
    host.setTuning (1, 14.0f);
    host.setTuning (9, 5.0f);
    host.setTuning (11, 40.0f);
    host.run ({});
    EXPECT_EQ (runModelled (host, model, { cc (1, 114, 62, 0), on (3, 61, 100, 10), on (3, 71, 100, 20), cc (3, 66, 127, 30) }), "");
    EXPECT_EQ (runModelled (host, model, { cc (1, 114, 64, 10) }), "");
    EXPECT_EQ (runModelled (host, model, { on (3, 69, 100, 10), off (3, 69, 0, 20) }), "");
    EXPECT_EQ (soundingOn (model), "59/3");
    EXPECT_EQ (model.instrumentsWheel (3), host.engine.makePitchWheel (3, host.engine.getBendCents (61, 0)).getPitchWheelValue())
        << "C# rings on alone, in tune";
}

// Fault: the sostenuto caught A and then E, sent two semitones down, and the layout's transposition moved a semitone
// and let both go. A, struck again, went out a number higher beside its caught note, and once it was let go that new
// note stopped; the voice went back to E. The engine counted A's new note as ringing, for the pedal held a note of A,
// and kept the channel's bend for it: E, the newest note ringing there, rang on out of tune. Where the note a key
// struck again starts beside the one the pedal caught stops, the channel goes to the newest note the pedal holds.
TEST (MonoSostenuto, AKeyStruckAgainUnderAMovedTranspositionAndLetGoLeavesTheChannelToTheNewestNoteCaught)
{
    struct Case { const char* what; Events caught, struckAgain; };
    const Case cases[] {
        { "A held", { on (2, 69, 100, 0), on (2, 64, 100, 10), cc (2, 66, 127, 20) },
          { on (2, 69, 100, 10), on (3, 60, 100, 20), off (2, 69, 0, 20) } },
        { "A let go", { on (2, 69, 100, 0), on (2, 64, 100, 10), cc (2, 66, 127, 20), off (2, 69, 0, 30) },
          { on (2, 69, 100, 10), off (2, 69, 0, 20), on (3, 60, 100, 30) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        testsupport::InstrumentModel model;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::FORCED_MONO, false);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.setTuning (4, -30.0f);
        host.setTuning (9, 5.0f);
        host.run ({});
        EXPECT_EQ (runModelled (host, model, { cc (1, 114, 62, 0) }), "");
        EXPECT_EQ (runModelled (host, model, c.caught), "");
        EXPECT_EQ (runModelled (host, model, { cc (1, 114, 63, 10) }), "");
        EXPECT_EQ (runModelled (host, model, c.struckAgain), "");
        EXPECT_EQ (runModelled (host, model, { off (3, 60, 0, 10) }), "");
        EXPECT_EQ (soundingOn (model), "62/2 67/2");
        EXPECT_EQ (model.instrumentsWheel (2), host.engine.makePitchWheel (2, host.engine.getBendCents (64, 0)).getPitchWheelValue())
            << "E rings on beside A, in tune";
    }
}


// Fault: the sostenuto caught D# (+30) on channel 2 as its key held it there, and a flush (the transposition moved)
// let it go: the pedal keeps it ringing, and its key, held on, sounds nothing. F# (-10) and then E, struck after, took
// the voice; E let go gave it back to F#, and F#, let go under the sustain, gave it to D#'s key. F# rings on, the
// channel's newest note, but the engine took it for one let go before the flush, as E was the key struck there last,
// and bent the channel for D#: F# rang 40 cents sharp. A note started since the flush keeps the bend, whatever key was
// struck after it.
TEST (MonoSostenuto, AVoiceGivenBackToAFlushedKeyItHoldsLeavesTheBendWithANoteStartedSinceTheFlush)
{
    struct Case { const char* what; bool forcedBefore, layout; };
    const Case cases[] {
        { "the layout's transposition", false, true },
        { "the Settings page's transposition", false, false },
        { "forced mono, switched off with the flush", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        testsupport::InstrumentModel model;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::FORCED_MONO, c.forcedBefore);
        host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
        host.setTuning (3, 30.0f);
        host.setTuning (4, -30.0f);
        host.setTuning (6, -10.0f);
        host.run ({});
        EXPECT_EQ (runModelled (host, model, { on (2, 51, 100, 0), cc (2, 66, 127, 10) }), "");
        if (c.layout)
            EXPECT_EQ (runModelled (host, model, { cc (1, 114, 62, 0) }), "");
        else
            host.setOption (params::SEMITONE_TRANSPOSITION, -2);
        host.setOption (params::FORCED_MONO, false);
        EXPECT_EQ (runModelled (host, model, { on (2, 54, 100, 0), on (2, 52, 100, 10) }), "");
        EXPECT_EQ (runModelled (host, model, { off (2, 52, 0, 0), cc (2, 64, 127, 10), off (2, 54, 0, 20) }), "");
        EXPECT_EQ (model.instrumentsWheel (2), bentBy (-10)) << "F# rings on under the sustain, in tune";
        EXPECT_EQ (runModelled (host, model, { cc (2, 64, 0, 0) }), "");
        EXPECT_EQ (model.instrumentsWheel (2), bentBy (30)) << "D#'s note rings on alone under the sostenuto, in tune";
        EXPECT_EQ (runModelled (host, model, { off (2, 51, 0, 0), cc (2, 66, 0, 10) }), "");
        EXPECT_EQ (soundingOn (model), "");
    }
}
