/*
 * GoogleTest cases for a JUCE processor's parameter registry. They check how a change to the
 * parameter ValueTree reaches registered callbacks, host-facing AudioProcessorParameters and bound
 * widgets. They also cover converting between stored positions and real values, merging a loaded
 * tree into the current one, and turning host automation into tree writes. Each test builds its
 * own TestProcessor and drives it by hand. pumpPosted runs work posted to the message thread, such
 * as installing a load or updating a widget. pumpCollected applies writes gathered from other
 * threads, which do not touch the tree until it runs.
 */
#include "CollectedPump.h"
#include "ApplicationDefinitions.h"
#include "MessagePump.h"
#include "ParameterRegisteredObject.h"
#include "TestProcessor.h"
#include <gtest/gtest.h>
#include <thread>
#include <utility>

using testsupport::pumpPosted;
using testsupport::pumpCollected;

namespace
{
// Object that records each value its callbacks receive, so a test can count deliveries and read
// what was delivered in order.
struct Recorder : korvel::ParameterRegisteredObject
{
    explicit Recorder (korvel::CommonObjects* objects) : ParameterRegisteredObject (objects) {}

    // Registers a callback for one module and parameter. As the tests show, registering delivers
    // the current value once straight away, so each follow adds one Call.
    void follow (const juce::Identifier& module, const juce::Identifier& parameter)
    {
        addParameter (module, parameter, [this, parameter] (juce::var v, bool fromModulation)
        {
            // No test here drives modulation, so every delivery is expected to be a plain value
            // change.
            EXPECT_FALSE (fromModulation);
            calls.add ({ parameter, v });
        });
    }

    // Keeps the parameter with the value, since one Recorder can follow several parameters.
    struct Call { juce::Identifier parameter; juce::var value; };
    juce::Array<Call> calls;
};

const auto SCALE = modules::MODULE_SCALE;
const auto OPTIONS = modules::MODULE_MIDI_OPTIONS;
const auto HOST = modules::MODULE_HOST_PARAMETERS;
} // namespace

TEST (Registry, RoutesAChangeToCallbacksBindersAndTheHostParameter)
{
    TestProcessor processor;
    // Lets the processor's first message-loop turn run before anything registers. That turn hands
    // every value to objects already registered, as a later test shows, and would add calls to the
    // counts asserted here.
    pumpPosted();
    Recorder recorder (&processor.objects);
    recorder.follow (SCALE, params::TUNING_VALUES_C_DO);
    // The registration delivery alone. Its value is the real value in the parameter's range, 0
    // cents for a centred tuning position.
    ASSERT_EQ (recorder.calls.size(), 1);
    EXPECT_EQ ((double) recorder.calls[0].value, 0.0);

    juce::Slider slider;
    // With the last argument false, the slider shows the stored position itself, 0.75 below, not
    // the value in cents.
    recorder.addSliderListener (&slider, SCALE, params::TUNING_VALUES_C_DO, false);

    // A tree write on the message thread calls callbacks synchronously. The callback gets the
    // ranged value: position 0.75 on the -100..100 cent range gives -100 + 0.75 * 200 = 50. The
    // host parameter at index 0 takes the position at once, while the slider waits for the posted
    // update.
    processor.node (SCALE, params::TUNING_VALUES_C_DO).setProperty (params::PARAM_VALUE, 0.75, nullptr);
    ASSERT_EQ (recorder.calls.size(), 2);
    EXPECT_DOUBLE_EQ ((double) recorder.calls[1].value, 50.0);
    EXPECT_FLOAT_EQ (processor.getParameters()[0]->getValue(), 0.75f);
    pumpPosted();
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.75);

    // Not automatable: callbacks only. The root has no callbacks at all.
    recorder.follow (SCALE, params::CHOSEN_SCALE);
    processor.node (SCALE, params::CHOSEN_SCALE).setProperty (params::PARAM_VALUE, "Rast", nullptr);
    EXPECT_EQ (recorder.calls.getLast().value.toString(), "Rast");
    // Writes to the root node, and rewrites that leave a value unchanged, must not produce further
    // calls.
    const auto before = recorder.calls.size();
    processor.registry.currParameters.setProperty (params::PARAM_PRESET_NAME, "x", nullptr);
    processor.node (SCALE, params::CHOSEN_SCALE).setProperty (params::PARAM_VALUE, "Rast", nullptr); // unchanged
    EXPECT_EQ (recorder.calls.size(), before);
}

TEST (Registry, AValueThatIsNotAFloatIsRoundedByTheHostEcho)
{
    TestProcessor processor;
    pumpPosted();
    Recorder recorder (&processor.objects);
    recorder.follow (SCALE, params::TUNING_VALUES_C_DO);
    // The double 0.6 is stored, then the host parameter echoes it back as the float 0.6f. That
    // gives three calls in all: registration, the write and the echo, and the node ends up holding
    // (double) 0.6f.
    processor.node (SCALE, params::TUNING_VALUES_C_DO).setProperty (params::PARAM_VALUE, 0.6, nullptr);
    EXPECT_EQ (recorder.calls.size(), 3);
    EXPECT_EQ ((double) processor.node (SCALE, params::TUNING_VALUES_C_DO).getProperty (params::PARAM_VALUE), (double) 0.6f);
}

TEST (Registry, HostAutomationOnTheMessageThreadAndFromAnotherThread)
{
    TestProcessor processor;
    pumpPosted();
    Recorder recorder (&processor.objects);
    recorder.follow (HOST, params::OUTPUT_GAIN);

    // Host parameter index 24 is the output gain, as the assertion shows. Setting it on the
    // message thread writes the tree synchronously. The callback receives the ranged value 0.5 for
    // position 0.25.
    processor.getParameters()[24]->setValueNotifyingHost (0.25f);
    EXPECT_DOUBLE_EQ ((double) processor.node (HOST, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), 0.25);
    EXPECT_DOUBLE_EQ ((double) recorder.calls.getLast().value, 0.5);

    // Index 12 is ENABLED_NOTES_C_DO. A host value arriving for it is stored as a double 0.0, not
    // as a bool.
    processor.getParameters()[12]->setValueNotifyingHost (0.0f);
    const auto enabled = processor.node (SCALE, params::ENABLED_NOTES_C_DO).getProperty (params::PARAM_VALUE);
    EXPECT_TRUE (enabled.isDouble());
    EXPECT_EQ ((double) enabled, 0.0);

    // From another thread the changes arrive later, in order.
    std::thread host ([&]
    {
        processor.getParameters()[24]->setValueNotifyingHost (0.1f);
        processor.getParameters()[24]->setValueNotifyingHost (0.9f);
    });
    host.join();
    // The writes made from the other thread are still pending, so the tree keeps 0.25 until the
    // collected changes are applied.
    EXPECT_DOUBLE_EQ ((double) processor.node (HOST, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), 0.25);
    pumpCollected();
    // Both pending writes are applied in order, so the later one, 0.9f, is what the tree keeps.
    EXPECT_DOUBLE_EQ ((double) processor.node (HOST, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), (double) 0.9f);
}

TEST (Registry, ChangesMadeBeforeTheFirstTurnOfTheMessageLoopSurviveIt)
{
    TestProcessor processor;
    // Registered before any message-loop turn, so the recorder gets both its registration delivery
    // and the first turn's delivery.
    Recorder recorder (&processor.objects);
    recorder.follow (SCALE, params::TUNING_VALUES_E_MI);
    // Index 4 is TUNING_VALUES_E_MI. Together with the MIDI_FORMAT write below, these writes
    // happen before the first turn and must not be overwritten by it.
    processor.getParameters()[4]->setValueNotifyingHost (0.75f);
    processor.node (OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    const auto callsBefore = recorder.calls.size();

    pumpPosted();
    EXPECT_DOUBLE_EQ ((double) processor.node (SCALE, params::TUNING_VALUES_E_MI).getProperty (params::PARAM_VALUE), 0.75);
    EXPECT_EQ (processor.node (OPTIONS, params::MIDI_FORMAT).getProperty (params::PARAM_VALUE).toString(), "MPE");
    // ...and the first turn still hands every value to what registered by then.
    ASSERT_EQ (recorder.calls.size(), callsBefore + 1);
    // Position 0.75 on the cent range reads as 50.
    EXPECT_DOUBLE_EQ ((double) recorder.calls.getLast().value, 50.0);
}

TEST (Registry, RegistrationNumbersAndUnregistration)
{
    TestProcessor processor;
    pumpPosted();
    Recorder other (&processor.objects);
    {
        Recorder a (&processor.objects);
        a.follow (OPTIONS, params::SEMITONE_TRANSPOSITION);
        // Following the same parameter twice makes two separate registrations, both of which are
        // called.
        a.follow (OPTIONS, params::SEMITONE_TRANSPOSITION);
        other.follow (OPTIONS, params::SEMITONE_TRANSPOSITION);
        // Numbers rise across the whole registry, not per object. a's two registrations take 1 and
        // 2, so other's takes 3.
        EXPECT_EQ (a.registeredCallbacks[0]->registrationNumber, 1);
        EXPECT_EQ (other.registeredCallbacks[0]->registrationNumber, 3);

        // setParameter on the message thread reaches both of a's callbacks. Writing the same value
        // a second time reaches neither.
        a.setParameter (OPTIONS, params::SEMITONE_TRANSPOSITION, 3);
        EXPECT_EQ (a.calls.size(), 4); // two at registration, two for the change
        EXPECT_EQ ((int) a.calls.getLast().value, 3);
        a.setParameter (OPTIONS, params::SEMITONE_TRANSPOSITION, 3);
        EXPECT_EQ (a.calls.size(), 4);
    }
    // a has been destroyed, so only other's callback should remain in the table for this
    // parameter.
    processor.node (OPTIONS, params::SEMITONE_TRANSPOSITION).setProperty (params::PARAM_VALUE, 4, nullptr);
    EXPECT_EQ ((int) other.calls.getLast().value, 4);
    auto& table = processor.registry.callbackList.findOrCreateModule (OPTIONS).findOrCreateParameter (params::SEMITONE_TRANSPOSITION);
    EXPECT_EQ (table.callbacks.size(), 1u);

    // A parameter the tree lacks: registered, never called.
    Recorder missing (&processor.objects);
    // RESET_TRIGGER is absent from the SCALE node, so there is no value to deliver at
    // registration.
    missing.follow (SCALE, params::RESET_TRIGGER);
    EXPECT_TRUE (missing.calls.isEmpty());

    // Written from another thread: nothing changes until the message thread runs the writes, in order.
    std::thread audio ([&]
    {
        // setParameter from a non-message thread is queued. The tree keeps 4 until the queue is
        // collected, and then the last write, 5, wins.
        other.setParameter (OPTIONS, params::SEMITONE_TRANSPOSITION, 2);
        other.setParameter (OPTIONS, params::SEMITONE_TRANSPOSITION, 5);
    });
    audio.join();
    EXPECT_EQ ((int) processor.node (OPTIONS, params::SEMITONE_TRANSPOSITION).getProperty (params::PARAM_VALUE), 4);
    pumpCollected();
    EXPECT_EQ ((int) processor.node (OPTIONS, params::SEMITONE_TRANSPOSITION).getProperty (params::PARAM_VALUE), 5);
}

TEST (Ranges, ConversionsTable)
{
    TestProcessor processor;
    auto& r = processor.registry;
    const auto tuning = params::TUNING_VALUES_C_DO;

    auto node = processor.node (SCALE, tuning);
    node.setProperty (params::PARAM_VALUE, 1.2, nullptr);
    // The node form does not clamp: position 1.2 gives -100 + 1.2 * 200 = 140.
    EXPECT_NEAR (r.getValueWithinRange (node), 140.0f, 1e-4);
    // The named form clamps the position to 1, giving the range maximum, 100.
    EXPECT_NEAR (r.getValueWithinRange (1.2f, SCALE, tuning), 100.0f, 1e-4);
    EXPECT_NEAR (r.getValueWithinRange (0.75f, SCALE, tuning), 50.0f, 1e-4);
    // The output-gain range maps position 0.25 to 0.5, and later tests map 0.75 to 1.5.
    EXPECT_NEAR (r.getValueWithinRange (0.25f, HOST, params::OUTPUT_GAIN), 0.5f, 1e-6);

    // Whole cents survive the float position: every whole value from -100 to 100 reads back whole.
    for (int cents = -100; cents <= 100; ++cents)
        EXPECT_EQ (r.getValueWithinRange ((float) (cents + 100) / 200.0f, SCALE, tuning), (float) cents) << cents;
    // 0.585f is not exact in binary, yet -100 + 0.585 * 200 still reads back exactly 17.
    node.setProperty (params::PARAM_VALUE, (double) 0.585f, nullptr);
    EXPECT_EQ (r.getValueWithinRange (node), 17.0f);

    struct Case { float cents, position; };
    // Normalising reverses the mapping and clamps. 20 cents gives (20 + 100) / 200 = 0.6, while
    // -150 and 150 fall outside the range and clamp to 0 and 1.
    for (auto c : { Case { 20.0f, 0.6f }, Case { -150.0f, 0.0f }, Case { 150.0f, 1.0f }, Case { 0.0f, 0.5f } })
        EXPECT_NEAR (r.normaliseValueForRange (SCALE, tuning, c.cents), c.position, 1e-6) << c.cents;

    // Logarithmic and centre-skewed nodes, which this system's tree never carries but loaded trees may.
    auto scale = r.currParameters.getChildWithName (SCALE);
    // Nodes appended by hand with their own MIN, MAX and flags. The registry must read these
    // properties from the node rather than from its own table.
    scale.appendChild (juce::ValueTree ("LOG", { { "VALUE", 0.5 }, { "MIN", 20.0 }, { "MAX", 20000.0 }, { "IS_LOG_VALUE", false } }), nullptr);
    scale.appendChild (juce::ValueTree ("LOG0", { { "VALUE", 0.0 }, { "MIN", 0.0 }, { "MAX", 1.0 }, { "IS_LOG_VALUE", true } }), nullptr);
    scale.appendChild (juce::ValueTree ("SKEW", { { "VALUE", 0.5 }, { "MIN", 0.0 }, { "MAX", 1000.0 }, { "CENTRE_SKEW_VALUE", 100.0 } }), nullptr);
    scale.appendChild (juce::ValueTree ("BOTH", { { "VALUE", 0.5 }, { "MIN", 20.0 }, { "MAX", 20000.0 }, { "CENTRE_SKEW_VALUE", 2000.0 }, { "IS_LOG_VALUE", true } }), nullptr);

    EXPECT_NEAR (r.getValueWithinRange (0.0f, SCALE, "LOG"), 20.0f, 1e-3);
    // Examples asserted for the 20..20000 logarithmic range: 0.1 reads as about 39.53, 0.5 as
    // about 625.45, and normalising 625.4545 gives back 0.5.
    EXPECT_NEAR (r.getValueWithinRange (0.1f, SCALE, "LOG"), 39.53f, 0.01);
    EXPECT_NEAR (r.getValueWithinRange (scale.getChildWithName ("LOG")), 625.45f, 0.01);
    EXPECT_NEAR (r.getValueWithinRange (1.0f, SCALE, "LOG"), 20000.0f, 0.1);
    EXPECT_NEAR (r.normaliseValueForRange (SCALE, "LOG", 625.4545f), 0.5f, 1e-5);
    // A logarithmic range whose minimum is 0 still yields a finite value, 0.001, at position 0.
    EXPECT_NEAR (r.getValueWithinRange (scale.getChildWithName ("LOG0")), 0.001f, 1e-7);
    // A centre skew of 100 on 0..1000 puts 100 at position 0.5, and normalising 100 returns 0.5.
    EXPECT_NEAR (r.getValueWithinRange (scale.getChildWithName ("SKEW")), 100.0f, 1e-2);
    EXPECT_NEAR (r.normaliseValueForRange (SCALE, "SKEW", 100.0f), 0.5f, 1e-5);
    EXPECT_NEAR (r.getValueWithinRange (scale.getChildWithName ("BOTH")), 2000.0f, 0.5);  // the node form skews
    EXPECT_NEAR (r.getValueWithinRange (0.5f, SCALE, "BOTH"), 625.45f, 0.01);           // the named form is logarithmic

    // A missing parameter or an empty range has no position; nothing divides by zero.
    EXPECT_EQ (r.getValueWithinRange (0.5f, SCALE, "NOPE"), 0.0f);
    EXPECT_EQ (r.normaliseValueForRange (SCALE, "NOPE", 3.0f), 0.0f);
}

namespace
{
// Each call returns a separate full parameter tree, so a merge case can edit its copy freely.
juce::ValueTree loadedTree()
{
    auto tree = QuellgradeParameterStructure();
    return tree;
}

// If either the module or the parameter is missing, this yields an invalid ValueTree, as
// juce::ValueTree::getChildWithName does.
juce::ValueTree param (juce::ValueTree tree, const juce::Identifier& module, const juce::Identifier& parameter)
{
    return tree.getChildWithName (module).getChildWithName (parameter);
}
} // namespace

TEST (Merge, RulesPerModuleAndParameter)
{
    // One merge rule per case. prepareLoaded edits the tree to be loaded. prepareCurrent, which
    // may be empty, sets the live state beforehand. check inspects the result.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> prepareLoaded;
        std::function<void (TestProcessor&)> prepareCurrent;
        std::function<void (TestProcessor&)> check;
    };

    auto setValue = [] (juce::ValueTree t, juce::var v) { t.setProperty (params::PARAM_VALUE, v, nullptr); };
    auto value = [] (TestProcessor& p, const juce::Identifier& m, const juce::Identifier& id) { return p.node (m, id).getProperty (params::PARAM_VALUE); };

    const Case cases[] = {
        { "no SCALE keeps the scale",
          [] (juce::ValueTree& t) { t.removeChild (t.getChildWithName (SCALE), nullptr); },
          [&] (TestProcessor& p) { setValue (p.node (SCALE, params::CHOSEN_SCALE), "Kept"); },
          [&] (TestProcessor& p) { EXPECT_EQ (value (p, SCALE, params::CHOSEN_SCALE).toString(), "Kept"); } },
        { "MIDI_TRANSLATOR stands for SCALE",
          [&] (juce::ValueTree& t) { auto s = t.getChildWithName (SCALE); s.setProperty ("x", 1, nullptr);
                                     // Copies the edited SCALE module under the name
                                     // MIDI_TRANSLATOR and removes the original. The merge then
                                     // has only that name to find the scale under.
                                     auto legacy = juce::ValueTree ("MIDI_TRANSLATOR"); legacy.copyPropertiesAndChildrenFrom (s, nullptr);
                                     setValue (legacy.getChildWithName (params::CHOSEN_SCALE), "Legacy");
                                     t.removeChild (s, nullptr); t.appendChild (legacy, nullptr); },
          {},
          [&] (TestProcessor& p) { EXPECT_EQ (value (p, SCALE, params::CHOSEN_SCALE).toString(), "Legacy"); } },
        { "no MIDI_OPTIONS resets them; no MIDI_ASSIGNMENTS clears the rows",
          [] (juce::ValueTree& t) { t.removeChild (t.getChildWithName (OPTIONS), nullptr);
                                    t.removeChild (t.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS), nullptr); },
          [&] (TestProcessor& p) { setValue (p.node (OPTIONS, params::MIDI_FORMAT), "MPE");
                                   p.registry.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS).appendChild (juce::ValueTree (params::MAPPING_ROW), nullptr); },
          [&] (TestProcessor& p) { EXPECT_EQ (value (p, OPTIONS, params::MIDI_FORMAT).toString(), "MIDI_MONO");
                                   EXPECT_EQ (p.registry.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS).getNumChildren(), 0); } },
        { "three loaded rows replace the current ones, module flags stay",
          [] (juce::ValueTree& t) { auto m = t.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
                                    m.setProperty (params::COPY_BY_VALUES, true, nullptr);
                                    for (int i = 0; i < 3; ++i) m.appendChild (juce::ValueTree (params::MAPPING_ROW, { { params::MESSAGE_NUM, i } }), nullptr); },
          {},
          [&] (TestProcessor& p) { auto m = p.registry.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
                                   EXPECT_EQ (m.getNumChildren(), 3);
                                   EXPECT_EQ ((int) m.getChild (2).getProperty (params::MESSAGE_NUM), 2);
                                   // The loaded module's COPY_BY_VALUES flag is not taken; the
                                   // current false stays.
                                   EXPECT_FALSE ((bool) m.getProperty (params::COPY_BY_VALUES)); } },
        { "a ranged value over another range is converted",
          [] (juce::ValueTree& t) { auto n = param (t, SCALE, params::TUNING_VALUES_D_RE);
                                    // Loaded position 0.75 on -50..50 is the real value 25. On the
                                    // current -100..100 range that is (25 + 100) / 200 = 0.625.
                                    n.setProperty ("MIN", -50.0, nullptr); n.setProperty ("MAX", 50.0, nullptr); n.setProperty ("VALUE", 0.75, nullptr); },
          {},
          [&] (TestProcessor& p) { EXPECT_NEAR ((double) value (p, SCALE, params::TUNING_VALUES_D_RE), 0.625, 1e-6); } },
        { "a value above 1 is an old real value, 1 is a position",
          [] (juce::ValueTree& t) { param (t, SCALE, params::TUNING_VALUES_D_RE).setProperty ("VALUE", "30", nullptr);
                                    // The text "30" is above 1, so it is read as 30 cents, (30 +
                                    // 100) / 200 = 0.65. The text "1" is kept as position 1.0.
                                    param (t, SCALE, params::TUNING_VALUES_E_MI).setProperty ("VALUE", "1", nullptr); },
          {},
          [&] (TestProcessor& p) { EXPECT_NEAR ((double) value (p, SCALE, params::TUNING_VALUES_D_RE), 0.65, 1e-6);
                                   EXPECT_NEAR ((double) value (p, SCALE, params::TUNING_VALUES_E_MI), 1.0, 1e-6); } },
        { "gain without a range is kept; a missing gain takes the default",
          [] (juce::ValueTree& t) { auto g = param (t, HOST, params::OUTPUT_GAIN); g.removeProperty ("MIN", nullptr); g.setProperty ("VALUE", 0.9, nullptr); },
          [&] (TestProcessor& p) { setValue (p.node (HOST, params::OUTPUT_GAIN), 0.25); },
          [&] (TestProcessor& p) { EXPECT_DOUBLE_EQ ((double) value (p, HOST, params::OUTPUT_GAIN), 0.25); } },
        { "a missing parameter takes its default",
          [] (juce::ValueTree& t) { auto h = t.getChildWithName (HOST); h.removeAllChildren (nullptr); },
          [&] (TestProcessor& p) { setValue (p.node (HOST, params::OUTPUT_GAIN), 0.25); },
          [&] (TestProcessor& p) { EXPECT_DOUBLE_EQ ((double) value (p, HOST, params::OUTPUT_GAIN), 0.5); } },
        { "array children become the array; none leaves it",
          [] (juce::ValueTree& t) { auto n = param (t, SCALE, params::NOTES_IN_SCALE_ROOT_C);
                                    // Twelve ARRAY_VALUE children alternating "1" and "0". After
                                    // the merge they become the array value, and the node is left
                                    // with no children.
                                    for (int i = 0; i < 12; ++i) n.appendChild (juce::ValueTree ("ARRAY_VALUE", { { "VALUE", i % 2 == 0 ? "1" : "0" } }), nullptr); },
          {},
          [&] (TestProcessor& p) { auto v = value (p, SCALE, params::NOTES_IN_SCALE_ROOT_C);
                                   ASSERT_EQ (v.size(), 12); EXPECT_EQ (v[1].toString(), "0"); EXPECT_EQ (v[2].toString(), "1");
                                   EXPECT_EQ (p.node (SCALE, params::NOTES_IN_SCALE_ROOT_C).getNumChildren(), 0); } },
        { "plain values arrive as text; extra parameters are ignored; a missing preset name becomes void",
          [] (juce::ValueTree& t) { param (t, OPTIONS, params::MIDI_TRIGGER_OCTAVE).setProperty ("VALUE", "3", nullptr);
                                    t.getChildWithName (OPTIONS).appendChild (juce::ValueTree ("EXTRA", { { "VALUE", 1 } }), nullptr);
                                    t.removeProperty (params::PARAM_PRESET_NAME, nullptr); },
          {},
          [&] (TestProcessor& p) { EXPECT_TRUE (value (p, OPTIONS, params::MIDI_TRIGGER_OCTAVE).isString());
                                   EXPECT_FALSE (p.registry.currParameters.getChildWithName (OPTIONS).getChildWithName ("EXTRA").isValid());
                                   EXPECT_TRUE (p.registry.currParameters.getProperty (params::PARAM_PRESET_NAME).isVoid()); } },
    };

    // A fresh processor for each case, so no case sees another's edits.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestProcessor processor;
        pumpPosted();
        if (c.prepareCurrent)
            c.prepareCurrent (processor);
        auto loaded = loadedTree();
        c.prepareLoaded (loaded);
        // The load is installed only on the next posted turn, so check runs after pumpPosted.
        processor.registry.setCurrParameters (loaded);
        pumpPosted();
        c.check (processor);
    }
}

TEST (Merge, RedistributesEveryValueAndShowsItToTheHost)
{
    TestProcessor processor;
    pumpPosted();
    Recorder recorder (&processor.objects);
    recorder.follow (HOST, params::OUTPUT_GAIN);
    recorder.follow (OPTIONS, params::MIDI_FORMAT);

    auto first = loadedTree();
    param (first, HOST, params::OUTPUT_GAIN).setProperty ("VALUE", 0.25, nullptr);
    auto second = loadedTree();
    param (second, HOST, params::OUTPUT_GAIN).setProperty ("VALUE", 0.75, nullptr);
    // Both loads are distributed in turn, not only the last one. The empty tree adds nothing.
    processor.registry.setCurrParameters (first);
    processor.registry.setCurrParameters (second);
    processor.registry.setCurrParameters (juce::ValueTree()); // ignored
    pumpPosted();

    // Two registrations, then one call per parameter per load.
    EXPECT_EQ (recorder.calls.size(), 2 + 2 * 2);
    // The second load's gain position 0.75 reaches callbacks as 1.5, and the host parameter shows
    // 0.75.
    EXPECT_DOUBLE_EQ ((double) recorder.calls.getLast().value, 1.5);
    EXPECT_FLOAT_EQ (processor.getParameters()[24]->getValue(), 0.75f);
}

// A page that rebuilds a registered child inside its own callback: the old child's callback, next in the same
// distribution, must not run on the destroyed child.
TEST (Registry, ACallbackRemovedDuringADistributionIsNeverCalledAgain)
{
    // Registers in its constructor, so its count is already 1 when construction returns.
    struct Child : korvel::ParameterRegisteredObject
    {
        Child (korvel::CommonObjects* objects, int& count) : ParameterRegisteredObject (objects)
        {
            addParameter (OPTIONS, params::MIDI_FORMAT, [this, &count] (juce::var v, bool)
            {
                ++count;
                seen.add (v);
            });
        }
        juce::Array<juce::var> seen;
    };

    TestProcessor processor;
    pumpPosted();
    int oldChildCalls = 0, newChildCalls = 0;
    std::unique_ptr<Child> child;

    // page registers before the old child, so its callback runs first in a distribution and
    // destroys the old child before the old child's turn comes.
    korvel::ParameterRegisteredObject page (&processor.objects);
    page.addParameter (OPTIONS, params::MIDI_FORMAT, [&] (juce::var v, bool)
    {
        if (v.toString() == "MPE")
            child = std::make_unique<Child> (&processor.objects, newChildCalls);
    });
    child = std::make_unique<Child> (&processor.objects, oldChildCalls);
    ASSERT_EQ (oldChildCalls, 1);

    processor.node (OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    EXPECT_EQ (oldChildCalls, 1);
    EXPECT_EQ (newChildCalls, 1) << "the new child hears its registration only; the distribution had begun";

    // The removed record waits for the end of the next load, and that load never calls it either.
    processor.registry.setCurrParameters (QuellgradeParameterStructure());
    pumpPosted();
    EXPECT_EQ (oldChildCalls, 1);
    EXPECT_EQ (newChildCalls, 2);
    EXPECT_TRUE (processor.registry.callbackList.removedCallbacks.empty());
}

// The load shows its values to the host; a change that the host reports from its own thread meanwhile is real
// automation, not an echo of ours, and must reach the tree.
TEST (Registry, HostAutomationReportedDuringALoadIsKept)
{
    TestProcessor processor;
    pumpPosted();

    struct HostDuringLoad : juce::AudioProcessorParameter::Listener
    {
        // Reacts once, to the load showing the tuning value to the host, and sets the gain from a
        // separate thread, as host automation would arrive.
        void parameterValueChanged (int, float) override
        {
            // std::exchange returns the previous flag, so only the first notification acts. The
            // gain change made below would otherwise trigger further runs if it reached this
            // listener.
            if (std::exchange (done, true))
                return;
            std::thread host ([this] { gain->setValueNotifyingHost (0.9f); });
            host.join();
        }
        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter* gain = nullptr;
        bool done = false;
    } hostDuringLoad;

    hostDuringLoad.gain = processor.getParameters()[24];
    // Listening on index 0, the C_DO tuning, because the loaded 0.75 differs from the current
    // value and so makes the host be notified during the load.
    processor.getParameters()[0]->addListener (&hostDuringLoad);

    auto loaded = loadedTree();
    param (loaded, SCALE, params::TUNING_VALUES_C_DO).setProperty (params::PARAM_VALUE, 0.75, nullptr);
    param (loaded, HOST, params::OUTPUT_GAIN).setProperty (params::PARAM_VALUE, 0.25, nullptr);
    processor.registry.setCurrParameters (loaded);
    pumpPosted();
    // The off-thread gain write is collected only here, after the load has been installed.
    pumpCollected();
    processor.getParameters()[0]->removeListener (&hostDuringLoad);

    ASSERT_TRUE (hostDuringLoad.done);
    // The later host value, 0.9f, must beat the loaded 0.25 in both the tree and the host
    // parameter, while the loaded tuning stays.
    EXPECT_DOUBLE_EQ ((double) processor.node (HOST, params::OUTPUT_GAIN).getProperty (params::PARAM_VALUE), (double) 0.9f);
    EXPECT_FLOAT_EQ (processor.getParameters()[24]->getValue(), 0.9f);
    EXPECT_DOUBLE_EQ ((double) processor.node (SCALE, params::TUNING_VALUES_C_DO).getProperty (params::PARAM_VALUE), 0.75);
}

// Fault: host automation that came after a load had begun was lost when the message thread's poll collected it into
// the tree before the loaded tree was installed: the install wrote the older loaded value over it, and the engine,
// the tree and the host kept that. A loaded plug-in's first block, its automation set just before, under load
// (an LV2 host hands the plug-in its default state as it makes it).
TEST (Registry, HostAutomationCollectedBeforeALoadIsInstalledIsKept)
{
    TestProcessor processor;
    pumpPosted();

    auto loaded = loadedTree();
    param (loaded, SCALE, params::TUNING_VALUES_C_DO).setProperty (params::PARAM_VALUE, 0.75, nullptr);
    param (loaded, SCALE, params::TUNING_VALUES_E_MI).setProperty (params::PARAM_VALUE, 0.5, nullptr);
    processor.registry.setCurrParameters (loaded);

    // Looks up the host-facing parameter by module and parameter, not by index.
    auto* tuningE = processor.registry.getAudioProcessorParameter (SCALE, params::TUNING_VALUES_E_MI);
    ASSERT_NE (tuningE, nullptr);
    std::thread host ([tuningE] { tuningE->setValueNotifyingHost (0.25f); });
    host.join();
    // Forces collection of the off-thread write before the posted install runs. The tests expect
    // it to survive that install.
    korvel::MessageThreadPoll::collectNow(); // the poll's turn comes before the install's
    pumpPosted();
    pumpCollected();

    EXPECT_DOUBLE_EQ ((double) processor.node (SCALE, params::TUNING_VALUES_E_MI).getProperty (params::PARAM_VALUE), (double) 0.25f);
    EXPECT_FLOAT_EQ (tuningE->getValue(), 0.25f);
    EXPECT_DOUBLE_EQ ((double) processor.node (SCALE, params::TUNING_VALUES_C_DO).getProperty (params::PARAM_VALUE), 0.75);
}

TEST (Binders, SliderButtonAndGroupsFollowTheTreeAndWriteBack)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ParameterRegisteredObject page (&processor.objects);

    juce::Slider dial;
    dial.setRange (-100.0, 100.0);
    // With true and a -100..100 dial, the widget works in cents. It starts at 0, and moving it to
    // 20 stores the position (20 + 100) / 200 = 0.6, as a float.
    page.addSliderListener (&dial, SCALE, params::TUNING_VALUES_D_RE, true);
    pumpPosted();
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.0);
    dial.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ ((double) processor.node (SCALE, params::TUNING_VALUES_D_RE).getProperty (params::PARAM_VALUE), (double) 0.6f);
    // Index 2 is D_RE. Host position 0.25 reaches the dial after a posted turn as -100 + 0.25 *
    // 200 = -50.
    processor.getParameters()[2]->setValueNotifyingHost (0.25f);
    pumpPosted();
    EXPECT_DOUBLE_EQ (dial.getValue(), -50.0);

    juce::ToggleButton mono;
    page.addButtonListener (&mono, OPTIONS, params::FORCED_MONO);
    pumpPosted();
    EXPECT_TRUE (mono.getToggleState());
    // A toggle writes a real bool into the tree, not a number.
    mono.setToggleState (false, juce::sendNotificationSync);
    auto forced = processor.node (OPTIONS, params::FORCED_MONO).getProperty (params::PARAM_VALUE);
    EXPECT_TRUE (forced.isBool());
    EXPECT_FALSE ((bool) forced);

    juce::ToggleButton monoFormat, mpe;
    // SelectOther: turning off the selected button selects the remaining one, so the stored text
    // changes back to MIDI_MONO.
    page.addButtonGroupListener ({ &monoFormat, &mpe }, { "MIDI_MONO", "MPE" }, korvel::ButtonGroupListener::SelectOther,
                                 OPTIONS, params::MIDI_FORMAT, {});
    EXPECT_TRUE (monoFormat.getToggleState());
    mpe.setToggleState (true, juce::sendNotificationSync);
    pumpPosted();
    EXPECT_EQ (processor.node (OPTIONS, params::MIDI_FORMAT).getProperty (params::PARAM_VALUE).toString(), "MPE");
    EXPECT_FALSE (monoFormat.getToggleState());
    mpe.setToggleState (false, juce::sendNotificationSync);
    pumpPosted();
    EXPECT_EQ (processor.node (OPTIONS, params::MIDI_FORMAT).getProperty (params::PARAM_VALUE).toString(), "MIDI_MONO");
    EXPECT_TRUE (monoFormat.getToggleState());
    EXPECT_FALSE (mpe.getToggleState());

    juce::ToggleButton high, last, low;
    // SelectFirst: turning off the selected button falls back to the first button's text,
    // MONO_HIGH.
    page.addButtonGroupListener ({ &high, &last, &low }, { "MONO_HIGH", "MONO_LAST", "MONO_LOW" },
                                 korvel::ButtonGroupListener::SelectFirst, OPTIONS, params::MONO_TYPE_OPTIONS, {});
    last.setToggleState (true, juce::sendNotificationSync);
    last.setToggleState (false, juce::sendNotificationSync);
    pumpPosted();
    EXPECT_EQ (processor.node (OPTIONS, params::MONO_TYPE_OPTIONS).getProperty (params::PARAM_VALUE).toString(), "MONO_HIGH");
    EXPECT_TRUE (high.getToggleState());
    // A stored text that matches no button selects the first.
    processor.node (OPTIONS, params::MONO_TYPE_OPTIONS).setProperty (params::PARAM_VALUE, "ODD", nullptr);
    pumpPosted();
    EXPECT_TRUE (high.getToggleState());
}

TEST (Binders, QueuedUpdatesOfADestroyedPageDoNothing)
{
    TestProcessor processor;
    pumpPosted();
    auto slider = std::make_unique<juce::Slider>();
    {
        korvel::ParameterRegisteredObject page (&processor.objects);
        // The slider outlives the page. The tree write below queues a widget update that is still
        // pending when the page is destroyed.
        page.addSliderListener (slider.get(), HOST, params::OUTPUT_GAIN, false);
        processor.node (HOST, params::OUTPUT_GAIN).setProperty (params::PARAM_VALUE, 0.75, nullptr);
    }
    // dontSendNotification keeps this change from being written back to the tree.
    slider->setValue (0.1, juce::dontSendNotification);
    pumpPosted();
    // The queued update from the destroyed page must not overwrite 0.1. No widget listeners remain
    // registered.
    EXPECT_DOUBLE_EQ (slider->getValue(), 0.1);
    EXPECT_TRUE (processor.registry.widgetListeners.empty());
}
