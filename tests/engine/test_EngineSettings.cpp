#include "EngineHost.h"
#include <optional>

TEST (EngineSettings, DefaultTreeState)
{
    EngineHost host;
    auto& e = host.engine;
    EXPECT_TRUE (e.isForcedMono());
    EXPECT_EQ (e.getMonoType(), MidiEngine::MonoType::High);
    EXPECT_EQ (e.getMidiFormat(), MidiEngine::MidiFormat::Mono);
    EXPECT_EQ (e.getPitchBendSpan(), 400);
    EXPECT_EQ (e.getTransposition(), 0);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FALSE (e.getMpeChannel (i).isActive());
        EXPECT_EQ (e.getMpeChannel (i).getChannel(), i + 1);
    }
    EXPECT_TRUE (host.run ({}).empty()); // nothing queued
}

TEST (EngineSettings, PitchBendRangeAndFormat)
{
    struct Step { const char* parameter; const char* value; int span; bool standard; };
    const std::vector<std::vector<Step>> sequences {
        { { "PITCH_BEND_RANGE", "12", 2400, false }, { "MIDI_FORMAT", "MPE", 2400, false }, { "MIDI_FORMAT", "MIDI_MONO", 2400, false } },
        { { "PITCH_BEND_RANGE", "STD", 400, true }, { "MIDI_FORMAT", "MPE", 9600, true }, { "MIDI_FORMAT", "MIDI_MONO", 400, true } },
        // A value outside the Settings page's items is read as the page shows it: numbers held to 1..48, any
        // other text the standard range.
        { { "MIDI_FORMAT", "MPE", 9600, true }, { "PITCH_BEND_RANGE", "0", 200, false }, { "MIDI_FORMAT", "MIDI_MONO", 200, false } },
        { { "PITCH_BEND_RANGE", "49", 9600, false }, { "PITCH_BEND_RANGE", "48", 9600, false }, { "PITCH_BEND_RANGE", "1", 200, false } },
        { { "PITCH_BEND_RANGE", "12.9", 2400, false }, { "PITCH_BEND_RANGE", "twelve", 400, true }, { "PITCH_BEND_RANGE", "-3", 200, false } },
        { { "MIDI_FORMAT", "mpe", 400, true }, { "MONO_TYPE_OPTIONS", "mono_high", 400, true } },
    };

    for (auto& sequence : sequences)
    {
        EngineHost host;
        for (auto& step : sequence)
        {
            host.setOption (step.parameter, step.value);
            host.run ({});
            EXPECT_EQ (host.engine.getPitchBendSpan(), step.span) << step.parameter << " " << step.value;
            EXPECT_EQ (host.engine.isStandardPitchBendRange(), step.standard) << step.parameter << " " << step.value;
        }
        EXPECT_EQ (host.engine.getMonoType(), MidiEngine::MonoType::High);
    }
}

TEST (EngineSettings, TranspositionChangeFlushesWithTheOldTransposition)
{
    EngineHost host;
    host.run ({ on (1, 60, 100) });

    host.setOption (params::SEMITONE_TRANSPOSITION, 2);
    EXPECT_EQ (host.engine.getPitchWheelCents(), 0.0f);

    // Next block: the queued note-off for 60 first (one, though 60 is both the sounding note and a held key),
    // then its notes, moved up two semitones from here.
    EXPECT_EQ (host.run ({ on (1, 62, 90, 0), cc (1, 1, 1, 4) }),
               (Events { off (1, 60, 126, 0), on (1, 64, 90, 0), cc (1, 1, 1, 4) }));
    EXPECT_EQ (host.engine.getTransposition(), 2);

    host.run ({ off (1, 60, 0) }); // a held, silent key: only forgotten
    // A note-off ends the note as its note-on went out.
    EXPECT_EQ (host.run ({ off (1, 62, 0, 1), on (1, 70, 80, 2) }), (Events { off (1, 64, 0, 1), on (1, 72, 80, 2) }));
    EXPECT_EQ (host.run ({ off (1, 70, 5, 3) }), (Events { off (1, 72, 5, 3) }));
}

// Either way the notes of the old format are turned off: neither format's routing reaches the other's notes.
TEST (EngineSettings, FormatSwitchFlushesWhatTheOldFormatSounds)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.run ({ on (1, 60, 100), on (1, 64, 100) });

    host.setOption (params::MIDI_FORMAT, "MIDI_MONO");
    EXPECT_EQ (host.run ({}), (Events { off (2, 60, 126), off (3, 64, 126) }));
    EXPECT_FALSE (host.engine.getMpeChannel (1).isActive());
    EXPECT_EQ (host.engine.getMpeChannel (1).getNote().getNoteNumber(), 60);
    EXPECT_EQ (host.engine.getMpeChannel (2).getSourceChannel(), 1);

    host.run ({ on (1, 67, 100) });
    host.setOption (params::MIDI_FORMAT, "MPE");
    EXPECT_EQ (host.run ({}), (Events { off (1, 67, 126) }));
    EXPECT_FALSE (host.engine.getCurrentNote().isNoteOn());
    EXPECT_TRUE (host.engine.getHeldNotes().empty());

    host.setOption (params::MIDI_FORMAT, "MPE");
    EXPECT_TRUE (host.run ({}).empty()) << "MPE again changes nothing";
}

TEST (EngineSettings, TranspositionStepRewritesNotesOnly)
{
    EngineHost host;
    host.setOption (params::FORCED_MONO, false);
    host.run ({});

    const Events in { { 1, { 0x90, 60, 200 } }, { 2, { 0x90, 60, 0 } }, off (1, 62, 64, 3), cc (2, 7, 7, 4),
                      { 5, { 0xf8 } }, { 6, { 0xf0, 1, 2, 0xf7 } } };
    EXPECT_EQ (host.run (in), (Events { on (1, 60, 127, 1), off (1, 60, 0, 2), off (1, 62, 64, 3), cc (2, 7, 7, 4),
                                        { 5, { 0xf8 } }, { 6, { 0xf0, 1, 2, 0xf7 } } }));
}

TEST (EngineSettings, NotesTransposedOutOfRangeAreDroppedWithTheirNoteOffs)
{
    EngineHost host;
    host.setOption (params::FORCED_MONO, false);
    host.setOption (params::SEMITONE_TRANSPOSITION, 11);
    host.run ({});

    EXPECT_EQ (host.run ({ on (1, 120, 100, 1), on (1, 116, 100, 2) }), (Events { on (1, 127, 100, 2) }));
    EXPECT_EQ (host.run ({ off (1, 120, 0, 1), off (1, 116, 0, 2) }), (Events { off (1, 127, 0, 2) }));

    host.setOption (params::SEMITONE_TRANSPOSITION, -11);
    host.run ({});
    host.run ({});
    EXPECT_EQ (host.run ({ on (2, 5, 100, 1), on (2, 11, 100, 2) }), (Events { on (2, 0, 100, 2) }));

    // Changed back while both are held: the flush turns off note 0 (once, though it is sounding and held) and
    // drops the note-off of 5 along with its note-on, instead of wrapping or clamping it onto another note.
    host.setOption (params::SEMITONE_TRANSPOSITION, 0);
    EXPECT_EQ (host.run ({}), (Events { off (2, 0, 126) }));
}

TEST (EngineSettings, ClosedGateKeepsFlushAndTranspositionPending)
{
    EngineHost host;
    host.run ({ on (1, 60, 100) });
    host.setOption (params::SEMITONE_TRANSPOSITION, 5);

    // Gate closed: the filters ran, the engine did not.
    EXPECT_EQ (host.run ({ cc (1, 1, 2) }, false), (Events { cc (1, 1, 2) }));
    EXPECT_EQ (host.engine.getTransposition(), 0);

    EXPECT_EQ (host.run ({}), (Events { off (1, 60, 126) }));
    EXPECT_EQ (host.run ({ on (1, 62, 100) }), (Events { on (1, 67, 100) }));
}

// Fault: while the gate was closed nothing took the settings, and after a thousand changes the newest were
// dropped: the engine then played with a transposition, format or bend range the tree no longer had.
TEST (EngineSettings, SettingsEndAsTheTreeSaysHoweverManyChangesWaitForTheGate)
{
    EngineHost host;
    host.run ({ on (1, 60, 100) });

    for (int i = 0; i < 3000; ++i)
    {
        host.setOption (params::SEMITONE_TRANSPOSITION, i % 7 - 3);
        host.setOption (params::PITCH_BEND_RANGE, juce::String (1 + i % 24));
        host.setOption (params::FORCED_MONO, i % 2 == 0);
        host.setOption (params::MIDI_FORMAT, i % 2 == 0 ? "MPE" : "MIDI_MONO");
        host.run ({}, false);
    }
    host.setOption (params::SEMITONE_TRANSPOSITION, 4);
    host.setOption (params::PITCH_BEND_RANGE, "12");
    host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LOW");
    host.setOption (params::FORCED_MONO, true);

    // The sounding note is flushed once, with the transposition it started with.
    EXPECT_EQ (host.run ({}), (Events { off (1, 60, 126) }));
    EXPECT_EQ (host.engine.getMidiFormat(), MidiEngine::MidiFormat::Mono);
    EXPECT_EQ (host.engine.getPitchBendSpan(), 2400);
    EXPECT_FALSE (host.engine.isStandardPitchBendRange());
    EXPECT_EQ (host.engine.getMonoType(), MidiEngine::MonoType::Low);
    EXPECT_TRUE (host.engine.isForcedMono());
    EXPECT_EQ (host.engine.getTransposition(), 4);
    EXPECT_EQ (host.run ({ on (1, 62, 100) }), (Events { on (1, 66, 100) }));
}

// Fault: without forced mono, the release of a key whose note a transposition change had ended went out with the new
// transposition and ended the note another key held there (C's release ended B). A release ends only the note its own
// key started; one whose note the change ended ends nothing more. In every format B sounds up to its own release.
TEST (EngineSettings, AReleaseAfterATranspositionChangeEndsOnlyItsOwnKeysNote)
{
    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        int keyboard;
        Events afterChange; // C ended by the change, B pressed in the block that takes it, moved by it
        Events releaseC;    // the next block: C's key let go
        Events releaseB;
    };
    const Case cases[] {
        // C's release passes as played, moved by the transposition now, where no note sounds.
        { "Mono without forced mono", "MIDI_MONO", false, 1, { off (1, 60, 126), on (1, 58, 100, 10) }, { off (1, 59, 0, 10) },
          { off (1, 58, 0, 10) } },
        { "forced mono", "MIDI_MONO", true, 1, { off (1, 60, 126), on (1, 58, 100, 10) }, {}, { off (1, 58, 0, 10) } },
        // C's slot went to B: C's release passes on the keyboard's channel, the master channel, where no note sounds.
        { "MPE, keyboard on channel 1", "MPE", false, 1, { off (2, 60, 126), on (2, 58, 100, 10) }, { off (1, 59, 0, 10) },
          { off (2, 58, 0, 10) } },
        { "MPE, keyboard on channel 5", "MPE", false, 5, { off (5, 60, 126), on (5, 58, 100, 10) }, {}, { off (5, 58, 0, 10) } },
    };

    auto notes = [] (const Events& out)
    {
        Events list;
        for (const auto& e : out)
            if ((e.bytes[0] & 0xe0) == 0x80)
                list.push_back (e);
        return list;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.run ({});

        host.run ({ on (c.keyboard, 60, 100, 10) });
        host.setOption (params::SEMITONE_TRANSPOSITION, -1);
        EXPECT_EQ (notes (host.run ({ on (c.keyboard, 59, 100, 10) })), c.afterChange);
        EXPECT_EQ (notes (host.run ({ off (c.keyboard, 60, 0, 10) })), c.releaseC);
        EXPECT_EQ (notes (host.run ({ off (c.keyboard, 59, 0, 10) })), c.releaseB);
    }

    // As the issue played it.
    EngineHost host;
    host.setOption (params::FORCED_MONO, false);
    host.run ({});
    EXPECT_EQ (host.run ({ { 10, { 0x90, 0x3c, 0x64 } } }), (Events { { 10, { 0x90, 0x3c, 0x64 } } }));
    host.setOption (params::SEMITONE_TRANSPOSITION, -1);
    EXPECT_EQ (host.run ({ { 10, { 0x90, 0x3b, 0x64 } } }), (Events { { 0, { 0x80, 0x3c, 0x7e } }, { 10, { 0x90, 0x3a, 0x64 } } }));
    EXPECT_EQ (host.run ({ { 10, { 0x80, 0x3c, 0x00 } } }), (Events { { 10, { 0x80, 0x3b, 0x00 } } }));
    EXPECT_EQ (host.run ({ { 10, { 0x80, 0x3b, 0x00 } } }), (Events { { 10, { 0x80, 0x3a, 0x00 } } }));
}

// Random playing with transposition changes, many events on one sample position: a held key's note sounds up to its
// own release or to the flush a change brings, whatever other keys' releases do meanwhile.
TEST (EngineSettings, RandomPlayingWithTranspositionChangesEndsNoHeldKeysNote)
{
    struct Setting { const char* format; bool forcedMono; int keyboards; };
    for (const auto& s : { Setting { "MIDI_MONO", false, 2 }, Setting { "MPE", false, 3 } })
    {
        for (int seed = 1; seed <= 20; ++seed)
        {
            juce::Random random (seed);
            EngineHost host;
            host.setOption (params::MIDI_FORMAT, s.format);
            host.setOption (params::FORCED_MONO, s.forcedMono);
            host.run ({});

            // The keys held and the note each sounds at the instrument (channel and number as sent), none once a flush
            // ended it; what the instrument sounds.
            std::map<std::pair<int, int>, std::optional<std::pair<int, int>>> held;
            std::multiset<std::pair<int, int>> sounding;
            juce::String broken;
            for (int block = 0; block < 60 && broken.isEmpty(); ++block)
            {
                if (random.nextInt (6) == 0)
                    host.setOption (params::SEMITONE_TRANSPOSITION, random.nextInt (5) - 2);

                Events in;
                std::vector<std::pair<int, int>> pressed;
                for (const int position : { 0, 64, 128 })
                    for (int n = random.nextInt (5); --n >= 0;)
                    {
                        // Never more keys than MPE has channels: a takeover ends a held key's note as it should.
                        const std::pair key { 1 + random.nextInt (s.keyboards), 58 + random.nextInt (15 / s.keyboards) };
                        if (held.count (key) == 0)
                        {
                            in.push_back (on (key.first, key.second, 100, position));
                            held[key] = std::nullopt;
                            pressed.push_back (key);
                        }
                        else
                        {
                            in.push_back (off (key.first, key.second, 0, position));
                            held.erase (key);
                        }
                    }

                const auto out = host.run (in);
                auto nextPressed = pressed.begin();
                for (const auto& e : out)
                {
                    const int kind = e.bytes[0] & 0xf0;
                    const std::pair sent { (e.bytes[0] & 0x0f) + 1, e.bytes[1] };
                    if (kind == 0x80 && e.pos == 0 && e.bytes[2] == 126)
                    {
                        // A flush ends the notes of the keys held before the block.
                        for (auto& [key, note] : held)
                            if (std::find (pressed.begin(), pressed.end(), key) == pressed.end())
                                note.reset();
                    }
                    if (kind == 0x90)
                    {
                        sounding.insert (sent);
                        // Note-ons go out in the order their keys came (none of them held already).
                        if (nextPressed != pressed.end())
                        {
                            if (held.count (*nextPressed) != 0)
                                held[*nextPressed] = sent;
                            ++nextPressed;
                        }
                    }
                    else if (kind == 0x80 && sounding.count (sent) != 0)
                        sounding.erase (sounding.find (sent)); // one voice: two keys may share a note across a change
                }

                for (const auto& [key, note] : held)
                    if (note && sounding.count (*note) == 0 && broken.isEmpty())
                        broken = "block " + juce::String (block) + ": key " + juce::String (key.second) + " on channel "
                               + juce::String (key.first) + " is held, and its note " + juce::String (note->second)
                               + " on channel " + juce::String (note->first) + " no longer sounds";
            }
            EXPECT_TRUE (broken.isEmpty()) << s.format << ", seed " << seed << ": " << broken;
        }
    }
}

// Fault: a transposition became current only at the end of the block that took it, so the first key after it, in a
// new instance whose tree held it or in the block after the change, went out with the old one and rang that way.
// Now the block that takes it plays it: the notes held before end first, as they went out, and every new key is moved.
TEST (EngineSettings, TheBlockThatTakesATranspositionPlaysIt)
{
    struct Case { const char* what; const char* format; bool forcedMono; int channel; Events sounding; };
    const Case cases[] = {
        { "mono", "MIDI_MONO", true, 1, { off (1, 60, 126, 0), on (1, 76, 100, 10) } },
        { "mono, every key sounding", "MIDI_MONO", false, 1, { off (1, 60, 126, 0), on (1, 76, 100, 10) } },
        { "forced mono, keyboard on channel 2", "MIDI_MONO", true, 2, { off (2, 60, 126, 0), on (2, 76, 100, 10) } },
        { "MPE", "MPE", false, 1, { off (2, 60, 126, 0), on (2, 76, 100, 10) } },
    };
    for (const auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.run ({ on (c.channel, 60, 100) });

        // Changed between blocks, with a key held.
        host.setOption (params::SEMITONE_TRANSPOSITION, 12);
        auto out = host.run ({ on (c.channel, 64, 100, 10) });
        auto notes = only (out, 0x80);
        for (const auto& e : only (out, 0x90))
            notes.push_back (e);
        EXPECT_EQ (notes, c.sounding) << c.what << ": " << ::testing::PrintToString (out);
        // The key ended by the change may send a note-off where nothing sounds; the new key's release ends its note.
        const auto ends = only (host.run ({ off (c.channel, 60, 0, 3), off (c.channel, 64, 0, 3) }), 0x80);
        const auto ownEnd = off ((c.sounding[1].bytes[0] & 0x0f) + 1, 76, 0, 3);
        EXPECT_NE (std::find (ends.begin(), ends.end(), ownEnd), ends.end()) << c.what << ": " << ::testing::PrintToString (ends);

        // A new instance whose tree holds it already: its first block plays it.
        MidiEngine fresh (&host.objects);
        auto midi = toBuffer ({ on (c.channel, 64, 100, 10) });
        fresh.processMidi (midi);
        EXPECT_EQ (only (fromBuffer (midi), 0x90), (Events { c.sounding[1] })) << c.what;
    }
}
