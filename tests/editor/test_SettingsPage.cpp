/*
 * Tests the MIDI settings page that an EditorHost fixture builds. It covers the page's layout in
 * the standalone, application and plug-in variants, how stored parameter values are shown, and how
 * picks and clicks write them back. It also checks that the engine and the trigger filter act on
 * what was written. Every write goes through the host's parameter tree and is followed by pumping
 * posted messages, so the page and the modules, which react through the message loop, have caught
 * up before anything is checked. Steppers are driven through selectIndex with notification,
 * buttons through triggerClick, and the page's mouseUp through a built mouse event. The last test
 * checks the free function that reads a stored pitch-bend range as semitones.
 */
#include "CollectedPump.h"
#include "PagesTestSupport.h"

#include <KorvelPluginListComponent.h>
#include <PitchBendRange.h>

// The Settings page against the real parameter tree, engine and trigger filter.
using namespace editortest;
using namespace pagestest;

namespace
{
// Builds a release at (2, 2) with c as both event and originating component, so the page's mouseUp
// sees the release as if it happened over c.
juce::MouseEvent mouseUpOn (juce::Component& c)
{
    const juce::Point<float> p (2.0f, 2.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Reads the text of the item the stepper is on, which is what the user sees, rather than the
// stored parameter.
juce::String shown (korvel::TextStepperWithList& stepper)
{
    return stepper.itemList[stepper.currentIndex];
}

// Picks a button by its position in the group, so index 1 of the format group is the second
// button.
juce::Button* button (korvel::ButtonGroup& group, int index)
{
    return group.getButtonsAsVector()[(size_t) index];
}

struct SettingsPage : ::testing::Test
{
    SettingsComponent& page() { return host.editor->pages.settingsPage; }
    juce::var option (const juce::Identifier& id) { return host.parameter (modules::MODULE_MIDI_OPTIONS, id); }
    // The pump after the write lets the page's listeners update the controls before the caller
    // inspects them.
    void write (const juce::Identifier& id, const juce::var& v)
    {
        host.write (modules::MODULE_MIDI_OPTIONS, id, v);
        testsupport::pumpPosted (40);
    }
    // sendNotification makes the stepper's callback write the parameter, as a user's pick would.
    void pick (korvel::TextStepperWithList& stepper, int index)
    {
        stepper.selectIndex (index, juce::sendNotification);
        testsupport::pumpPosted (20);
    }
    void click (juce::Button& b)
    {
        b.triggerClick();
        testsupport::pumpPosted (40);
    }

    EditorHost host;
};

using Layout = std::vector<std::pair<juce::Component*, juce::Rectangle<int>>>;

// On a mismatch the name and actual bounds are logged, so one run lists every misplaced component.
void expectLayout (const Layout& expected)
{
    for (auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();
}

// Rows sit 39 pixels apart (29 high plus a 10-pixel gap: 24, 63, 102, 151, 200). Controls start 5
// pixels after the 73-wide label, at x + 78. Steppers are 121 wide, so the second one sits at x +
// 170 + 121 + 5 = x + 296. The mono buttons are positioned inside midiOptions, which is why they
// start at 0, and forced mono starts 20 pixels after them (219 + 20 = 239).
Layout commonRows (SettingsComponent& p, int x)
{
    return {
        { &p.midiFormatLabel, { x, 24, 73, 29 } },
        { &p.midiFormatButtons, { x + 73, 24, 146, 29 } },
        { &p.legatoTypeLabel, { x, 63, 73, 29 } },
        { &p.midiOptions.monoTypeButtons, { 0, 0, 219, 29 } },
        { &p.midiOptions.forcedMonoButton, { 239, 0, 97, 29 } },
        { &p.triggersLabel, { x, 102, 73, 29 } },
        { &p.keyTriggersButton, { x + 78, 102, 87, 29 } },
        { &p.triggerOctaveStepper, { x + 170, 102, 121, 44 } },
        { &p.triggerChannelStepper, { x + 296, 102, 121, 44 } },
        { &p.pitchBendLabel, { x, 151, 73, 29 } },
        { &p.pitchBendStepper, { x + 78, 151, 121, 44 } },
        { &p.maqamModeButton, { x + 78, 200, 87, 29 } },
    };
}
} // namespace

TEST_F (SettingsPage, LayoutInEachEdition)
{
    // The standalone application: "Open I/O Settings" above "Manage Plugins".
    {
        // Passing actions makes this the standalone variant; the first action is the I/O settings
        // one, as the later click test shows.
        SettingsComponent standalone (&host.processor->commonObjects, SettingsPageActions { [] {}, [] {} });
        standalone.setSize (730, 385);
        auto expected = commonRows (standalone, 59);
        // The mono options end where the button column starts (132 + 430 = 562), because both
        // buttons stack in that column.
        expected.insert (expected.end(), { { &standalone.ioSettingsButton, { 562, 24, 109, 29 } },
                                           { &standalone.managePluginsButton, { 562, 63, 109, 29 } },
                                           { &standalone.midiOptions, { 132, 63, 430, 29 } },
                                           { &standalone.versionLabel, { 64, 343, 602, 13 } } });
        expectLayout (expected);
        EXPECT_TRUE (standalone.ioSettingsButton.isVisible());
        // Both groups split evenly: 146 / 2 and 219 / 3 both give 73.
        EXPECT_EQ (button (standalone.midiFormatButtons, 1)->getWidth(), 73);
        EXPECT_EQ (button (standalone.midiOptions.monoTypeButtons, 2)->getWidth(), 73);
    }

    // The application outside the standalone wrapper (as here): "Manage Plugins" on the first row.
    {
        auto& p = page();
        ASSERT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 730, 385));
        auto expected = commonRows (p, 59);
        // With only one button, on the first row, the mono options can run under the empty column
        // to its right edge: 132 + 539 = 671 = 562 + 109.
        expected.insert (expected.end(), { { &p.managePluginsButton, { 562, 24, 109, 29 } },
                                           { &p.midiOptions, { 132, 63, 539, 29 } },
                                           { &p.versionLabel, { 64, 343, 602, 13 } } });
        expectLayout (expected);
        EXPECT_FALSE (p.ioSettingsButton.isVisible());
        EXPECT_TRUE (p.managePluginsButton.isVisible());
    }

    // The plug-in edition: neither button, and the mono options span the row.
    {
        SettingsComponent plugin (&host.processor->commonObjects);
        plugin.setSize (670, 385);
        auto expected = commonRows (plugin, 55);
        // Without buttons the options end at the page's right margin: 128 + 487 = 615 = 670 - 55.
        expected.insert (expected.end(), { { &plugin.midiOptions, { 128, 63, 487, 29 } },
                                           { &plugin.versionLabel, { 60, 343, 550, 13 } } });
        expectLayout (expected);
        EXPECT_FALSE (plugin.ioSettingsButton.isVisible());
        EXPECT_FALSE (plugin.managePluginsButton.isVisible());

        // A tiny page squeezes everything to nothing; only the steppers keep their height.
        plugin.setSize (12, 12);
        // At 12 by 12 the layout must clamp widths and heights at zero rather than go negative.
        for (auto* c : plugin.getChildren())
        {
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
        }
        EXPECT_EQ (plugin.pitchBendStepper.getHeight(), 44);
        EXPECT_EQ (plugin.triggerOctaveStepper.getHeight(), 44);
    }
}

TEST_F (SettingsPage, StoredValuesShowAsTheEngineReadsThem)
{
    auto& p = page();
    struct BendCase { juce::var stored; const char* text; int span; };
    const BendCase bends[] {
        { "STD", "STD", 400 }, { "24", "24", 4800 }, { 12, "12", 2400 }, { "1", "1", 200 },
        // Outside the items: numbers held to 1..48, anything else the standard range; page and engine agree.
        { "0", "1", 200 }, { "49", "48", 9600 }, { -5, "1", 200 }, { 3.7, "3", 600 }, { " 7 ", "7", 1400 },
        { "abc", "STD", 400 }, { "", "STD", 400 }, { "12 semitones", "STD", 400 }, { juce::var(), "STD", 400 },
    };
    // The span is 200 per semitone, with STD read as two semitones: 24 gives 4800, 3.7 truncates
    // to 3 and gives 600, and 49 is held at 48, giving 9600.
    for (auto& c : bends)
    {
        write (params::PITCH_BEND_RANGE, c.stored);
        EXPECT_EQ (shown (p.pitchBendStepper), c.text) << c.stored.toString();
        juce::MidiBuffer none;
        // An empty block is enough for the engine to take up the value just written.
        host.processor->midiEngine.processMidi (none);
        EXPECT_EQ (host.processor->midiEngine.getPitchBendSpan(), c.span) << c.stored.toString();
        // Showing a value never writes it back.
        EXPECT_TRUE (option (params::PITCH_BEND_RANGE).equalsWithSameType (c.stored)) << c.stored.toString();
    }

    // These expectations follow the item index wrapping around 17 items ("Any", then "0" to "15").
    // Channel 16 lands one past "15" and shows "Any", while -2 lands before "Any" and shows "15".
    const std::pair<juce::var, const char*> channels[] { { -1, "Any" }, { 0, "0" }, { 15, "15" }, { "3", "3" }, { 16, "Any" }, { -2, "15" } };
    for (auto& [stored, text] : channels)
    {
        write (params::MIDI_TRIGGER_CHANNEL, stored);
        EXPECT_EQ (shown (p.triggerChannelStepper), text) << stored.toString();
    }

    // The same wrap over the eight items "0" to "7": 8 shows "0" and -1 shows "7".
    const std::pair<juce::var, const char*> octaves[] { { 3, "3" }, { "7", "7" }, { 0, "0" }, { 8, "0" }, { -1, "7" } };
    for (auto& [stored, text] : octaves)
    {
        write (params::MIDI_TRIGGER_OCTAVE, stored);
        EXPECT_EQ (shown (p.triggerOctaveStepper), text) << stored.toString();
    }
}

// The pitch items are STD and then 1 to 48, so index n writes the string n; the channel stepper
// writes integers instead, which equalsWithSameType tells apart.
TEST_F (SettingsPage, PicksWriteTheItemsValues)
{
    auto& p = page();
    pick (p.pitchBendStepper, 24);
    EXPECT_TRUE (option (params::PITCH_BEND_RANGE).equalsWithSameType ("24"));
    pick (p.pitchBendStepper, 0);
    EXPECT_TRUE (option (params::PITCH_BEND_RANGE).equalsWithSameType ("STD"));
    // Before the first item comes the last.
    p.pitchBendStepper.stepper.leftButton.onClick();
    EXPECT_TRUE (option (params::PITCH_BEND_RANGE).equalsWithSameType ("48"));

    pick (p.triggerChannelStepper, 0);
    EXPECT_TRUE (option (params::MIDI_TRIGGER_CHANNEL).equalsWithSameType (-1));
    pick (p.triggerChannelStepper, 16);
    EXPECT_TRUE (option (params::MIDI_TRIGGER_CHANNEL).equalsWithSameType (15));
    // Stepping right past the last item wraps to item 0.
    p.triggerChannelStepper.stepper.rightButton.onClick(); // past "15" to "Any"
    EXPECT_TRUE (option (params::MIDI_TRIGGER_CHANNEL).equalsWithSameType (-1));

    pick (p.triggerOctaveStepper, 7);
    EXPECT_TRUE (option (params::MIDI_TRIGGER_OCTAVE).equalsWithSameType ("7"));

    click (*button (p.midiFormatButtons, 1));
    EXPECT_EQ (option (params::MIDI_FORMAT).toString(), "MPE");
    click (*button (p.midiFormatButtons, 0));
    EXPECT_EQ (option (params::MIDI_FORMAT).toString(), "MIDI_MONO");

    const char* monoTypes[] { "MONO_LOW", "MONO_HIGH", "MONO_LAST" };
    // Clicking out of order shows that each button writes its own value, not one based on the
    // previous selection.
    for (int i : { 0, 2, 1 })
    {
        click (*button (p.midiOptions.monoTypeButtons, i));
        EXPECT_EQ (option (params::MONO_TYPE_OPTIONS).toString(), monoTypes[i]);
    }

    // For each toggle, this checks both directions: a click flips the parameter, and writing the
    // old value back moves the button again.
    for (auto [b, id] : { std::pair<juce::Button*, juce::Identifier> { &p.midiOptions.forcedMonoButton, params::FORCED_MONO },
                          { &p.keyTriggersButton, params::MIDI_TRIGGER_ENABLED },
                          { &p.maqamModeButton, params::DARAZ_CONTROLLER_ENABLED } })
    {
        const bool before = (bool) option (id);
        EXPECT_EQ (b->getToggleState(), before) << id.toString();
        click (*b);
        EXPECT_EQ ((bool) option (id), ! before) << id.toString();
        write (id, before);
        EXPECT_EQ (b->getToggleState(), before) << id.toString();
    }

    // A value set elsewhere moves the groups too.
    write (params::MIDI_FORMAT, "MPE");
    EXPECT_TRUE (button (p.midiFormatButtons, 1)->getToggleState());
    EXPECT_FALSE (button (p.midiFormatButtons, 0)->getToggleState());
}

TEST_F (SettingsPage, TriggerChannelItemsMatchMidiChannels)
{
    auto& p = page();
    click (p.keyTriggersButton);
    ASSERT_TRUE ((bool) option (params::MIDI_TRIGGER_ENABLED));
    // Octave 3 covers notes 36 to 47 (3 × 12 = 36), so note 40 falls inside it.
    pick (p.triggerOctaveStepper, 3); // notes 36..47

    // Whether a note-on in the trigger octave on a channel is taken by the trigger filter.
    const auto triggers = [this] (int channel)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, 40, (juce::uint8) 100), 0);
        host.processor->midiTriggerFilter.processIncomingMidi (midi);
        // Lets the filter's collected scale writes land before the tuning is read.
        testsupport::pumpCollected (40);
        // A note the trigger filter takes is removed from the buffer, so an empty buffer means it
        // triggered.
        return midi.isEmpty();
    };

    // The shown channel counts from 0, so "15" listens on MIDI channel 16 and "0" on channel 1.
    pick (p.triggerChannelStepper, 16); // "15"
    EXPECT_EQ (shown (p.triggerChannelStepper), "15");
    EXPECT_TRUE (triggers (16));
    EXPECT_FLOAT_EQ (host.tuning (4), -50.0f); // the toggle reached the scale: E went to -50 cents
    EXPECT_FALSE (triggers (1));
    EXPECT_FALSE (triggers (15));

    pick (p.triggerChannelStepper, 1); // "0"
    EXPECT_TRUE (triggers (1));
    EXPECT_FALSE (triggers (16));

    pick (p.triggerChannelStepper, 0); // "Any"
    for (int channel : { 1, 9, 16 })
        EXPECT_TRUE (triggers (channel)) << channel;
}

TEST_F (SettingsPage, FormatButtonsRemindOfThePitchWheelRange)
{
    auto& p = page();
    // Only a release over one of the two format buttons reminds; a release on the page, a mono
    // button or the format group's own area does not.
    const std::pair<juce::Component*, bool> cases[] {
        { &p, false }, { button (p.midiOptions.monoTypeButtons, 0), false }, { &p.midiFormatButtons, false },
        { button (p.midiFormatButtons, 1), true }, { button (p.midiFormatButtons, 0), true },
    };
    for (auto& [component, reminds] : cases)
    {
        // Clearing first keeps an earlier case's flash from passing this one.
        clearFlash (host);
        p.mouseUp (mouseUpOn (*component));
        EXPECT_EQ (flashText (host) == SettingsComponent::pitchWheelReminder, reminds) << component->getName();
    }
}

TEST_F (SettingsPage, VersionIsTheBuildsNotThePresets)
{
    EXPECT_EQ (page().versionLabel.getText(), "Version " QG_EXPECTED_VERSION);

    // Loads a copy of the tree that carries a different plug-in version, as a preset load would.
    auto loaded = host.processor->parameters.currParameters.createCopy();
    loaded.setProperty (params::PARAM_PLUGIN_VERSION, "1.0.0", nullptr);
    host.processor->parameters.setCurrParameters (loaded);
    // The load reaches the page through posted messages, so it is pumped before the label is
    // checked.
    testsupport::pumpPosted (60);
    ASSERT_EQ (host.processor->parameters.currParameters[params::PARAM_PLUGIN_VERSION].toString(), "1.0.0");
    EXPECT_EQ (page().versionLabel.getText(), "Version " QG_EXPECTED_VERSION);
}

TEST_F (SettingsPage, ManagePluginsOpensTheListPageOnceAndIOSettingsOnMouseDown)
{
    auto& overlay = host.editor->pageOverlay;
    // Collects every queued overlay entry titled "Manage Plugins", so a duplicate entry would show
    // up in the count.
    const auto listPages = [&overlay]
    {
        juce::Array<juce::Component*> pages;
        for (auto& queued : overlay.queue)
            if (queued.title == "Manage Plugins")
                pages.add (queued.component.get());
        return pages;
    };

    click (page().managePluginsButton);
    const auto first = listPages();
    ASSERT_EQ (first.size(), 1);
    EXPECT_NE (dynamic_cast<KorvelPluginListComponent*> (first[0]), nullptr);

    // While it waits in the overlay, clicks open nothing more.
    click (page().managePluginsButton);
    click (page().managePluginsButton);
    // Comparing the component pointers shows that the same queued page remains, not a replacement.
    EXPECT_EQ (listPages(), first);

    int ioOpened = 0;
    SettingsComponent standalone (&host.processor->commonObjects, SettingsPageActions { [&] { ++ioOpened; }, [] {} });
    click (standalone.ioSettingsButton);
    EXPECT_EQ (ioOpened, 1);
    // The I/O settings button fires on mouse down; triggerClick still runs its action exactly
    // once.
    EXPECT_TRUE (standalone.ioSettingsButton.getTriggeredOnMouseDown());
}

TEST_F (SettingsPage, Screenshot)
{
    host.editor->header.buttonGroup.selectItem (3);
    write (params::PITCH_BEND_RANGE, "12");
    // Waiting out the fade keeps the capture from showing a half-blended stepper.
    testsupport::pumpPosted (300); // the stepper's cross-fade
    writeScreenshot (*host.editor, "settings_page");
}

TEST (PitchBendRange, ReadingOfStoredValues)
{
    // A result of 0 stands for the standard range. Numbers are clamped to 1..48, so "100" gives
    // 48, "-1" gives 1 and 1 << 40 gives 48 without wrapping. A trailing fraction truncates ("5.9"
    // gives 5), but ".5", "5." and "1e3" are not read as numbers. NaN, true and void all fall back
    // to 0.
    const std::pair<juce::var, int> cases[] {
        { "STD", 0 }, { "std", 0 }, { "1", 1 }, { "48", 48 }, { "+5", 5 }, { "5.9", 5 }, { "100", 48 }, { "-1", 1 },
        { ".5", 0 }, { "5.", 0 }, { "1e3", 0 }, { 7, 7 }, { (juce::int64) 1 << 40, 48 }, { std::nan (""), 0 },
        { true, 0 }, { juce::var(), 0 },
    };
    for (auto& [value, semitones] : cases)
        EXPECT_EQ (quellgrade::pitchBendRangeSemitones (value), semitones) << value.toString();
}
