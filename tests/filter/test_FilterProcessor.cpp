#include "FilterTestSupport.h"
#include "ApplicationDefinitions.h"
#include "InputGate.h"
#include "QuellgradeAudioProcessor.h"
#include "RestoreOverAutomation.h"
#include <gtest/gtest.h>
#include <thread>

using testsupport::pumpPosted;

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::String stateText (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toString();
}
} // namespace

struct FilterProcessor : ::testing::Test
{
    testsupport::ScopedTempHome home;
};

TEST_F (FilterProcessor, FixedAnswersAndRegistry)
{
    QuellgradeAudioProcessor p;
    EXPECT_EQ (p.getName(), "QuellGrade Filter");
    EXPECT_TRUE (p.acceptsMidi() && p.producesMidi() && p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "QuellGrade Filter");
    EXPECT_FALSE (p.supportsMPE());
    EXPECT_EQ (p.getParameters().size(), 25);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::disabled());
    EXPECT_TRUE (p.checkBusesLayoutSupported (mono));

    juce::StringArray keys;
    for (auto& e : p.commonObjects.entries)
        keys.add (e.key.toString());
    EXPECT_EQ (keys.joinIntoString (","), "Parameters,BaseProcessor,ScaleController,DorvashController,ScaleModel,MidiLearnFilter");
    EXPECT_EQ (p.scaleController.getAvailableScales().size(), 70);
}

TEST_F (FilterProcessor, RetunesFromTheFirstBlockAndLeavesAudioAlone)
{
    QuellgradeAudioProcessor p;
    p.setStateInformation (filtertest::stateWithSharpE (p).getData(), (int) filtertest::stateWithSharpE (p).getSize());
    pumpPosted();

    bool untouched = false;
    const auto blocks = filtertest::playPhrase (p, untouched);
    EXPECT_TRUE (untouched);
    // E sounds 50 cents sharp over the standard +-2 semitone span: the bend goes just ahead of its note-on.
    EXPECT_EQ (blocks[0], "10:e07f4f 10:904064");

    // With no channels at all the block still runs.
    juce::AudioBuffer<float> none (0, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 3);
    p.processBlock (none, midi);
    EXPECT_TRUE (filtertest::describe (midi).contains ("3:903e50"));
}

// Fault: the edition cannot see the instrument after it, yet skipped a bend it had sent before even when the host
// had since prepared or reset its chain, which may have reset that instrument's wheels.
TEST_F (FilterProcessor, BendsAreSentAgainOnceTheHostPreparesOrResets)
{
    QuellgradeAudioProcessor p;
    const auto sharp = filtertest::stateWithSharpE (p);
    p.setStateInformation (sharp.getData(), (int) sharp.getSize());
    pumpPosted();

    const auto playE = [&p]
    {
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, 64, (juce::uint8) 0), 0);
        const auto text = filtertest::play (p, on);
        filtertest::play (p, off);
        return text;
    };

    EXPECT_EQ (playE(), "0:e07f4f 0:904064");
    EXPECT_EQ (playE(), "0:904064") << "the instrument still has it";
    p.releaseResources();
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (playE(), "0:e07f4f 0:904064");
    p.reset();
    EXPECT_EQ (playE(), "0:e07f4f 0:904064");
}

TEST_F (FilterProcessor, StateWritingAndReading)
{
    QuellgradeAudioProcessor p;
    pumpPosted();
    const auto text = stateText (p);
    EXPECT_TRUE (text.contains ("PLUGIN_NAME=\"QuellGrade Filter\""));
    EXPECT_TRUE (text.contains ("PRESET_NAME=\"Default Settings\""));
    EXPECT_TRUE (text.contains ("PLUGIN_VERSION=\"2.0.6\""));
    EXPECT_EQ (text.indexOf ("<ARRAY_VALUE"), text.indexOf ("<NOTES_IN_SCALE_ROOT_C") + text.substring (text.indexOf ("<NOTES_IN_SCALE_ROOT_C")).indexOf ("<ARRAY_VALUE"));
    // Every "<" of the text opens the declaration, an element or a closing tag (no value holds one unescaped),
    // and the elements are exactly the tree's nodes plus the twelve array values.
    const auto occurrences = [&text] (const juce::String& s) { return (text.length() - text.replace (s, "").length()) / s.length(); };
    const auto root = korvel::InputGate::parseXml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_NE (root, nullptr);
    std::function<int (const juce::XmlElement&)> elements = [&] (const juce::XmlElement& e)
    {
        int n = 1;
        for (auto* child : e.getChildIterator())
            n += elements (*child);
        return n;
    };
    int treeNodes = 1;
    for (auto module : p.parameters.currParameters)
        treeNodes += 1 + module.getNumChildren();
    EXPECT_EQ (elements (*root), treeNodes + 12);
    EXPECT_EQ (occurrences ("<"), 1 + elements (*root) + occurrences ("</"));
    EXPECT_EQ ((text.length() - text.replace ("<ARRAY_VALUE", "").length()) / 12, 12);
    EXPECT_FALSE (text.contains ("MAPPING_ROW"));
    EXPECT_EQ (stateText (p), text);

    juce::MemoryBlock block ("old", 3);
    p.getStateInformation (block);
    EXPECT_EQ (block.toString(), text);
    juce::MemoryBlock program ("old", 3);
    p.getCurrentProgramStateInformation (program);
    EXPECT_EQ (program.toString(), "old" + text);

    // A changed state with a learned row reads back into a fresh instance, the degree array included.
    p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    juce::Array<juce::var> flags;
    for (int i = 0; i < 12; ++i) flags.add (i % 3 != 0);
    p.parameters.getParameterNode (modules::MODULE_SCALE, params::NOTES_IN_SCALE_ROOT_C).setProperty (params::PARAM_VALUE, flags, nullptr);
    p.parameters.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS)
        .appendChild (juce::ValueTree (params::MAPPING_ROW, { { params::SCALE_PARAMETER_TYPE, "SCALE_PARAMETER_TYPE_ENABLE" },
                                                              { params::MIDI_MESSAGE_TYPE, "MIDI_MESSAGE_TYPE_NOTE_CC_NUM" },
                                                              { params::SCALE_DEGREE, 4 }, { params::MESSAGE_NUM, 20 } }), nullptr);
    const auto changed = stateText (p);

    QuellgradeAudioProcessor fresh;
    fresh.setCurrentProgramStateInformation (changed.toRawUTF8(), (int) changed.getNumBytesAsUTF8());
    pumpPosted();
    EXPECT_EQ (stateText (fresh), changed);
    EXPECT_FALSE (fresh.scaleModel.notesInScale[3]);
}

// Fault: host automation set from the host's own thread reached the tree only when the message thread next
// collected it, and a state saved before that held the values from before. A host that saves right after
// automating (or while the message thread is busy) got a state that no longer played what it had just heard.
TEST_F (FilterProcessor, StateSavedRightAfterHostAutomationHoldsIt)
{
    QuellgradeAudioProcessor p;
    pumpPosted();
    const std::pair<const char*, float> automated[] { { "TUNING_VALUES_E_MI", 0.75f }, { "ENABLED_NOTES_E_MI", 0.0f } };
    std::thread host ([&]
    {
        for (auto& [name, value] : automated)
            filtertest::parameterNamed (p, name)->setValueNotifyingHost (value);
    });
    host.join();

    // Nothing has run on the message thread since: the tree has not taken the values yet.
    const auto saved = [&p] (const char* name, bool currentProgram)
    {
        juce::MemoryBlock block;
        currentProgram ? p.getCurrentProgramStateInformation (block) : p.getStateInformation (block);
        const auto root = korvel::InputGate::parseXml (block.getData(), block.getSize());
        auto* node = root != nullptr ? root->getChildByName ("SCALE") : nullptr;
        node = node != nullptr ? node->getChildByName (name) : nullptr;
        return node != nullptr ? (float) node->getDoubleAttribute ("VALUE", -1.0) : -1.0f;
    };
    for (auto& [name, value] : automated)
        for (bool currentProgram : { false, true })
            EXPECT_FLOAT_EQ (saved (name, currentProgram), value) << name << (currentProgram ? " (program state)" : "");

    // The tree itself takes them as before.
    pumpPosted (100);
    EXPECT_FLOAT_EQ ((float) (double) p.parameters.getParameterNode (modules::MODULE_SCALE, "TUNING_VALUES_E_MI")
                                          .getProperty (params::PARAM_VALUE), 0.75f);
}

namespace
{
// The filter edition for the restore scenarios: MIDI at each block's start, the state as the host hands it.
struct RestoringEdition
{
    RestoringEdition() { p.prepareToPlay (48000.0, 256); }
    QuellgradeAudioProcessor& processor() { return p; }
    juce::MidiBuffer play (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (auto& m : messages)
            midi.addEvent (m, 0);
        juce::AudioBuffer<float> audio (2, 256);
        p.processBlock (audio, midi);
        return midi;
    }
    void restore (const juce::MemoryBlock& bytes) { p.setStateInformation (bytes.getData(), (int) bytes.getSize()); }
    QuellgradeAudioProcessor p;
};
} // namespace

// Fault: a state restored just after host automation, while the automated value still waited for the message
// thread, kept that value: the engine went on playing it, the poll then wrote it over the restored one, and the
// state saved next held it.
TEST_F (FilterProcessor, ARestoreHasTheLastWordOverAutomationSetBeforeIt)
{
    testsupport::checkRestoreOverAutomation ([] { return std::make_unique<RestoringEdition>(); });
}

// Fault: a state restored just after the hardware layout detuned a degree or transposed, while the write still
// waited for the message thread, kept it: the engine went on playing it and the poll then wrote it over the restored
// value.
TEST_F (FilterProcessor, ARestoreHasTheLastWordOverTheLayoutsWritesBeforeIt)
{
    testsupport::checkRestoreOverLayout ([] { return std::make_unique<RestoringEdition>(); });
}

TEST_F (FilterProcessor, ApplicationStatesLoadWithoutTheirGraphAndBadBytesChangeNothing)
{
    QuellgradeAudioProcessor p;
    pumpPosted();
    const auto defaults = stateText (p);

    auto appState = defaults.replace ("QuellGrade Filter", "QuellGrade").replace ("MIDI_MONO", "MPE")
                        .replace ("</PLUGIN_PARAMETERS>", "  <FILTERGRAPH><FILTER uid=\"2\"/></FILTERGRAPH>\r\n</PLUGIN_PARAMETERS>");
    p.setStateInformation (appState.toRawUTF8(), (int) appState.getNumBytesAsUTF8());
    pumpPosted();
    const auto afterApp = stateText (p);
    EXPECT_TRUE (afterApp.contains ("VALUE=\"MPE\""));
    EXPECT_TRUE (afterApp.contains ("PLUGIN_NAME=\"QuellGrade Filter\""));
    EXPECT_FALSE (afterApp.contains ("FILTERGRAPH"));

    const auto deep = juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000);

    for (auto& bad : { std::string(), defaults.substring (0, defaults.length() / 2).toStdString(), std::string ("\x01\x02garbage"),
                       std::string ("<?xml version=\"1.0\"?><svg/>"),
                       // Each once read past the buffer, hung or overflowed the stack of the host's thread.
                       std::string ("\xff"), std::string ("<a>&#x"),
                       ("<PLUGIN_PARAMETERS><!DOCTYPE a [" + juce::String::repeatedString ("</a>", 40000) + "]>" + deep
                        + "</PLUGIN_PARAMETERS>").toStdString() })
    {
        p.setStateInformation (bad.data(), (int) bad.size());
        p.setStateInformation (nullptr, 0);
        pumpPosted();
        EXPECT_EQ (stateText (p), afterApp);
    }
}

TEST_F (FilterProcessor, TranspositionControllerEndsHeldNotesWhereItComesAndMovesTheKeysAfterIt)
{
    QuellgradeAudioProcessor p;
    pumpPosted();
    p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::DARAZ_CONTROLLER_ENABLED).setProperty (params::PARAM_VALUE, true, nullptr);
    juce::AudioBuffer<float> audio (2, 64);

    juce::MidiBuffer first;
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.processBlock (audio, first);

    juce::MidiBuffer second;
    second.addEvent (juce::MidiMessage::controllerEvent (1, 114, 66), 0);
    second.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 10);
    p.processBlock (audio, second);
    EXPECT_TRUE (filtertest::describe (second).startsWith ("0:803c7e 0:b07242")) << "the held note ends where the change comes";
    EXPECT_TRUE (filtertest::describe (second).contains ("10:904064")) << "a key after it in its own block is moved";
    // The write reaches the tree on the message thread's next collection, however busy the machine is.
    EXPECT_TRUE (testsupport::pumpUntil ([&p]
    {
        return (int) p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION).getProperty (params::PARAM_VALUE) == 2;
    }));

    // The sounding note is released at the pitch it went out with, and later notes move up two semitones.
    juce::String released, last;
    for (int block = 0; block < 3; ++block)
    {
        juce::MidiBuffer next;
        next.addEvent (juce::MidiMessage::noteOff (1, 64 + 2 * block - 2, (juce::uint8) 0), 0);
        next.addEvent (juce::MidiMessage::noteOn (1, 64 + 2 * block, (juce::uint8) 100), 1);
        p.processBlock (audio, next);
        pumpPosted();
        last = filtertest::describe (next);
        released << last << " ";
    }
    EXPECT_TRUE (released.startsWith ("0:804000")) << released;
    EXPECT_TRUE (last.contains ("1:904664")) << last;
}

// Fault: the edition had no processBlockBypassed, so while the host bypassed it (the VST3 and LV2 wrappers call
// that instead of processBlock) the MIDI passed as it came: releases went out untransposed on the keyboard's
// channel, the retuned notes rang for ever, and the engine still counted the keys as held. The engine's notes now
// end as the bypass starts, and what passed while bypassed ends as it stops.
TEST_F (FilterProcessor, BypassEndsWhatTheEngineHasSoundingAndLeavesNothingStuck)
{
    struct Case
    {
        const char* format;
        bool forcedMono;
        const char* soundingChord;   // C and E played with a transposition of +2
        const char* endedAtBypass;   // each note on its own channel, moved as it started
        const char* firstNoteAfter;  // C again once back, bent by the wheel the player moved while bypassed (in MPE
                                     // channel 1's wheel is the instrument's, and bends no note of the engine)
        const char* endedAtSecond;   // C from before the second bypass, and the player's wheel given back
    };
    for (const auto& c : { Case { "MPE", false, "62/2 66/3", "0:813e7e 0:82427e", "0:e10040 0:913e64", "0:813e7e" },
                           Case { "MIDI_MONO", true, "66/1", "0:80427e", "0:e0385d 0:903e64", "0:803e7e 0:e0605d" },
                           Case { "MIDI_MONO", false, "62/1 66/1", "0:803e7e 0:80427e", "0:e0385d 0:903e64", "0:803e7e 0:e0605d" } })
    {
        SCOPED_TRACE (juce::String (c.format) + (c.forcedMono ? " forced" : ""));
        const bool mpe = juce::String (c.format) == "MPE";
        QuellgradeAudioProcessor p;
        pumpPosted();
        const auto option = [&p] (const juce::Identifier& id, const juce::var& value)
        {
            p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, id).setProperty (params::PARAM_VALUE, value, nullptr);
        };
        option (params::MIDI_FORMAT, c.format);
        option (params::FORCED_MONO, c.forcedMono);
        option (params::SEMITONE_TRANSPOSITION, 2);

        filtertest::SoundingKeys instrument;
        const auto block = [&] (bool bypassed, std::initializer_list<std::pair<juce::MidiMessage, int>> events)
        {
            juce::MidiBuffer midi;
            for (auto& [message, position] : events)
                midi.addEvent (message, position);
            juce::AudioBuffer<float> audio (2, 256);
            bypassed ? p.processBlockBypassed (audio, midi) : p.processBlock (audio, midi);
            instrument.follow (midi);
            return filtertest::describe (midi);
        };
        const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
        const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note, (juce::uint8) 0); };
        const auto engineHoldsNothing = [&p]
        {
            bool anySlot = false;
            for (int slot = 0; slot < 16; ++slot)
                anySlot = anySlot || p.midiEngine.getMpeChannel (slot).isActive();
            return ! anySlot && p.midiEngine.getHeldNotes().empty() && ! p.midiEngine.getCurrentNote().isNoteOn();
        };

        block (false, {});
        block (false, { { on (60), 0 }, { on (64), 0 } });
        EXPECT_EQ (instrument.text(), c.soundingChord);

        // Bypassed: what sounds ends at once, and the keys' releases pass as they came.
        EXPECT_EQ (block (true, {}), c.endedAtBypass);
        EXPECT_EQ (instrument.text(), "");
        EXPECT_TRUE (engineHoldsNothing());
        EXPECT_EQ (block (true, { { off (60), 5 }, { off (64), 6 }, { juce::MidiMessage::pitchWheel (1, 12000), 7 } }),
                   "5:803c00 6:804000 7:e0605d");

        // Back: the engine starts clean, and C plays and ends as before.
        EXPECT_EQ (block (false, {}), "");
        EXPECT_EQ (block (false, { { on (60), 0 } }), c.firstNoteAfter);
        EXPECT_EQ (instrument.text(), mpe ? "62/2" : "62/1");
        block (false, { { off (60), 0 } });
        EXPECT_EQ (instrument.text(), "");

        // Keys held across the switches: C from before the bypass, D pressed while bypassed (it passes as 62 on
        // channel 1, where C's retuned note just ended), F after it. The releases of C and D end nothing of F.
        block (false, { { on (60), 0 } });
        EXPECT_EQ (block (true, { { on (62), 0 } }), juce::String (c.endedAtSecond) + " 0:903e64");
        EXPECT_EQ (instrument.text(), "62/1");
        const auto back = block (false, { { on (65), 0 } });
        EXPECT_TRUE (back.startsWith ("0:803e00 ")) << back;
        const auto fSounds = instrument.text();
        EXPECT_TRUE (fSounds == "67/1" || fSounds == "67/2") << fSounds;
        block (false, { { off (60), 0 }, { off (62), 0 } });
        EXPECT_EQ (instrument.text(), fSounds);
        block (false, { { off (65), 0 } });
        EXPECT_EQ (instrument.text(), "");
        EXPECT_TRUE (engineHoldsNothing());
    }
}

// Fault: a host may play before the plug-in's message loop has turned once; that first turn sends every value to the
// engine, Mono among them, and the engine took Mono chosen again for a switch: F, held, was cut with a flush
// note-off (81 41 7e) and its key forgotten. Mono chosen again changes nothing: F rings on until its key goes up.
TEST_F (FilterProcessor, AKeyHeldBeforeTheFirstTurnOfTheMessageLoopRingsOnThroughIt)
{
    QuellgradeAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 65, (juce::uint8) 100), 10);
    EXPECT_EQ (filtertest::play (p, midi), "10:e10040 10:914164");
    pumpPosted();
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (2, 65, (juce::uint8) 40), 10);
    EXPECT_EQ (filtertest::play (p, midi), "10:814128");
}
