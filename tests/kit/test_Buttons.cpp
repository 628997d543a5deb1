/*
 * Tests ButtonGroup, TextButton and UnderlinedTextButton. The fixture builds a three-button group,
 * 100 by 30, and records every number its onChange hands out. The tests check how the group lays
 * buttons side by side, which clicks and selectItem calls are reported, and how a BaseComponent
 * binder moves toggle states to and from a processor parameter without touching selectedItem. They
 * also render an underlined tab to check that its accent underline appears only while the tab is
 * on.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

namespace
{
struct KitButtons : public KitFixture
{
    KitButtons()
    {
        // The size is set before any item exists, so the layout checked below must be redone when
        // the items are added.
        group.setSize (100, 30);
        group.addItemArray (ButtonGroup::TextButtonsFromStringArray<UnderlinedTextButton> ({ "one", "two", "three" }));
        // Each report is appended in order, so a test can compare the whole history or only count
        // the reports.
        group.onChange = [this] (int n) { reported.push_back (n); };
    }

    // The index is zero-based, while the numbers the group reports start at 1: clicking button (1)
    // reports 2.
    juce::Button* button (int index) { return group.items[index]->button.get(); }

    ButtonGroup group;
    std::vector<int> reported;
};
} // namespace

TEST_F (KitButtons, GroupLaysButtonsSideBySide)
{
    // 100 split three ways gives 33 per button by integer division, so the third button ends at 99
    // and one pixel stays empty.
    EXPECT_EQ (button (0)->getBounds(), juce::Rectangle<int> (0, 0, 33, 30));
    EXPECT_EQ (button (1)->getBounds(), juce::Rectangle<int> (33, 0, 33, 30));
    EXPECT_EQ (button (2)->getBounds(), juce::Rectangle<int> (66, 0, 33, 30));
    // Only the inner edges are connected: the first button is open on the left and the last one is
    // open on the right.
    EXPECT_TRUE (! button (0)->isConnectedOnLeft() && button (0)->isConnectedOnRight());
    EXPECT_TRUE (button (1)->isConnectedOnLeft() && button (1)->isConnectedOnRight());
    EXPECT_TRUE (button (2)->isConnectedOnLeft() && ! button (2)->isConnectedOnRight());
    EXPECT_EQ (button (1)->getButtonText(), "two");
    EXPECT_EQ (button (1)->getRadioGroupId(), 1);

    // At a width of 2, each of the three shares rounds down to 0.
    group.setSize (2, 30);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (button (i)->getWidth(), 0);

    ButtonGroup single;
    // A lone button has no neighbour, so neither of its edges is connected.
    single.addItemArray ({ new TextButton() });
    single.setSize (50, 20);
    EXPECT_FALSE (single.items[0]->button->isConnectedOnLeft() || single.items[0]->button->isConnectedOnRight());

    ButtonGroup empty;
    empty.addItemArray ({});
    EXPECT_TRUE (empty.items.isEmpty());
    EXPECT_EQ (group.getButtonsAsVector().size(), 3u);
    EXPECT_EQ (group.getButtonsAsVector()[2], button (2));
}

TEST_F (KitButtons, GroupSelectionRules)
{
    // Button (1) is the second item, so the number reported is 2; the check waits until posted
    // messages have been pumped.
    button (1)->triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (reported, std::vector<int> ({ 2 }));
    EXPECT_TRUE (button (1)->getToggleState());

    button (1)->triggerClick(); // the selected button again: nothing reported
    testsupport::pumpPosted();
    EXPECT_EQ (reported.size(), 1u);
    EXPECT_TRUE (button (1)->getToggleState());

    button (2)->triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (reported, std::vector<int> ({ 2, 3 }));
    EXPECT_FALSE (button (1)->getToggleState());

    // Selecting 3 again still reports 3, which gives the 3, 3 pair; selecting 1 turns button (0)
    // on and button (2) off.
    group.selectItem (3); // selectItem always reports
    group.selectItem (1);
    EXPECT_EQ (reported, std::vector<int> ({ 2, 3, 3, 1 }));
    EXPECT_TRUE (button (0)->getToggleState());
    EXPECT_FALSE (button (2)->getToggleState());
    // Item 7 does not exist: nothing is reported and selectedItem stays 1.
    group.selectItem (7);
    EXPECT_EQ (reported.size(), 4u);
    EXPECT_EQ (group.selectedItem, 1);

    // A switch without notification (what the radio-group binder does) leaves selectedItem stale.
    button (1)->setToggleState (true, juce::dontSendNotification);
    // selectedItem is still 1, so the click on item 1 is taken as a repeat of the current choice
    // and is not reported.
    button (0)->triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (reported.size(), 4u);

    // A second array numbers from 1 again; a click reports the item's own number.
    group.addItemArray ({ new TextButton() });
    // items[3] came from the second array, where it is number 1, so 1 is reported and not 4.
    group.items[3]->button->triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (reported.back(), 1);
}

TEST_F (KitButtons, GroupBoundToAParameter)
{
    TestProcessor processor;
    testsupport::pumpPosted();
    BaseComponent page (&processor.objects);
    const juce::Identifier module ("MIDI_OPTIONS"), parameter ("MIDI_FORMAT");
    // Value i belongs to button i; the third value matches no stored format.
    const auto values = std::vector<juce::var> { "FORMAT_MIDI_MONO", "FORMAT_MIDI_MPE", "x" };
    const auto stored = processor.node (module, parameter).getProperty ("VALUE").toString();
    page.addButtonGroupListener (group.getButtonsAsVector(), values, ButtonGroupListener::SelectFirst, module, parameter, {});
    // With SelectFirst, button (0) ends up on exactly when the stored value is the first value in
    // the list.
    EXPECT_EQ (button (0)->getToggleState(), stored == "FORMAT_MIDI_MONO");

    button (1)->triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (processor.node (module, parameter).getProperty ("VALUE").toString(), "FORMAT_MIDI_MPE");

    processor.node (module, parameter).setProperty ("VALUE", "FORMAT_MIDI_MONO", nullptr);
    testsupport::pumpPosted();
    EXPECT_TRUE (button (0)->getToggleState());
    EXPECT_FALSE (button (1)->getToggleState());
    // The earlier click left selectedItem at 2; the binder changed only the toggle states.
    EXPECT_EQ (group.selectedItem, 2); // not changed by the binder
}

TEST_F (KitButtons, TextButtonTogglesAndBinds)
{
    // This button turns its toggle state over on each click from the start; once that is switched
    // off, a click leaves the state as it was.
    TextButton b (nullptr, false);
    EXPECT_TRUE (b.getClickingTogglesState());
    b.triggerClick();
    testsupport::pumpPosted();
    EXPECT_TRUE (b.getToggleState());
    b.setClickingTogglesState (false);
    b.triggerClick();
    testsupport::pumpPosted();
    EXPECT_TRUE (b.getToggleState());

    TestProcessor processor;
    testsupport::pumpPosted();
    BaseComponent page (&processor.objects);
    TextButton toggle;
    const juce::Identifier module ("MIDI_OPTIONS"), parameter ("MIDI_TRIGGER_ENABLED");
    page.addButtonListener (&toggle, module, parameter);
    // Binding attaches a widgetListener; the pump that follows lets the button take the
    // parameter's value, which is off.
    EXPECT_NE (toggle.widgetListener, nullptr);
    testsupport::pumpPosted();
    EXPECT_FALSE (toggle.getToggleState());

    toggle.triggerClick();
    testsupport::pumpPosted();
    EXPECT_TRUE ((bool) processor.node (module, parameter).getProperty ("VALUE"));

    processor.node (module, parameter).setProperty ("VALUE", false, nullptr);
    testsupport::pumpPosted();
    EXPECT_FALSE (toggle.getToggleState());
}

TEST_F (KitButtons, UnderlinedButtonShowsItsUnderlineWhileOn)
{
    // By default the tab shows its text in upper case, has a fully transparent button colour and
    // uses opaque white for text while on.
    UnderlinedTextButton tab ("Scale");
    EXPECT_TRUE (tab.upperCaseText);
    EXPECT_EQ (tab.findColour (juce::TextButton::buttonColourId).getARGB(), 0u);
    EXPECT_EQ (tab.findColour (juce::TextButton::textColourOnId).getARGB(), 0xFFFFFFFFu);
    tab.setSize (120, 30);

    // Accent colour with a tolerance of 30, so anti-aliased pixels still count as accent.
    auto isAccent = [] (juce::Colour c) { return near (c, Colours::accent, 30); };
    auto off = render (tab, juce::Colours::black);
    // While the tab is off, no pixel of the bottom row at y 29 is accent.
    EXPECT_FALSE (anyPixel (off, { 0, 29, 120, 1 }, isAccent));

    tab.setToggleState (true, juce::dontSendNotification);
    auto on = render (tab, juce::Colours::black);
    // The middle of the bottom row is accent, but two rows higher is not, and x 2 is not, so the
    // line sits under the text and does not span the whole width.
    EXPECT_TRUE (isAccent (on.getPixelAt (60, 29)));
    EXPECT_FALSE (isAccent (on.getPixelAt (60, 27)));  // 2-pixel line on the edge: one row shows
    EXPECT_FALSE (isAccent (on.getPixelAt (2, 29)));   // centred under the text, not full width

    // An empty text still gets a centred underline 2 x pad long.
    UnderlinedTextButton empty;
    empty.setSize (120, 30);
    empty.setToggleState (true, juce::dontSendNotification);
    auto e = render (empty, juce::Colours::black);
    EXPECT_TRUE (isAccent (e.getPixelAt (60, 29)));
    EXPECT_FALSE (isAccent (e.getPixelAt (50, 29)));
}
