/*
 * Tests the Scale page and its save page in an editor host. They cover layout at fixed sizes, how
 * dial values are shown and parsed, and how dials, steppers and keyboard keys write to the scale
 * and MIDI option parameters. They also check that changes made elsewhere reach the page without
 * being written back. Keyboard presses call the keyboard's scale-degree handlers directly with a
 * synthesized event instead of going through a window. The save tests open the save page with the
 * Save button, find it two levels under the overlay, and check the user scales file, the chosen
 * scale name and the flash message.
 */
#include "EditorTestSupport.h"

#include "FileSaveNameSelection.h"
#include "MidiLearnRightClickMenu.h"

#include <RealFolders.h>

// The Scale page against the real parameter tree, engine and files in a temporary home.
using namespace editortest;

namespace
{
// Builds a single-click event at (5, 5) in c with the given modifiers, with c as both the event
// component and the originator.
juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods)
{
    const juce::Point<float> p (5.0f, 5.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Presses and releases one key; pitchClass names the key (0 = C), and the page maps it to a scale
// degree through the chosen root.
void click (QuellgradeKeyboardComponent& keyboard, int pitchClass)
{
    keyboard.mouseDownForScaleDegree (mouseEvent (keyboard, juce::ModifierKeys::leftButtonModifier), pitchClass);
    keyboard.mouseUpForScaleDegree (pitchClass);
    testsupport::pumpPosted (40);
}
} // namespace

TEST (ScalePage, LayoutAtTheApplicationsPageSize)
{
    EditorHost host;
    auto& page = host.scalePage();
    // The host's page comes at 730 x 385, and every bound below is exact for that size.
    ASSERT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 730, 385));

    EXPECT_EQ (page.titleLabel.getBounds(), juce::Rectangle<int> (15, 341, 700, 29));
    EXPECT_EQ (page.resetButton.getBounds(), juce::Rectangle<int> (164, 297, 73, 29));
    EXPECT_EQ (page.rootStepper.getBounds(), juce::Rectangle<int> (242, 297, 121, 44));
    EXPECT_EQ (page.transpositionStepper.getBounds(), juce::Rectangle<int> (368, 297, 121, 44));
    EXPECT_EQ (page.saveButton.getBounds(), juce::Rectangle<int> (494, 297, 73, 29));
    EXPECT_EQ (page.keyboard.getBounds(), juce::Rectangle<int> (95, 78, 540, 142));
    // Seven white keys fill the 540-pixel keyboard, so each is about 77.14 pixels wide.
    EXPECT_FLOAT_EQ (page.keyboard.getKeyWidth(), 540.0f / 7.0f);

    // Each white key's 50-wide dial is centred under its key and rounded down. Key 0 spans 95 to
    // 172.14, its centre is 133.57, and minus 25 that gives 108. Key 1 gives 210.71 - 25 = 185.
    const int whiteX[] = { 108, 185, 262, 339, 416, 493, 570 };
    const int whiteKeys[] = { 0, 2, 4, 5, 7, 9, 11 };
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (page.tuningKnobs[whiteKeys[k]]->getBounds(), juce::Rectangle<int> (whiteX[k], 227, 50, 56)) << k;
    // Only the five black pitch classes have dials in the row above the keyboard, at y 15 and 58
    // high.
    const int blackX[] = { 140, 228, 366, 454, 542 };
    const int blackKeys[] = { 1, 3, 6, 8, 10 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (page.tuningKnobs[blackKeys[k]]->getBounds(), juce::Rectangle<int> (blackX[k], 15, 50, 58)) << k;

    // Too low or too narrow for a keyboard: it and every dial get no room, the key width stays usable.
    page.setSize (730, 117);
    EXPECT_EQ (page.keyboard.getHeight(), 0);
    for (auto* dial : page.tuningKnobs)
        EXPECT_EQ (dial->getHeight(), 0);
    page.setSize (20, 385);
    EXPECT_EQ (page.keyboard.getWidth(), 0);
    EXPECT_GT (page.keyboard.getKeyWidth(), 0.0f);
}

TEST (ScalePage, DialTextsAndTypedValues)
{
    // Rounding goes half away from zero. Positive values get a + sign and zero gets none, so 0.5
    // shows +1, -0.5 shows -1 and 0.49 shows 0.
    const std::vector<std::pair<double, const char*>> texts {
        { 12.7, "+13" }, { 1.0, "+1" }, { 0.5, "+1" }, { 0.49, "0" }, { -0.5, "-1" }, { -3.2, "-3" }, { 0.0, "0" }, { 100.0, "+100" }
    };
    for (auto& [cents, text] : texts)
        EXPECT_EQ (ScaleComponent::dialText (cents), juce::String (text)) << cents;

    // The parsed value passes through float precision, so "-12.9" comes back as the float -12.9f
    // widened to double, not the exact double.
    EXPECT_EQ (ScaleComponent::dialValueFromText ("-12.9"), std::optional<double> ((double) -12.9f));
    EXPECT_EQ (ScaleComponent::dialValueFromText ("+7"), std::optional<double> (7.0));
    EXPECT_EQ (ScaleComponent::dialValueFromText (".5"), std::optional<double> (0.5));
    // Empty text, letters, a lone sign and a number after a word all give no value.
    for (auto* text : { "", "abc", "-", "cents 5" })
        EXPECT_FALSE (ScaleComponent::dialValueFromText (text).has_value()) << text;
}

TEST (ScalePage, TurnedDialWritesItsTuningRoundedAndTheEngineBendsByIt)
{
    EditorHost host;
    auto& page = host.scalePage();
    // Note 64 is pitch class 4, the key whose dial is turned below.
    const int before = host.bendFor (64);

    // The tuning is stored rounded to whole cents, so 37.8 is written as 38, and the dial change
    // renames the scale Custom.
    page.tuningKnobs[4]->setValue (37.8, juce::sendNotificationSync);
    testsupport::pumpPosted (50);
    EXPECT_FLOAT_EQ (host.tuning (4), 38.0f);
    EXPECT_EQ (page.tuningKnobs[4]->getTextFromValue (page.tuningKnobs[4]->getValue()), "+38");
    EXPECT_EQ (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), "Custom");
    EXPECT_EQ (page.titleLabel.getText(), "Scale: Custom");

    // 38 cents over the default ±2 semitones: 8192 + 38 / 200 * 8192.
    const int after = host.bendFor (64);
    EXPECT_NE (after, before);
    // 38 / 200 * 8192 = 1556.48, so the expected value is 8192 + 1556 = 9748; one unit of slack
    // allows for rounding in the engine.
    EXPECT_NEAR (after, 8192 + (int) (38.0 / 200.0 * 8192.0), 1);

    // Typed text that is no number changes nothing.
    page.tuningKnobs[4]->setValue (page.tuningKnobs[4]->getValueFromText ("abc"), juce::sendNotificationSync);
    testsupport::pumpPosted (30);
    EXPECT_FLOAT_EQ (host.tuning (4), 38.0f);
}

TEST (ScalePage, TreeChangedElsewhereMovesTheDialWithoutWritingBack)
{
    EditorHost host;
    auto& page = host.scalePage();
    host.writeTuning (0, -20.0f);
    testsupport::pumpPosted (50);
    EXPECT_DOUBLE_EQ (page.tuningKnobs[0]->getValue(), -20.0);
    // No write-back: the dial's change callback would have renamed the scale.
    EXPECT_NE (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), "Custom");
}

TEST (ScalePage, RootStepperBothWays)
{
    EditorHost host;
    auto& page = host.scalePage();
    // A root of -1 means no chosen root and is shown as Default Root; 0 to 11 are pitch classes
    // shown by note name.
    const std::vector<std::pair<int, const char*>> shown { { -1, "Default Root" }, { 0, "C" }, { 2, "D" }, { 11, "B" } };
    for (auto& [root, text] : shown)
    {
        host.processor->scaleModel.setChosenRoot (root);
        testsupport::pumpPosted (50);
        // Items run Default Root, then C to B, so the shown index is root + 1; index 12 is B.
        EXPECT_EQ (page.rootStepper.itemList[page.rootStepper.currentIndex], juce::String (text)) << root;
    }

    page.rootStepper.selectIndex (page.rootStepper.currentIndex + 1, juce::sendNotification); // B -> wraps to Default Root
    testsupport::pumpPosted (50);
    EXPECT_EQ ((int) host.parameter (modules::MODULE_SCALE, params::CHOSEN_ROOT), -1);
    // From index 0 (Default Root), three steps on is index 3, which is D, root 2.
    page.rootStepper.selectIndex (page.rootStepper.currentIndex + 3, juce::sendNotification); // "D"
    testsupport::pumpPosted (50);
    EXPECT_EQ ((int) host.parameter (modules::MODULE_SCALE, params::CHOSEN_ROOT), 2);

    // With root D, the dial of C tunes degree 10.
    host.processor->scaleModel.setChosenRoot (2);
    testsupport::pumpPosted (50);
    page.tuningKnobs[0]->setValue (15.0, juce::sendNotificationSync);
    // With root D (pitch class 2), pitch class 0 lies (0 - 2 + 12) mod 12 = 10 semitones above the
    // root.
    EXPECT_FLOAT_EQ (page.liveScale.tuningValues[10], 15.0f);
}

TEST (ScalePage, TranspositionStepperShowsNegativeValuesAndStepsByOne)
{
    EditorHost host;
    auto& page = host.scalePage();
    auto shownText = [&page] { return page.transpositionStepper.itemList[page.transpositionStepper.currentIndex]; };
    EXPECT_EQ (shownText(), "0");

    // Values beyond ±11 are shown at the nearer end, for example 40 as "11", while the parameter
    // keeps 40.
    const std::vector<std::pair<int, const char*>> shown { { -3, "-3" }, { 11, "11" }, { -11, "-11" }, { 40, "11" }, { -40, "-11" } };
    for (auto& [value, text] : shown)
    {
        host.write (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, value);
        testsupport::pumpPosted (30);
        EXPECT_EQ (shownText(), juce::String (text)) << value;
        // Showing a value never writes one back.
        EXPECT_EQ ((int) host.parameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION), value);
    }

    host.write (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, -3);
    testsupport::pumpPosted (30);
    // One item on from -3 is -2, so the items rise one semitone at a time.
    page.transpositionStepper.selectIndex (page.transpositionStepper.currentIndex + 1, juce::sendNotification);
    testsupport::pumpPosted (30);
    EXPECT_EQ ((int) host.parameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION), -2);
}

TEST (ScalePage, TranspositionStopsAtBothEnds)
{
    EditorHost host;
    auto& page = host.scalePage();
    auto& stepper = page.transpositionStepper;
    const auto transposition = [&host] { return (int) host.parameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION); };

    // A click past an end keeps the end; a click back steps by one. The root stepper still wraps.
    struct End { int value; juce::Button& outward; juce::Button& inward; int inwardValue; };
    for (auto end : { End { 11, stepper.stepper.rightButton, stepper.stepper.leftButton, 10 },
                      End { -11, stepper.stepper.leftButton, stepper.stepper.rightButton, -10 } })
    {
        SCOPED_TRACE (end.value);
        host.write (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, end.value);
        testsupport::pumpPosted (30);
        // triggerClick goes through the stepper's own button handling, so its end logic runs,
        // unlike selectIndex.
        end.outward.triggerClick();
        testsupport::pumpPosted (30);
        EXPECT_EQ (transposition(), end.value);
        EXPECT_EQ (stepper.itemList[stepper.currentIndex], juce::String (end.value));
        end.inward.triggerClick();
        testsupport::pumpPosted (30);
        EXPECT_EQ (transposition(), end.inwardValue);
    }

    // dontSendNotification moves the stepper to B without writing the root, so only the click that
    // follows writes.
    page.rootStepper.selectIndex (12, juce::dontSendNotification); // "B"
    page.rootStepper.stepper.rightButton.triggerClick();
    testsupport::pumpPosted (30);
    EXPECT_EQ (page.rootStepper.itemList[page.rootStepper.currentIndex], "Default Root");
}

TEST (ScalePage, KeyboardToggleRule)
{
    // A key at 0 cents becomes enabled at -50 and renames the scale. A key at -50 flips its
    // enabled state and goes back to 0. Any other tuning only flips its enabled state. Only the 0
    // to -50 case renames.
    struct Case { bool enabled; float cents; bool enabledAfter; float centsAfter; bool renamed; };
    const std::vector<Case> cases {
        { true, 0.0f, true, -50.0f, true },
        { true, -50.0f, false, 0.0f, false },
        { true, 14.0f, false, 14.0f, false },
        { false, 0.0f, true, -50.0f, true },
        { false, -50.0f, true, 0.0f, false },
        { false, 14.0f, true, 14.0f, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.enabled) + " " + juce::String (c.cents));
        // Each case gets a fresh host so that the tree starts from its defaults.
        EditorHost host;
        auto& page = host.scalePage();
        host.write (modules::MODULE_SCALE, params::CHOSEN_SCALE, "Rast");
        // TOGGLE_PARAMETER_NAMES[4] is the enable parameter of pitch class 4. Rast is chosen first
        // so that a rename to Custom can be seen.
        host.write (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[4], c.enabled);
        host.writeTuning (4, c.cents);
        testsupport::pumpPosted (50);

        click (page.keyboard, 4);
        EXPECT_EQ (page.liveScale.tuningEnabled[4], c.enabledAfter);
        EXPECT_FLOAT_EQ (page.liveScale.tuningValues[4], c.centsAfter);
        EXPECT_EQ (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), c.renamed ? "Custom" : "Rast");
        // Each press and release closes the gesture it opened.
        EXPECT_FALSE (page.keyboard.gestureOpen);
    }
}

TEST (ScalePage, KeyboardDegreesFollowTheRootAndEveryGestureEnds)
{
    EditorHost host;
    auto& page = host.scalePage();
    host.processor->scaleModel.setChosenRoot (2);
    testsupport::pumpPosted (50);

    // Counts gesture starts minus gesture ends on one parameter; 0 means every started gesture was
    // ended.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { open += starting ? 1 : -1; }
        int open = 0;
    } counter;
    // A press on E (pitch class 4) opens a gesture on this parameter, as the count of 1 below
    // shows.
    auto* enableE = host.processor->parameters.getAudioProcessorParameter (modules::MODULE_SCALE, "ENABLED_NOTES_E_MI");
    ASSERT_NE (enableE, nullptr);
    enableE->addListener (&counter);

    click (page.keyboard, 4); // E over root D is degree 2
    // Degree 2 was at 0 cents, so the press moves it to -50 by the toggle rule.
    EXPECT_FLOAT_EQ (page.liveScale.tuningValues[2], -50.0f);
    EXPECT_EQ (counter.open, 0);

    // Press without a release on a key (a drag off the keys), then the keyboard goes: no gesture stays open.
    page.keyboard.mouseDownForScaleDegree (mouseEvent (page.keyboard, juce::ModifierKeys::leftButtonModifier), 4);
    EXPECT_EQ (counter.open, 1);
    // Destroying the editor destroys the keyboard, and that must end the gesture the unreleased
    // press started.
    host.editor.reset();
    EXPECT_EQ (counter.open, 0);
    enableE->removeListener (&counter);
}

TEST (ScalePage, KeyboardWithoutAScaleDrawsPlainKeysAndEditsNothing)
{
    korvel::CommonObjects empty;
    juce::MidiKeyboardState state;
    // Default-constructed common objects and a null last argument leave the keyboard with no scale
    // to draw or edit.
    QuellgradeKeyboardComponent keyboard (&state, &empty, nullptr);
    // MIDI notes 60 to 71 are one octave, whose seven white keys at 40 pixels each fill the
    // 280-pixel width.
    keyboard.setAvailableRange (60, 71);
    keyboard.setSize (280, 100);
    keyboard.setKeyWidth (40.0f);
    keyboard.mouseDownForScaleDegree (mouseEvent (keyboard, juce::ModifierKeys::leftButtonModifier), 4);
    keyboard.mouseUpForScaleDegree (4);
    EXPECT_FALSE (keyboard.gestureOpen);
    auto image = keyboard.createComponentSnapshot (keyboard.getLocalBounds());
    // A point near the bottom of the first white key, drawn plain white when there is no scale.
    EXPECT_EQ (image.getPixelAt (20, 90), juce::Colours::white);
}

TEST (ScalePage, ResetRestoresTheInitialScale)
{
    EditorHost host;
    auto& page = host.scalePage();
    auto scales = host.processor->scaleController.getAvailableScales();
    // Applies a non-default scale; Reset must then bring every degree back to 0 cents and enabled,
    // leaving an empty name after the title's prefix.
    host.processor->scaleModel.setScale (scales[5]);
    testsupport::pumpPosted (60);
    page.resetButton.triggerClick();
    testsupport::pumpPosted (80);
    for (int d = 0; d < 12; ++d)
    {
        EXPECT_FLOAT_EQ (page.liveScale.tuningValues[(size_t) d], 0.0f);
        EXPECT_TRUE (page.liveScale.tuningEnabled[(size_t) d]);
    }
    EXPECT_EQ (page.titleLabel.getText(), "Scale: ");
}

//==============================================================================
namespace
{
// Clicks Save and searches the overlay's children's children for the save page; returns null when
// none is there.
FileSaveNameSelection* openSavePage (EditorHost& host)
{
    host.scalePage().saveButton.triggerClick();
    testsupport::pumpPosted (30);
    for (auto* c : host.editor->pageOverlay.getChildren())
        for (auto* d : c->getChildren())
            if (auto* page = dynamic_cast<FileSaveNameSelection*> (d))
                return page;
    return nullptr;
}

// Reads the names from the user scales file; a missing file, or one that does not parse as an
// array, gives an empty list.
juce::StringArray userScaleNames()
{
    juce::StringArray names;
    auto parsed = juce::JSON::parse (korvel::getUserScalesFile());
    if (auto* list = parsed.getArray())
        for (auto& s : *list)
            names.add (s["name"].toString());
    return names;
}
} // namespace

TEST (SaveScalePage, LayoutAndRefusals)
{
    EditorHost host;
    auto* page = openSavePage (host);
    ASSERT_NE (page, nullptr);
    page->setSize (300, 100);
    // At 300 x 100 the title, name box and button stack in a column 40 in from each side and
    // starting 10 from the top, at heights 29, 29 and 22.
    EXPECT_EQ (page->titleLabel.getBounds(), juce::Rectangle<int> (40, 10, 220, 29));
    EXPECT_EQ (page->nameBox.getBounds(), juce::Rectangle<int> (40, 39, 220, 29));
    EXPECT_EQ (page->saveButton.getBounds(), juce::Rectangle<int> (40, 68, 220, 22));

    // Blank names, and names the test expects to be taken already, are refused without the file
    // ever being created.
    for (auto* name : { "", "   ", "Default", "Beyati" })
    {
        page->nameBox.setText (name, juce::dontSendNotification);
        page->saveClicked();
        testsupport::pumpPosted (30);
        EXPECT_FALSE (korvel::getUserScalesFile().exists()) << name;
    }
    EXPECT_NE (openSavePage (host), nullptr); // still open; a second click queued nothing new
}

TEST (SaveScalePage, SavesTrimmedNameOnceThenNamesTheScale)
{
    EditorHost host;
    auto* page = openSavePage (host);
    ASSERT_NE (page, nullptr);
    page->nameBox.setText ("  My Bayati  ", juce::dontSendNotification);
    page->saveClicked();
    page->saveClicked(); // a second click while the save is under way
    // Waits until the new name is chosen, which marks the end of the save, then lets the remaining
    // messages run.
    testsupport::pumpUntil ([&host] { return host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString() == "My Bayati"; });
    testsupport::pumpPosted (100);

    // A single entry with a trimmed name, despite the two clicks.
    EXPECT_EQ (userScaleNames(), juce::StringArray ("My Bayati"));
    EXPECT_EQ (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), "My Bayati");
    EXPECT_EQ (host.processor->scaleController.getAvailableScales().getLast().name, "My Bayati");
    EXPECT_EQ (openSavePage (host) != nullptr, true); // a new page opens: the old one was dismissed
}

TEST (SaveScalePage, FailedSaveKeepsThePageAndTheName)
{
    EditorHost host;
    // A folder where the file should be: the write fails even for root, who ignores read-only folders.
    ASSERT_TRUE (korvel::getUserScalesFile().getChildFile ("keep").create().wasOk());

    auto* page = openSavePage (host);
    ASSERT_NE (page, nullptr);
    // The SafePointer turns null if the page is deleted, which shows whether the failed save
    // dismissed it.
    juce::Component::SafePointer<FileSaveNameSelection> weak (page);
    page->nameBox.setText ("Nowhere", juce::dontSendNotification);
    page->saveClicked();
    testsupport::pumpUntil ([&host] { return host.editor->flash.messageComponent.label.getText().isNotEmpty(); });

    EXPECT_NE (weak.getComponent(), nullptr);
    EXPECT_NE (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), "Nowhere");
    EXPECT_TRUE (host.editor->flash.messageComponent.label.getText().startsWith ("Couldn't save scale: "));

    // Once the file can be written, the same page saves.
    korvel::getUserScalesFile().deleteRecursively();
    page->saveClicked();
    testsupport::pumpUntil ([] { return userScaleNames() == juce::StringArray ("Nowhere"); });
    EXPECT_EQ (userScaleNames(), juce::StringArray ("Nowhere"));
}
