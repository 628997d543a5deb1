#pragma once

#include "ApplicationDefinitions.h"
#include "CollectedPump.h"
#include "Definitions.h"
#include "InputGate.h"
#include "KorvelParameters.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace testsupport
{
/**
    A restored state meets C#'s host automation, for either edition's processor in this process. Playing MPE with C#
    held, the host sets C# to +33 cents from its own thread (the way hosts automate: the value waits for the message
    thread), two blocks play it, and a state with C# at -41 is restored; the host then sets +20 before the message
    thread installs the restore, or sets nothing more. What was set before the restore must give way to it, what was
    set after it must stand over it: in what a new C# plays, in what the host shows and in the state saved next.

    The host's value set before the restore can only land over it when the restore is installed while the value still
    waits for the message thread's poll; when the poll happened to take it first, the run is not the case and returns
    false, to be run again on a fresh processor.
*/
template <typename Processor>
struct RestoreOverAutomation
{
    using Play = std::function<juce::MidiBuffer (std::initializer_list<juce::MidiMessage>)>;
    using Restore = std::function<void (const juce::MemoryBlock&)>;

    static float positionOf (float cents) { return (cents + 100.0f) / 200.0f; }

    /** play: one block with the messages at its start, returning the MIDI the instrument receives. */
    static bool run (Processor& p, const Play& play, const Restore& restore, bool hostSetsAfterTheRestore)
    {
        auto& registry = p.parameters;
        registry.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
        pumpPosted();
        const auto restored = stateWithCSharpAt (p, -41.0f);
        auto* cSharp = registry.getAudioProcessorParameter (modules::MODULE_SCALE, params::TUNING_VALUES_Cs_DOs);
        if (restored.isEmpty() || cSharp == nullptr)
        {
            ADD_FAILURE() << "no state to restore or no C# parameter";
            return true;
        }

        const auto hostSets = [cSharp] (float cents)
        {
            std::thread host ([cSharp, cents] { cSharp->setValueNotifyingHost (positionOf (cents)); });
            host.join();
        };

        TakenValues taken;
        registry.currParameters.addListener (&taken);
        const juce::ScopeGuard stopListening { [&] { registry.currParameters.removeListener (&taken); } };

        play ({ juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) });
        // The poll takes nothing of its own accord until the restore is in: a slow build would let it take the value
        // first every time.
        auto hold = std::make_unique<korvel::MessageThreadPoll::ScopedHold>();
        hostSets (33.0f);
        EXPECT_EQ (wheelOn (play ({}), 2), wheelValue (p, 2, 33.0f)) << "the held C# plays the host's value";
        play ({});

        restore (restored);
        if (hostSetsAfterTheRestore)
            hostSets (20.0f);
        EXPECT_TRUE (pumpUntil ([&] { return registry.currParameters.getProperty (params::PARAM_PRESET_NAME) == "Restored"; }));
        hold.reset();
        pumpCollected();

        if (! hostSetsAfterTheRestore && ! taken.values.isEmpty() && taken.values[0] == (double) positionOf (33.0f))
            return false;

        const auto expected = hostSetsAfterTheRestore ? 20.0f : -41.0f;
        const auto out = play ({ juce::MidiMessage::noteOff (1, 61), juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) });
        const auto channel = channelOfNoteOn (out, 61);
        EXPECT_GT (channel, 1);
        EXPECT_EQ (wheelOn (out, channel), wheelValue (p, channel, expected)) << "a new C#";
        EXPECT_NEAR (savedCSharp (p), positionOf (expected), 1.0e-6);
        EXPECT_NEAR (cSharp->getValue(), positionOf (expected), 1.0e-6) << "what the host shows";
        return true;
    }

    /** The processor's state with C# at the given cents, named "Restored"; empty when the text was not as expected. */
    static juce::MemoryBlock stateWithCSharpAt (Processor& p, float cents)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        auto root = korvel::InputGate::parseXml (state.getData(), state.getSize());
        auto* scale = root != nullptr ? root->getChildByName (modules::MODULE_SCALE.toString()) : nullptr;
        auto* node = scale != nullptr ? scale->getChildByName (params::TUNING_VALUES_Cs_DOs.toString()) : nullptr;
        if (node == nullptr)
            return {};
        node->setAttribute (params::PARAM_VALUE.toString(), (double) positionOf (cents));
        root->setAttribute (params::PARAM_PRESET_NAME.toString(), "Restored");
        const auto text = root->toString();
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** A parameter's value in the state the processor saves now; -1000 when it holds none. */
    static double savedValue (Processor& p, const juce::Identifier& module, const juce::Identifier& parameter)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        auto root = korvel::InputGate::parseXml (state.getData(), state.getSize());
        auto* parent = root != nullptr ? root->getChildByName (module.toString()) : nullptr;
        auto* node = parent != nullptr ? parent->getChildByName (parameter.toString()) : nullptr;
        return node != nullptr ? node->getDoubleAttribute (params::PARAM_VALUE.toString(), -1000.0) : -1000.0;
    }

    static double savedCSharp (Processor& p) { return savedValue (p, modules::MODULE_SCALE, params::TUNING_VALUES_Cs_DOs); }

    static int wheelValue (Processor& p, int channel, float cents)
    {
        return p.midiEngine.makePitchWheel (channel, cents).getPitchWheelValue();
    }

    /** The last wheel on the channel in the block; -1 when none. */
    static int wheelOn (const juce::MidiBuffer& midi, int channel)
    {
        int value = -1;
        for (const auto metadata : midi)
            if (const auto m = metadata.getMessage(); m.isPitchWheel() && m.getChannel() == channel)
                value = m.getPitchWheelValue();
        return value;
    }

    static int channelOfNoteOn (const juce::MidiBuffer& midi, int note)
    {
        for (const auto metadata : midi)
            if (const auto m = metadata.getMessage(); m.isNoteOn() && m.getNoteNumber() == note)
                return m.getChannel();
        return -1;
    }

    // Every value the tree takes for C#, in order: the install's and the poll's alike.
    struct TakenValues : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
        {
            if (node.getType() == params::TUNING_VALUES_Cs_DOs && property == params::PARAM_VALUE)
                values.add ((double) node.getProperty (property));
        }
        juce::Array<double> values;
    };
};

/**
    The same restore meeting what the hardware layout sets on the audio thread and hands the message thread, which the
    engine plays ahead of the tree: C#'s detune (controller 103: +33, the restore -41, later +20) and the transposition
    (controller 114: +5, the restore 0, later +7). The layout sets its later value once the restore is in, or sets
    nothing more. What the layout set before the restore must give way to it, what it set after must stand over it: in
    what a new key plays and in the state saved next. The value set before the restore can only land over it when the
    restore is installed before the poll takes the value; a run where the poll came first returns false.
*/
template <typename Processor>
struct RestoreOverLayout
{
    using Base = RestoreOverAutomation<Processor>;

    static bool run (Processor& p, const typename Base::Play& play, const typename Base::Restore& restore, bool layoutSetsAfterTheRestore)
    {
        auto& registry = p.parameters;
        registry.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
        registry.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::DARAZ_CONTROLLER_ENABLED).setProperty (params::PARAM_VALUE, true, nullptr);
        pumpPosted();
        const auto restored = Base::stateWithCSharpAt (p, -41.0f);
        if (restored.isEmpty())
        {
            ADD_FAILURE() << "no state to restore";
            return true;
        }

        play ({ juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) });
        auto hold = std::make_unique<korvel::MessageThreadPoll::ScopedHold>(); // as in RestoreOverAutomation
        const auto inBlock = Base::wheelOn (play ({ layoutSets (detune, 33) }), 2);
        const auto afterBlock = Base::wheelOn (play ({}), 2);
        EXPECT_EQ (afterBlock >= 0 ? afterBlock : inBlock, Base::wheelValue (p, 2, 33.0f)) << "the held C# plays the layout's value";
        play ({ layoutSets (transposition, 5) });

        InstallWatch watch;
        registry.currParameters.addListener (&watch);
        const juce::ScopeGuard stopListening { [&] { registry.currParameters.removeListener (&watch); } };

        restore (restored);
        EXPECT_TRUE (pumpUntil ([&] { return registry.currParameters.getProperty (params::PARAM_PRESET_NAME) == "Restored"; }));
        hold.reset();
        if (layoutSetsAfterTheRestore)
            play ({ layoutSets (detune, 20), layoutSets (transposition, 7) });
        pumpCollected();

        if (! layoutSetsAfterTheRestore && watch.pollBeforeInstall)
            return false;

        const auto cents = layoutSetsAfterTheRestore ? 20.0f : -41.0f;
        const auto semitones = layoutSetsAfterTheRestore ? 7 : 0;
        play ({ juce::MidiMessage::noteOff (1, 61) });
        const auto out = play ({ juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) });
        const auto channel = Base::channelOfNoteOn (out, 61 + semitones);
        EXPECT_GT (channel, 1) << "a new C# transposed by " << semitones;
        EXPECT_EQ (Base::wheelOn (out, channel), Base::wheelValue (p, channel, cents)) << "a new C#";
        EXPECT_NEAR (Base::savedCSharp (p), Base::positionOf (cents), 1.0e-6);
        EXPECT_EQ (Base::savedValue (p, modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION), (double) semitones);
        return true;
    }

    static constexpr int detune = 103, transposition = 114; // C#'s detune; the transposition
    static juce::MidiMessage layoutSets (int controller, int value) { return juce::MidiMessage::controllerEvent (1, controller, 64 + value); }

    // Whether a poll ran between the restore and its install (which names the tree "Restored").
    struct InstallWatch : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
        {
            if (! installed && property == params::PARAM_PRESET_NAME && node.getProperty (property) == "Restored")
            {
                installed = true;
                pollBeforeInstall = pollRan;
            }
        }
        bool pollRan = false, installed = false, pollBeforeInstall = false;
        korvel::MessageThreadPoll::Client poll { [this] { pollRan = true; return false; } };
    };
};

/** Runs each order of a scenario on a fresh fixture from makeFixture (one that has processor(), play (messages) and
    restore (bytes)), the value set before the restore until the poll has not taken it first (a run the poll came first
    in shows nothing), within a bound that such luck never reaches. */
template <template <typename> class Scenario, typename Make>
void checkRestoreOver (Make makeFixture, const char* writer)
{
    for (const bool after : { false, true })
    {
        SCOPED_TRACE (juce::String (after ? "set after the restore too, by " : "set before the restore only, by ") + writer);
        bool ran = false;
        for (int attempt = 0; attempt < 20 && ! ran; ++attempt)
        {
            auto fixture = makeFixture();
            using Processor = std::remove_reference_t<decltype (fixture->processor())>;
            ran = Scenario<Processor>::run (fixture->processor(),
                                            [&] (std::initializer_list<juce::MidiMessage> m) { return fixture->play (m); },
                                            [&] (const juce::MemoryBlock& b) { fixture->restore (b); },
                                            after);
        }
        EXPECT_TRUE (ran) << "the poll took the value set before every restore";
    }
}

template <typename Make>
void checkRestoreOverAutomation (Make makeFixture)
{
    checkRestoreOver<RestoreOverAutomation> (makeFixture, "the host");
}

/** As checkRestoreOverAutomation, for the hardware layout's detune and transposition. */
template <typename Make>
void checkRestoreOverLayout (Make makeFixture)
{
    checkRestoreOver<RestoreOverLayout> (makeFixture, "the hardware layout");
}
} // namespace testsupport
