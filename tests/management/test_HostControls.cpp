// The host-controls bar on the application's editor, headless: layout, the instrument's label, the gain knob.
#include "HostControlsTestSupport.h"
#include "StubProcessor.h"

using namespace hostcontrolstest;

TEST (HostControlsTest, LayoutFollowsWhetherAnInstrumentIsHosted)
{
    App app;
    auto& bar = app.bar();
    ASSERT_EQ (bar.getBounds(), juce::Rectangle<int> (170, 453, 610, 77));

    using R = juce::Rectangle<int>;
    struct Case { const char* name; juce::Component& component; R without, with; };
    const Case cases[] {
        { "Save State",    bar.saveStateButton,    R (10, 10, 83, 29),   R (10, 10, 83, 29) },
        { "Load State",    bar.loadStateButton,    R (10, 44, 83, 23),   R (10, 44, 83, 23) },
        { "Gain",          bar.gainKnob,           R (550, 10, 50, 50),  R (550, 10, 50, 50) },
        { "Select Plugin", bar.selectPluginButton, R (267, 10, 109, 27), R (207, 10, 109, 27) },
        { "Open Plugin",   bar.openPluginButton,   R(),                  R (326, 10, 109, 27) },
        { "label",         bar.pluginLabel,        R (143, 37, 357, 30), R (143, 37, 357, 30) },
    };

    EXPECT_EQ (bar.pluginLabel.getText(), "No Plugin Selected");
    EXPECT_FALSE (bar.openPluginButton.isVisible());
    for (auto& c : cases)
        if (! c.without.isEmpty())
            EXPECT_EQ (c.component.getBounds(), c.without) << c.name;

    ASSERT_TRUE (app.select (hosttest::testSynth()));
    bar.checkPluginState();
    EXPECT_TRUE (bar.openPluginButton.isVisible());
    for (auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.with) << c.name;
}

TEST (HostControlsTest, LabelNamesTheInstrumentItsMakerAndFormat)
{
    App app;
    for (const auto& description : { hosttest::calfMonosynth(), hosttest::testSynth() })
    {
        ASSERT_TRUE (app.select (description)) << description.name;
        app.bar().checkPluginState();
        EXPECT_EQ (app.bar().pluginLabel.getText(),
                   "Plug-In: " + description.name + " | " + description.manufacturerName + " | " + description.pluginFormatName);
    }
    EXPECT_EQ (hosttest::calfMonosynth().pluginFormatName, "LV2");
}

TEST (HostControlsTest, FollowsTheInstrumentWithinASecond)
{
    App app;
    ASSERT_TRUE (app.select (hosttest::testSynth()));
    EXPECT_TRUE (testsupport::pumpUntil ([&app] { return app.bar().openPluginButton.isVisible(); }));
    EXPECT_TRUE (app.bar().pluginLabel.getText().startsWith ("Plug-In: "));

    app.processor->pluginGraph->graph.removeNode (NodeID (PluginGraph::instrumentNodeId));
    EXPECT_TRUE (testsupport::pumpUntil ([&app] { return app.bar().pluginLabel.getText() == "No Plugin Selected"; }));
    EXPECT_FALSE (app.bar().openPluginButton.isVisible());
}

TEST (HostControlsTest, NodeThatIsNoPluginInstanceCountsAsNoInstrument)
{
    App app;
    auto& pluginGraph = *app.processor->pluginGraph;
    ASSERT_NE (pluginGraph.graph.addNode (std::make_unique<testsupport::StubProcessor> ("Not a plug-in"),
                                          NodeID (PluginGraph::instrumentNodeId)), nullptr);
    app.bar().checkPluginState();
    EXPECT_EQ (app.bar().pluginLabel.getText(), "No Plugin Selected");
    EXPECT_FALSE (app.bar().openPluginButton.isVisible());

    app.bar().openPluginWindow();
    EXPECT_EQ (pluginGraph.openWindows.size(), 0);
}

TEST (HostControlsTest, GainKnobSetsTheOutputGainAndItsResetGivesUnity)
{
    App app;
    auto& knob = app.bar().gainKnob;
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    EXPECT_EQ (knob.type, korvel::Knob::fromCentre);

    knob.setValue (0.9, juce::sendNotificationSync);
    testsupport::pumpPosted (30);
    EXPECT_NEAR (app.processor->gainModule.getGain(), 1.8f, 1.0e-5f);

    knob.toggleReset();
    testsupport::pumpPosted (30);
    EXPECT_FLOAT_EQ (app.processor->gainModule.getGain(), 1.0f);

    // A preset or the host moving the gain moves the knob.
    app.write (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN, 0.25f);
    testsupport::pumpPosted (50);
    EXPECT_NEAR (knob.getValue(), 0.25, 1.0e-6);
}
