#pragma once

#include "ApplicationDefinitions.h"
#include "CollectedPump.h"
#include "Definitions.h"
#include "InputGate.h"
#include "KorvelParameters.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <functional>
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
        hostSets (33.0f);
        EXPECT_EQ (wheelOn (play ({}), 2), wheelValue (p, 2, 33.0f)) << "the held C# plays the host's value";
        play ({});

        restore (restored);
        if (hostSetsAfterTheRestore)
            hostSets (20.0f);
        EXPECT_TRUE (pumpUntil ([&] { return registry.currParameters.getProperty (params::PARAM_PRESET_NAME) == "Restored"; }));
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

    static double savedCSharp (Processor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        auto root = korvel::InputGate::parseXml (state.getData(), state.getSize());
        auto* scale = root != nullptr ? root->getChildByName (modules::MODULE_SCALE.toString()) : nullptr;
        auto* node = scale != nullptr ? scale->getChildByName (params::TUNING_VALUES_Cs_DOs.toString()) : nullptr;
        return node != nullptr ? node->getDoubleAttribute (params::PARAM_VALUE.toString(), -1.0) : -1.0;
    }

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

/** Runs each order on a fresh fixture from makeFixture (one that has processor(), play (messages) and restore (bytes)),
    the host's value before the restore until the poll has not taken it first (a run the poll came first in shows
    nothing), within a bound that such luck never reaches. */
template <typename Make>
void checkRestoreOverAutomation (Make makeFixture)
{
    for (const bool after : { false, true })
    {
        SCOPED_TRACE (after ? "the host sets C# after the restore too" : "the host sets C# before the restore only");
        bool ran = false;
        for (int attempt = 0; attempt < 20 && ! ran; ++attempt)
        {
            auto fixture = makeFixture();
            using Processor = std::remove_reference_t<decltype (fixture->processor())>;
            ran = RestoreOverAutomation<Processor>::run (fixture->processor(),
                                                         [&] (std::initializer_list<juce::MidiMessage> m) { return fixture->play (m); },
                                                         [&] (const juce::MemoryBlock& b) { fixture->restore (b); },
                                                         after);
        }
        EXPECT_TRUE (ran) << "the poll took the host's value before every restore";
    }
}
} // namespace testsupport
