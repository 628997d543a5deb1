#include "FilterTestSupport.h"
#include "BuiltFilterPlugins.h"
#include "InstrumentModel.h"
#include "RandomSeeds.h"
#include "ShrinkPassage.h"
#include <utility>
#include "ScaleWithListener.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>

using filtertest::BuiltFormat;

namespace
{
using Format = testsupport::InstrumentModel::Format;
using KeyRule = testsupport::InstrumentModel::KeyRule;

/** One step of a passage: a state restored (as a host recalls a preset or a session) with the format `restore`
    names, or a block of MIDI, each message 10 samples after the one before. */
struct Step
{
    const char* restore = nullptr; // "MPE" or "MIDI_MONO"
    std::vector<juce::MidiMessage> messages;
    bool fAlone = false; // after it F (65) rings alone on its channel, which holds F's bend
};

juce::MidiMessage on (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0); }
juce::MidiMessage cc (int channel, int controller, int value) { return juce::MidiMessage::controllerEvent (channel, controller, value); }

/** A block's MIDI as both hosts pass it on to the plug-in. The class library's VST3 host hands each controller,
    pitch wheel and channel pressure over as a parameter change, which the plug-in's wrapper turns back into MIDI at
    the block's start, ahead of the notes there: only the last value of each on each channel, channel by channel in
    the order of their parameters (the controllers by number, then the pressure, then the wheel). The LV2 host passes
    every event where it is; given the block this way, it plays what the VST3 plug-in plays, and the instrument played
    directly hears what the plug-in does. */
juce::MidiBuffer asHostsPassIt (const juce::MidiBuffer& midi)
{
    std::map<std::pair<int, int>, juce::MidiMessage> moved; // by channel, then the parameter's place on it
    juce::MidiBuffer passed, rest;
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        const int place = m.isController() ? m.getControllerNumber() : m.isChannelPressure() ? 128 : m.isPitchWheel() ? 129 : -1;
        if (place < 0)
            rest.addEvent (m, metadata.samplePosition);
        else
            moved.insert_or_assign ({ m.getChannel(), place }, m);
    }
    for (const auto& [place, m] : moved)
        passed.addEvent (m, 0);
    passed.addEvents (rest, 0, -1, 0);
    return passed;
}

/**
    The built plug-in played block by block, the instrument model judging every block with the settings the plug-in
    plays it with: a restored format counts from the first block the plug-in plays after taking the state.
*/
class JudgedPlugin
{
public:
    explicit JudgedPlugin (juce::AudioPluginInstance& p) : plugin (p) {}

    void tune (int pitchClass, float cents)
    {
        auto* parameter = filtertest::parameterNamed (plugin, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass].toString());
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost ((cents + 100.0f) / 200.0f);
        settings.tuning[(size_t) pitchClass] = cents;
    }

    /** One block, each message 10 samples after the one before: what the model found wrong, or empty. */
    juce::String block (const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& m : messages)
            midi.addEvent (m, position += 10);
        return block (midi, 256);
    }

    /** One block of `samples` samples, its MIDI as the hosts pass it on: what the model found wrong, or empty. */
    juce::String block (const juce::MidiBuffer& midi, int samples)
    {
        return play (asHostsPassIt (midi), samples);
    }

    /** Restores the plug-in's state with the format `format` names, and forced mono and the mono key rule where
        given, as a host recalls a preset: what the model found wrong in the blocks played until the plug-in took it,
        or empty. */
    juce::String restore (const juce::String& format, std::optional<bool> forcedMono = {}, std::optional<KeyRule> keyRule = {})
    {
        std::vector<std::pair<std::string, std::string>> options { { "MIDI_FORMAT", format.toStdString() } };
        if (forcedMono)
            options.push_back ({ "FORCED_MONO", *forcedMono ? "1" : "0" });
        if (keyRule)
            options.push_back ({ "MONO_TYPE_OPTIONS", *keyRule == KeyRule::High ? "MONO_HIGH" : *keyRule == KeyRule::Low ? "MONO_LOW" : "MONO_LAST" });
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        juce::StringArray missing;
        const auto state = filtertest::withOptionValues (hostState, options, missing);
        if (! missing.isEmpty())
            return "the state names no " + missing.joinIntoString (", ");
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        juce::String broken;
        // A wrapper may hand the state over on its next run; the plug-in takes it on its own message thread, and the
        // engine at the start of the block after. Blocks played meanwhile play the format before.
        const bool taken = testsupport::pumpUntil ([&]
        {
            juce::MemoryBlock now;
            plugin.getStateInformation (now);
            if (now == state)
                return true;
            if (broken.isEmpty())
                broken = play ({});
            return false;
        }, 30000);
        settings.format = format == "MPE" ? Format::Mpe : Format::Mono;
        settings.span = settings.format == Format::Mpe ? 9600 : 400;
        if (keyRule)
            settings.keyRule = *keyRule;
        return taken ? broken : "the plug-in never took the state";
    }

    /** F's bend as the instrument holds it on the channel F last went out on, and what it should be for F's tuning
        over the range of the format in force. */
    std::pair<int, int> fBend() const
    {
        const int whole = settings.format == Format::Mpe ? 9600 : 400;
        return { wheels[(size_t) fChannel - 1], 8192 + juce::roundToInt (settings.tuning[5] * 16383.0f / (float) whole) };
    }

    testsupport::InstrumentModel model;
    bool tracing = std::getenv ("QG_FORMAT_TRACE") != nullptr; // prints each block's MIDI, in and out

private:
    juce::String play (juce::MidiBuffer midi, int samples = 256)
    {
        const auto input = midi;
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumOutputChannels()), samples);
        plugin.processBlock (audio, midi);
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            if (m.isPitchWheel())
                wheels[(size_t) m.getChannel() - 1] = m.getPitchWheelValue();
            else if (m.isResetAllControllers())
                wheels[(size_t) m.getChannel() - 1] = 8192;
            else if (m.isNoteOn() && m.getNoteNumber() == 65)
                fChannel = m.getChannel();
        }
        const auto verdict = model.block (input, midi, settings, true);
        if (tracing)
            std::cerr << "  in " << filtertest::describe (input) << "\n  out " << filtertest::describe (midi) << "\n";
        return verdict.isEmpty() ? juce::String() : verdict + " " + filtertest::describe (midi);
    }

    juce::AudioPluginInstance& plugin;
    testsupport::InstrumentModel::Settings settings;
    std::array<int, 16> wheels { 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192 };
    int fChannel = 1;
};

/** One of the settings a preset holds: MPE, or Mono with forced mono off or on (an MPE preset holds forced mono too,
    for a switch to Mono made on the Settings page). */
struct PresetSetting
{
    bool mpe = false, forcedMono = false;

    juce::String describe() const { return juce::String (mpe ? "MPE" : "mono") + (forcedMono ? ", forced" : ""); }
};

/** One random event of three keyboards (channels 1..3), each key of them held in `down` as long as it is. */
juce::MidiMessage randomEvent (juce::Random& random, std::vector<std::pair<int, int>>& down)
{
    const int channel = 1 + random.nextInt (3);
    const int kind = random.nextInt (30);
    const std::pair key { channel, 48 + random.nextInt (24) };
    if (kind < 10 && std::find (down.begin(), down.end(), key) == down.end() && down.size() < 10)
    {
        down.push_back (key);
        return juce::MidiMessage::noteOn (channel, key.second, (juce::uint8) (1 + random.nextInt (127)));
    }
    if (kind < 16 && ! down.empty())
    {
        const auto index = (size_t) random.nextInt ((int) down.size());
        const auto [releasedChannel, note] = down[index];
        down.erase (down.begin() + (std::ptrdiff_t) index);
        return juce::MidiMessage::noteOff (releasedChannel, note, (juce::uint8) 0);
    }
    if (kind < 22)
    {
        // One call after the other: a compiler may take a call's arguments in either order.
        const int value = random.nextBool() ? 127 : 0;
        return juce::MidiMessage::controllerEvent (channel, random.nextBool() ? 64 : 66, value);
    }
    if (kind < 24)
        return juce::MidiMessage::pitchWheel (channel, random.nextInt (16384));
    if (kind < 26 && ! down.empty())
    {
        const auto [heldChannel, note] = down[(size_t) random.nextInt ((int) down.size())];
        return juce::MidiMessage::aftertouchChange (heldChannel, note, random.nextInt (128));
    }
    if (kind < 27)
        return juce::MidiMessage::channelPressureChange (channel, random.nextInt (128));
    return juce::MidiMessage::controllerEvent (channel, 1, random.nextInt (128));
}

/** A passage of random playing through a built plug-in: its mono key rule and starting preset, and block by block
    the preset a host recalls before it, the degrees retuned through the host's parameters, its length and its MIDI.
    Its last block lets every key and pedal go. */
struct PluginPassage
{
    KeyRule keyRule = KeyRule::High;
    PresetSetting starting;
    struct Block
    {
        std::optional<PresetSetting> recalled;
        std::vector<std::pair<int, float>> retunes; // pitch class, cents
        int samples = 256;
        std::vector<std::pair<int, juce::MidiMessage>> in; // sample position, message
    };
    std::vector<Block> blocks;

    static PluginPassage random (int seed)
    {
        auto random = testsupport::mixedRandom (seed);
        const PresetSetting presets[] { { true, false }, { true, true }, { false, false }, { false, true } };
        PluginPassage passage;
        passage.keyRule = (KeyRule) random.nextInt (3);
        passage.starting = presets[random.nextInt (4)];
        std::vector<std::pair<int, int>> down;
        for (int b = 0; b < 60; ++b)
        {
            Block block;
            block.samples = 64 + random.nextInt (449);
            if (random.nextInt (4) == 0)
                block.recalled = presets[random.nextInt (4)];
            if (random.nextInt (6) == 0)
                for (int n = 1 + random.nextInt (2); --n >= 0;)
                    block.retunes.push_back ({ random.nextInt (12), (float) (random.nextInt (91) - 45) });
            // A few places in the block, several events on some of them.
            std::vector<int> places;
            for (int n = random.nextInt (4); --n >= 0;)
                places.push_back (random.nextInt (block.samples));
            std::sort (places.begin(), places.end());
            for (const int place : places)
                for (int n = 1 + random.nextInt (3); --n >= 0;)
                    block.in.push_back ({ place, randomEvent (random, down) });
            passage.blocks.push_back (std::move (block));
        }
        Block last;
        for (const auto& [channel, note] : down)
            last.in.push_back ({ 0, juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0) });
        for (int channel = 1; channel <= 3; ++channel)
            for (const int pedal : { 64, 66 })
                last.in.push_back ({ 10, juce::MidiMessage::controllerEvent (channel, pedal, 0) });
        passage.blocks.push_back (std::move (last));
        passage.blocks.push_back ({});
        return passage;
    }

    /** Played through a fresh instance of the built plug-in: what the instrument model heard wrong first, or what
        still sounds at the end. */
    juce::String play (const BuiltFormat& format, bool tracing = false) const
    {
        juce::String error;
        auto plugin = filtertest::loadPrepared (format, error, 512);
        if (plugin == nullptr)
            return "not loaded: " + error;
        JudgedPlugin judged { *plugin };
        judged.tracing = tracing;
        const auto recall = [&] (const PresetSetting& preset)
        {
            return judged.restore (preset.mpe ? "MPE" : "MIDI_MONO", preset.forcedMono, keyRule);
        };
        for (const auto& [pitchClass, cents] : { std::pair { 1, 14.0f }, { 2, -14.0f }, { 3, 30.0f }, { 4, -30.0f }, { 5, 10.0f },
                                                 { 6, -10.0f }, { 7, 20.0f }, { 8, -20.0f }, { 9, 5.0f }, { 10, -5.0f }, { 11, 40.0f } })
            judged.tune (pitchClass, cents);
        // The tuning reaches the plug-in with a block, so the preset recalled holds it.
        auto verdict = judged.block ({});
        if (verdict.isEmpty())
            verdict = recall (starting);
        if (verdict.isNotEmpty())
            return "before the passage: " + verdict;

        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& block = blocks[b];
            if (judged.tracing)
            {
                std::cerr << "block " << b << " (" << block.samples << " samples)";
                if (block.recalled)
                    std::cerr << " after preset: " << block.recalled->describe();
                for (const auto& [pitchClass, cents] : block.retunes)
                    std::cerr << " retuned " << pitchClass << " to " << cents;
                std::cerr << "\n";
            }
            // A preset first: a retune before it would be lost to it, as the VST3 host hands the retune over with
            // the next block.
            if (block.recalled && (verdict = recall (*block.recalled)).isNotEmpty())
                return "block " + juce::String ((int) b) + ", recalling " + block.recalled->describe() + ": " + verdict;
            for (const auto& [pitchClass, cents] : block.retunes)
                judged.tune (pitchClass, cents);
            juce::MidiBuffer midi;
            for (const auto& [position, message] : block.in)
                midi.addEvent (message, position);
            if ((verdict = judged.block (midi, block.samples)).isNotEmpty())
                return "block " + juce::String ((int) b) + ": " + verdict;
        }
        plugin->releaseResources();
        juce::StringArray sounding;
        for (const auto& line : juce::StringArray::fromLines (judged.model.instrumentHolds()))
            if (line.startsWith ("note "))
                sounding.add (line);
        return sounding.isEmpty() ? juce::String() : "still sounding: " + sounding.joinIntoString (", ");
    }

    /** The same fault with as few blocks, presets, retunes and events as taking them away one at a time leaves. */
    PluginPassage shrunk (const BuiltFormat& format) const
    {
        return testsupport::shrinkPassage<PluginPassage> (*this, [&] (const PluginPassage& p) { return p.play (format); },
                                                          { [] (Block& b) { return std::exchange (b.recalled, std::nullopt).has_value(); },
                                                            [] (Block& b) { return ! std::exchange (b.retunes, {}).empty(); } });
    }
};
} // namespace

struct FilterFormatSwitches : ::testing::TestWithParam<BuiltFormat>
{
    testsupport::ScopedTempHome home;
};

// Faults, as a host recalled a preset of the other format while notes rang on under the pedals (F +30, A# -30,
// E -14, G +20): a note channel 1's sostenuto caught kept MPE's bend in Mono, and one its channel's own pedal held
// went on with a bend worked out over the other format's range; a note ringing on channel 1 as MPE took over lost its
// bend as MPE centred channel 1's wheel, where it now keeps its bend under the player's master wheel, every member note
// bent against it; the pedals Mono gave each channel back cut a note another keyboard's sustain
// held there, and the switch's note-off cut one channel 1's sustain still held; a keyboard's pedal in MPE cut a note of
// another keyboard that came to share its channel; and a keyboard's controllers sent in MPE before its first note
// never reached that note in Mono. Every block is judged by an instrument that follows the format in force.
TEST_P (FilterFormatSwitches, NotesRingingThroughARecalledFormatSoundInTune)
{
    struct Case { const char* what; const char* format; std::vector<Step> steps; };
    const Case cases[] {
        { "MPE to Mono, channel 1's sostenuto caught F", "MPE",
          { { nullptr, { on (2, 65) }, true }, { nullptr, { cc (1, 66, 127), off (2, 65) }, true }, { "MIDI_MONO", {}, true },
            { nullptr, { on (2, 58) } }, { nullptr, { off (2, 58) } }, { nullptr, { cc (1, 66, 0) } } } },
        { "MPE to Mono, F's own channel's sostenuto caught it", "MPE",
          { { nullptr, { on (3, 65) }, true }, { nullptr, { cc (3, 66, 127), off (3, 65) }, true }, { "MIDI_MONO", {}, true },
            { nullptr, { on (3, 58) } }, { nullptr, { off (3, 58) } }, { nullptr, { cc (3, 66, 0) } } } },
        { "Mono to MPE, F rings under its channel's sustain", "MIDI_MONO",
          { { nullptr, { cc (2, 64, 127), on (2, 65), off (2, 65) }, true }, { "MPE", {}, true },
            { nullptr, { on (2, 58), off (2, 58) }, true }, { nullptr, { cc (2, 64, 0) } } } },
        { "Mono to MPE, F held under channel 1's sustain", "MIDI_MONO",
          { { nullptr, { cc (1, 64, 127), on (2, 65) }, true }, { "MPE", {}, true }, { nullptr, { on (2, 58) }, true },
            { nullptr, { off (2, 65), off (2, 58) }, true }, { nullptr, { cc (1, 64, 0) } } } },
        { "Mono to MPE, F rings on channel 1 under its sustain", "MIDI_MONO",
          { { nullptr, { cc (1, 64, 127), on (1, 65), off (1, 65) }, true }, { "MPE", {} }, { nullptr, { on (2, 58) } },
            { nullptr, { off (2, 58) } }, { nullptr, { cc (1, 64, 0) } } } },
        { "Mono to MPE, F rings on channel 1 under the sostenuto that caught it, the master wheel moved", "MIDI_MONO",
          { { nullptr, { on (1, 65) } }, { nullptr, { cc (1, 66, 127), off (1, 65) } }, { "MPE", {} }, { nullptr, { on (2, 58) } },
            { nullptr, { juce::MidiMessage::pitchWheel (1, 10000) } }, { nullptr, { cc (1, 66, 0) } },
            { nullptr, { off (2, 58) } } } },
        { "MPE to Mono, keyboard 3's sustain holds its F", "MPE",
          { { nullptr, { cc (3, 64, 127), on (3, 65), off (3, 65) }, true }, { "MIDI_MONO", {}, true },
            { nullptr, { cc (2, 64, 0) } }, { nullptr, { on (2, 58), off (2, 58) } }, { nullptr, { cc (3, 64, 0) } } } },
        { "MPE to Mono, channel 1's sustain holds F held at the switch", "MPE",
          { { nullptr, { cc (1, 64, 127), on (2, 65) }, true }, { "MIDI_MONO", {}, true }, { nullptr, { off (2, 65) }, true },
            { nullptr, { on (3, 58), off (3, 58) } }, { nullptr, { cc (1, 64, 0) } } } },
        { "Mono to MPE, keyboard 3's note shares F's channel", "MIDI_MONO",
          { { nullptr, { cc (2, 64, 127), on (2, 65), off (2, 65) } }, { "MPE", {} },
            { nullptr, { on (3, 58), on (3, 64), on (3, 67), on (3, 60), on (3, 62), on (3, 69), on (3, 71), on (3, 48),
                         on (3, 50), on (3, 52), on (3, 53), on (3, 55), on (3, 57), on (3, 59), on (3, 72) } },
            { nullptr, { cc (3, 64, 127) } }, { nullptr, { cc (3, 64, 0) } },
            { nullptr, { off (3, 58), off (3, 64), off (3, 67), off (3, 60), off (3, 62), off (3, 69), off (3, 71), off (3, 48),
                         off (3, 50), off (3, 52), off (3, 53), off (3, 55), off (3, 57), off (3, 59), off (3, 72) } },
            { nullptr, { cc (2, 64, 0) } } } },
        { "MPE to Mono, keyboard 2's controllers before its first note", "MPE",
          { { nullptr, { cc (2, 91, 50) } }, { nullptr, { cc (2, 1, 80) } }, { "MIDI_MONO", {} }, { nullptr, { on (2, 65) } },
            { nullptr, { off (2, 65) } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        auto plugin = filtertest::loadPrepared (GetParam(), error);
        ASSERT_NE (plugin, nullptr) << error;
        JudgedPlugin judged { *plugin };
        for (const auto& [pitchClass, cents] : { std::pair { 5, 30.0f }, { 10, -30.0f }, { 4, -14.0f }, { 7, 20.0f } })
            judged.tune (pitchClass, cents);
        EXPECT_EQ (judged.block ({}), "");
        if (juce::String (c.format) == "MPE")
            ASSERT_EQ (judged.restore ("MPE"), "");

        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const auto& step = c.steps[s];
            const auto verdict = step.restore != nullptr ? judged.restore (step.restore) : judged.block (step.messages);
            EXPECT_EQ (verdict, "") << "step " << s;
            for (const auto& retune : { 12.0f, -12.0f })
            {
                // A retune reaches what rings: each note follows its degree's new tuning.
                judged.tune (5, 30.0f + retune);
                EXPECT_EQ (judged.block ({}), "") << "step " << s << ", F retuned";
                if (step.fAlone)
                {
                    const auto [held, wanted] = judged.fBend();
                    EXPECT_NEAR (held, wanted, 2) << "step " << s << ": F rings alone on its channel, in tune";
                }
            }
        }
        EXPECT_EQ (judged.model.instrumentHolds().contains ("note "), false) << judged.model.instrumentHolds();
        plugin->releaseResources();
    }
}

// Random playing through the built plug-ins while a host recalls presets of either format, forced mono on and off,
// and retunes degrees through its parameters: blocks of the lengths hosts pass, three keyboards with both pedals
// (channel 1's reaching every member channel in MPE), wheels, key and channel pressure, a controller, several events on
// one sample. After every sample position each note sounds in tune on an instrument that follows the format in force,
// none stops while its key sounds, and once everything is let go nothing sounds. QG_PLUGIN_FORMAT_SEEDS=first-last
// plays those seeds instead; QG_FORMAT_TRACE=1 prints what a failing passage played, QG_FORMAT_SHRINK=1 the same
// passage cut to as little as still fails.
TEST_P (FilterFormatSwitches, RandomPlayingThroughRecalledPresetsKeepsEveryNoteInTuneAndLeavesNoneRinging)
{
    // The seeds below found, with every member channel taken as MPE took over from Mono, a new note sharing the channel
    // of a note the channel's own sostenuto caught in Mono, counted as only maybe ringing (592), or of a note ringing on
    // beside a silent channel that channel 1's sostenuto, down as Mono played, was taken to hold a note on (228).
    for (const int seed : testsupport::seedsToPlay ("QG_PLUGIN_FORMAT_SEEDS", { 228, 592 }, 20))
    {
        const auto passage = PluginPassage::random (seed);
        const auto verdict = passage.play (GetParam());
        EXPECT_EQ (verdict, "") << "seed " << seed;
        if (verdict.isEmpty())
            continue;
        if (std::getenv ("QG_FORMAT_SHRINK") != nullptr)
        {
            const auto shrunk = passage.shrunk (GetParam());
            std::cerr << "seed " << seed << " shrunk (key rule " << (int) shrunk.keyRule << ", starting preset "
                      << shrunk.starting.describe() << "): " << shrunk.play (GetParam()) << "\n";
            shrunk.play (GetParam(), true);
        }
        else if (std::getenv ("QG_FORMAT_TRACE") != nullptr)
            passage.play (GetParam(), true);
    }
}

INSTANTIATE_TEST_SUITE_P (Built, FilterFormatSwitches, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);
