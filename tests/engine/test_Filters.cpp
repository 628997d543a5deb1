#include "CollectedPump.h"
#include "EngineHost.h"

namespace
{
// Lets what the chain queued for the message thread reach the tree and every live scale.
void settle() { testsupport::pumpCollected (40); }

struct LearnTest : ::testing::Test
{
    EngineHost host;
    std::vector<bool> reports;

    void arm (MidiLearnFilter::ParameterType type, int pitchClass)
    {
        host.learn.startListeningForMidiAssignment (type, pitchClass, [this] (bool ok) { reports.push_back (ok); });
    }

    Events filters (const Events& in)
    {
        auto midi = toBuffer (in);
        host.chain.processFilters (midi);
        return fromBuffer (midi);
    }
};
} // namespace

TEST_F (LearnTest, LearningANoteAddsARowAndTheNoteTogglesItsDegree)
{
    arm (MidiLearnFilter::enable, 4);
    EXPECT_EQ (filters ({ { 1, { 0x90, 64, 0 } }, on (1, 64, 100, 2), off (1, 64, 0, 3) }),
               (Events { { 1, { 0x90, 64, 0 } }, off (1, 64, 0, 3) }));
    settle();
    EXPECT_EQ (reports, std::vector<bool> { true });
    EXPECT_FALSE (host.learn.isLearning());

    ASSERT_EQ (host.assignments().getNumChildren(), 1);
    auto row = host.assignments().getChild (0);
    EXPECT_EQ (row.getType(), params::MAPPING_ROW);
    const juce::Identifier order[] { params::SCALE_PARAMETER_TYPE, params::MIDI_MESSAGE_TYPE, params::SCALE_DEGREE, params::MESSAGE_NUM };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (row.getPropertyName (i), order[i]);
    EXPECT_EQ (row[params::SCALE_PARAMETER_TYPE].toString(), "SCALE_PARAMETER_TYPE_ENABLE");
    EXPECT_EQ (row[params::MIDI_MESSAGE_TYPE].toString(), "MIDI_MESSAGE_TYPE_NOTE_ON_OFF");
    EXPECT_EQ ((int) row[params::SCALE_DEGREE], 4);
    EXPECT_EQ ((int) row[params::MESSAGE_NUM], 64);

    // Toggle rule: untuned -> -50 cents, enabled, "Custom"; then off; then on.
    EXPECT_EQ (filters ({ on (2, 64, 100, 1), off (2, 64, 0, 2) }), (Events { off (2, 64, 0, 2) }));
    settle();
    EXPECT_NEAR (host.tuningOf (4), -50.0f, 1.0e-3);
    EXPECT_TRUE (host.enabledOf (4));
    EXPECT_EQ (host.registry.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_SCALE)[params::PARAM_VALUE].toString(), "Custom");
    filters ({ on (1, 64, 100) });
    settle();
    EXPECT_FALSE (host.enabledOf (4));
    filters ({ on (1, 64, 100) });
    settle();
    EXPECT_TRUE (host.enabledOf (4));
}

TEST_F (LearnTest, ControllerRowsEnableAndDetune)
{
    arm (MidiLearnFilter::enable, 2);
    EXPECT_TRUE (filters ({ cc (1, 20, 100) }).empty());
    arm (MidiLearnFilter::detune, 7);
    // A detune learn lets notes through and waits for a controller.
    EXPECT_EQ (filters ({ on (1, 60, 100) }), (Events { on (1, 60, 100) }));
    EXPECT_TRUE (host.learn.isLearning());
    EXPECT_TRUE (filters ({ cc (3, 21, 5) }).empty());
    settle();
    EXPECT_EQ (reports, (std::vector<bool> { true, true }));
    ASSERT_EQ (host.learn.getAssignments().size(), 2u);
    EXPECT_EQ (host.learn.getAssignments()[1].parameterType, (int) MidiLearnFilter::detune);
    EXPECT_EQ (host.learn.getAssignments()[1].messageType, 0);

    // Controller-enable: an untuned degree is set up even by value 0; then >= 64 enables, < 64 disables.
    EXPECT_EQ (filters ({ cc (1, 20, 0) }), (Events { cc (1, 20, 0) }));
    settle();
    EXPECT_NEAR (host.tuningOf (2), -50.0f, 1.0e-3);
    filters ({ cc (1, 20, 63) });
    settle();
    EXPECT_FALSE (host.enabledOf (2));
    filters ({ cc (1, 20, 64) });
    settle();
    EXPECT_TRUE (host.enabledOf (2));

    // Detune mapping over the tuning range.
    for (auto [value, cents] : { std::pair { 0, -100.0f }, { 127, 100.0f }, { 64, 0.787f } })
    {
        EXPECT_EQ (filters ({ cc (1, 21, value) }), (Events { cc (1, 21, value) }));
        settle();
        EXPECT_NEAR (host.tuningOf (7), cents, 1.0e-2) << value;
    }
}

TEST_F (LearnTest, ArmingReplacesAPendingLearnOnce)
{
    arm (MidiLearnFilter::enable, 0);
    arm (MidiLearnFilter::enable, 1);
    EXPECT_EQ (reports, std::vector<bool> { false });
    filters ({ on (1, 61, 100) });
    settle();
    arm (MidiLearnFilter::enable, 2);
    EXPECT_EQ (reports, (std::vector<bool> { false, true }));
}

TEST_F (LearnTest, RowsActOnlyWithoutPendingLearnAndFirstRowWins)
{
    auto rows = host.assignments();
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 3, 50), nullptr);
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 5, 50), nullptr);
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 14, 51), nullptr); // no such degree
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, true, 1, 200), nullptr);   // never matches

    arm (MidiLearnFilter::detune, 0);
    EXPECT_EQ (filters ({ on (1, 50, 100) }), (Events { on (1, 50, 100) })); // learn pending: rows idle
    arm (MidiLearnFilter::enable, 0);
    filters ({ cc (1, 1, 1) });                                                // completes the learn
    settle();

    EXPECT_TRUE (filters ({ on (1, 50, 100), on (1, 51, 100) }).empty());
    settle();
    EXPECT_NEAR (host.tuningOf (3), -50.0f, 1.0e-3);
    EXPECT_NEAR (host.tuningOf (5), 0.0f, 1.0e-3);

    // Degrees count from the root: after moving the root to D, degree 6 is G#.
    rows.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 6, 52), nullptr);
    host.setRoot (2);
    filters ({ on (1, 52, 100) });
    settle();
    EXPECT_NEAR (host.tuningOf (8), -50.0f, 1.0e-3);
    EXPECT_NEAR (host.tuningOf (6), 0.0f, 1.0e-3);

    // A loaded state without rows empties the table.
    rows.removeAllChildren (nullptr);
    EXPECT_TRUE (host.learn.getAssignments().empty());
}

TEST (TriggerFilter, TriggerOctaveAndChannel)
{
    EngineHost host;
    host.setOption (params::MIDI_TRIGGER_ENABLED, true);

    struct Case { int root, octave, channelSetting, channel, note; bool consumed; int pitchClassChanged; };
    const Case cases[] = {
        { 0, 3, -1, 1, 36, true, 0 },  { 0, 3, -1, 9, 47, true, 11 }, { 0, 3, -1, 1, 35, false, -1 },
        { 0, 3, -1, 1, 48, false, -1 }, { 2, 3, -1, 1, 36, true, 0 },  { 2, 3, -1, 1, 38, true, 2 },
        // Octave 0 below the root D: the degree wraps, C is degree 10 and C# degree 11 (they were swallowed).
        { 2, 0, -1, 1, 0, true, 0 },   { 2, 0, -1, 1, 1, true, 1 },   { 2, 0, -1, 1, 2, true, 2 },
        { 0, 3, 0, 1, 40, true, 4 },   { 0, 3, 0, 2, 40, false, -1 }, { 0, 3, 15, 16, 41, true, 5 },
        { 0, 11, -1, 1, 127, false, -1 },
    };

    for (auto& c : cases)
    {
        EngineHost h;
        h.setOption (params::MIDI_TRIGGER_ENABLED, true);
        h.setOption (params::MIDI_TRIGGER_OCTAVE, c.octave);
        h.setOption (params::MIDI_TRIGGER_CHANNEL, c.channelSetting);
        h.setRoot (c.root);
        auto midi = toBuffer ({ on (c.channel, c.note, 100, 3), { 4, { 0x90 + c.channel - 1, c.note, 0 } } });
        h.chain.processFilters (midi);
        settle();
        // The velocity-0 note-on (a release) always passes.
        EXPECT_EQ (fromBuffer (midi).size(), c.consumed ? 1u : 2u) << c.note << " on " << c.channel;
        for (int pc = 0; pc < 12; ++pc)
            EXPECT_EQ (h.enabledOf (pc) && std::abs (h.tuningOf (pc)) < 1.0e-3, pc != c.pitchClassChanged) << c.note << " pc " << pc;
    }

    // Twice on an untuned degree: set up, then switched off. Disabled: everything passes.
    host.run ({ on (1, 40, 100) });
    settle();
    host.run ({ on (1, 40, 100) });
    settle();
    EXPECT_NEAR (host.tuningOf (4), -50.0f, 1.0e-3);
    EXPECT_FALSE (host.enabledOf (4));
    host.setOption (params::MIDI_TRIGGER_ENABLED, false);
    EXPECT_EQ (only (host.run ({ on (1, 40, 100) }), 0x90), (Events { on (1, 40, 100) }));
}

// Fault: the toggle rule read the live scale, which takes the writes only at the message thread's next poll, so
// a second toggle of a degree before it acted on the state before the first: two toggles wrote "disabled" twice.
// Trigger keys, a learned note and a learned controller-enable row, each press in a block of its own or together,
// and no poll in between.
TEST (ToggleRule, TogglesBeforeTheNextPollActOnTheOnesBefore)
{
    enum Source { trigger, learnedNote, learnedControllerLow };
    struct Case { const char* name; float cents; bool enabled; std::vector<std::vector<Source>> blocks; float endCents; bool endEnabled; };
    const Case cases[] = {
        { "tuned, twice", 10.0f, true, { { trigger }, { trigger } }, 10.0f, true },
        { "tuned, three times", 10.0f, true, { { trigger }, { trigger }, { trigger } }, 10.0f, false },
        { "untuned, twice", 0.0f, true, { { trigger }, { trigger } }, -50.0f, false },
        { "untuned and off, twice", 0.0f, false, { { trigger }, { trigger } }, -50.0f, false },
        { "tuned, learned and trigger key in one block", 10.0f, true, { { learnedNote, trigger } }, 10.0f, true },
        { "tuned, both keys twice", 10.0f, true, { { learnedNote, trigger, learnedNote }, { trigger } }, 10.0f, true },
        { "untuned, controller-enable row at 0 twice", 0.0f, true, { { learnedControllerLow }, { learnedControllerLow } }, -50.0f, false },
    };

    for (auto& c : cases)
    {
        EngineHost host;
        host.setOption (params::MIDI_TRIGGER_ENABLED, true); // octave 3: C is note 36
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 0, 100), nullptr);
        host.assignments().appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, true, 0, 20), nullptr);
        host.setTuning (0, c.cents);
        host.setEnabled (0, c.enabled);
        settle();

        for (auto& block : c.blocks)
        {
            Events in;
            for (auto source : block)
                in.push_back (source == trigger ? on (1, 36, 100, (int) in.size())
                            : source == learnedNote ? on (1, 100, 100, (int) in.size()) : cc (1, 20, 0, (int) in.size()));
            host.run (in);
        }
        settle();

        EXPECT_NEAR (host.tuningOf (0), c.endCents, 1.0e-3) << c.name;
        EXPECT_EQ (host.enabledOf (0), c.endEnabled) << c.name;
    }
}

// Fault: with the queue to the message thread nearly full, the toggle rule's writes went over in part, leaving a
// degree tuned to -50 cents in a scale that kept its old name.
TEST (TriggerFilter, ToggleRuleGoesOverWholeOrNotAtAll)
{
    EngineHost host;
    host.setOption (params::MIDI_TRIGGER_ENABLED, true);
    host.setOption (params::MIDI_TRIGGER_OCTAVE, 2);
    host.setTuning (0, 10); // C is tuned: its toggle is one write
    host.registry.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_SCALE).setProperty (params::PARAM_VALUE, "Rast (Arabic)", nullptr);
    settle();

    // Toggles of C fill all but one place before the message thread runs; untuned E then needs two.
    Events toggles;
    for (int i = 0; i < 1022; ++i)
        toggles.push_back (on (1, 24, 100, i % 256));
    host.run (toggles, false);
    host.run ({ on (1, 28, 100) }, false);
    settle();

    const auto name = host.registry.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_SCALE).getProperty (params::PARAM_VALUE).toString();
    const bool whole = std::abs (host.tuningOf (4) + 50.0f) < 1.0e-3 && name == "Custom";
    const bool none = std::abs (host.tuningOf (4)) < 1.0e-3 && name == "Rast (Arabic)";
    EXPECT_TRUE (whole || none) << "E " << host.tuningOf (4) << " cents in a scale named " << name;

    // With room again the rule goes over whole.
    host.run ({ on (1, 28, 100) }, false);
    settle();
    EXPECT_NEAR (host.tuningOf (4), -50.0f, 1.0e-3);
}

TEST (HardwareLayout, ControllersDetuneResetAndTranspose)
{
    EngineHost host;
    auto send = [&] (int channel, int number, int value)
    {
        const Events in { cc (channel, number, value, 5) };
        auto midi = toBuffer (in);
        host.chain.processFilters (midi);
        EXPECT_EQ (fromBuffer (midi), in); // read, never removed
        settle();
    };

    send (1, 102, 0); // disabled: nothing
    EXPECT_NEAR (host.tuningOf (0), 0.0f, 1.0e-3);

    host.setOption (params::DARAZ_CONTROLLER_ENABLED, true);
    struct Case { int channel, number, value, pitchClass; float cents; };
    for (auto c : { Case { 1, 102, 0, 0, -64 }, { 16, 102, 127, 0, 63 }, { 3, 102, 64, 0, 0 }, { 1, 113, 10, 11, -54 } })
    {
        send (c.channel, c.number, c.value);
        EXPECT_NEAR (host.tuningOf (c.pitchClass), c.cents, 1.0e-3) << c.number << "=" << c.value;
    }
    send (1, 101, 0);
    send (1, 115, 0);
    send (1, 125, 0);
    EXPECT_NEAR (host.tuningOf (0), 0.0f, 1.0e-3);

    for (auto [value, transposition] : { std::pair { 53, -11 }, { 75, 11 }, { 52, 11 }, { 76, 11 }, { 64, 0 } })
    {
        send (2, 114, value);
        EXPECT_EQ ((int) host.option (params::SEMITONE_TRANSPOSITION), transposition) << value;
    }

    // Reset re-applies the last loaded scale; other values of 126 do nothing.
    korvel::Scale loaded;
    loaded.name = "Loaded";
    loaded.tuningValues.assign (12, 0.0f);
    loaded.tuningValues[3] = 25.0f;
    host.sharedScale.setScale (loaded);
    settle();
    send (1, 104, 0);
    EXPECT_NEAR (host.tuningOf (2), -64.0f, 1.0e-3);
    send (1, 126, 63);
    send (1, 126, 65);
    EXPECT_NEAR (host.tuningOf (2), -64.0f, 1.0e-3);
    send (7, 126, 64);
    EXPECT_NEAR (host.tuningOf (2), 0.0f, 1.0e-3);
    EXPECT_NEAR (host.tuningOf (3), 25.0f, 1.0e-3);
}

TEST (GainModule, ScalesEveryChannelAndSkipsEmptyBuffers)
{
    EngineHost host;
    EXPECT_FLOAT_EQ (host.gain.getGain(), 1.0f);

    auto node = host.registry.getParameterNode (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN);
    for (auto [normalised, factor] : { std::pair { 1.0, 2.0f }, { 0.0, 0.0f } })
    {
        node.setProperty (params::PARAM_VALUE, normalised, nullptr);
        juce::AudioBuffer<float> buffer (2, 4);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4; ++i)
                buffer.setSample (ch, i, 0.25f * (float) (i + 1));
        host.gain.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ (buffer.getSample (ch, i), 0.25f * (float) (i + 1) * factor);
    }

    juce::AudioBuffer<float> none (0, 0);
    host.gain.process (none);
    EXPECT_EQ (none.getNumChannels(), 0);
}
