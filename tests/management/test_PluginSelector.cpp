// The plug-in selector on a real known-plug-in list: the test VST3 instrument, Calf Monosynth and made-up types.
#include "HostControlsTestSupport.h"

using namespace hostcontrolstest;

namespace
{
// Builds a type that can be listed but never loaded, since its file lies under /nonexistent. The
// path is made from manufacturer, name and lower-cased format, for example
// "/nonexistent/Beta/Piano.lv2", and the unique id is that path's hash. So the VST3 and LV2
// "Piano" by "Beta" get different paths and ids.
juce::PluginDescription madeUp (const juce::String& name, const juce::String& manufacturer, const juce::String& format,
                                bool instrument = true)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = manufacturer;
    d.pluginFormatName = format;
    d.isInstrument = instrument;
    d.fileOrIdentifier = "/nonexistent/" + manufacturer + "/" + name + "." + format.toLowerCase();
    d.uniqueId = d.fileOrIdentifier.hashCode();
    return d;
}

// Copies each row text out of the model, which holds pointers, so rows compare by value and can be
// searched with indexOf.
juce::StringArray rowsOf (korvel::ListBox& list)
{
    juce::StringArray rows;
    for (auto* text : list.model.rowTexts)
        rows.add (*text);
    return rows;
}

// indexOf here is case-sensitive, so "Beta" and "beta" stay different manufacturers. A failed
// ASSERT returns only from this helper, and the test goes on.
void chooseManufacturer (PluginSelectorComponent& page, const juce::String& manufacturer)
{
    const auto row = rowsOf (page.manufacturerList).indexOf (manufacturer);
    ASSERT_GE (row, 0) << manufacturer;
    page.manufacturerList.selectRow (row);
}

// The manufacturer comes first because the plug-in list only has rows once a manufacturer is
// selected. The row is found by the page's own rowTextFor, not by a hand-built string.
void chooseRow (PluginSelectorComponent& page, const juce::PluginDescription& type)
{
    chooseManufacturer (page, type.manufacturerName);
    const auto row = rowsOf (page.pluginList).indexOf (PluginSelectorComponent::rowTextFor (type));
    ASSERT_GE (row, 0) << type.name;
    page.pluginList.selectRow (row);
}

/** The page the bar's "Select Plugin" put into the overlay. */
PluginSelectorComponent* shownPage (App& app)
{
    // Only the front entry of the overlay queue is looked at. dynamic_cast gives null when that
    // entry is some other page.
    auto& queue = app.editor->pageOverlay.queue;
    return queue.isEmpty() ? nullptr : dynamic_cast<PluginSelectorComponent*> (queue.getReference (0).component.get());
}

// Matched exactly against the flash text, so any change in wording must be made here too.
const juce::String reminder = "Remember to set the Pitch Wheel Range in 'settings' as well as in your synth";
} // namespace

// The list holds the made-up types on top of the App's own entries. That is why the Calf and
// test-synth manufacturers also show up below.
TEST (PluginSelectorTest, ListsInstrumentsOnlyByManufacturerIgnoringCase)
{
    App app;
    auto& list = app.processor->knownPluginList;
    // The effect under "Zeta" must not be listed. "Piano" by "Beta" comes in two formats, and
    // "Harp" is under a lower-case "beta" that gets a row of its own.
    for (auto& d : { madeUp ("Piano", "gamma", "VST3"), madeUp ("Organ", "alpha", "VST3"), madeUp ("Piano", "Beta", "VST3"),
                     madeUp ("Bass", "Beta", "VST3"), madeUp ("Piano", "Beta", "LV2"), madeUp ("Harp", "beta", "VST3"),
                     madeUp ("Delay", "Zeta", "VST3", false) })
        list.addType (d);

    PluginSelectorComponent page (&app.processor->commonObjects);
    auto manufacturers = rowsOf (page.manufacturerList);
    EXPECT_FALSE (manufacturers.contains ("Zeta")) << "an effect";
    EXPECT_FALSE (manufacturers.contains ("JUCE")) << "the internal node types";

    // Manufacturers sort without regard to case, so "Beta" and "beta" are equal keys whose order
    // is not fixed. Both orders are accepted.
    const auto calf = hosttest::calfMonosynth().manufacturerName, tests = hosttest::testSynth().manufacturerName;
    const juce::StringArray bothBetas[] { { "alpha", "Beta", "beta", calf, "gamma", tests },
                                          { "alpha", "beta", "Beta", calf, "gamma", tests } };
    EXPECT_TRUE (manufacturers == bothBetas[0] || manufacturers == bothBetas[1]) << manufacturers.joinIntoString (", ").toStdString();

    // With nothing hosted, the page opens with no manufacturer selected and an empty plug-in list.
    EXPECT_TRUE (page.pluginLabel.getText() == "No Plugin Selected");
    EXPECT_EQ (page.pluginList.model.getNumRows(), 0);
    EXPECT_EQ (page.manufacturerList.getNumSelectedRows(), 0);

    chooseManufacturer (page, "Beta");
    // Only the exact-case "Beta" types appear, so "Harp" under "beta" is absent. Rows are "name |
    // format", sorted, so "Piano | LV2" comes before "Piano | VST3".
    EXPECT_EQ (rowsOf (page.pluginList), juce::StringArray ({ "Bass | VST3", "Piano | LV2", "Piano | VST3" }));

    // "Select" without a chosen row changes nothing.
    const auto nodes = app.processor->pluginGraph->graph.getNumNodes();
    // No plug-in row is chosen. Posted work is pumped before the node count is compared, so a late
    // change would still be caught.
    page.pickSelected();
    testsupport::pumpPosted (50);
    EXPECT_EQ (app.processor->pluginGraph->graph.getNumNodes(), nodes);
}

TEST (PluginSelectorTest, OpensOnTheHostedInstrument)
{
    App app;
    const auto calf = hosttest::calfMonosynth();
    ASSERT_TRUE (app.select (calf));

    // Built after the select, the page opens on the hosted instrument, with its manufacturer and
    // its row already selected.
    PluginSelectorComponent page (&app.processor->commonObjects);
    EXPECT_EQ (page.pluginLabel.getText(), "Plug-In: " + app.instrumentName());
    ASSERT_EQ (page.manufacturerList.getNumSelectedRows(), 1);
    EXPECT_EQ (*page.manufacturerList.model.rowTexts[page.manufacturerList.getSelectedRow()], calf.manufacturerName);
    ASSERT_EQ (page.pluginList.getNumSelectedRows(), 1);
    EXPECT_EQ (*page.pluginList.model.rowTexts[page.pluginList.getSelectedRow()], calf.name + " | LV2");

    // At 700 by 400 with a 5-pixel margin, the lists end at 5 + 363 = 368, and the bottom strip
    // starts at 400 - 5 - 17 = 378. The plug-in list starts at 5 + 221 + 10 = 236 and runs to 695.
    // The two 78-wide buttons sit flush right: Select at 617 and No Plugin at 539.
    page.setSize (700, 400);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (page.manufacturerList.getBounds(), R (5, 5, 221, 363));
    EXPECT_EQ (page.pluginList.getBounds(), R (236, 5, 459, 363));
    EXPECT_EQ (page.pluginLabel.getBounds(), R (5, 378, 230, 17));
    EXPECT_EQ (page.selectButton.getBounds(), R (617, 378, 78, 17));
    EXPECT_EQ (page.noPluginButton.getBounds(), R (539, 378, 78, 17));

    // "No Plugin" takes the instrument away and leaves the page where it is.
    page.noPluginButton.onClick();
    EXPECT_EQ (app.instrument(), nullptr);
    EXPECT_EQ (page.pluginLabel.getText(), "No Plugin Selected");
    EXPECT_TRUE (app.processor->graphReady.load());
    // A second click with nothing hosted is harmless and leaves no instrument.
    page.noPluginButton.onClick();
    EXPECT_EQ (app.instrument(), nullptr);
}

TEST (PluginSelectorTest, PickReplacesTheInstrumentWhichThenPlaysAndThePageCloses)
{
    App app;
    ASSERT_TRUE (app.select (hosttest::testSynth()));

    // The second call must not queue a second selector.
    app.bar().showPluginSelector();
    app.bar().showPluginSelector(); // refused: one selector at a time
    ASSERT_EQ (app.editor->pageOverlay.queue.size(), 1);
    // The SafePointer turns null once the page is deleted, which is how its closing is checked
    // further down.
    juce::Component::SafePointer<PluginSelectorComponent> page (shownPage (app));
    ASSERT_NE (page, nullptr);

    const auto calf = hosttest::calfMonosynth();
    chooseRow (*page, calf);
    page->selectButton.onClick();
    EXPECT_EQ (shownPage (app), page.getComponent()) << "the page goes once its click has returned, not inside it";

    // The reminder shows for a few seconds from the pick, which a loaded machine may take to load the instrument:
    // it is watched for from the start.
    bool reminded = false;
    // Wraps each wait condition so that every poll also records whether the reminder was on
    // screen. The flash may be gone before a later wait starts.
    auto watchingTheReminder = [&app, &reminded] (auto condition)
    {
        return [&app, &reminded, condition] { reminded = reminded || app.flashText() == reminder; return condition(); };
    };
    ASSERT_TRUE (testsupport::pumpUntil (watchingTheReminder ([&app, &calf] { return app.instrumentName() == calf.name; })));
    // Three connections is the count expected once the new instrument is wired into the graph.
    ASSERT_TRUE (testsupport::pumpUntil (watchingTheReminder ([&app] { return app.processor->pluginGraph->graph.getConnections().size() == 3; })));
    EXPECT_TRUE (app.processor->graphReady.load());
    EXPECT_TRUE (testsupport::pumpUntil (watchingTheReminder ([&reminded] { return reminded; }))) << "no reminder of the pitch wheel range";
    EXPECT_EQ (page, nullptr) << "the page closed and went";
    EXPECT_TRUE (app.editor->pageOverlay.queue.isEmpty());
    EXPECT_GT (app.peakOfNote (48), 0.01f);
}

TEST (PluginSelectorTest, TypeGoneFromTheListOrBlacklistedChangesNothingAndSaysSo)
{
    // Two ways the chosen type stops being usable between choosing its row and picking it: its
    // file is blacklisted, or the type is removed. Each runs in a fresh App.
    const std::function<void (juce::KnownPluginList&, const juce::PluginDescription&)> changes[] {
        [] (juce::KnownPluginList& list, const juce::PluginDescription& d) { list.addToBlacklist (d.fileOrIdentifier); },
        [] (juce::KnownPluginList& list, const juce::PluginDescription& d) { list.removeType (d); },
    };

    for (auto& change : changes)
    {
        App app;
        ASSERT_TRUE (app.select (hosttest::testSynth()));
        auto* hosted = app.instrument();

        app.bar().showPluginSelector();
        auto* page = shownPage (app);
        ASSERT_NE (page, nullptr);
        const auto calf = hosttest::calfMonosynth();
        chooseRow (*page, calf);
        change (app.processor->knownPluginList, calf);

        page->pickSelected();
        testsupport::pumpPosted (300);
        // The same processor pointer shows that the hosted instrument was not replaced or
        // reloaded.
        EXPECT_EQ (app.instrument(), hosted);
        EXPECT_TRUE (app.processor->graphReady.load());
        EXPECT_EQ (app.flashText(), "Couldn't create plugin");
        EXPECT_EQ (shownPage (app), page) << "the page stays for another choice";
    }
}

TEST (PluginSelectorTest, NamesWithBarsAndBlanksPickTheirOwnType)
{
    App app;
    auto odd = hosttest::calfMonosynth();
    // The name holds a bar and blanks, so the row text has more than one " | ". The pick must
    // still find this exact type.
    odd.name = " Calf | Odd ";
    app.processor->knownPluginList.addType (odd);

    PluginSelectorComponent page (&app.processor->commonObjects);
    chooseRow (page, odd);
    page.pickSelected();
    EXPECT_TRUE (testsupport::pumpUntil ([&app] { return app.instrument() != nullptr; }));
    // Compared against the unaltered name, not the altered list entry.
    EXPECT_EQ (app.instrumentName(), hosttest::calfMonosynth().name);
}

TEST (PluginSelectorTest, OfTwoOverlappingPicksTheSecondWins)
{
    App app;
    // Two pages on one processor, each picking a different instrument before either load has
    // finished.
    PluginSelectorComponent first (&app.processor->commonObjects), second (&app.processor->commonObjects);
    chooseRow (first, hosttest::calfMonosynth());
    chooseRow (second, hosttest::testSynth());

    first.pickSelected();
    second.pickSelected();
    // The first instrument to appear may be either one. The further 500 ms gives a slower first
    // pick time to land, and it must not replace the second.
    ASSERT_TRUE (testsupport::pumpUntil ([&app] { return app.instrument() != nullptr; }));
    testsupport::pumpPosted (500);
    EXPECT_EQ (app.instrumentName(), hosttest::testSynth().name);
    EXPECT_GT (app.peakOfNote(), 0.01f);
}

TEST (PluginSelectorTest, FailureArrivingDuringTheReminderIsStillShown)
{
    App app;
    // Its nonexistent file makes the load fail, while the pick itself still raises the reminder.
    const auto gone = madeUp ("Gone", "Nobody", "VST3");
    app.processor->knownPluginList.addType (gone);

    PluginSelectorComponent page (&app.processor->commonObjects);
    chooseRow (page, gone);
    page.pickSelected();
    // Which of the two a loaded machine shows first does not matter; neither may be lost.
    bool remindedSeen = false, failureSeen = false;
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        remindedSeen = remindedSeen || app.flashText() == reminder;
        failureSeen = failureSeen || app.flashText() == "Couldn't create plugin";
        return remindedSeen && failureSeen;
    })) << "reminder " << remindedSeen << ", failure " << failureSeen;
    EXPECT_EQ (app.instrument(), nullptr);
}
