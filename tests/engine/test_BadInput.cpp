#include "EngineHost.h"

namespace
{
// Every outgoing channel message must carry 7-bit data and every note must be balanced by its note-off.
void expectSound (const Events& out, const char* what)
{
    for (auto& e : out)
    {
        ASSERT_FALSE (e.bytes.empty()) << what;
        if (e.bytes[0] >= 0x80 && e.bytes[0] < 0xf0)
            for (size_t i = 1; i < e.bytes.size(); ++i)
                EXPECT_LT (e.bytes[i], 128) << what << " " << e;
    }
}
} // namespace

TEST (BadInput, EdgesAndStrayBytesPassWithoutHarm)
{
    for (const char* format : { "MIDI_MONO", "MPE" })
        for (const bool forced : { true, false })
        {
            EngineHost host;
            host.setOption (params::MIDI_FORMAT, format);
            host.setOption (params::FORCED_MONO, forced);
            host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
            host.setOption (params::MIDI_TRIGGER_ENABLED, true);
            host.setOption (params::MIDI_TRIGGER_OCTAVE, 0);

            const Events edges {
                on (1, 0, 1), on (16, 127, 127), { 1, { 0x90, 5, 255 } }, off (16, 127, 0, 2), off (1, 0, 127, 2),
                { 3, { 0x90 } }, { 3, { 0x91, 60 } }, { 3, { 0x82, 61 } }, { 4, { 0xe5, 0x7f } },
                { 5, { 0xf0, 0x43, 0x12, 0x00, 0xf7 } }, { 6, { 0xf8 } }, { 6, { 0xff, 0x2f, 0x00 } },
                { 7, { 0xb0, 126, 64 } }, { 7, { 0xbf, 114, 127 } }, { 8, { 0xc3, 5 } }, { 9, { 0xd9, 90 } },
                { 9, { 0xa4, 60, 10 } }, pw (1, 0, 10), pw (16, 16383, 10), { 255, { 0xf2, 0x10, 0x20 } },
            };
            for (int i = 0; i < 3; ++i)
                expectSound (host.run (edges), format);
            testsupport::pumpPosted (20);
        }
}

TEST (BadInput, RandomStreamsKeepNotesBalancedAndInRange)
{
    juce::Random random (1234);
    for (int round = 0; round < 6; ++round)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, round % 2 ? "MPE" : "MIDI_MONO");
        host.setOption (params::FORCED_MONO, round % 3 != 0);

        // Sounding output notes per channel and number, from the engine's point of view.
        std::map<std::pair<int, int>, int> sounding;
        std::set<std::pair<int, int>> heldKeys;

        for (int block = 0; block < 300; ++block)
        {
            if (block % 37 == 0)
                host.setOption (params::SEMITONE_TRANSPOSITION, random.nextInt (31) - 15);

            Events in;
            for (int i = 0; i < random.nextInt (12); ++i)
            {
                const int ch = 1 + random.nextInt (3);
                const int note = random.nextBool() ? random.nextInt (128) : (random.nextBool() ? random.nextInt (12) : 116 + random.nextInt (12));
                const int pos = i * 20 + random.nextInt (20); // played in order
                const std::pair key { ch, note };
                if (heldKeys.count (key) == 0 && random.nextBool())
                {
                    in.push_back (on (ch, note, 1 + random.nextInt (127), pos));
                    heldKeys.insert (key);
                }
                else if (heldKeys.count (key) != 0)
                {
                    in.push_back (random.nextBool() ? off (ch, note, random.nextInt (128), pos) : Ev { pos, { 0x90 + ch - 1, note, 0 } });
                    heldKeys.erase (key);
                }
                else
                {
                    // Stray note-offs too: a host's panic, or a key released on another channel than it was played.
                    switch (random.nextInt (3))
                    {
                        case 0:  in.push_back (pw (ch, random.nextInt (16384), pos)); break;
                        case 1:  in.push_back (Ev { pos, { 0xf0, random.nextInt (128), 0xf7 } }); break;
                        default: in.push_back (off (ch, note, 0, pos)); break;
                    }
                }
            }

            const auto out = host.run (in);
            expectSound (out, "random");
            for (auto& e : out)
            {
                const int kind = e.bytes[0] & 0xf0;
                const std::pair key { (e.bytes[0] & 0x0f) + 1, e.bytes.size() > 1 ? e.bytes[1] : -1 };
                if (kind == 0x90 && e.bytes[2] > 0)
                    ++sounding[key];
                else if (kind == 0x80 || kind == 0x90)
                    sounding[key] = 0;
            }
        }

        // Let go of every key, then two blocks for any flush.
        Events release;
        for (auto& key : heldKeys)
            release.push_back (off (key.first, key.second, 0, 100));
        for (const auto& out : { host.run (release), host.run ({}), host.run ({}) })
            for (auto& e : out)
            {
                const int kind = e.bytes[0] & 0xf0;
                if (kind == 0x80 || kind == 0x90)
                    sounding[{ (e.bytes[0] & 0x0f) + 1, e.bytes[1] }] = (kind == 0x90 && e.bytes[2] > 0) ? 1 : 0;
            }

        for (auto& [key, count] : sounding)
            EXPECT_EQ (count, 0) << "round " << round << ": note " << key.second << " stuck on channel " << key.first;
    }
}

// Fault: a degree's position in the tree beyond its range (written there directly, 1e300 as much as 5) played as the
// cents it stood for, far outside what the tuning parameters reach, an infinite tuning among them: the note's bend and
// its neighbours' (the wheel's cents span the distance to the next degree) went to the end of the wheel. The engine
// plays a degree at most 100 cents either way; the tree keeps what it was given.
TEST (BadInput, ADegreeTunedBeyondTheParametersReachPlaysAtItsEdge)
{
    struct Case { const char* what; const char* format; int pitchClass; double position; Events play; int channel; float cents; };
    const Case cases[] {
        { "far above, the note of the degree", "MIDI_MONO", 2, 1.0e300, { on (1, 62, 100, 0) }, 1, 100.0f },
        { "far below, the note under it bent half a semitone up", "MIDI_MONO", 1, -1.0e300,
          { pw (1, 8192 + 1024, 0), on (1, 60, 100, 1) }, 1, 0.0f },
        { "five times the range, MPE", "MPE", 4, 5.0, { on (2, 64, 100, 0) }, 2, 100.0f },
        { "far above the neighbour of the note bent, MPE", "MPE", 5, 1.0e300,
          { pw (2, 8192 + 86, 0), on (2, 64, 100, 1) }, 2, 100.0f },
    };

    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.registry.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[c.pitchClass])
            .setProperty (params::PARAM_VALUE, c.position, nullptr);
        host.run ({});
        EXPECT_FLOAT_EQ (host.engine.getPlayedTuningOf (c.pitchClass), c.position > 0.0 ? 100.0f : -100.0f) << c.what;
        const auto out = host.run (c.play);
        EXPECT_EQ (wheelHeld (out, c.channel), host.engine.makePitchWheel (c.channel, c.cents).getPitchWheelValue()) << c.what;
    }
}
