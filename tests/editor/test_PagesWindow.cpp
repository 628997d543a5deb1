/*
 * Drives the Explorer, Settings and Help pages of an editor placed on the desktop with synthesized
 * mouse events, then checks what each click writes to the parameter tree, to the user scales file
 * and to the editor's overlays. SetUp shows the editor and waits until it is showing and has a
 * peer. Every test depends on that peer, because click() hands its events to the peer rather than
 * calling component handlers. click() sends a move, a left-button press and a release at one
 * point, each stamped by the shared clock, then waits so that later clicks are not read as double
 * clicks. TearDown clears the process-wide modifier state that the last event left behind.
 */
#include "PagesTestSupport.h"

#include <RealFolders.h>

// The Explorer, Settings and Help pages in a real window under Xvfb: the mouse goes through the window's peer
// and JUCE's own input handling, as a person's would.
using namespace editortest;
using namespace pagestest;

namespace
{
struct PagesWindow : ::testing::Test
{
    void SetUp() override
    {
        // With no X display there is no peer to deliver events to, so the test stops here and the
        // message says how to run it.
        ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";
        host.editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        host.editor->setVisible (true);
        // click() dereferences getPeer(), so nothing may be clicked until the editor is both
        // showing and has a peer.
        ASSERT_TRUE (testsupport::pumpUntil ([this] { return host.editor->isShowing() && host.editor->getPeer() != nullptr; }));
        testsupport::pumpPosted (100);
    }

    // Resets the global modifier keys so that a button left down by an event in one test does not
    // carry into the next.
    void TearDown() override { juce::ModifierKeys::currentModifiers = {}; }

    /** A left click at the centre of a component, through the window. */
    void click (juce::Component& c)
    {
        // The point is converted into the editor's coordinates because the peer's events are
        // placed relative to the editor, which is the desktop component.
        const auto p = host.editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getCentre();
        // No buttons, then the left button, then none again: the peer sees a move onto the point,
        // a press and a release. Whatever component lies under the point gets the click, as it
        // would for a person.
        for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        {
            host.editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                                      juce::MouseInputSource::defaultPressure, 0.0f, clock.next());
            testsupport::pumpPosted (10);
        }
        clock.wait (650); // past the double-click time
    }

    void showTab (int n)
    {
        // Tabs are counted from 1, so tab n is button n - 1 of the header group. For example,
        // showTab (2) clicks the second button, which brings up the Explorer in the tests below.
        click (*host.editor->header.buttonGroup.getButtonsAsVector()[(size_t) n - 1]);
    }

    juce::var parameter (const juce::Identifier& module, const juce::Identifier& id) { return host.parameter (module, id); }

    testsupport::MouseEventClock clock;
    EditorHost host;
};
} // namespace

TEST_F (PagesWindow, ExplorerRowClicksApplyAndDeleteAsks)
{
    auto file = korvel::getUserScalesFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (R"([{"name": "Mine", "root": "D", "tuning": [0, 0, -20, 0, 0, 0, 0, 0, 0, 0, 0, 0]}])");
    // Reloads the list from the built-in scales plus a one-scale user file, so that 'Mine' exists
    // as a deletable row.
    host.processor->scaleController.loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), file);
    showTab (2);
    auto& list = host.editor->pages.explorerPage.list;
    ASSERT_TRUE (list.isShowing());

    // A click on a row's name applies its scale and highlights the row.
    auto* second = dynamic_cast<ExplorerListBoxModelRow*> (list.listBox.getComponentForRowNumber (1));
    ASSERT_NE (second, nullptr);
    click (second->nameLabel);
    EXPECT_EQ (parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), list.scales[1].name);
    EXPECT_EQ (list.selectedRow, 1);

    // "Delete" asks and neither selects nor applies; "Cancel" keeps the scale, "OK" removes it.
    const int last = list.getNumRows() - 1;
    // getComponentForRowNumber gives components only for rows on screen, so the last row is
    // scrolled into view and messages are pumped before it is fetched.
    list.listBox.scrollToEnsureRowIsOnscreen (last);
    testsupport::pumpPosted (50);
    // The user scale is expected at the end of the list; the box text checked below confirms that
    // the row is 'Mine'.
    auto* mine = dynamic_cast<ExplorerListBoxModelRow*> (list.listBox.getComponentForRowNumber (last));
    ASSERT_NE (mine, nullptr);
    click (mine->deleteButton);
    EXPECT_EQ (list.selectedRow, 1);
    EXPECT_EQ (parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), list.scales[1].name);
    auto& box = host.editor->flash.okCancelComponent;
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.label.getText(), "Remove 'Mine' permanently?");
    click (box.cancelButton);
    EXPECT_TRUE (file.loadFileAsString().contains ("Mine"));

    // The same row component is clicked again, since cancelling left it in place.
    click (mine->deleteButton);
    click (box.okButton);
    EXPECT_EQ (file.loadFileAsString().trim(), "[]");
    // After the removal the list has exactly one row fewer than before.
    EXPECT_EQ (list.getNumRows(), last);
}

TEST_F (PagesWindow, AClickOnAnExplorerRowAppliesItsScaleEveryTime)
{
    showTab (2);
    auto& list = host.editor->pages.explorerPage.list;
    ASSERT_TRUE (list.isShowing());
    const auto chosen = [this] { return parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(); };
    const auto tunings = [this]
    {
        std::vector<float> cents;
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            cents.push_back (host.tuning (pitchClass));
        return cents;
    };
    const auto clickRow = [&] (int r)
    {
        auto* row = dynamic_cast<ExplorerListBoxModelRow*> (list.listBox.getComponentForRowNumber (r));
        ASSERT_NE (row, nullptr) << r;
        click (row->nameLabel);
    };

    // The assertion checks that row 3 really is Beyati before the test depends on it.
    constexpr int beyatiRow = 3, otherRow = 5;
    ASSERT_EQ (list.scales[beyatiRow].name, "Beyati");
    clickRow (beyatiRow);
    ASSERT_EQ (chosen(), "Beyati");
    const auto beyati = tunings();

    // The scale is changed elsewhere (a dial, as the Scale page turns it), then the same row is clicked again.
    host.writeTuning (7, 30.0f);
    host.write (modules::MODULE_SCALE, params::CHOSEN_SCALE, "Custom");
    testsupport::pumpPosted (100);
    ASSERT_NE (tunings(), beyati);
    clickRow (beyatiRow);
    EXPECT_EQ (chosen(), "Beyati");
    EXPECT_EQ (tunings(), beyati);
    EXPECT_EQ (list.selectedRow, beyatiRow);

    // Another scale comes from elsewhere (a preset) and takes the highlight; the row the list box still has
    // selected is clicked.
    auto other = list.scales[otherRow];
    // Setting the model directly moves the highlight to row 5, while the list box may still hold
    // row 3 as selected. A click on row 3 must still apply it.
    host.processor->scaleModel.setScale (other);
    testsupport::pumpPosted (100);
    ASSERT_EQ (chosen(), other.name);
    ASSERT_EQ (list.selectedRow, otherRow);
    clickRow (beyatiRow);
    EXPECT_EQ (chosen(), "Beyati");
    EXPECT_EQ (tunings(), beyati);
    EXPECT_EQ (list.selectedRow, beyatiRow);
}

TEST_F (PagesWindow, SettingsClicksWriteAndRemind)
{
    showTab (3);
    auto& page = host.editor->pages.settingsPage;
    ASSERT_TRUE (page.isShowing());

    // The second button of the MIDI format group chooses MPE, and that choice also flashes the
    // pitch wheel reminder.
    click (*page.midiFormatButtons.getButtonsAsVector()[1]);
    EXPECT_EQ (parameter (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).toString(), "MPE");
    EXPECT_EQ (flashText (host), SettingsComponent::pitchWheelReminder);

    click (page.pitchBendStepper.stepper.rightButton);
    // equalsWithSameType checks that the stored var is the string "1" and not merely equal in
    // value. The channel check below expects the int 15.
    EXPECT_TRUE (parameter (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE).equalsWithSameType ("1"));
    click (page.triggerChannelStepper.stepper.leftButton); // "Any" back to "15"
    EXPECT_TRUE (parameter (modules::MODULE_MIDI_OPTIONS, params::MIDI_TRIGGER_CHANNEL).equalsWithSameType (15));

    click (page.managePluginsButton);
    // Only the title of the queued overlay entry is checked, not a shown page.
    ASSERT_FALSE (host.editor->pageOverlay.queue.isEmpty());
    EXPECT_EQ (host.editor->pageOverlay.queue.getReference (0).title, "Manage Plugins");
}

TEST_F (PagesWindow, HelpButtonsSwitchGuides)
{
    showTab (4);
    auto& page = host.editor->pages.helpPage;
    ASSERT_TRUE (page.isShowing());
    // Each guide button swaps the viewport's content, and the plugins button also clears the setup
    // button's toggle.
    click (page.setupButton);
    EXPECT_EQ (page.viewport.getViewedComponent(), &page.hostSetupGuide);
    EXPECT_TRUE (page.setupButton.getToggleState());
    click (page.pluginsButton);
    EXPECT_EQ (page.viewport.getViewedComponent(), &page.pluginGuide);
    EXPECT_FALSE (page.setupButton.getToggleState());
}
