// The graph document in a real window (run under Xvfb), with the test instrument as node 2: mouse events go
// through the window's peer and JUCE's own input handling, menus and plug-in windows open for real.
#include "GraphEditorTestSupport.h"
#include "PeerMouse.h"

#include <GraphDocumentComponent.h>
#include <TooltipBar.h>

#include <korvel_juce_gui/korvel_juce_gui.h>

#include <optional>

using namespace graphtest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

struct DocumentWindow : Graph
{
    DocumentWindow()
    {
        ready = addInstrument ({ 0.5, 0.5 });
        document = std::make_unique<GraphDocumentComponent> (*graph, knownPlugins);
        document->setLookAndFeel (lookAndFeel);
        document->setSize (600, 420);
        mouse.emplace (*document);
        if (! atoms.hasDisplay())
            return;
        document->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        document->setVisible (true);
        testsupport::pumpUntil ([this] { return document->isShowing() && document->getPeer() != nullptr; });
        // Without a window manager nobody gives the window the focus, and a menu of an application without focus
        // closes at once.
        if (auto* peer = document->getPeer())
            peer->grabFocus();
        testsupport::pumpUntil ([] { return juce::Process::isForegroundProcess(); });
        testsupport::pumpPosted (100);
    }

    ~DocumentWindow()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        graph->openWindows.clear();
        mouse.reset();
        document->setLookAndFeel (nullptr);
        document.reset();
        testsupport::pumpPosted (50);
    }

    bool hasWindow() const { return document->getPeer() != nullptr; }

    GraphEditorPanel& canvas() { return *document->graphPanel; }
    GraphEditorPanel::PluginComponent* box (juce::uint32 id) { return canvas().getComponentForNode (NodeID (id)); }

    /** A point of the box's body, clear of its pins and its name. */
    juce::Point<float> bodyOf (juce::uint32 id)
    {
        auto* b = box (id);
        return document->getLocalPoint (b, juce::Point<float> (8.0f, (float) b->getHeight() / 2.0f));
    }

    juce::Point<float> pinCentre (juce::uint32 id, int channel, bool isInput)
    {
        return document->getLocalPoint (&canvas(), box (id)->getPinPos (channel, isInput));
    }

    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
    std::unique_ptr<GraphDocumentComponent> document;
    std::optional<testsupport::PeerMouse> mouse;
    bool ready = false;
};
} // namespace

TEST (GraphWindow, RightButtonOpensTheNodeMenuAndNothingElseDoes)
{
    DocumentWindow window;
    if (! window.hasWindow())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (window.ready);
    writeScreenshot (*window.document, "window-graph-document");

    // Ctrl with the left button is a plain press here.
    window.mouse->click (window.bodyOf (2), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (window.box (2)->menu, nullptr);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    window.mouse->click (window.bodyOf (2), juce::ModifierKeys::rightButtonModifier);
    ASSERT_NE (window.box (2)->menu, nullptr);
    testsupport::pumpPosted (300);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* menuWindow = desktop.getComponent (i); menuWindow != window.document.get())
            writeScreenshot (*menuWindow, "window-node-menu");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testsupport::pumpPosted (100);

    // The canvas has no entries of its own: its menu shows nothing.
    window.mouse->click ({ 560.0f, 380.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_NE (window.canvas().menu, nullptr);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST (GraphWindow, DoubleClickOpensTheInstrumentsWindow)
{
    DocumentWindow window;
    if (! window.hasWindow())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (window.ready);

    // The fixed nodes have no window of their own.
    window.mouse->click (window.bodyOf (1));
    window.mouse->click (window.bodyOf (1));
    EXPECT_EQ (window.graph->openWindows.size(), 0);

    window.mouse->wait (650);
    window.mouse->click (window.bodyOf (2));
    window.mouse->click (window.bodyOf (2));
    testsupport::pumpPosted (100);
    ASSERT_EQ (window.graph->openWindows.size(), 1);
    EXPECT_EQ (window.graph->openWindows[0]->windowType, PluginWindow::Type::normal);
    EXPECT_EQ (window.graph->openWindows[0]->graphNode.get(), window.node (2));
}

TEST (GraphWindow, TooltipBarShowsTheTipOfWhatThePointerRestsOn)
{
    DocumentWindow window;
    if (! window.hasWindow())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (window.ready);
    auto& bar = *window.document->statusBar;

    const auto pin = window.pinCentre (2, midi, true);
    window.mouse->send (pin, {});
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return bar.tip == "MIDI Input"; })) << bar.tip;

    // Not while a button is held on it.
    window.mouse->send (pin, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return bar.tip.isEmpty(); })) << bar.tip;
    window.mouse->send (pin, {});
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return bar.tip == "MIDI Input"; })) << bar.tip;

    window.mouse->send ({ 560.0f, 380.0f }, {});
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return bar.tip.isEmpty(); })) << bar.tip;
}

TEST (GraphWindow, CurveDraggedOffItsInputOntoAnother)
{
    DocumentWindow window;
    if (! window.hasWindow())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (window.ready);

    const Connection left { { NodeID (2), 0 }, { NodeID (3), 0 } };
    GraphEditorPanel::ConnectorComponent* curve = nullptr;
    for (auto* c : window.canvas().connectors)
        if (c->connection == left)
            curve = c;
    ASSERT_NE (curve, nullptr);

    // A point on the curve near its destination end.
    const auto start = curve->lastInputPos, end = curve->lastOutputPos;
    const auto dy = end.y - start.y;
    const float t = 0.8f, u = 1.0f - t;
    const juce::Point<float> c1 (start.x, start.y + 0.33f * dy), c2 (end.x, start.y + 0.66f * dy);
    const auto onCurve = start * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + end * (t * t * t);
    const auto press = window.document->getLocalPoint (&window.canvas(), onCurve);

    window.mouse->drag (press, window.pinCentre (3, 1, true));
    testsupport::pumpPosted (100);

    auto& graph = window.processorGraph();
    EXPECT_FALSE (graph.isConnected (left));
    EXPECT_TRUE (graph.isConnected ({ { NodeID (2), 0 }, { NodeID (3), 1 } }));
    EXPECT_TRUE (graph.isConnected ({ { NodeID (2), 1 }, { NodeID (3), 1 } }));
    EXPECT_EQ (window.canvas().connectors.size(), 3);
    EXPECT_EQ (window.canvas().draggingConnector, nullptr);
}

TEST (GraphWindow, SidePanelsThatDoNotFitSideBySideCloseTheOneOpenedEarlier)
{
    DocumentWindow window;
    if (! window.hasWindow())
        GTEST_SKIP() << "no display";
    auto& document = *window.document;
    auto& settings = document.mobileSettingsSidePanel;
    auto& plugins = document.pluginListSidePanel;

    // As the touch layout has them; this desktop's document does not add them.
    document.addAndMakeVisible (plugins);
    document.addAndMakeVisible (settings);

    // 300 + 250 + 150: the narrowest document that keeps both open.
    document.setSize (700, 420);
    document.showSidePanel (true);
    document.showSidePanel (false);
    EXPECT_TRUE (settings.isPanelShowing());
    EXPECT_TRUE (plugins.isPanelShowing());
    EXPECT_EQ (document.lastOpenedSidePanel, &plugins);
    testsupport::pumpPosted (400);
    writeScreenshot (document, "window-side-panels");

    // Narrower: the panel opened last closes.
    document.setSize (699, 420);
    EXPECT_TRUE (settings.isPanelShowing());
    EXPECT_FALSE (plugins.isPanelShowing());
    EXPECT_EQ (document.lastOpenedSidePanel, &settings);

    // Opening the other one closes the one opened before it.
    document.showSidePanel (false);
    EXPECT_FALSE (settings.isPanelShowing());
    EXPECT_TRUE (plugins.isPanelShowing());
    EXPECT_EQ (document.lastOpenedSidePanel, &plugins);
    testsupport::pumpPosted (400);
}
