#include "EngineHost.h"

#include "ParameterStateXml.h"
#include "RandomSeeds.h"
#include "ShrinkPassage.h"
#include <utility>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** The settings as a preset holds them: restored, every one reaches the engine at once. */
struct Preset
{
    std::unique_ptr<juce::XmlElement> xml;

    static Preset of (EngineHost& host)
    {
        return { korvel::KorvelParameters::getParametersAsXml (host.registry.getParametersToSave()) };
    }

    /** Restores it as a host recalls a preset; returns once the registry holds it. */
    void restoreInto (EngineHost& host) const
    {
        korvel::ParameterStateXml::load (host.registry, *xml);
        // The registry installs a loaded tree through the message loop: a message posted after the load runs once it
        // has.
        auto installed = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([installed] { *installed = true; });
        EXPECT_TRUE (testsupport::pumpUntil ([installed] { return *installed; })) << "the preset was never installed";
    }
};

/** One of the format settings, as the Settings page or a preset sets it. */
struct FormatSetting
{
    bool mpe = false, forcedMono = false;

    void setOn (EngineHost& host) const
    {
        host.setOption (params::MIDI_FORMAT, mpe ? params::FORMAT_MPE.toString() : params::FORMAT_MIDI_MONO.toString());
        host.setOption (params::FORCED_MONO, forcedMono);
    }

    juce::String describe() const { return mpe ? "MPE" : forcedMono ? "forced mono" : "mono"; }
};

/** A settings change between two blocks: the Settings page's (the format, or forced mono, alone) or a preset's. */
enum class Switch { none, pageFormat, pageForced, preset0, preset1, preset2 };

juce::String makeSwitch (EngineHost& host, Switch change, const std::array<Preset, 3>& presets,
                         const std::array<FormatSetting, 3>& presetSettings)
{
    const bool mpe = host.engine.getMidiFormat() == MidiEngine::MidiFormat::Mpe;
    switch (change)
    {
        case Switch::none:
            return {};
        case Switch::pageFormat:
            host.setOption (params::MIDI_FORMAT, mpe ? params::FORMAT_MIDI_MONO.toString() : params::FORMAT_MPE.toString());
            return mpe ? "page: mono" : "page: MPE";
        case Switch::pageForced:
        {
            const bool forced = ! (bool) host.option (params::FORCED_MONO);
            host.setOption (params::FORCED_MONO, forced);
            return forced ? "page: forced" : "page: not forced";
        }
        default:
        {
            const auto index = (size_t) change - (size_t) Switch::preset0;
            presets[index].restoreInto (host);
            return "preset: " + presetSettings[index].describe();
        }
    }
}

/** One random event of three keyboards (channels 1..3) at `position`. */
Ev randomEvent (juce::Random& random, PressedKeys& down, int position)
{
    const int channel = 1 + random.nextInt (3);
    const int kind = random.nextInt (30);
    const std::pair key { channel, 48 + random.nextInt (24) };
    const bool isDown = std::find (down.keys.begin(), down.keys.end(), key) != down.keys.end();
    if (kind < 9 && ! isDown && down.keys.size() < 10)
        return down.press (key.first, key.second, 1 + random.nextInt (127), position);
    if (kind < 15 && ! down.empty())
        return down.releaseOne (random, position);
    if (kind < 21)
    {
        // One call after the other: compilers take a call's arguments in different orders.
        const int value = random.nextBool() ? 127 : 0;
        return cc (channel, random.nextBool() ? 64 : 66, value, position);
    }
    if (kind < 23)
        return pw (channel, random.nextInt (16384), position);
    if (kind < 25 && ! down.empty())
    {
        const auto& held = down.keys[(size_t) random.nextInt ((int) down.keys.size())];
        return { position, { 0xa0 + held.first - 1, held.second, random.nextInt (128) } };
    }
    if (kind < 26)
        return cc (channel, 1, random.nextInt (128), position);
    if (kind < 28)
        return cc (channel, 114, 61 + random.nextInt (7), position);
    static constexpr int masterMessages[] { 120, 121, 123 };
    return cc (1, masterMessages[random.nextInt (3)], 0, position);
}

/** A passage of random playing: its settings, and block by block the switch made before it, whether the host bypassed
    it, and what was played. Its last block lets every key and pedal go. */
struct Passage
{
    int keyRule = 0;            // the mono key rule: high, last, low
    int startingSetting = 0;    // one of the presets' settings
    struct Block { Switch change = Switch::none; bool bypassed = false; Events in; };
    std::vector<Block> blocks;

    static Passage random (int seed)
    {
        auto random = testsupport::mixedRandom (seed);
        Passage passage;
        passage.keyRule = random.nextInt (3);
        passage.startingSetting = random.nextInt (3);
        PressedKeys down;
        int bypassedBlocks = 0;
        for (int b = 0; b < 60; ++b)
        {
            Block block;
            if (bypassedBlocks > 0)
                --bypassedBlocks;
            else if (random.nextInt (10) == 0)
                bypassedBlocks = 1 + random.nextInt (2);
            else if (random.nextInt (4) == 0)
                block.change = (Switch) (1 + random.nextInt (5));
            block.bypassed = bypassedBlocks > 0;
            for (const int position : { 0, 64, 128 })
                for (int n = random.nextInt (4); --n >= 0;)
                    block.in.push_back (randomEvent (random, down, position));
            passage.blocks.push_back (std::move (block));
        }
        Block last;
        while (! down.empty())
            last.in.push_back (down.releaseOne (random, 0));
        for (int channel = 1; channel <= 3; ++channel)
            for (const int pedal : { 64, 66 })
                last.in.push_back (cc (channel, pedal, 0, 10));
        last.bypassed = random.nextBool();
        passage.blocks.push_back (std::move (last));
        passage.blocks.push_back ({});
        return passage;
    }

    /** Played through a fresh engine: what the instrument model heard wrong first, or what still sounds at the end. */
    juce::String play (bool tracing = false) const
    {
        const std::array<FormatSetting, 3> presetSettings { FormatSetting { true, false }, FormatSetting { false, false },
                                                            FormatSetting { false, true } };
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        for (const auto& [pitchClass, cents] : { std::pair { 1, 14.0f }, { 2, -14.0f }, { 3, 30.0f }, { 4, -30.0f }, { 5, 10.0f },
                                                 { 6, -10.0f }, { 7, 20.0f }, { 8, -20.0f }, { 9, 5.0f }, { 10, -5.0f }, { 11, 40.0f } })
            host.setTuning (pitchClass, cents);
        const juce::Identifier rules[] { params::MONO_HIGH, params::MONO_LAST, params::MONO_LOW };
        host.setOption (params::MONO_TYPE_OPTIONS, rules[keyRule].toString());
        std::array<Preset, 3> presets;
        for (size_t i = 0; i < presets.size(); ++i)
        {
            presetSettings[i].setOn (host);
            presets[i] = Preset::of (host);
        }
        presetSettings[(size_t) startingSetting].setOn (host);
        host.run ({});

        testsupport::InstrumentModel model;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& block = blocks[b];
            const auto change = makeSwitch (host, block.change, presets, presetSettings);
            auto midi = toBuffer (block.in);
            const auto input = midi;
            if (block.bypassed)
                host.chain.processBypassed (midi);
            else
            {
                host.chain.processFilters (midi);
                host.chain.processEngine (midi);
            }
            if (tracing)
                std::cerr << "block " << b << (change.isEmpty() ? "" : " after " + change) << (block.bypassed ? " bypassed" : "")
                          << "\n  in  " << ::testing::PrintToString (fromBuffer (input))
                          << "\n  out " << ::testing::PrintToString (fromBuffer (midi)) << "\n";
            const auto verdict = model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), ! block.bypassed);
            if (verdict.isNotEmpty())
                return "block " + juce::String ((int) b) + (block.bypassed ? " (bypassed): " : ": ") + verdict;
        }
        const auto sounding = soundingOn (model);
        return sounding.isEmpty() ? juce::String() : "still sounding: " + sounding;
    }

    /** The same fault with as few blocks and events as deleting them one at a time leaves. */
    Passage shrunk() const
    {
        return testsupport::shrinkPassage<Passage> (*this, [] (const Passage& p) { return p.play(); },
                                                    { [] (Block& b) { return std::exchange (b.change, Switch::none) != Switch::none; } });
    }
};
} // namespace

// Random playing through switches of format, both ways, forced mono on and off, made as the Settings page makes them
// and as a preset restore does, while keys are held and notes ring under the pedals of channel 1 and of the members:
// three keyboards with both pedals, wheels, key pressure, a controller, the layout's transposition, channel 1's All
// Sound Off, Reset All Controllers and All Notes Off, and bypasses. After every sample position each note sounds in
// tune on an instrument that follows the format in force, none stops while its key sounds, and once everything is let
// go nothing sounds. QG_FORMAT_TRACE=1 prints what a failing passage played; QG_FORMAT_SHRINK=1 the same passage cut to
// as little as still fails.
TEST (FormatSwitches, RandomPlayingThroughSwitchesKeepsEveryNoteInTuneAndLeavesNoneRinging)
{
    // The seeds below found: a key let go after All Notes Off or All Sound Off ended its note sent as another key's note
    // under a transposition moved since (2027, 1876, 1988, 2521); forced mono switched off leaving the keys held
    // beside its voice for sounding, so a voice given back to one started nothing, a flush ended a number never sounded
    // and key pressure went missing (442, 1245, 2172, 1272, 1483, 1517, 1621, ...); a sostenuto's catch in forced mono
    // forgotten as it went off (2211); All Notes Off ahead of the layout's transposition on its sample giving the voice
    // to a key the flush then ended (2994, 554); a voice's key a flush ended in forced mono taking back its channel's
    // bend from a newer note (2178, 2386); a note MPE left ringing under channel 1's pedals losing its channel's bend
    // for good to a Mono note that took the channel (431, 2090, 3196, 3233, 4692); and a note the switch to MPE let go
    // under a sustain counted as maybe ringing, so a new note took its channel and bent it (155, 1265, 3111, 3200, 3217,
    // 4387, 4583, 4752, 4926); forced mono counting a sostenuto as holding every note of its channel, and starting a new
    // note the sostenuto did not catch for a voice given back to the key whose note it holds (3824, 4069, 1221); a voice
    // given back to a flushed key taking the bend from a newer note forced mono had left silent (690); a flush leaving
    // the channel with the voice's stopped note, not the note the sostenuto caught there (9984); a sostenuto without
    // forced mono catching the voice's note alone on its channel, or a note let go before it went down (18196, 18131); a
    // voice given back to a flushed key leaving the bend with an older note let go before the flush (15099, 21490,
    // 7134); a note the voice let go under its channel's own sustain before the switch to MPE counted as maybe ringing,
    // so a new note took its channel (13023, 17552); a held key whose note had stopped sending its pressure to the
    // number another key sounded under a transposition moved since (16788, 21751); a flush between blocks keeping the
    // channel's bend for a note struck after its sostenuto went down, which stopped (5040, 8563); a note Mono left
    // ringing on channel 1 under its pedals losing its bend as MPE took over and centred the master channel (32, 39,
    // 154, 174); forced mono forgetting a note its sostenuto caught, once the key was struck again under a moved
    // transposition or forced mono came on after the catch, and a channel going to the highest caught note, not the
    // newest (25932, 27001, 4074); a preset restored over Mono taken for a switch, which forgot the keys still held (51,
    // 1642, 2177, 148, 216, 259, 295, 375, 411); a sostenuto down again as Mono took over counted as holding what it
    // caught in an earlier Mono (2494); a key sent as the number of a note the sostenuto caught counted as leaving that
    // note held, and a key struck again under a moved transposition counted as its new note held by the pedal (5449,
    // 15148, 6198); forced mono switched on forgetting a voice whose key a flush had left sounding nothing, though
    // nothing of it stopped, so its key let go gave the voice to no key (19657, 26405); a note the sostenuto caught in
    // Mono counted as ringing on after an All Sound Off on its channel, so channel 1 kept its bend as MPE took over
    // (25752); a flush that ended nothing new on a channel taking the note the channel was left with for the newest it
    // let go there, so a held key given the voice back, whose note rang newest, kept an older note's bend (43605); a
    // note started since a flush and let go under the sustain taken for one let go before it, as another key was struck
    // after it, so the voice given back to the flushed key whose note the sostenuto held took the channel's bend from it
    // (39655). Others found the model judging a switch from Mono or what channel 1's pedals held in
    // MPE by other rules than MIDI's (37, 185, 669, 1628, 1642, 2076, 2594, 2928), or asking a member note for a bend
    // beyond its channel's reach against the master wheel a note on channel 1 keeps (2542), or of a member wheel at its
    // end more than it reaches (17532).
    const std::vector<int> committed { 37, 70, 155, 185, 278, 340, 431, 442, 554, 595, 604, 669, 894, 1119, 1145, 1245, 1265,
                                       1272, 1483, 1517, 1621, 1628, 1642, 1669, 1707, 1876, 1960, 1972, 1988, 2027, 2047, 2076,
                                       2090, 2172, 2177, 2178, 2182, 2211, 2228, 2386, 2483, 2521, 2594, 2928, 2959, 2994, 3111,
                                       3196, 3200, 3217, 3233, 3824, 4069, 4387, 4583, 4692, 4752, 4926, 690, 1221, 9984,
                                       13023, 15099, 16788, 17552, 18131, 18196, 21490, 21751, 5040, 7134, 8563, 154, 174, 2542,
                                       4074, 17532, 25932, 27001, 148, 216, 259, 295, 375, 411, 2494, 5449, 15148, 6198, 19657, 26405,
                                       25752, 43605, 39655 };
    for (const int seed : testsupport::seedsToPlay ("QG_FORMAT_SEEDS", committed, 60))
    {
        const auto passage = Passage::random (seed);
        const auto verdict = passage.play();
        EXPECT_EQ (verdict, "") << "seed " << seed;
        if (verdict.isEmpty())
            continue;
        if (std::getenv ("QG_FORMAT_SHRINK") != nullptr)
        {
            const auto shrunk = passage.shrunk();
            std::cerr << "seed " << seed << " shrunk (key rule " << shrunk.keyRule << ", starting setting "
                      << shrunk.startingSetting << "): " << shrunk.play() << "\n";
            shrunk.play (true);
        }
        else if (std::getenv ("QG_FORMAT_TRACE") != nullptr)
            passage.play (true);
    }
}

// The instrument model: MPE let its notes go on their member channels, where channel 1's pedals hold them as the zone's
// master channel's. Mono takes over with the switch's flush: the instrument got their note-offs, or gets them now, under
// those pedals, so a note let go before the switch and one whose key the flush let go ring on alike, through the other
// channels' pedals, until channel 1's let them go. (The model let the flushed note stop at once, and the other at the
// next pedal of any channel.)
TEST (FormatSwitches, ModelKeepsTheNotesMpeLeftUnderChannelOnesPedalsRingingInMonoUntilThoseLift)
{
    auto block = [] (testsupport::InstrumentModel& model, bool mpe, const Events& out)
    {
        testsupport::InstrumentModel::Settings settings;
        settings.format = mpe ? testsupport::InstrumentModel::Format::Mpe : testsupport::InstrumentModel::Format::Mono;
        settings.span = mpe ? 9600 : 400;
        return model.block (toBuffer ({}), toBuffer (out), settings, true);
    };
    for (const int pedal : { 64, 66 })
    {
        SCOPED_TRACE (pedal == 64 ? "sustain" : "sostenuto");
        testsupport::InstrumentModel model;
        EXPECT_EQ (block (model, true, { on (2, 60, 100), on (3, 62, 100), cc (1, pedal, 127, 10), off (2, 60, 0, 20) }), "");
        EXPECT_EQ (block (model, false, { off (3, 62, 126) }), "");
        EXPECT_EQ (soundingOn (model), "60/2 62/3") << "both ring on in Mono";
        EXPECT_EQ (block (model, false, { cc (2, 64, 0), cc (3, 66, 0) }), "");
        EXPECT_EQ (soundingOn (model), "60/2 62/3") << "through the other channels' pedals";
        EXPECT_EQ (block (model, false, { cc (1, pedal, 0) }), "");
        EXPECT_EQ (soundingOn (model), "") << "until channel 1's lifts";
    }
}

// The instrument model: a switch from Mono to MPE judges on as each note was judged in Mono. Two flushed notes ring on
// channel 3 under its sustain, and the voice goes back to the older one's key: the channel's one wheel stays with the
// newer note, and so it does in MPE, where the older is no more the voice's to judge than it was in Mono.
TEST (FormatSwitches, ASwitchToMpeJudgesNoVoiceNoteThatSharesItsChannelWithANewerOne)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    host.setOption (params::FORCED_MONO, false);
    host.setOption (params::MONO_TYPE_OPTIONS, params::MONO_HIGH.toString());
    host.setTuning (2, -30);
    host.setTuning (6, 30);
    host.run ({});
    testsupport::InstrumentModel model;
    for (const auto& in : { Events { cc (3, 64, 127) }, Events { on (3, 66, 100) }, Events { on (3, 62, 100) },
                            Events { cc (1, 114, 65) }, Events { on (2, 54, 100, 64), off (2, 54, 0, 64) } })
        ASSERT_EQ (runJudged (host, model, in, false), "");
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
    EXPECT_EQ (runJudged (host, model, {}, false), "");
}

// Fault: Mono left C# (+14) ringing on channel 1 under that channel's sustain, or the sostenuto that caught it, and MPE
// took over: channel 1 is MPE's master channel, and MPE gave it the player's wheel, centred, so the note dropped 14 cents
// for as long as the pedal held it. It keeps its bend there, the player's master wheel added to it, and every member
// note is bent against it, up to where it stops; from there channel 1 has the player's wheel alone.
TEST (FormatSwitches, ANoteMonoLeftRingingOnChannelOneKeepsItsBendThroughMpeUntilItStops)
{
    struct Case
    {
        const char* name;
        int pedal;
        bool forced, keyHeld;
        Events ending;           // in MPE, after a member note and the master wheel moved
        bool monoAgain = false;  // Mono takes over again instead
    };
    const Case cases[] {
        { "sustain, lifted", 64, false, false, { cc (1, 64, 0, 7) } },
        { "sostenuto that caught it, lifted", 66, false, false, { cc (1, 66, 0, 7) } },
        { "forced mono, its key held as the switch ends it, sustain lifted", 64, true, true, { cc (1, 64, 0, 7), off (1, 61, 0, 9) } },
        { "forced mono, sostenuto, a sustain down since outlasting it", 66, true, false,
          { cc (1, 64, 127, 5), cc (1, 66, 0, 7), cc (1, 64, 0, 9) } },
        { "All Sound Off on channel 1", 64, false, true, { cc (1, 120, 0, 7), off (1, 61, 0, 9) } },
        { "Reset All Controllers on channel 1", 66, false, false, { cc (1, 121, 0, 7) } },
        { "Mono again", 64, false, false, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        host.setOption (params::FORCED_MONO, c.forced);
        host.setTuning (1, 14.0f);
        host.setTuning (2, -14.0f);
        host.run ({});
        testsupport::InstrumentModel model;
        Events playing { on (1, 61, 100, 1), cc (1, c.pedal, 127, 2) };
        if (! c.keyHeld)
            playing.push_back (off (1, 61, 0, 3));
        ASSERT_EQ (runJudged (host, model, playing, false), "");

        host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
        EXPECT_EQ (runJudged (host, model, {}, false), "");
        EXPECT_NEAR ((model.instrumentsWheel (1) - 8192) * 400.0 / 16383.0, 14.0, 1.0) << "channel 1 keeps C#'s bend";
        EXPECT_EQ (runJudged (host, model, { on (2, 62, 100, 4) }, false), "") << "D, bent against it";
        EXPECT_EQ (runJudged (host, model, { pw (1, 10000, 6) }, false), "") << "the player's master wheel";

        if (c.monoAgain)
            host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        EXPECT_EQ (runJudged (host, model, c.ending, false), "");
        if (! c.monoAgain)
            EXPECT_EQ (model.instrumentsWheel (1), c.ending[0].bytes[1] == 121 ? 8192 : 10000) << "the player's wheel alone once C# stops";
        EXPECT_EQ (runJudged (host, model, { off (2, 62, 0, 1), cc (1, 64, 0, 2), cc (1, 66, 0, 2) }, false), "");
        EXPECT_EQ (soundingOn (model), "");
    }
}

namespace
{
/** One block judged by the model alone, B tuned +40: in Mono's format over its standard range, or in MPE's. */
juce::String judgeBlock (testsupport::InstrumentModel& model, bool mpe, const Events& in, const Events& out)
{
    testsupport::InstrumentModel::Settings settings;
    settings.format = mpe ? testsupport::InstrumentModel::Format::Mpe : testsupport::InstrumentModel::Format::Mono;
    settings.span = mpe ? 9600 : 400;
    settings.tuning[11] = 40.0f;
    return model.block (toBuffer (in), toBuffer (out), settings, true);
}
} // namespace

// The instrument model: a note Mono left ringing on channel 1 under its sustain keeps MPE's master wheel at its own bend
// (B at +40, the player's master wheel down 94 cents: -54). A member note whose own channel would need more than its
// range against that wheel cannot sound right without moving B: it is beyond reach, as a bend beyond the range is, while
// with nothing on channel 1 the same note is judged.
TEST (FormatSwitches, ModelCountsAMemberBendBeyondItsRangeAgainstANoteOnChannelOneAsBeyondReach)
{
    for (const bool ringsOnChannelOne : { true, false })
    {
        SCOPED_TRACE (ringsOnChannelOne ? "B rings on channel 1" : "nothing on channel 1");
        testsupport::InstrumentModel model;
        const Events played { cc (1, 64, ringsOnChannelOne ? 127 : 0), on (1, 59, 100), off (1, 59, 0, 1) };
        Events sent { pw (1, 9830) };
        sent.insert (sent.end(), played.begin(), played.end());
        ASSERT_EQ (judgeBlock (model, false, played, sent), "");
        ASSERT_EQ (judgeBlock (model, true, { pw (1, 4328) }, { pw (1, ringsOnChannelOne ? 5966 : 4328) }), "");
        // Played directly the member note sounds 4883 cents down; against channel 1's wheel its own would need 4829.
        const auto verdict = judgeBlock (model, true, { pw (2, 18), on (2, 60, 100) }, { pw (2, 0), on (2, 60, 100) });
        EXPECT_EQ (verdict.isEmpty(), ringsOnChannelOne) << verdict;
    }
}

// The instrument model: the player moved the master wheel 93 cents up in MPE, and a switch to Mono and back counts it
// centred while the instrument played directly holds it up, so the model takes either. B rings on channel 1 and keeps
// the master wheel at its +40: against it the member note, counted with the master wheel centred, needs 4829 cents
// down of its own channel, more than its range, and the engine's wheel there stands at its end, as near as that
// reading can sound. (The model judged the note by the other reading alone, which it can reach, and found it 64 cents
// off.) A wheel short of its end is still judged.
TEST (FormatSwitches, ModelCountsAMemberWheelAtItsEndTowardABendBeyondItsRangeAsAsNearAsItReaches)
{
    for (const int memberWheel : { 0, 1000 })
    {
        SCOPED_TRACE (memberWheel == 0 ? "at its end" : "short of its end");
        testsupport::InstrumentModel model;
        ASSERT_EQ (judgeBlock (model, true, { pw (1, 12000) }, { pw (1, 12000) }), "");
        const Events played { cc (1, 64, 127), on (1, 59, 100), off (1, 59, 0, 1) };
        Events sent { pw (1, 9830) };
        sent.insert (sent.end(), played.begin(), played.end());
        ASSERT_EQ (judgeBlock (model, false, played, sent), "");
        ASSERT_EQ (judgeBlock (model, true, {}, {}), "");
        const auto verdict = judgeBlock (model, true, { pw (2, 18), on (2, 60, 100) }, { pw (2, memberWheel), on (2, 60, 100) });
        EXPECT_EQ (verdict.isEmpty(), memberWheel == 0) << verdict;
    }
}

// Fault: a preset restored over Mono, its settings Mono's own, was taken for a switch to Mono: it ended the notes and
// forgot the keys still held. In forced mono B (+40) rings under the sustain, its key held, as G# takes the voice: D
// struck and let go, then G# let go, give the voice back to B, played directly, but the engine knew of no key held and
// left the channel bent for D, B ringing 54 cents flat. Without forced mono C# keeps the voice on channel 2, the highest
// key, while G (+20) and B are struck on channel 3: G let go under the sustain is the channel's newest note, but the
// engine, knowing of no C#, gave the voice to B and bent G 20 cents sharp.
TEST (FormatSwitches, APresetRestoredOverMonoLeavesTheVoiceItsHeldKeys)
{
    struct Case
    {
        const char* name;
        bool forced;
        juce::Identifier rule;
        Events before;
        std::vector<Events> after;
        Events ending;
    };
    const Case cases[] {
        { "forced mono", true, params::MONO_LAST, { cc (3, 64, 127), on (3, 59, 64, 1), on (3, 56, 110, 2) },
          { { on (3, 62, 23, 5), off (3, 62, 0, 5) }, { off (3, 56, 0, 1) } }, { off (3, 59, 0, 2), cc (3, 64, 0, 3) } },
        { "mono", false, params::MONO_HIGH, { on (2, 61, 92, 1) },
          { { cc (3, 64, 127), on (3, 59, 8, 1), on (3, 55, 66, 2) }, { off (3, 55, 0, 1) } },
          { off (2, 61, 0, 1), off (3, 59, 0, 2), cc (3, 64, 0, 3) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::FORCED_MONO, c.forced);
        host.setOption (params::MONO_TYPE_OPTIONS, c.rule.toString());
        for (const auto& [pitchClass, cents] : { std::pair { 1, 14.0f }, { 2, -14.0f }, { 7, 20.0f }, { 8, -20.0f }, { 11, 40.0f } })
            host.setTuning (pitchClass, cents);
        const auto preset = Preset::of (host);
        host.run ({});
        testsupport::InstrumentModel model;
        ASSERT_EQ (runJudged (host, model, c.before, false), "");

        preset.restoreInto (host);
        Events out;
        ASSERT_EQ (runModelled (host, model, {}, out), "");
        EXPECT_TRUE (out.empty()) << "nothing changes: the notes go on";
        for (const auto& in : c.after)
            EXPECT_EQ (runJudged (host, model, in, false), "");
        EXPECT_EQ (runJudged (host, model, c.ending, false), "");
        EXPECT_EQ (soundingOn (model), "");
    }
}

// Fault: the sostenuto of channel 2 went down and up in Mono while G# (-20) was held there; MPE took over, A (+5) of
// keyboard 1 went out on channel 2 under channel 1's sustain, and channel 2's sostenuto went down again. As Mono took over with
// A held, the engine still counted G# as caught there, stopped long since: a note struck on channel 2 and let go left
// the channel's bend to G#, and A, ringing there, sounded 25 cents flat once its key, struck again, had the voice.
TEST (FormatSwitches, ASostenutoDownAgainAsMonoTakesOverHoldsNothingItCaughtInAnEarlierMono)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    for (const auto& [pitchClass, cents] : { std::pair { 5, 10.0f }, { 8, -20.0f }, { 9, 5.0f } })
        host.setTuning (pitchClass, cents);
    host.setOption (params::MONO_TYPE_OPTIONS, params::MONO_LAST.toString());
    host.setOption (params::FORCED_MONO, false);
    host.run ({});
    testsupport::InstrumentModel model;
    ASSERT_EQ (runJudged (host, model, { on (2, 68, 76, 0), cc (2, 66, 127, 1), cc (2, 66, 0, 2) }, false), "");

    host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
    ASSERT_EQ (runJudged (host, model, { cc (1, 64, 127, 0), on (1, 69, 90, 1), cc (2, 66, 127, 3) }, false), "");

    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    EXPECT_EQ (runJudged (host, model, { on (2, 53, 3, 64) }, false), "");
    EXPECT_EQ (runJudged (host, model, { off (2, 53, 0, 64) }, false), "");
    EXPECT_EQ (runJudged (host, model, { on (1, 69, 24, 128) }, false), "");
    EXPECT_EQ (runJudged (host, model, { off (1, 69, 0, 1), off (2, 68, 0, 2), cc (1, 64, 0, 3), cc (2, 66, 0, 4) }, false), "");
    EXPECT_EQ (soundingOn (model), "");
}

// Fault: in Mono the sostenuto of channel 3 caught A (+5) as its key held it there, and channel 2's went down over no
// note; MPE took over, its flush let A go under the sostenuto that caught it. With every other member channel held, B
// (+40) of keyboard 3 took channel 3 and bent A 35 cents sharp: the engine knew A only as a note that may ring, no
// surer than one on channel 2, where it had sounded none. Channel 2 is where nothing is known to ring.
TEST (FormatSwitches, ANoteTheSostenutoCaughtInMonoKeepsItsChannelInMpe)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    host.setOption (params::FORCED_MONO, false);
    host.setTuning (9, 5.0f);
    host.setTuning (11, 40.0f);
    host.run ({});
    testsupport::InstrumentModel model;
    ASSERT_EQ (runJudged (host, model, { cc (2, 66, 127, 0), on (3, 57, 100, 1), cc (3, 66, 127, 2) }, false), "");

    host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
    Events held;
    for (int n = 0; n < 13; ++n)
        held.push_back (on (1, 60 + n, 100, n));
    ASSERT_EQ (runJudged (host, model, held, false), "");
    Events out;
    EXPECT_EQ (runModelled (host, model, { on (3, 59, 100, 1) }, out), "");
    EXPECT_EQ (only (out, 0x90), (Events { on (2, 59, 100, 1) })) << "B takes channel 2";

    Events ending { off (3, 59, 0, 0), cc (2, 66, 0, 1), cc (3, 66, 0, 1), off (3, 57, 0, 1) };
    for (int n = 0; n < 13; ++n)
        ending.push_back (off (1, 60 + n, 0, 2));
    EXPECT_EQ (runJudged (host, model, ending, false), "");
    EXPECT_EQ (soundingOn (model), "");
}

// Fault: MPE let notes go under channel 1's sustain: keyboard 2's on fourteen channels under its own sustain too, F
// first, on channel 16, and keyboard 3's D on channel 3 last. In Mono channel 1's sostenuto went down, where channel
// 1's pedals reach channel 1 alone, and F was struck again; MPE took over again. Channel 1's sustain let up stopped D,
// but the engine took that sostenuto as maybe holding every note Mono had found ringing, D among them, so with no
// channel free C# (+14) of keyboard 3 took the channel let go longest ago and bent F, ringing there, 14 cents sharp.
// Channel 3 is free.
TEST (FormatSwitches, ChannelOnesSostenutoDownInMonoHoldsNoMemberNoteInMpe)
{
    EngineHost host;
    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
    host.setTuning (1, 14.0f);
    host.setTuning (2, -14.0f);
    host.run ({});
    testsupport::InstrumentModel model;
    // Untuned, on fourteen channels.
    const int untuned[] { 48, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 63, 64, 65 };
    Events keyboardTwo { cc (1, 64, 127, 0), cc (2, 64, 127, 0) };
    for (const int note : untuned)
        keyboardTwo.push_back (on (2, note, 100, 1));
    for (auto note = std::rbegin (untuned); note != std::rend (untuned); ++note)
        keyboardTwo.push_back (off (2, *note, 0, 2));
    ASSERT_EQ (runJudged (host, model, { on (3, 62, 100, 0) }, false), "");
    ASSERT_EQ (runJudged (host, model, keyboardTwo, false), "");
    ASSERT_EQ (runJudged (host, model, { off (3, 62, 0, 0) }, false), "");

    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    ASSERT_EQ (runJudged (host, model, { cc (1, 66, 127, 0), on (2, 65, 100, 1) }, false), "");
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
    ASSERT_EQ (runJudged (host, model, { cc (2, 64, 127, 0), cc (1, 64, 0, 1), cc (3, 64, 127, 2) }, false), "");
    ASSERT_FALSE (soundingOn (model).contains ("62/3")) << "D has stopped";
    Events out;
    EXPECT_EQ (runModelled (host, model, { on (3, 61, 100, 1) }, out), "");
    EXPECT_EQ (only (out, 0x90), (Events { on (3, 61, 100, 1) })) << "C# takes channel 3";

    EXPECT_EQ (runJudged (host, model, { off (3, 61, 0, 0), off (2, 65, 0, 0), cc (1, 66, 0, 1), cc (2, 64, 0, 1), cc (3, 64, 0, 1) },
                         false), "");
    EXPECT_EQ (soundingOn (model), "");
}

// Fault: in Mono the sostenuto of channel 1 caught B (+40) as its key held it there, and channel 1's All Sound Off
// stopped B; C# (+14) took the voice on channel 1. As MPE took over, the engine still counted B as held by that
// sostenuto: it kept channel 1, now the master channel, bent for B, the player's master wheel on top, and bent every
// member note against a note that no longer sounded, as far as a member wheel at its end reached (C# of keyboard 2
// ended 8 cents flat). All Sound Off stops what the sostenuto caught on its channel, its key held or not, and passed
// while the host bypassed the processor as well: nothing rings on channel 1, which has the player's wheel alone.
TEST (FormatSwitches, AllSoundOffInMonoStopsTheNoteTheSostenutoCaughtThereForMpe)
{
    struct Case
    {
        const char* name;
        bool forced, byPreset, stoppedWhileBypassed;
        Events mono; // after B caught and stopped
    };
    const Case cases[] {
        { "C# takes the voice on channel 1, B's key held", false, false, false, { on (1, 61, 100, 3) } },
        { "the same, MPE restored by a preset", false, true, false, { on (1, 61, 100, 3) } },
        { "forced mono", true, false, false, { on (1, 61, 100, 3) } },
        { "B let go, C# left on channel 1 for D's voice, then let go", false, false, false,
          { off (1, 71, 0, 3), on (1, 61, 100, 4), on (2, 62, 100, 5), off (1, 61, 0, 6) } },
        { "the All Sound Off passed while bypassed", false, false, true, { on (1, 61, 100, 3) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHost host;
        host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
        host.setOption (params::MONO_TYPE_OPTIONS, params::MONO_LAST.toString());
        host.setTuning (1, 14.0f);
        host.setTuning (2, -14.0f);
        host.setTuning (11, 40.0f);
        host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
        const auto mpe = Preset::of (host);
        host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
        host.setOption (params::FORCED_MONO, c.forced);
        host.run ({});
        testsupport::InstrumentModel model;
        ASSERT_EQ (runJudged (host, model, { on (1, 71, 100, 0), cc (1, 66, 127, 1) }, false), "");
        ASSERT_EQ (runJudged (host, model, { cc (1, 120, 0, 2) }, c.stoppedWhileBypassed), "");
        ASSERT_EQ (runJudged (host, model, c.mono, false), "");

        if (c.byPreset)
            mpe.restoreInto (host);
        else
            host.setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString());
        EXPECT_EQ (runJudged (host, model, {}, false), "");
        EXPECT_EQ (runJudged (host, model, { pw (1, 15330, 0), pw (2, 4, 1), on (2, 61, 100, 2) }, false), "")
            << "C# of keyboard 2, its wheel at its end";
        EXPECT_EQ (model.instrumentsWheel (1), 15330) << "channel 1 has the player's wheel alone";

        EXPECT_EQ (runJudged (host, model, { off (2, 61, 0, 0), off (1, 71, 0, 1), off (1, 61, 0, 1), off (2, 62, 0, 1),
                                             cc (1, 66, 0, 2) }, false), "");
        EXPECT_EQ (soundingOn (model), "");
    }
}
