#include "FilterTestSupport.h"
#include "BuiltFilterPlugins.h"
#include "InstrumentModel.h"
#include "QuellgradeAudioProcessor.h"
#include "RestoreOverAutomation.h"
#include <gtest/gtest.h>
#include <map>
#include <tuple>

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
    juce::AudioPluginInstance& plugin;
    juce::AudioProcessorParameter& bypass;
    int channel;
    int value = 8192;

    int operator() (bool bypassed, std::initializer_list<juce::MidiMessage> messages)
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

    WheelHeld block { *plugin, *bypass, 1 };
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

namespace
{
/** The room of the built LV2 bundle's port for a block's MIDI: that port less what the wrapper writes beside the MIDI
    (8 bytes of header it counts in, the sequence's 16, a state notice's 24). */
int lv2MidiRoom() { return filtertest::lv2PortBytes() - 8 - 16 - 24; }

/** The room a block takes in JUCE's LV2 wrapper: 16 bytes an event and its bytes padded to 8. */
int lv2BytesOf (const juce::MidiBuffer& midi)
{
    int taken = 0;
    for (const auto metadata : midi)
        taken += 16 + ((metadata.numBytes + 7) & ~7);
    return taken;
}

bool isLv2 (const filtertest::BuiltFormat& format) { return juce::String (format.format) == "LV2"; }

/** A block keeps within what its format carries: the LV2 port's bytes, or the 2,048 events of JUCE's VST3 code. */
void expectWithinItsFormatsRoom (const filtertest::BuiltFormat& format, const juce::MidiBuffer& midi)
{
    if (isLv2 (format))
        EXPECT_LE (lv2BytesOf (midi), lv2MidiRoom());
    else
        EXPECT_LE (midi.getNumEvents(), 2048);
}

constexpr int busyBlockSize = 1024;

/** The built plug-in prepared for blocks of busyBlockSize samples, playing MPE; null, with the reason, where not. */
std::unique_ptr<juce::AudioPluginInstance> loadPlayingMpe (const filtertest::BuiltFormat& format, juce::String& error)
{
    auto plugin = filtertest::loadPrepared (format, error, busyBlockSize);
    if (plugin != nullptr && ! filtertest::switchToMpe (*plugin))
    {
        error = "the plug-in did not take MPE";
        plugin.reset();
    }
    return plugin;
}

/** Plays the blocks through the plug-in, each left holding what reached the instrument, which keeps within the
    format's room. */
void playWithinItsRoom (const filtertest::BuiltFormat& format, juce::AudioPluginInstance& plugin,
                        std::vector<juce::MidiBuffer>& blocks)
{
    for (auto& midi : blocks)
    {
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumOutputChannels()), busyBlockSize);
        plugin.processBlock (audio, midi);
        expectWithinItsFormatsRoom (format, midi);
    }
}
} // namespace

// Fault: the output a busy block could not fit in the host's MIDI port was cut off at its end, where the note-offs are:
// an MPE chord's release after its expression left twelve notes sounding, a glissando held and let go left its top
// note sounding, and a chord after a continuous pedal lift never sounded. The built plug-in, in MPE over a scale
// whose every key takes a bend of its own, plays these blocks within the room of its format: as LV2, the port the
// bundle asks for; as VST3, the events JUCE's VST3 code carries, in which it thinned nothing to the LV2 port's size.
// Every note-on and note-off reaches the instrument.
TEST_P (FilterPlugins, ABusyBlockKeepsItsNotesWithinThePort)
{
    constexpr int blockSize = 1024;
    const int room = lv2MidiRoom();
    ASSERT_GT (room, 8192) << "the bundle's port";
    bool outgrewLv2 = false;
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
        { "forty controllers carried by each note of a chord as the bass is let go", { { on (36, 0) }, {}, {}, {} }, { 1, 1, 14, 0 } },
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
    for (int number : { 1, 2, 4, 5, 7, 8 })
        cases[3].blocks[1].push_back (cc (number, 0, 0));
    for (int number = 10; number <= 31; ++number)
        cases[3].blocks[1].push_back (cc (number, 0, 0));
    for (int number = 70; number <= 81; ++number)
        cases[3].blocks[1].push_back (cc (number, 0, 0));
    for (int k = 0; k < 14; ++k)
    {
        cases[3].blocks[2].push_back (on (60 + k, 100 + k));
        cases[3].blocks[3].push_back (off (60 + k, 10));
    }
    cases[3].blocks[2].push_back (off (36, 900));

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

            int noteOnsOut = 0;
            for (const auto metadata : midi)
                noteOnsOut += metadata.getMessage().isNoteOn() ? 1 : 0;
            expectWithinItsFormatsRoom (GetParam(), midi);
            outgrewLv2 = outgrewLv2 || lv2BytesOf (midi) > room;
            EXPECT_EQ (noteOnsOut, noteOnsIn);
            instrument.follow (midi);
            EXPECT_EQ ((int) instrument.keys.size(), c.soundingAfter[b]) << instrument.text();
        }
        plugin->releaseResources();
    }
    EXPECT_EQ (outgrewLv2, juce::String (GetParam().format) == "VST3") << "each format's own room";
}

// Fault: a block whose notes, pedal moves and such, which nothing may leave out, outgrew the room went out whole: a
// host that gives the port the size the LV2 bundle asks for would lose its end, note-offs among it. The worst cases,
// each as much as the format's host passes in: as LV2, fifteen notes, each on a channel of its own, under a sustain
// pedal pumped as fast as the port holds, each move reaching all fifteen channels, then let go (JUCE's VST3 host passes
// a controller's last value in a block alone); as VST3, every key of fifteen keyboards, each note taking a channel over
// and ending the note there, then every key let go. Every block keeps within its format's room, the rest coming in the
// blocks after in its order, and every note ends. The LV2 bundle's output port holds such a block beside a patch:Set
// (72 bytes) for every parameter, which the wrapper writes ahead of the MIDI for those changed since the block before.
TEST_P (FilterPlugins, NoBlockOutgrowsItsFormatsRoomWhateverItsInput)
{
    juce::String error;
    auto plugin = loadPlayingMpe (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;

    const bool lv2 = isLv2 (GetParam());
    if (lv2)
    {
        // The wrapper's own count: the edition's parameters, not the bypass port its host shows beside them.
        const auto parameters = QuellgradeAudioProcessor().getParameters().size();
        EXPECT_GE (filtertest::lv2OutputPortBytes(), lv2MidiRoom() + 8 + 16 + 24 + 72 * parameters);
    }
    std::vector<juce::MidiBuffer> blocks (16);
    int noteOnsIn = 0;
    const auto add = [&] (juce::MidiBuffer& block, const juce::MidiMessage& m, int at)
    {
        block.addEvent (m, at);
        noteOnsIn += m.isNoteOn() ? 1 : 0;
    };
    if (lv2)
    {
        for (int k = 0; k < 15; ++k)
            add (blocks[0], juce::MidiMessage::noteOn (2, 48 + k, (juce::uint8) 100), 0);
        for (int k = 0; k < 170; ++k)
            add (blocks[1], juce::MidiMessage::controllerEvent (2, 64, k % 2 == 0 ? 127 : 0), k * 6);
        for (int k = 0; k < 15; ++k)
            add (blocks[1], juce::MidiMessage::noteOff (2, 48 + k), 1020);
    }
    else
    {
        for (int k = 0; k < 15 * 128; ++k)
            add (blocks[1], juce::MidiMessage::noteOn (2 + k / 128, k % 128, (juce::uint8) 100), k / 2);
        for (int k = 0; k < 15 * 128; ++k)
            add (blocks[2], juce::MidiMessage::noteOff (2 + k / 128, k % 128), 0);
    }

    playWithinItsRoom (GetParam(), *plugin, blocks);
    filtertest::SoundingKeys instrument;
    int noteOnsOut = 0, mostEvents = 0;
    for (auto& midi : blocks)
    {
        mostEvents = juce::jmax (mostEvents, midi.getNumEvents());
        for (const auto metadata : midi)
            noteOnsOut += metadata.getMessage().isNoteOn() ? 1 : 0;
        instrument.follow (midi);
    }
    EXPECT_EQ (noteOnsOut, noteOnsIn);
    EXPECT_TRUE (instrument.keys.empty()) << instrument.text();
    EXPECT_TRUE (blocks.back().isEmpty()) << "all of it came";
    if (lv2)
        EXPECT_GT (mostEvents, 400) << "a block as full as the port";
    else
        EXPECT_EQ (mostEvents, 2048) << "a block as full as the event list";
    plugin->releaseResources();
}

// Fault: in a block busier than its format carries, a value that gave way came at the next block's start, past what
// followed it: keyboard 2's modulation, sent ahead of its note on channel 16, landed after the Reset All Controllers
// sent ahead of keyboard 3's note there, which then heard it, and so did keyboard 3's later notes there, the engine
// believing the channel held none; keyboard 2's portamento control came after its note and reached keyboard 3's next
// one; as LV2, keyboard 2's bank select came after the program change it selected. Keyboard 5's fourteen notes hold
// the other member channels, and their key pressure (as LV2, their pedal moves reaching every one of them) fills the
// block to the room. (JUCE's VST3 host passes a controller's last value in a block alone, at its start, and no program
// change: bank select's order is tried as LV2.)
TEST_P (FilterPlugins, AValueThatGivesWayNeverLandsPastWhatOverridesItNorLeavesWhatItServes)
{
    juce::String error;
    auto plugin = loadPlayingMpe (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    const bool lv2 = isLv2 (GetParam());
    using juce::MidiMessage;

    std::vector<juce::MidiBuffer> blocks (5);
    for (int k = 0; k < 14; ++k)
        blocks[0].addEvent (MidiMessage::noteOn (5, 40 + k, (juce::uint8) 100), 0);
    blocks[0].addEvent (MidiMessage::controllerEvent (2, 1, 90), 0);
    blocks[0].addEvent (MidiMessage::controllerEvent (2, 84, 48), 0);

    auto& busy = blocks[1];
    busy.addEvent (MidiMessage::noteOn (2, 60, (juce::uint8) 100), 100);
    busy.addEvent (MidiMessage::noteOff (2, 60), 700);
    busy.addEvent (MidiMessage::noteOn (3, 64, (juce::uint8) 100), 1000);
    // Filling what never gives way to the room but for one event: every value must give way.
    const int fill = lv2 ? lv2MidiRoom() / 24 - 6 : 2048 - 5;
    if (lv2)
    {
        busy.addEvent (MidiMessage::controllerEvent (2, 0, 1), 300);
        busy.addEvent (MidiMessage::controllerEvent (2, 32, 2), 300);
        busy.addEvent (MidiMessage::programChange (2, 5), 400);
        for (int k = 0; k < fill / 14; ++k)
            busy.addEvent (MidiMessage::controllerEvent (5, 64, k % 2 == 0 ? 127 : 0), 10 + 30 * k);
    }
    for (int k = lv2 ? fill / 14 * 14 : 0; k < fill; ++k)
        busy.addEvent (MidiMessage::aftertouchChange (5, 40 + k % 14, k % 128), 10 + k * 980 / fill);
    blocks[3].addEvent (MidiMessage::noteOff (3, 64), 0);
    blocks[3].addEvent (MidiMessage::noteOn (3, 65, (juce::uint8) 100), 10);

    playWithinItsRoom (GetParam(), *plugin, blocks);
    std::vector<std::vector<MidiMessage>> out;
    for (auto& midi : blocks)
    {
        out.emplace_back();
        for (const auto metadata : midi)
            out.back().push_back (metadata.getMessage());
    }
    plugin->releaseResources();

    const auto onChannel16 = [] (const MidiMessage& m) { return m.getChannel() == 16; };
    const auto isModulation90 = [] (const MidiMessage& m) { return m.isControllerOfType (1) && m.getControllerValue() == 90; };
    ASSERT_TRUE (std::none_of (out[1].begin(), out[1].end(), isModulation90)) << "keyboard 2's modulation gave way: the case shows nothing";

    // Channel 16's modulation as the instrument holds it, and what each block brought there in its order.
    int modulation = 0;
    std::vector<std::pair<size_t, MidiMessage>> channel16;
    for (size_t b = 0; b < out.size(); ++b)
        for (const auto& m : out[b])
            if (onChannel16 (m))
            {
                channel16.push_back ({ b, m });
                if (m.isControllerOfType (1))
                    modulation = m.getControllerValue();
                else if (m.isResetAllControllers())
                    modulation = 0;
            }
    EXPECT_EQ (modulation, 0) << "keyboard 3's notes on channel 16 hear keyboard 2's modulation";

    // The portamento control and the bank select reach the very message they serve, in the same block.
    const auto servedBy = [&] (int controller, auto&& served) -> std::pair<size_t, MidiMessage>
    {
        for (auto c = channel16.begin(); c != channel16.end(); ++c)
            if (c->second.isControllerOfType (controller))
                for (auto n = std::next (c); n != channel16.end(); ++n)
                    if (served (n->second))
                        return { n->first == c->first ? 1 : 0, n->second };
        return { 0, MidiMessage() };
    };
    const auto portamento = servedBy (84, [] (const MidiMessage& m) { return m.isNoteOn(); });
    EXPECT_EQ (portamento.first, 1u) << "in the block of its note";
    EXPECT_EQ (portamento.second.getNoteNumber(), 60) << "keyboard 2's note, and no other";
    if (lv2)
        for (const int bank : { 0, 32 })
        {
            const auto program = servedBy (bank, [] (const MidiMessage& m) { return m.isProgramChange(); });
            EXPECT_EQ (program.first, 1u) << "bank select " << bank << " ahead of its program change, in its block";
            EXPECT_TRUE (program.second.isProgramChange()) << "bank select " << bank << " before the program change";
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

    WheelHeld block { *plugin, *bypass, 2 };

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

// Fault: bypassed by its host, the built plug-in forgot the mono note ringing on under the sustain pedal: the bypass
// gave the channel the player's wheel, and after it the note rang on 40 cents flat and deaf to the wheel until the
// pedal lifted.
TEST_P (FilterPlugins, BypassedByTheHostItKeepsTheNoteRingingUnderThePedalInTune)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    auto* tuningC = filtertest::parameterNamed (*plugin, "TUNING_VALUES_C_DO");
    ASSERT_TRUE (bypass != nullptr && tuningC != nullptr);
    tuningC->setValueNotifyingHost (0.7f); // 40 cents sharp

    WheelHeld block { *plugin, *bypass, 1 };
    const int cSharp40 = 8192 + 40 * 16383 / 400;
    const int cWithWheel = 8192 + 70 * 16383 / 400; // a quarter up: 50 cents towards C#, 30 of them here

    block (false, {});
    EXPECT_NEAR (block (false, { juce::MidiMessage::controllerEvent (1, 64, 127),
                                 juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), cSharp40, 1);
    block (false, { juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) });
    EXPECT_EQ (block (true, {}), 8192) << "bypassed, the channel has the player's wheel";
    EXPECT_NEAR (block (false, {}), cSharp40, 1) << "back, C rings on under the pedal in tune";
    EXPECT_NEAR (block (false, { juce::MidiMessage::pitchWheel (1, 10240) }), cWithWheel, 1) << "and hears the wheel";
    plugin->releaseResources();
}

// Fault: in forced mono, played from two keyboards, the built plug-in left the note ringing under channel 1's sustain,
// as keyboard 2 took the voice, with the bend it had: deaf to channel 1's wheel until the pedal let it go.
TEST_P (FilterPlugins, ANoteRingingOnTheChannelTheMonoVoiceLeftHearsItsWheel)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    auto* tuningCSharp = filtertest::parameterNamed (*plugin, "TUNING_VALUES_Cs_DOs");
    ASSERT_TRUE (bypass != nullptr && tuningCSharp != nullptr);
    tuningCSharp->setValueNotifyingHost (0.625f); // 25 cents sharp; D untuned

    WheelHeld channel1 { *plugin, *bypass, 1 };
    const auto bentBy = [] (int cents) { return 8192 + cents * 16383 / 400; };

    channel1 (false, {});
    EXPECT_NEAR (channel1 (false, { juce::MidiMessage::controllerEvent (1, 64, 127),
                                    juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) }), bentBy (25), 1);
    channel1 (false, { juce::MidiMessage::noteOff (1, 61, (juce::uint8) 0) });
    channel1 (false, { juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100) });
    // A quarter of the wheel up: half-way to D, 37 of the 75 cents between them.
    EXPECT_NEAR (channel1 (false, { juce::MidiMessage::pitchWheel (1, 10240) }), bentBy (62), 1)
        << "C# rings on under channel 1's sustain and hears its wheel";
    channel1 (false, { juce::MidiMessage::noteOff (2, 64, (juce::uint8) 0) });
    EXPECT_NEAR (channel1 (false, { juce::MidiMessage::pitchWheel (1, 12288) }), bentBy (100), 1) << "also once the voice is over";
    plugin->releaseResources();
}

// Fault: the player's wheel on channel 1, passed while the host bypassed the built plug-in, was centred as MPE was
// chosen, for the plug-in compared with the bend its mono voice had sent there before the bypass: MPE's master wheel
// bends every note, which all sounded a semitone below it until it moved.
TEST_P (FilterPlugins, BypassedByTheHostItLeavesTheMasterWheelWhereThePlayerLeftItAsMpeIsChosen)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    auto* tuningE = filtertest::parameterNamed (*plugin, "TUNING_VALUES_E_MI");
    ASSERT_TRUE (bypass != nullptr && tuningE != nullptr);
    tuningE->setValueNotifyingHost (0.35f); // 30 cents flat

    WheelHeld block { *plugin, *bypass, 1 };

    block (false, {});
    EXPECT_LT (block (false, { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100),
                               juce::MidiMessage::noteOff (1, 64, (juce::uint8) 0) }), 8192) << "E's bend";
    EXPECT_EQ (block (true, { juce::MidiMessage::pitchWheel (1, 12288) }), 12288);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto mpe = filtertest::withEditionText (hostState, "<MIDI_FORMAT VALUE=\"MIDI_MONO\"", "<MIDI_FORMAT VALUE=\"MPE\"");
    ASSERT_NE (mpe, hostState);
    plugin->setStateInformation (mpe.getData(), (int) mpe.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        block (true, {}); // a wrapper may hand the state over on its next run
        juce::MemoryBlock now;
        plugin->getStateInformation (now);
        return now == mpe;
    }, 30000));

    EXPECT_EQ (block (false, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 12288)
        << "the master wheel stands where the player left it";
    block (false, { juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) });
    plugin->releaseResources();
}

// Fault: in MPE key pressure went out on the channel it came on, where none of its key's notes sounds, and a keyboard's
// parameter numbers and data entry with no note sounding went to the master channel, where a pitch-bend sensitivity
// of 48 made the master wheel bend every note by 48-semitone steps.
TEST_P (FilterPlugins, KeyPressureAndParameterNumbersReachTheKeyboardsOwnChannels)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (filtertest::switchToMpe (*plugin));

    juce::MidiBuffer chord;
    for (const int note : { 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (2, note, (juce::uint8) 100), 0);
    ASSERT_TRUE (filtertest::play (*plugin, chord).contains ("0:934364")) << "G sounds on channel 4";

    // Pressure on G; a keyboard on channel 6 with no note sets its pitch-bend sensitivity to 48 semitones. One message
    // a block: JUCE's VST3 host hands controllers over as parameter changes, the last of each number in a block.
    const juce::MidiMessage messages[] {
        juce::MidiMessage::aftertouchChange (2, 67, 0x50),
        juce::MidiMessage::controllerEvent (6, 101, 0), juce::MidiMessage::controllerEvent (6, 100, 0),
        juce::MidiMessage::controllerEvent (6, 6, 48), juce::MidiMessage::controllerEvent (6, 38, 0),
        juce::MidiMessage::controllerEvent (6, 101, 127), juce::MidiMessage::controllerEvent (6, 100, 127),
    };
    juce::StringArray played;
    for (const auto& message : messages)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        played.add (filtertest::play (*plugin, midi));
    }
    EXPECT_EQ (played.joinIntoString (" "), "0:a34350 0:b56500 0:b56400 0:b50630 0:b52600 0:b5657f 0:b5647f");
    plugin->releaseResources();
}

// Fault: in MPE the built plug-in gave a keyboard's portamento control to each of its later notes, so every one
// glided from the note it named; and a channel one keyboard's notes had left kept that keyboard's volume, timbre and
// reverb for another's note, for the Reset All Controllers sent ahead of it leaves them, as instruments do. Played
// directly, the portamento control reaches the next note alone, and each keyboard's notes hear only its own values.
TEST_P (FilterPlugins, EachKeyboardsNotesHearOnlyItsValuesAndItsPortamentoControlOnce)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (filtertest::switchToMpe (*plugin));

    // Each channel's controllers as an instrument holds them: a reset leaves bank select, volume, pan, the sound
    // controllers and the effect depths.
    std::map<int, std::map<int, int>> held;
    int portamentoControls = 0;
    std::map<int, int> heardByG;
    const auto block = [&] (std::initializer_list<std::pair<juce::MidiMessage, int>> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& [message, at] : messages)
            midi.addEvent (message, at);
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
        plugin->processBlock (audio, midi);
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            auto& channel = held[m.getChannel()];
            if (m.isResetAllControllers())
                for (auto c = channel.begin(); c != channel.end();)
                {
                    const int n = c->first;
                    const bool kept = n == 0 || n == 32 || n == 7 || n == 10 || (n >= 70 && n <= 79) || (n >= 91 && n <= 95);
                    c = kept ? std::next (c) : channel.erase (c);
                }
            else if (m.isController())
                channel[m.getControllerNumber()] = m.getControllerValue();
            portamentoControls += m.isController() && m.getControllerNumber() == 84 ? 1 : 0;
            if (m.isNoteOn() && m.getNoteNumber() == 67)
                heardByG = channel;
        }
    };
    const auto from = [] (int channel, juce::MidiMessage m, int at) { m.setChannel (channel); return std::pair { m, at }; };
    using juce::MidiMessage;

    block ({});
    block ({ from (2, MidiMessage::controllerEvent (1, 7, 20), 0), from (2, MidiMessage::controllerEvent (1, 74, 10), 0),
             from (2, MidiMessage::controllerEvent (1, 91, 127), 0), from (2, MidiMessage::controllerEvent (1, 84, 48), 0),
             from (2, MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10), from (2, MidiMessage::noteOn (1, 64, (juce::uint8) 100), 20) });
    block ({ from (2, MidiMessage::noteOff (1, 60, (juce::uint8) 0), 10), from (2, MidiMessage::noteOff (1, 64, (juce::uint8) 0), 10) });
    block ({ from (3, MidiMessage::noteOn (1, 67, (juce::uint8) 100), 10) });

    EXPECT_EQ (portamentoControls, 1) << "ahead of C alone";
    ASSERT_FALSE (heardByG.empty()) << "G sounded on a channel keyboard 2's notes left";
    // Keyboard 3 set none: G hears the start values.
    for (const auto& [number, start] : std::map<int, int> { { 7, 100 }, { 74, 64 }, { 91, 40 } })
        EXPECT_EQ (heardByG.count (number) > 0 ? heardByG[number] : start, start) << "controller " << number;
    plugin->releaseResources();
}

// Fault: a state the host restored just after automating a tuning, while the automated value still waited for the
// plug-in's message thread, kept that value: C# went on playing it, the host kept showing it and the state saved
// next held it. What the host sets after the restore stands over it. (Set here once the host shows the restored
// value: the class library's VST3 host, written from this thread while the plug-in reports the restored value from
// its own, can keep one value for itself and hand the plug-in the other.)
TEST_P (FilterPlugins, ARestoreHasTheLastWordOverAutomationSetBeforeIt)
{
    QuellgradeAudioProcessor reference;
    const auto referenceMpe = filtertest::stateWithMpe (reference);
    reference.setStateInformation (referenceMpe.getData(), (int) referenceMpe.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { filtertest::play (reference, {}); return reference.midiEngine.getPitchBendSpan() > 400; }));
    const auto position = [] (float cents) { return (cents + 100.0f) / 200.0f; };

    for (const bool hostSetsAfter : { false, true })
    {
        SCOPED_TRACE (hostSetsAfter ? "the host sets C# after the restore too" : "the host sets C# before the restore only");
        juce::String error;
        auto plugin = filtertest::loadPrepared (GetParam(), error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (filtertest::switchToMpe (*plugin));
        auto* cSharp = filtertest::parameterNamed (*plugin, "TUNING_VALUES_Cs_DOs");
        ASSERT_NE (cSharp, nullptr);

        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto restored = filtertest::withEditionText (filtertest::withEditionText (hostState, "<TUNING_VALUES_Cs_DOs VALUE=\"0.5\"",
                                                                                        "<TUNING_VALUES_Cs_DOs VALUE=\"0.295\""),
                                                           "PRESET_NAME=\"Default Settings\"", "PRESET_NAME=\"Restored\"");
        ASSERT_NE (restored, hostState);

        const auto block = [&] (std::initializer_list<juce::MidiMessage> messages)
        {
            juce::MidiBuffer midi;
            for (auto& m : messages)
                midi.addEvent (m, 0);
            juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
            plugin->processBlock (audio, midi);
            return midi;
        };
        using Check = testsupport::RestoreOverAutomation<QuellgradeAudioProcessor>;
        const auto savedCSharp = [&]
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            auto root = filtertest::editionState (state);
            auto* scale = root != nullptr ? root->getChildByName ("SCALE") : nullptr;
            auto* node = scale != nullptr ? scale->getChildByName ("TUNING_VALUES_Cs_DOs") : nullptr;
            return node != nullptr ? node->getDoubleAttribute ("VALUE", -1.0) : -1.0;
        };

        block ({ juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) });
        cSharp->setValueNotifyingHost (position (33.0f));
        EXPECT_EQ (Check::wheelOn (block ({}), 2), Check::wheelValue (reference, 2, 33.0f)) << "the held C# plays the host's value";
        block ({});

        // The plug-in installs the restore on its own message thread; the host hears of it with the next blocks.
        const auto shows = [&] (float cents)
        {
            return testsupport::pumpUntil ([&]
            {
                block ({});
                return std::abs (cSharp->getValue() - position (cents)) < 1.0e-4f && std::abs (savedCSharp() - position (cents)) < 1.0e-4;
            }, 30000);
        };
        plugin->setStateInformation (restored.getData(), (int) restored.getSize());
        EXPECT_TRUE (shows (-41.0f)) << "the host shows " << cSharp->getValue() << ", the state holds " << savedCSharp();
        if (hostSetsAfter)
        {
            cSharp->setValueNotifyingHost (position (20.0f));
            EXPECT_TRUE (shows (20.0f)) << "the host shows " << cSharp->getValue() << ", the state holds " << savedCSharp();
        }
        const auto expected = hostSetsAfter ? 20.0f : -41.0f;

        // Longer than the plug-in's message thread takes to collect what the host set: nothing lands late.
        for (int i = 0; i < 10; ++i)
        {
            block ({});
            testsupport::pumpPosted (10);
        }
        const auto out = block ({ juce::MidiMessage::noteOff (1, 61), juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) });
        const auto channel = Check::channelOfNoteOn (out, 61);
        EXPECT_EQ (Check::wheelOn (out, channel), Check::wheelValue (reference, channel, expected)) << "a new C#";
        EXPECT_NEAR (cSharp->getValue(), position (expected), 1.0e-4);
        EXPECT_NEAR (savedCSharp(), position (expected), 1.0e-4);
        plugin->releaseResources();
    }
}

// Fault: the hardware layout's transposition controller moved only the keys of the blocks after its own, so a part
// that sends 114 on the tick of its notes, or just ahead of them, played every such note with the old transposition.
namespace
{
/** Switches the hardware layout on through the host's state: true once the plug-in has taken it. */
bool switchLayoutOn (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto layoutOn = filtertest::withEditionText (hostState, "<DARAZ_CONTROLLER_ENABLED VALUE=\"0\"",
                                                       "<DARAZ_CONTROLLER_ENABLED VALUE=\"1\"");
    if (layoutOn == hostState)
        return false;
    plugin.setStateInformation (layoutOn.getData(), (int) layoutOn.getSize());
    return testsupport::pumpUntil ([&]
    {
        filtertest::play (plugin, {}); // a wrapper may hand the state over on its next run
        juce::MemoryBlock now;
        plugin.getStateInformation (now);
        return now == layoutOn;
    }, 30000);
}
} // namespace

TEST_P (FilterPlugins, TheLayoutsTranspositionMovesAKeyInItsOwnBlock)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (switchLayoutOn (*plugin));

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

// Fault: in forced mono (the default) a note the voice gave back to a held key that a transposition had ended, caught
// by the sostenuto, sounded for ever once a second transposition came: neither its key's release nor the pedal's ended
// it.
TEST_P (FilterPlugins, ForcedMonoLeavesNoNoteSoundingThroughTwoOfTheLayoutsTranspositions)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (switchLayoutOn (*plugin));

    using juce::MidiMessage;
    filtertest::SoundingKeys instrument;
    const auto block = [&] (std::initializer_list<std::pair<int, MidiMessage>> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& [position, message] : messages)
            midi.addEvent (message, position);
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
        plugin->processBlock (audio, midi);
        instrument.follow (midi);
    };
    const auto key = [] (int note, bool down) { return down ? MidiMessage::noteOn (1, note, (juce::uint8) 100)
                                                             : MidiMessage::noteOff (1, note, (juce::uint8) 0); };
    const auto controller = [] (int number, int value) { return MidiMessage::controllerEvent (1, number, value); };

    block ({ { 0, key (60, true) } });
    block ({ { 0, controller (114, 65) } }); // up 1: C ends, its key still down
    block ({ { 0, key (64, true) }, { 10, key (64, false) } });
    EXPECT_EQ (instrument.text(), "61/1") << "the voice goes back to C";
    block ({ { 0, controller (66, 127) }, { 10, key (67, true) } }); // the sostenuto catches it
    block ({ { 0, controller (114, 64) } });
    block ({ { 0, key (67, false) }, { 10, key (60, false) }, { 20, controller (66, 0) } });
    EXPECT_EQ (instrument.text(), "");
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Built, FilterPlugins, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);

// Fault: in MPE the built plug-in sent a keyboard's program change to the channel of one of its notes, while its bank
// select went to all of them, so its other notes kept their patch and its later notes there played the old one.
// Played directly, a keyboard's program change, with the bank selected before it, sets the patch of every note it
// plays. (One message a block: JUCE's VST3 host hands controllers over as parameter changes.)
TEST_P (FilterPlugins, InMpeAKeyboardsPatchReachesEveryChannelOfItsNotes)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (filtertest::switchToMpe (*plugin));

    const auto block = [&] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& message : messages)
            midi.addEvent (message, 0);
        return filtertest::play (*plugin, midi);
    };
    using juce::MidiMessage;
    ASSERT_TRUE (block ({ MidiMessage::noteOn (2, 60, (juce::uint8) 100), MidiMessage::noteOn (2, 64, (juce::uint8) 100),
                          MidiMessage::noteOn (2, 67, (juce::uint8) 100) }).contains ("0:934364")) << "G sounds on channel 4";
    EXPECT_EQ (block ({ MidiMessage::controllerEvent (2, 0, 1) }), "0:b10001 0:b20001 0:b30001");
    EXPECT_EQ (block ({ MidiMessage::controllerEvent (2, 32, 0) }), "0:b12000 0:b22000 0:b32000");
    EXPECT_EQ (block ({ MidiMessage::programChange (2, 5) }), "0:c105 0:c205 0:c305");
    block ({ MidiMessage::noteOff (2, 60, (juce::uint8) 0), MidiMessage::noteOff (2, 64, (juce::uint8) 0),
             MidiMessage::noteOff (2, 67, (juce::uint8) 0) });

    // Its later notes: three on the channels that have the patch, the fourth on a channel that takes it ahead of it
    // (the channel's bank LSB is 0 already).
    const auto later = block ({ MidiMessage::noteOn (2, 72, (juce::uint8) 100), MidiMessage::noteOn (2, 76, (juce::uint8) 100),
                                MidiMessage::noteOn (2, 79, (juce::uint8) 100), MidiMessage::noteOn (2, 84, (juce::uint8) 100) });
    EXPECT_TRUE (later.contains ("0:b40001 0:c405")) << later;
    EXPECT_LT (later.indexOf ("0:c405"), later.indexOf ("0:945464")) << later;
    EXPECT_EQ (later.indexOf ("0:c1"), -1) << later;
    plugin->releaseResources();
}

// Fault: in MPE, as its host started bypassing it, the built plug-in gave each channel the pedals of the keyboard that
// plays on that channel when passed as it came: E, its keyboard's note on another keyboard's channel, stopped while
// that keyboard's pedal was still down. It rings until that pedal lifts, bypassed or not, and no longer.
TEST_P (FilterPlugins, BypassedByTheHostInMpeItLeavesANoteRingingUntilItsKeyboardsPedalLifts)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    ASSERT_TRUE (filtertest::switchToMpe (*plugin));
    testsupport::InstrumentModel::Settings settings;
    settings.format = testsupport::InstrumentModel::Format::Mpe;
    settings.span = 9600; // the member channels' range MPE starts with: 48 semitones either way
    for (const auto& [name, pitchClass, cents] : { std::tuple { "TUNING_VALUES_C_DO", 0, 30.0f }, { "TUNING_VALUES_D_RE", 2, -20.0f },
                                                   { "TUNING_VALUES_E_MI", 4, 10.0f } })
    {
        auto* tuning = filtertest::parameterNamed (*plugin, name);
        ASSERT_NE (tuning, nullptr) << name;
        tuning->setValueNotifyingHost ((cents + 100.0f) / 200.0f);
        settings.tuning[(size_t) pitchClass] = cents;
    }

    testsupport::InstrumentModel model;
    juce::String broken;
    const auto block = [&] (bool bypassed, std::initializer_list<std::pair<int, juce::MidiMessage>> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& [position, message] : messages)
            midi.addEvent (message, position);
        const auto input = midi;
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
        bypass->setValue (bypassed ? 1.0f : 0.0f);
        bypassed ? plugin->processBlockBypassed (audio, midi) : plugin->processBlock (audio, midi);
        if (const auto verdict = model.block (input, midi, settings, ! bypassed); broken.isEmpty())
            broken = verdict;
        juce::StringArray sounding;
        for (const auto& line : juce::StringArray::fromLines (model.instrumentHolds()))
            if (line.startsWith ("note "))
                sounding.add (line.fromFirstOccurrenceOf ("note ", false, false).upToFirstOccurrenceOf (" ", false, false) + "/"
                              + line.fromLastOccurrenceOf ("channel ", false, false).upToFirstOccurrenceOf (" ", false, false));
        return sounding.joinIntoString (" ");
    };
    using juce::MidiMessage;

    block (false, {});
    // C and E from the keyboard on channel 3: C on its channel, E on channel 2, each given the keyboard's sustain.
    EXPECT_EQ (block (false, { { 0, MidiMessage::controllerEvent (3, 64, 127) }, { 10, MidiMessage::noteOn (3, 60, (juce::uint8) 100) },
                               { 10, MidiMessage::noteOn (3, 64, (juce::uint8) 100) }, { 20, MidiMessage::noteOff (3, 60, (juce::uint8) 64) },
                               { 20, MidiMessage::noteOff (3, 64, (juce::uint8) 64) } }), "64/2 60/3");
    EXPECT_EQ (block (true, {}), "64/2 60/3") << "both ring on as the bypass starts";
    EXPECT_EQ (block (true, {}), "64/2 60/3");
    EXPECT_EQ (block (true, { { 0, MidiMessage::controllerEvent (3, 64, 0) } }), "") << "both stop as the player lifts the pedal";
    EXPECT_EQ (broken, "");
    plugin->releaseResources();
}

