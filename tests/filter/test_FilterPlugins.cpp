#include "FilterTestSupport.h"
#include "BuiltFilterPlugins.h"
#include "QuellgradeAudioProcessor.h"
#include <gtest/gtest.h>

using testsupport::pumpPosted;
using filtertest::BuiltFormat;

struct FilterPlugins : ::testing::TestWithParam<BuiltFormat>
{
    testsupport::ScopedTempHome home;
};

TEST_P (FilterPlugins, IsFoundAndRetunesLikeTheEditionItself)
{
    juce::PluginDescription description;
    juce::String error;
    auto plugin = GetParam().load (description, error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (description.name, "QuellGrade Filter");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());

    juce::StringArray ids;
    for (auto* parameter : plugin->getParameters())
        ids.add (parameter->getName (100));
    EXPECT_TRUE (ids.contains ("TUNING_VALUES_C_DO")) << ids.joinIntoString (",");
    EXPECT_TRUE (ids.contains ("ENABLED_NOTES_B_TI"));
    EXPECT_TRUE (ids.contains ("OUTPUT_GAIN"));
    EXPECT_GE (plugin->getParameters().size(), 25);
    juce::StringArray added;
    for (auto& id : ids)
        if (! (id.startsWith ("TUNING_VALUES_") || id.startsWith ("ENABLED_NOTES_") || id == "OUTPUT_GAIN" || id.startsWith ("MIDI CC ")))
            added.add (id);
    std::cout << GetParam().format << ": " << plugin->getParameters().size() << " parameters; the wrapper adds "
              << ids.size() - 25 - added.size() << " MIDI CC parameters and: " << added.joinIntoString (", ") << "\n";

    // The same automation and phrase through the built plug-in and through an edition in this process.
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);
    QuellgradeAudioProcessor reference;
    filtertest::sharpenE (reference);
    filtertest::sharpenE (*plugin);
    bool untouched = false, referenceUntouched = false;
    const auto played = filtertest::playPhrase (*plugin, untouched);
    const auto expected = filtertest::playPhrase (reference, referenceUntouched);

    EXPECT_TRUE (untouched);
    EXPECT_EQ (played[0], "10:e07f4f 10:904064");
    EXPECT_EQ (played.joinIntoString (" | "), expected.joinIntoString (" | "));

    // A state written through the plug-in reads back into a fresh instance with the same tree.
    plugin->releaseResources();
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    juce::PluginDescription again;
    auto fresh = GetParam().load (again, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    // The plug-in installs a state on its own message thread, which a loaded run may keep waiting.
    juce::MemoryBlock reread;
    testsupport::pumpUntil ([&] { fresh->getStateInformation (reread); return reread == saved; }, 30000);
    EXPECT_EQ (reread, saved);
    fresh->enableAllBuses();
    fresh->prepareToPlay (48000.0, 256);
    {
        // A wrapper may hand the state over on its next run; the merge then follows on the message thread.
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer none;
        fresh->processBlock (audio, none);
        // Until the host shows E as the state has it: the instance a wrapper made afresh as it was prepared has it too.
        auto* tuningE = filtertest::parameterNamed (*fresh, "TUNING_VALUES_E_MI");
        ASSERT_NE (tuningE, nullptr);
        EXPECT_TRUE (testsupport::pumpUntil ([&]
        {
            none.clear();
            fresh->processBlock (audio, none);
            return std::abs (tuningE->getValue() - 0.75f) < 0.001f;
        }, 30000));
    }
    bool freshUntouched = false;
    EXPECT_EQ (filtertest::playPhrase (*fresh, freshUntouched)[0], "10:e07f4f 10:904064") << "the restored instance plays E sharp";
    fresh->releaseResources();

}

// Fault: host automation reached the retuning a block or more late, after the plug-in's message thread had put it
// into the tree, so the first note after a change started with the old bend and slid. A host sets a parameter
// before the block it belongs to; that very block must carry it.
TEST_P (FilterPlugins, AutomationSetBeforeABlockIsPlayedInThatBlock)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* tuning = filtertest::parameterNamed (*plugin, "TUNING_VALUES_E_MI");
    auto* enabled = filtertest::parameterNamed (*plugin, "ENABLED_NOTES_E_MI");
    ASSERT_TRUE (tuning != nullptr && enabled != nullptr);

    // The wheel values come from an edition in this process, whose engine scales them the same way.
    QuellgradeAudioProcessor reference;
    const auto wheel = [&reference] (int channel, float cents)
    {
        const auto m = reference.midiEngine.makePitchWheel (channel, cents);
        return juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 0);
    };
    const auto note = [] (bool on, int number)
    {
        juce::MidiBuffer midi;
        midi.addEvent (on ? juce::MidiMessage::noteOn (1, number, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, number, (juce::uint8) 0), 0);
        return midi;
    };

    // Mono: every E starts with the bend that was set just before its block.
    struct Step { float cents; bool on; };
    for (auto step : { Step { 50, true }, Step { -30, true }, Step { -30, false }, Step { 20, true } })
    {
        SCOPED_TRACE (juce::String (step.cents) + (step.on ? " on" : " off"));
        tuning->setValueNotifyingHost ((step.cents + 100.0f) / 200.0f);
        enabled->setValueNotifyingHost (step.on ? 1.0f : 0.0f);
        EXPECT_EQ (filtertest::play (*plugin, note (true, 64)), "0:" + wheel (1, step.on ? step.cents : 0.0f) + " 0:904064");
        filtertest::play (*plugin, note (false, 64));
    }

    // MPE: a change while a chord sounds re-sends the bend of the sounding E in the block it was set for.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto mpe = filtertest::withEditionText (hostState, "<MIDI_FORMAT VALUE=\"MIDI_MONO\"", "<MIDI_FORMAT VALUE=\"MPE\"");
    plugin->setStateInformation (mpe.getData(), (int) mpe.getSize());
    for (int i = 0; i < 5; ++i)
    {
        filtertest::play (*plugin, {}); // a wrapper may hand the state over on its next run
        pumpPosted (40);
    }
    const auto referenceMpe = filtertest::stateWithMpe (reference);
    reference.setStateInformation (referenceMpe.getData(), (int) referenceMpe.getSize());
    pumpPosted (40);
    filtertest::play (reference, {});

    juce::MidiBuffer chord;
    for (int n : { 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
    const auto played = filtertest::play (*plugin, chord);
    ASSERT_TRUE (played.contains ("0:924064")) << "E sounds on channel 3: " << played;
    tuning->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (filtertest::play (*plugin, {}).contains ("0:" + wheel (3, 80.0f)));
    plugin->releaseResources();
}

// Fault: bypassed by its host (the VST3 bypass parameter, LV2's lv2:enabled port), the built plug-in passed the
// MIDI as it came: a release during the bypass went out untransposed and the retuned note rang for ever.
TEST_P (FilterPlugins, BypassedByTheHostItLeavesNoRetunedNoteSounding)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto transposed = filtertest::withEditionText (hostState, "<SEMITONE_TRANSPOSITION VALUE=\"0\"", "<SEMITONE_TRANSPOSITION VALUE=\"2\"");
    ASSERT_NE (transposed, hostState);
    plugin->setStateInformation (transposed.getData(), (int) transposed.getSize());
    for (int i = 0; i < 5; ++i)
    {
        filtertest::play (*plugin, {}); // a wrapper may hand the state over on its next run
        pumpPosted (40);
    }

    filtertest::SoundingKeys instrument;
    const auto block = [&] (bool bypassed, juce::MidiMessage message)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 10);
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
        bypass->setValue (bypassed ? 1.0f : 0.0f);
        bypassed ? plugin->processBlockBypassed (audio, midi) : plugin->processBlock (audio, midi);
        instrument.follow (midi);
    };

    block (false, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (instrument.text(), "62/1");
    block (true, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0));
    EXPECT_EQ (instrument.text(), "") << "ended as the bypass started";
    block (false, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (instrument.text(), "62/1");
    block (false, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0));
    EXPECT_EQ (instrument.text(), "");
    plugin->releaseResources();
}

namespace
{
/** The wheel one channel of the instrument holds, followed over blocks of the hosted plug-in, bypassed by its host or
    played, whose messages go 10 samples apart. */
struct WheelHeld
{
    int channel;
    int value = 8192;

    int after (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& bypass, bool bypassed,
               std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        int position = 0;
        for (auto& m : messages)
            midi.addEvent (m, position += 10);
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumOutputChannels()), 256);
        bypass.setValue (bypassed ? 1.0f : 0.0f);
        bypassed ? plugin.processBlockBypassed (audio, midi) : plugin.processBlock (audio, midi);
        for (const auto metadata : midi)
            if (const auto m = metadata.getMessage(); m.isPitchWheel() && m.getChannel() == channel)
                value = m.getPitchWheelValue();
        return value;
    }
};
} // namespace

// Fault: bypassed by its host, the built plug-in left its last bend on the instrument's channel, so the keys played
// while bypassed sounded detuned; and it never saw the wheel the player moved meanwhile, so the first note after the
// bypass was bent by where the wheel had stood before it.
TEST_P (FilterPlugins, BypassedByTheHostItLeavesThePlayersWheelWithTheInstrument)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    auto* tuningE = filtertest::parameterNamed (*plugin, "TUNING_VALUES_E_MI");
    ASSERT_TRUE (bypass != nullptr && tuningE != nullptr);
    tuningE->setValueNotifyingHost (0.25f); // 50 cents flat

    WheelHeld wheel { 1 };
    const auto block = [&] (bool bypassed, std::initializer_list<juce::MidiMessage> messages)
    {
        return wheel.after (*plugin, *bypass, bypassed, messages);
    };
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note, (juce::uint8) 0); };

    block (false, {});
    EXPECT_LT (block (false, { on (64) }), 8192) << "E sounds 50 cents flat";
    block (false, { off (64) });
    EXPECT_EQ (block (true, { on (60) }), 8192) << "bypassed, C sounds where the player's wheel, centred, puts it";
    EXPECT_EQ (block (true, { off (60), juce::MidiMessage::pitchWheel (1, 16383) }), 16383);
    EXPECT_GT (block (false, { on (60) }), 16000) << "back, C is bent by the wheel the player moved while bypassed";
    block (false, { off (60) });
    plugin->releaseResources();
}

// Fault: the output a busy block could not fit in the host's MIDI port was cut off at its end, where the note-offs are:
// an MPE chord's release after its expression left twelve notes sounding, a glissando held and let go left its top
// note sounding, and a chord after a continuous pedal lift never sounded. The built plug-in, in MPE over a scale
// whose every key takes a bend of its own, plays these blocks within the room of the port the LV2 bundle asks for
// (that port less what the wrapper writes beside the MIDI: 8 bytes of header it counts in, the sequence's 16, a state
// notice's 24), an event taking 16 bytes and its bytes padded to 8; every note-on and note-off reaches the instrument.
TEST_P (FilterPlugins, ABusyBlockKeepsItsNotesWithinThePort)
{
    constexpr int blockSize = 1024;
    const int room = filtertest::lv2PortBytes() - 8 - 16 - 24;
    ASSERT_GT (room, 8192) << "the bundle's port";
    constexpr float scale[12] { -40, 35, -25, 15, -10, 30, -35, 5, 25, -15, 40, -5 };

    const auto on = [] (int note, int at) { return std::pair { juce::MidiMessage::noteOn (2, note, (juce::uint8) 100), at }; };
    const auto off = [] (int note, int at) { return std::pair { juce::MidiMessage::noteOff (2, note, (juce::uint8) 0), at }; };
    const auto cc = [] (int number, int value, int at) { return std::pair { juce::MidiMessage::controllerEvent (2, number, value), at }; };
    using Block = std::vector<std::pair<juce::MidiMessage, int>>;
    struct Case
    {
        const char* name;
        std::vector<Block> blocks;
        std::vector<int> soundingAfter; // notes sounding after each block (a pedal's hold aside)
    };
    std::vector<Case> cases {
        { "a chord's expression, then its release", { {}, {} }, { 12, 0 } },
        { "a glissando held, then let go", { {} }, { 0 } },
        { "a continuous pedal lifted under fifteen notes, then a chord", { { cc (64, 127, 0) }, {}, {}, {} }, { 15, 0, 3, 0 } },
    };
    for (int k = 0; k < 12; ++k)
        cases[0].blocks[0].push_back (on (60 + k, 0));
    for (int k = 0; k < 24; ++k)
    {
        cases[0].blocks[1].push_back (cc (1, 5 * k, 40 * k));
        cases[0].blocks[1].push_back ({ juce::MidiMessage::channelPressureChange (2, 4 * k), 40 * k + 20 });
    }
    for (int k = 0; k < 12; ++k)
        cases[0].blocks[1].push_back (off (60 + k, 1000 + k));
    for (int k = 0; k < 128; ++k)
    {
        cases[1].blocks[0].push_back (on (k, 6 * k));
        cases[1].blocks[0].push_back (off (k, 800 + k));
    }
    for (int k = 0; k < 15; ++k)
    {
        cases[2].blocks[0].push_back (on (48 + k, 10));
        cases[2].blocks[1].push_back (off (48 + k, 10));
    }
    for (int k = 0; k < 60; ++k)
        cases[2].blocks[2].push_back (cc (64, 127 - (127 * k) / 59, 10 * k));
    for (const int note : { 72, 76, 79 })
    {
        cases[2].blocks[2].push_back (on (note, 800));
        cases[2].blocks[3].push_back (off (note, 20));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        auto plugin = filtertest::loadPrepared (GetParam(), error, blockSize);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (filtertest::switchToMpe (*plugin));
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            filtertest::parameterNamed (*plugin, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass].toString())
                ->setValueNotifyingHost ((scale[pitchClass] + 100.0f) / 200.0f);
        // The host hands the scale over with the next block.
        filtertest::play (*plugin, {});

        filtertest::SoundingKeys instrument;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));
            juce::MidiBuffer midi;
            int noteOnsIn = 0;
            for (const auto& [message, at] : c.blocks[b])
            {
                midi.addEvent (message, at);
                noteOnsIn += message.isNoteOn() ? 1 : 0;
            }
            juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), blockSize);
            plugin->processBlock (audio, midi);

            int taken = 0, noteOnsOut = 0;
            for (const auto metadata : midi)
            {
                taken += 16 + ((metadata.numBytes + 7) & ~7);
                noteOnsOut += metadata.getMessage().isNoteOn() ? 1 : 0;
            }
            EXPECT_LE (taken, room);
            EXPECT_EQ (noteOnsOut, noteOnsIn);
            instrument.follow (midi);
            EXPECT_EQ ((int) instrument.keys.size(), c.soundingAfter[b]) << instrument.text();
        }
        plugin->releaseResources();
    }
}

// Fault: playing MPE and bypassed by its host from its very first block, the built plug-in took its format only as it
// played again, which starts every wheel centred: the first note after the bypass lost the wheel the player had moved
// while bypassed, which the instrument held (C folded a semitone up sounds C#).
TEST_P (FilterPlugins, BypassedFromItsFirstBlockItBendsTheNextNoteByTheWheelMovedMeanwhile)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    auto* tuningC = filtertest::parameterNamed (*plugin, "TUNING_VALUES_C_DO");
    auto* tuningCSharp = filtertest::parameterNamed (*plugin, "TUNING_VALUES_Cs_DOs");
    ASSERT_TRUE (bypass != nullptr && tuningC != nullptr && tuningCSharp != nullptr);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto mpe = filtertest::withEditionText (hostState, "<MIDI_FORMAT VALUE=\"MIDI_MONO\"", "<MIDI_FORMAT VALUE=\"MPE\"");
    ASSERT_NE (mpe, hostState);
    plugin->setStateInformation (mpe.getData(), (int) mpe.getSize());

    WheelHeld wheel { 2 };
    const auto block = [&] (bool bypassed, std::initializer_list<juce::MidiMessage> messages)
    {
        return wheel.after (*plugin, *bypass, bypassed, messages);
    };

    for (int i = 0; i < 5; ++i)
    {
        block (true, {}); // a wrapper may hand the state over on its next run
        pumpPosted (40);
    }
    tuningC->setValueNotifyingHost (0.3f);        // 40 cents flat
    tuningCSharp->setValueNotifyingHost (0.675f); // 35 cents sharp
    EXPECT_EQ (block (true, { juce::MidiMessage::pitchWheel (2, 8363) }), 8363); // +100 cents over 48 semitones
    EXPECT_NEAR (block (false, { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90) }), 8192 + 135 * 16383 / 9600, 2)
        << "C4 sounds where the wheel puts it: on C#4, 35 cents sharp";
    plugin->releaseResources();
}

// Fault: the hardware layout's transposition controller moved only the keys of the blocks after its own, so a part
// that sends 114 on the tick of its notes, or just ahead of them, played every such note with the old transposition.
TEST_P (FilterPlugins, TheLayoutsTranspositionMovesAKeyInItsOwnBlock)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto layoutOn = filtertest::withEditionText (hostState, "<DARAZ_CONTROLLER_ENABLED VALUE=\"0\"",
                                                       "<DARAZ_CONTROLLER_ENABLED VALUE=\"1\"");
    ASSERT_NE (layoutOn, hostState);
    plugin->setStateInformation (layoutOn.getData(), (int) layoutOn.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        filtertest::play (*plugin, {}); // a wrapper may hand the state over on its next run
        juce::MemoryBlock now;
        plugin->getStateInformation (now);
        return now == layoutOn;
    }, 30000));

    const auto block = [&] (std::initializer_list<std::pair<int, juce::MidiMessage>> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& [position, message] : messages)
            midi.addEvent (message, position);
        return filtertest::play (*plugin, midi);
    };
    const auto c = [] (bool down) { return down ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)
                                                : juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0); };
    const auto transpose = [] (int semitones) { return juce::MidiMessage::controllerEvent (1, 114, 64 + semitones); };

    // The notes of a block as they go out (the VST3 host hands a controller over at the block start, as a parameter).
    const auto notes = [] (const juce::String& played)
    {
        juce::StringArray kept;
        for (const auto& event : juce::StringArray::fromTokens (played, " ", ""))
            if (event.fromFirstOccurrenceOf (":", false, false).substring (0, 1).containsAnyOf ("89"))
                kept.add (event);
        return kept.joinIntoString (" ");
    };

    // 11 down ahead of C: C goes out as C#3 and its release ends that very note.
    EXPECT_EQ (notes (block ({ { 1, transpose (-11) }, { 5, c (true) } })), "5:903164");
    EXPECT_EQ (notes (block ({ { 3, c (false) } })), "3:803100");
    // Back to 0 on C's own sample.
    EXPECT_EQ (notes (block ({ { 7, transpose (0) }, { 7, c (true) } })), "7:903c64");
    EXPECT_EQ (notes (block ({ { 3, c (false) } })), "3:803c00");
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Built, FilterPlugins, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);
