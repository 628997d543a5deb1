#include "FilterTestSupport.h"
#include "BuiltFilterPlugins.h"
#include "InstrumentModel.h"
#include "ScaleWithListener.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdlib>

using filtertest::BuiltFormat;

namespace
{
using Format = testsupport::InstrumentModel::Format;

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

    /** One block: what the model found wrong, or empty. */
    juce::String block (const std::vector<juce::MidiMessage>& messages)
    {
        // The class library's VST3 host passes a controller and a pitch wheel at the block's start, as parameter changes:
        // each comes first in its block here, at its start, so the instrument played directly hears what the plug-in does.
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& m : messages)
            midi.addEvent (m, m.isController() || m.isPitchWheel() ? 0 : position += 10);
        return play (midi);
    }

    /** Restores the plug-in's state with the format `format` names, as a host recalls a preset: what the model found
        wrong in the blocks played until the plug-in took it, or empty. */
    juce::String restore (const juce::String& format)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        const auto from = juce::String ("<MIDI_FORMAT VALUE=\"") + (settings.format == Format::Mpe ? "MPE" : "MIDI_MONO") + "\"";
        const auto state = filtertest::withEditionText (hostState, from.toStdString(),
                                                         ("<MIDI_FORMAT VALUE=\"" + format + "\"").toStdString());
        if (state == hostState)
            return "the state names no format";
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

private:
    juce::String play (juce::MidiBuffer midi)
    {
        const auto input = midi;
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumOutputChannels()), 256);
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
        if (std::getenv ("QG_FORMAT_TRACE") != nullptr)
            std::cerr << "  in " << filtertest::describe (input) << "\n  out " << filtertest::describe (midi) << "\n";
        return verdict.isEmpty() ? juce::String() : verdict + " " + filtertest::describe (midi);
    }

    juce::AudioPluginInstance& plugin;
    testsupport::InstrumentModel::Settings settings;
    std::array<int, 16> wheels { 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192 };
    int fChannel = 1;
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

INSTANTIATE_TEST_SUITE_P (Built, FilterFormatSwitches, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);
