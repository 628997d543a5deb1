#include "ApplicationDefinitions.h"
#include "MessagePump.h"
#include "ScaleWithListener.h"
#include "TestProcessor.h"
#include <gtest/gtest.h>

using testsupport::pumpPosted;

namespace
{
const auto SCALE = modules::MODULE_SCALE;

double stored (TestProcessor& p, const juce::Identifier& id)
{
    return (double) p.node (SCALE, id).getProperty (params::PARAM_VALUE);
}

// Runs exactly the calls posted so far, one turn of the queue at a time is not observable from JUCE, so the
// tests below look at the state after everything ran, plus at what a setter changed before anything ran.
} // namespace

TEST (LiveScale, TuningWriteReachesItsFieldThenTheTreeAndEveryOtherLiveScale)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener a (&processor.objects), b (&processor.objects);
    // The default tree chooses C; a chosen root wins over the scale's own.
    processor.node (SCALE, params::CHOSEN_ROOT).setProperty (params::PARAM_VALUE, 2, nullptr);
    ASSERT_EQ (a.getRoot(), 2);

    a.setTuningValue (3, 25.0f);
    EXPECT_EQ (a.tuningValues[3], 0.0f); // nothing happens before the message thread runs
    pumpPosted();
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_F_FA), 0.625);
    EXPECT_FLOAT_EQ (a.tuningValues[3], 25.0f);
    EXPECT_FLOAT_EQ (b.tuningValues[3], 25.0f);
    EXPECT_FLOAT_EQ (b.getDetuneFromMidiNoteRealtime (62 + 3), 25.0f);

    a.setTuningValue (4, 150.0f);
    pumpPosted();
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Fs_FAs), 1.0);

    a.setTuningEnabled (3, false);
    pumpPosted();
    EXPECT_FALSE ((bool) processor.node (SCALE, params::ENABLED_NOTES_F_FA).getProperty (params::PARAM_VALUE));
    EXPECT_FALSE (b.tuningEnabled[3]);
    EXPECT_EQ (b.getDetuneFromMidiNoteRealtime (65), 0.0f);
}

TEST (LiveScale, ChosenRootMovesTuningsAndEnablesToTheNewPitchClasses)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener scale (&processor.objects);
    scale.setChosenRoot (-1);
    scale.setDefaultRoot (2);
    scale.setTuningValue (1, 30.0f);
    scale.setTuningEnabled (2, false);
    pumpPosted();
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Ds_REs), (double) 0.65f);
    EXPECT_FALSE ((bool) processor.node (SCALE, params::ENABLED_NOTES_E_MI).getProperty (params::PARAM_VALUE));

    scale.setChosenRoot (5);
    EXPECT_EQ ((int) processor.node (SCALE, params::CHOSEN_ROOT).getProperty (params::PARAM_VALUE), 5);
    pumpPosted();
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Fs_FAs), (double) 0.65f);
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Ds_REs), 0.5);
    // The disabled degree stays with its degree.
    EXPECT_FALSE ((bool) processor.node (SCALE, params::ENABLED_NOTES_G_SO).getProperty (params::PARAM_VALUE));
    EXPECT_TRUE ((bool) processor.node (SCALE, params::ENABLED_NOTES_E_MI).getProperty (params::PARAM_VALUE));
    EXPECT_FLOAT_EQ (scale.tuningValues[1], 30.0f);

    scale.setChosenRoot (-1);
    pumpPosted();
    EXPECT_EQ (scale.getRootRealtime(), 2);
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Ds_REs), (double) 0.65f);
}

TEST (LiveScale, SetScaleAndResetRestoreTheScaleButNotTheChosenRoot)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener scale (&processor.objects);
    int notified = 0;
    scale.changeListeners.add (new korvel::ScaleWithListener::ChangeListener { nullptr, [&] { ++notified; } });

    scale.reset();
    pumpPosted();
    EXPECT_EQ (scale.name, "");
    EXPECT_EQ (scale.defaultRoot, 0);

    korvel::Scale rast;
    rast.name = "Rast";
    rast.defaultRoot = 2;
    rast.tuningValues[4] = -50.0f;
    rast.notesInScale[1] = false;
    scale.setChosenRoot (7);
    scale.setScale (rast);
    pumpPosted();
    EXPECT_EQ (scale.name, "Rast");
    EXPECT_EQ (scale.chosenRoot, 7);
    EXPECT_FLOAT_EQ (scale.tuningValues[4], -50.0f);
    EXPECT_FALSE (scale.notesInScale[1]);
    EXPECT_GT (notified, 0);

    scale.setTuningValue (4, 10.0f);
    scale.setName ("Custom");
    pumpPosted();
    EXPECT_EQ (scale.name, "Custom");
    scale.reset();
    pumpPosted();
    EXPECT_EQ (scale.name, "Rast");
    EXPECT_FLOAT_EQ (scale.tuningValues[4], -50.0f);
    EXPECT_EQ (scale.chosenRoot, 7);
}

// The audio thread's queue runs a reset among degree writes; each must be in the tree before the next runs, so the
// reset writes everything at once, the root first (a preset may have moved it), and leaves nothing posted.
TEST (LiveScale, AResetAppliedNowIsInTheTreeBeforeItReturns)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener scale (&processor.objects), other (&processor.objects);
    korvel::Scale rast;
    rast.name = "Rast";
    rast.defaultRoot = 2;
    rast.tuningValues[4] = -50.0f; // F#
    rast.tuningEnabled[1] = false; // D#
    scale.setChosenRoot (-1);
    scale.setScale (rast);
    pumpPosted();

    processor.node (SCALE, params::DEFAULT_ROOT).setProperty (params::PARAM_VALUE, 5, nullptr);
    processor.node (SCALE, params::TUNING_VALUES_Fs_FAs).setProperty (params::PARAM_VALUE, 0.5, nullptr);
    processor.node (SCALE, params::CHOSEN_SCALE).setProperty (params::PARAM_VALUE, "Custom", nullptr);
    pumpPosted();

    scale.applyResetNow();
    EXPECT_EQ ((int) processor.node (SCALE, params::DEFAULT_ROOT).getProperty (params::PARAM_VALUE), 2);
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Fs_FAs), 0.25);
    EXPECT_FALSE ((bool) processor.node (SCALE, params::ENABLED_NOTES_Ds_REs).getProperty (params::PARAM_VALUE));
    EXPECT_EQ (processor.node (SCALE, params::CHOSEN_SCALE).getProperty (params::PARAM_VALUE).toString(), "Rast");
    EXPECT_FLOAT_EQ (other.getDetuneFromMidiNoteRealtime (66), -50.0f);

    processor.node (SCALE, params::TUNING_VALUES_Fs_FAs).setProperty (params::PARAM_VALUE, 0.75, nullptr);
    pumpPosted();
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_Fs_FAs), 0.75) << "a write after the reset stays";
}

TEST (LiveScale, CallbacksThatDoNotNotifyAndBadValuesFromFiles)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener scale (&processor.objects);
    int notified = 0;
    scale.changeListeners.add (new korvel::ScaleWithListener::ChangeListener { nullptr, [&] { ++notified; } });

    juce::Array<juce::var> none;
    for (int i = 0; i < 12; ++i) none.add (false);
    processor.node (SCALE, params::NOTES_IN_SCALE_ROOT_C).setProperty (params::PARAM_VALUE, none, nullptr);
    processor.node (SCALE, params::ENABLED).setProperty (params::PARAM_VALUE, false, nullptr);
    EXPECT_EQ (notified, 0);
    EXPECT_FALSE (scale.notesInScale[11]);
    EXPECT_FALSE (scale.enabled);

    // A 13-entry array, a non-array and roots that name no pitch class: nothing indexes past twelve entries.
    juce::Array<juce::var> thirteen;
    for (int i = 0; i < 13; ++i) thirteen.add (true);
    processor.node (SCALE, params::NOTES_IN_SCALE_ROOT_C).setProperty (params::PARAM_VALUE, thirteen, nullptr);
    processor.node (SCALE, params::NOTES_IN_SCALE_ROOT_C).setProperty (params::PARAM_VALUE, "junk", nullptr);
    EXPECT_TRUE (scale.notesInScale[11]);
    processor.node (SCALE, params::CHOSEN_ROOT).setProperty (params::PARAM_VALUE, 40, nullptr);
    processor.node (SCALE, params::DEFAULT_ROOT).setProperty (params::PARAM_VALUE, -7, nullptr);
    EXPECT_EQ (scale.getRoot(), 0);
    processor.node (SCALE, params::TUNING_VALUES_B_TI).setProperty (params::PARAM_VALUE, "x", nullptr);
    EXPECT_GE (scale.getDetuneFromMidiNote (11), -100.0f);
}

// Every root that enters is wrapped into the octave, so every live scale, the tree and a saved state agree on it
// and a degree toggle lands on the same pitch class whichever live scale makes it.
TEST (LiveScale, RootsOutsideTheOctaveLandOnTheSamePitchClassEverywhere)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener applying (&processor.objects), other (&processor.objects);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("name", "Flat C");
    object->setProperty ("root", "Cb");
    applying.setScale (korvel::Scale (juce::var (object.release()), false));
    applying.setChosenRoot (-1);
    pumpPosted();

    EXPECT_EQ ((int) processor.node (SCALE, params::DEFAULT_ROOT).getProperty (params::PARAM_VALUE), 11);
    EXPECT_EQ (applying.getRoot(), 11);
    EXPECT_EQ (other.getRoot(), 11);
    EXPECT_EQ (other.getRootRealtime(), 11);

    // A degree toggled through either live scale moves the same pitch class parameter (degree 1 of B is C).
    applying.setTuningEnabled (1, false);
    pumpPosted();
    EXPECT_FALSE ((bool) processor.node (SCALE, params::ENABLED_NOTES_C_DO).getProperty (params::PARAM_VALUE));
    EXPECT_FALSE (other.isTuningEnabledRealtime (1));

    for (auto [root, expected] : { std::pair { 12, 0 }, { -13, 11 }, { 25, 1 }, { -1, -1 } })
    {
        applying.setChosenRoot (root);
        pumpPosted();
        EXPECT_EQ ((int) processor.node (SCALE, params::CHOSEN_ROOT).getProperty (params::PARAM_VALUE), expected) << root;
        EXPECT_EQ (other.chosenRoot, expected) << root;
        EXPECT_EQ (applying.getRootRealtime(), other.getRootRealtime()) << root;
    }

    applying.setDefaultRoot (14);
    pumpPosted();
    EXPECT_EQ (other.defaultRoot, 2);
    EXPECT_EQ (applying.defaultRoot, 2);
}

TEST (LiveScale, DestroyedBeforeItsMessagesRunChangesNothing)
{
    TestProcessor processor;
    pumpPosted();
    {
        korvel::ScaleWithListener scale (&processor.objects);
        scale.setTuningEnabled (0, false);
        scale.setTuningValue (0, 40.0f);
    }
    pumpPosted();
    EXPECT_TRUE ((bool) processor.node (SCALE, params::ENABLED_NOTES_C_DO).getProperty (params::PARAM_VALUE));
    EXPECT_DOUBLE_EQ (stored (processor, params::TUNING_VALUES_C_DO), 0.5);
}

// Fault: choosing a scale with another root rewrote every degree, but a pitch class whose value did not change
// reached no other live scale; those kept the value they had filed under the old root, so the engine played a
// degree the tree had zeroed.
TEST (LiveScale, ANewRootReachesEveryDegreeOfEveryLiveScale)
{
    TestProcessor processor;
    pumpPosted();
    korvel::ScaleWithListener a (&processor.objects), b (&processor.objects);
    a.setChosenRoot (-1);
    a.setDefaultRoot (2);
    a.setTuningValue (1, 40.0f); // pitch class 3
    pumpPosted();
    ASSERT_FLOAT_EQ (b.getDetuneFromMidiNoteRealtime (63), 40.0f);

    korvel::Scale plain;
    plain.defaultRoot = 0;
    a.setScale (plain);
    pumpPosted();
    for (int note = 60; note < 72; ++note)
    {
        EXPECT_EQ (a.getDetuneFromMidiNoteRealtime (note), 0.0f) << note;
        EXPECT_EQ (b.getDetuneFromMidiNoteRealtime (note), 0.0f) << note;
    }
}
