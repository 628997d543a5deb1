// The player's pitch wheel as an instrument played directly hears it: a Reset All Controllers centres it, a wheel
// sounds from where it moved, each note sounds with the wheel of its own channel, and a format switch leaves no
// channel bent that the new format does not bend for its notes.
#include "EngineHost.h"
#include "InstrumentModel.h"
#include <functional>
#include <optional>

namespace
{
// E tuned 30 cents flat, at 400 (mono) and 9600 (MPE) cents of span; a wheel a quarter of the span up (+100 cents in
// mono, +2400 in MPE) bends the untuned C to 12287 in both; +50 cents in mono, 10239.
constexpr int up = 0x3000, half = 0x2800;
constexpr int monoE = 6963, mpeE = 8140, cUp = 12287, cHalf = 10239;

struct Block
{
    bool bypassed = false;
    Events events;
    const char* format = nullptr; // switched to before the block, nullptr unchanged
};

struct Case
{
    const char* what;
    const char* format;
    bool forcedMono;
    std::vector<Block> blocks;
    Events expected; // the last block's output
};

void play (const Case& c)
{
    EngineHost host;
    host.setOption (params::MIDI_FORMAT, c.format);
    host.setOption (params::FORCED_MONO, c.forcedMono);
    host.setTuning (4, -30);
    host.run ({});

    Events out;
    for (const auto& block : c.blocks)
    {
        if (block.format != nullptr)
            host.setOption (params::MIDI_FORMAT, block.format);
        out = block.bypassed ? host.runBypassed (block.events) : host.run (block.events);
    }
    EXPECT_EQ (out, c.expected) << c.what;
}
} // namespace

// Fault: a Reset All Controllers centred the instrument's wheel on its channel but not the engine's record of the
// player's wheel there, so every later note of that channel, the bend sent again right after the reset on a sounding
// note, and what a bypass gave back all carried the wheel from before the reset.
TEST (PlayersWheel, AResetAllControllersCentresIt)
{
    const Case cases[] {
        { "forced mono: a later note", "MIDI_MONO", true,
          { { false, { pw (1, up, 0), on (1, 60, 100, 10) } }, { false, { off (1, 60, 0, 10) } }, { false, { cc (1, 121, 0, 0) } },
            { false, { on (1, 64, 100, 10) } } },
          { pw (1, monoE, 10), on (1, 64, 100, 10) } },
        { "mono: a later note", "MIDI_MONO", false,
          { { false, { pw (1, up, 0), on (1, 60, 100, 10) } }, { false, { off (1, 60, 0, 10) } }, { false, { cc (1, 121, 0, 0) } },
            { false, { on (1, 64, 100, 10) } } },
          { pw (1, monoE, 10), on (1, 64, 100, 10) } },
        { "MPE: a later note of the keyboard", "MPE", false,
          { { false, { pw (2, up, 0), on (2, 60, 100, 10) } }, { false, { off (2, 60, 0, 10) } }, { false, { cc (2, 121, 0, 0) } },
            { false, { on (2, 64, 100, 10) } } },
          { pw (2, mpeE, 10), on (2, 64, 100, 10) } },

        // The untuned C sounds unbent after the reset, which leaves its channel just so.
        { "forced mono: the sounding note", "MIDI_MONO", true,
          { { false, { pw (1, up, 0), on (1, 60, 100, 10) } }, { false, { cc (1, 121, 0, 20) } } }, { cc (1, 121, 0, 20) } },
        { "mono: the sounding note", "MIDI_MONO", false,
          { { false, { pw (1, up, 0), on (1, 60, 100, 10) } }, { false, { cc (1, 121, 0, 20) } } }, { cc (1, 121, 0, 20) } },
        { "MPE: the sounding note", "MPE", false,
          { { false, { pw (2, up, 0), on (2, 60, 100, 10) } }, { false, { cc (2, 121, 0, 20) } } }, { cc (2, 121, 0, 20) } },

        // The wheel passed while bypassed, the reset while played: the next bypass has no wheel to give back.
        { "forced mono: a bypass after it", "MIDI_MONO", true,
          { { true, { pw (1, up, 0) } }, { false, { cc (1, 121, 0, 0) } }, { true, { on (1, 60, 100, 10) } } },
          { on (1, 60, 100, 10) } },
        { "mono: a bypass after it", "MIDI_MONO", false,
          { { true, { pw (1, up, 0) } }, { false, { cc (1, 121, 0, 0) } }, { true, { on (1, 60, 100, 10) } } },
          { on (1, 60, 100, 10) } },
        { "MPE: a bypass after it", "MPE", false,
          { { true, { pw (1, up, 0) } }, { false, { cc (1, 121, 0, 0) } }, { true, { on (1, 60, 100, 10) } } },
          { on (1, 60, 100, 10) } },
    };

    for (const auto& c : cases)
        play (c);
}

// Fault: the engine folded the wheel into each note's bend once per block, at the block's start (or at the note-on),
// with the block's last wheel: a vibrato inside a block was one step, one whose period was the block vanished, and a
// slide was heard early. Each wheel message now bends the notes it reaches from its own position, each folded into
// its note's tuning, every message of a block and of one position in turn; what stood before it keeps its bend up to
// there. Judged also by the instrument model, after every position.
TEST (PlayersWheel, EachWheelOfABlockIsHeardFromItsOwnPosition)
{
    struct Retune { int pitchClass; float cents; };
    struct Case
    {
        const char* what;
        const char* format;
        bool forcedMono;
        std::vector<Events> blocks;
        std::function<Events (MidiEngine&)> expected; // the last block's output
        std::optional<Retune> retune = {};            // before the last block
    };
    auto bend = [] (MidiEngine& e, int channel, int note, int cents, int position)
    {
        return pw (channel, e.makePitchWheel (channel, e.getBendCents (note, cents)).getPitchWheelValue(), position);
    };

    const Case cases[] {
        { "forced mono: a vibrato", "MIDI_MONO", true, { { on (1, 60, 100) }, { pw (1, up, 10), pw (1, half, 50), pw (1, 8192, 90) } },
          [] (MidiEngine&) { return Events { pw (1, cUp, 10), pw (1, cHalf, 50), pw (1, 8192, 90) }; } },
        { "mono: two wheels at one position, one later", "MIDI_MONO", false,
          { { on (1, 60, 100) }, { pw (1, half, 10), pw (1, up, 10), pw (1, 8192, 20) } },
          [] (MidiEngine&) { return Events { pw (1, cHalf, 10), pw (1, cUp, 10), pw (1, 8192, 20) }; } },
        { "forced mono: a wheel, then a new key at one position", "MIDI_MONO", true,
          { { on (1, 60, 100) }, { pw (1, up, 10), on (1, 64, 100, 10) } },
          [] (MidiEngine&) { return Events { pw (1, cUp, 10), off (1, 60, 100, 10), on (1, 64, 100, 10) }; } },
        { "MPE: a controller's note", "MPE", false, { { on (2, 60, 100) }, { pw (2, up, 10), pw (2, 8192, 90) } },
          [] (MidiEngine&) { return Events { pw (2, cUp, 10), pw (2, 8192, 90) }; } },
        { "MPE: a keyboard's chord, each note folding the wheel into its own tuning", "MPE", false,
          { { on (2, 60, 100), on (2, 64, 100, 1) }, { pw (2, half, 10), pw (2, up, 30) } },
          [&] (MidiEngine& e) { return Events { pw (2, e.makePitchWheel (2, 1200).getPitchWheelValue(), 10), bend (e, 3, 64, 1200, 10),
                                                pw (2, cUp, 30), bend (e, 3, 64, 2400, 30) }; } },
        // The note starts with the wheel as it stood, and the wheel moves it after its note-on.
        { "MPE: a wheel after its note's note-on at one position", "MPE", false, { { on (2, 60, 100, 10), pw (2, up, 10) } },
          [] (MidiEngine&) { return Events { pw (2, 8192, 10), on (2, 60, 100, 10), pw (2, cUp, 10) }; } },
        { "MPE: a wheel, then a Reset All Controllers at one position", "MPE", false,
          { { on (2, 60, 100) }, { pw (2, up, 10), cc (2, 121, 0, 10) } },
          [] (MidiEngine&) { return Events { pw (2, cUp, 10), cc (2, 121, 0, 10) }; } },
        // A note that stops ringing (the master sustain let up) before its keyboard's wheel moves, or its Reset All
        // Controllers comes, rang with the wheel as it stood.
        { "MPE: the wheel after its note stopped ringing", "MPE", false,
          { { cc (1, 64, 127), on (2, 60, 100), pw (2, up, 1) }, { off (2, 60, 0) }, { cc (1, 64, 0, 64), pw (2, 8192, 128) } },
          [] (MidiEngine&) { return Events { cc (1, 64, 0, 64) }; } },
        { "MPE: a Reset All Controllers after its note stopped ringing", "MPE", false,
          { { cc (1, 64, 127), on (2, 60, 100), pw (2, up, 1) }, { off (2, 60, 0) }, { cc (1, 64, 0, 64), cc (2, 121, 0, 128) } },
          [] (MidiEngine&) { return Events { cc (1, 64, 0, 64), cc (2, 121, 0, 128) }; } },
        // The new tuning from the block's start, with the wheel as it stood; the wheel's own from where it moves.
        { "MPE: a new tuning and a wheel in one block", "MPE", false, { { on (2, 60, 100), pw (2, up, 1) }, { pw (2, 8192, 50) } },
          [&] (MidiEngine& e) { return Events { bend (e, 2, 60, 2400, 0), bend (e, 2, 60, 0, 50) }; }, Retune { 0, 20.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineHost host;
        host.setOption (params::MIDI_FORMAT, c.format);
        host.setOption (params::FORCED_MONO, c.forcedMono);
        host.setTuning (4, -30);
        host.run ({});

        testsupport::InstrumentModel model;
        juce::String broken;
        Events out;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            if (b + 1 == c.blocks.size() && c.retune)
                host.setTuning (c.retune->pitchClass, c.retune->cents);
            const auto verdict = runModelled (host, model, c.blocks[b], out);
            if (broken.isEmpty())
                broken = verdict;
        }
        EXPECT_EQ (out, c.expected (host.engine));
        EXPECT_TRUE (broken.isEmpty()) << broken;
    }
}

// Random playing through the whole chain, its wheels left where they stop and brought back by resets: once every wheel
// is centred again, whichever way, each channel sounds its note at its degree's bend after every position.
TEST (PlayersWheel, RandomPlayingWithWheelsThatResetsBringBackKeepsEveryChannelInTune)
{
    for (const auto& [format, forcedMono] : { std::pair { "MIDI_MONO", true }, { "MIDI_MONO", false }, { "MPE", false } })
    {
        for (int seed = 1; seed <= 20; ++seed)
        {
            juce::Random random (seed);
            EngineHost host;
            host.setOption (params::MIDI_FORMAT, format);
            host.setOption (params::FORCED_MONO, forcedMono);
            host.setOption (params::MONO_TYPE_OPTIONS, "MONO_LAST");
            for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
                host.setTuning (pitchClass, (float) (random.nextInt (81) - 40));
            host.run ({});

            // Two keyboards: in MPE, controllers' channels (channel 1's wheel is the master channel's own).
            const int firstChannel = juce::String (format) == "MPE" ? 2 : 1;
            const auto broken = playChecked (host, random, 4, [&] (PressedKeys& down, int position)
            {
                const int channel = firstChannel + random.nextInt (2);
                const int kind = random.nextInt (10);
                if (kind < 4 || down.empty())
                    return down.press (channel, 58 + random.nextInt (10), 100, position);
                if (kind < 7)
                    return down.releaseOne (random, position);
                return kind < 9 ? cc (channel, 121, 0, position) : pw (channel, random.nextInt (16384), position);
            });
            EXPECT_TRUE (broken.isEmpty()) << format << (forcedMono ? " forced" : "") << ", seed " << seed << ": " << broken;
        }
    }
}

// Fault: once a Reset All Controllers had sent a sounding note's bend again, a wheel moved later in the block was
// heard only from the next block's start.
TEST (PlayersWheel, AWheelMovedAfterAResetSoundsFromWhereItMoved)
{
    const Case cases[] {
        { "forced mono", "MIDI_MONO", true,
          { { false, { on (1, 60, 100) } }, { false, { cc (1, 121, 0, 64), pw (1, up, 128) } } },
          { cc (1, 121, 0, 64), pw (1, cUp, 128) } },
        { "mono", "MIDI_MONO", false,
          { { false, { on (1, 60, 100) } }, { false, { cc (1, 121, 0, 64), pw (1, up, 128) } } },
          { cc (1, 121, 0, 64), pw (1, cUp, 128) } },
        { "MPE", "MPE", false,
          { { false, { on (2, 60, 100) } }, { false, { cc (2, 121, 0, 64), pw (2, up, 128) } } },
          { cc (2, 121, 0, 64), pw (2, cUp, 128) } },

        // The wheel up before the reset too: the note has it up to the reset, and again from where it moved after it.
        { "forced mono, the wheel also up before the reset", "MIDI_MONO", true,
          { { false, { on (1, 60, 100) } }, { false, { pw (1, up, 0), cc (1, 121, 0, 64), pw (1, up, 128) } } },
          { pw (1, cUp, 0), cc (1, 121, 0, 64), pw (1, cUp, 128) } },
        { "MPE, the wheel also up before the reset", "MPE", false,
          { { false, { on (2, 60, 100) } }, { false, { pw (2, up, 0), cc (2, 121, 0, 64), pw (2, up, 128) } } },
          { pw (2, cUp, 0), cc (2, 121, 0, 64), pw (2, cUp, 128) } },

        // What the block left is what the channel holds: nothing to send in the next one.
        { "forced mono, the block after", "MIDI_MONO", true,
          { { false, { on (1, 60, 100) } }, { false, { cc (1, 121, 0, 64), pw (1, up, 128) } }, { false, {} } }, {} },
        { "MPE, the block after", "MPE", false,
          { { false, { on (2, 60, 100) } }, { false, { cc (2, 121, 0, 64), pw (2, up, 128) } }, { false, {} } }, {} },
    };

    for (const auto& c : cases)
        play (c);
}

// Fault: a switch from mono to MPE left channel 1 with the bend the mono voice last had there; channel 1 is the MPE
// master channel, whose bend moves every note on an MPE instrument.
TEST (PlayersWheel, AFormatSwitchLeavesNoChannelBentThatTheNewFormatBendsNoNoteOn)
{
    const Case cases[] {
        { "mono to MPE: a note after the switch", "MIDI_MONO", true,
          { { false, { on (1, 64, 100, 0) } }, { false, { off (1, 64, 0, 0) } }, { false, { on (2, 60, 100, 10) }, "MPE" } },
          { pw (1, 8192, 0), pw (2, 8192, 10), on (2, 60, 100, 10) } },
        { "mono to MPE: the voice ended first", "MIDI_MONO", false,
          { { false, { on (1, 64, 100, 0) } }, { false, {}, "MPE" } }, { off (1, 64, 126, 0), pw (1, 8192, 0) } },
        { "mono to MPE: channel 1 left unbent", "MIDI_MONO", true,
          { { false, { on (1, 60, 100, 0) } }, { false, {}, "MPE" } }, { off (1, 60, 126, 0) } },
        { "mono to MPE: channel 1 centred by a reset", "MIDI_MONO", true,
          { { false, { on (1, 64, 100, 0) } }, { false, { off (1, 64, 0, 0), cc (1, 121, 0, 1) } }, { false, {}, "MPE" } }, {} },
        // The instrument's channel 1 is known to be centred: back in mono, E is bent there again.
        { "mono to MPE and back", "MIDI_MONO", true,
          { { false, { on (1, 64, 100, 0) } }, { false, { off (1, 64, 0, 0) } }, { false, {}, "MPE" },
            { false, { on (1, 64, 100, 0) }, "MIDI_MONO" } },
          { pw (1, monoE, 0), on (1, 64, 100, 0) } },
        // MPE's member channels carry the bend of every note that sounds on them in mono too.
        { "MPE to mono", "MPE", false,
          { { false, { on (1, 64, 100, 0) } }, { false, { off (1, 64, 0, 0) } }, { false, { on (2, 60, 100, 10) }, "MIDI_MONO" } },
          { pw (2, 8192, 10), on (2, 60, 100, 10) } },
    };

    for (const auto& c : cases)
        play (c);
}

// Fault: the voice kept the wheel of the channel whose key gave it up, or whose held key was released last, rather
// than the wheel of the channel it sounds on.
TEST (PlayersWheel, TheVoiceSoundsWithTheWheelOfItsOwnChannel)
{
    const Case cases[] {
        { "mono: given back to a key of another keyboard", "MIDI_MONO", false,
          { { false, { pw (1, half, 0), on (1, 60, 100, 0) } }, { false, { on (2, 62, 100, 40), off (2, 62, 0, 50) } } },
          { on (2, 62, 100, 40), off (2, 62, 0, 50) } },
        { "forced mono: given back to a key of another keyboard", "MIDI_MONO", true,
          { { false, { pw (1, half, 0), on (1, 60, 100, 0) } }, { false, { on (2, 62, 100, 40), off (2, 62, 0, 50) } } },
          { off (1, 60, 100, 40), on (2, 62, 100, 40), off (2, 62, 0, 50), on (1, 60, 100, 50) } },
        { "mono: a held key of another keyboard released", "MIDI_MONO", false,
          { { false, { on (1, 60, 100, 0), on (2, 62, 100, 10) } }, { false, { off (1, 60, 0, 0) } },
            { false, { pw (1, up, 0), pw (2, half, 0) } } },
          { pw (2, cHalf, 0) } },
        { "forced mono: a held key of another keyboard released", "MIDI_MONO", true,
          { { false, { on (1, 60, 100, 0), on (2, 62, 100, 10) } }, { false, { off (1, 60, 0, 0) } },
            { false, { pw (1, up, 0), pw (2, half, 0) } } },
          { pw (2, cHalf, 0) } },
    };

    for (const auto& c : cases)
        play (c);
}

// Fault: once the voice's key was released with no other key held, the wheel no longer bent its note, though the
// sustain or the sostenuto kept it sounding; a wheel moved just ahead of the release at the same position was lost too.
TEST (PlayersWheel, ItBendsTheVoiceRingingOnUnderAPedal)
{
    const Block eHeldUnderSustain { false, { cc (1, 64, 127, 0), on (1, 64, 100, 10) } };
    const Block eCaughtBySostenuto { false, { on (1, 64, 100, 0), cc (1, 66, 127, 10) } };
    constexpr int eUp = cUp; // E a semitone up is the untuned F
    std::vector<Case> cases;
    for (const bool forced : { true, false })
    {
        const auto* mode = forced ? "forced mono" : "mono";
        cases.push_back ({ mode, "MIDI_MONO", forced, { eHeldUnderSustain, { false, { off (1, 64, 0, 10), pw (1, up, 20) } } },
                           { off (1, 64, 0, 10), pw (1, eUp, 20) } });
        cases.push_back ({ mode, "MIDI_MONO", forced, { eCaughtBySostenuto, { false, { pw (1, up, 0), off (1, 64, 0, 0) } } },
                           { pw (1, eUp, 0), off (1, 64, 0, 0) } });
        // Released in an earlier block: from where the wheel moves.
        cases.push_back ({ mode, "MIDI_MONO", forced,
                           { eHeldUnderSustain, { false, { off (1, 64, 0, 10) } }, { false, { pw (1, up, 20) } } },
                           { pw (1, eUp, 20) } });
        // Nothing rings once the pedal is up or a Reset All Controllers lifted it: the wheel waits for the next note.
        cases.push_back ({ mode, "MIDI_MONO", forced,
                           { eHeldUnderSustain, { false, { off (1, 64, 0, 10), cc (1, 64, 0, 20), pw (1, up, 30) } } },
                           { off (1, 64, 0, 10), cc (1, 64, 0, 20) } });
        cases.push_back ({ mode, "MIDI_MONO", forced,
                           { eHeldUnderSustain, { false, { off (1, 64, 0, 10) } }, { false, { cc (1, 121, 0, 0), pw (1, up, 20) } } },
                           { cc (1, 121, 0, 0) } });
        // Another key takes the voice with its own bend, here the one the channel holds already.
        cases.push_back ({ mode, "MIDI_MONO", forced,
                           { eHeldUnderSustain, { false, { off (1, 64, 0, 10), pw (1, up, 20), on (1, 60, 100, 30) } } },
                           { off (1, 64, 0, 10), pw (1, eUp, 20), on (1, 60, 100, 30) } });
    }

    for (const auto& c : cases)
        play (c);
}
