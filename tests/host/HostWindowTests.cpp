// Real plug-in windows on a real (virtual) display: run under Xvfb.
#include "HostTestSupport.h"

using namespace hosttest;
using Type = PluginWindow::Type;

// Before main(), so a bare Xvfb does not end the test on its first window.
static const korvel::WindowManagerAtoms windowManagerAtoms;

// Drives the window lifecycle on one instrument node: a stored position is applied on open, a
// repeated request for the same node and type returns the existing window, and each type gets its
// own window. Node properties track each window's position and open state.
TEST (PluginWindow, OpensOncePerNodeAndViewAndRecordsItselfOnTheNode)
{
    Host host;
    auto& graph = *host.processor->pluginGraph;
    ASSERT_TRUE (host.select (testSynth()));
    auto* node = instrumentNode (*host.processor);
    // Stored positions are read when the window opens; each key is a prefix joined to the window
    // type's name, as in "uiLastX_Normal".
    node->properties.set ("uiLastX_Normal", 120);
    node->properties.set ("uiLastY_Normal", 80);

    auto* normal = graph.getOrCreateWindowFor (node, Type::normal);
    ASSERT_NE (normal, nullptr);
    EXPECT_EQ (normal->getName(), "QuellgradeTestSynth");
    EXPECT_TRUE (normal->isVisible());
    EXPECT_EQ (normal->getDesktopScaleFactor(), 1.0f);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (normal->getContentComponent()), nullptr)
        << "an instrument without an editor of its own gets the generic editor";
    EXPECT_EQ (normal->getX(), 120);
    EXPECT_EQ (normal->getY(), 80);
    EXPECT_TRUE ((bool) node->properties["uiopen_Normal"]);

    EXPECT_EQ (graph.getOrCreateWindowFor (node, Type::normal), normal);
    EXPECT_EQ (graph.openWindows.size(), 1);

    auto* programs = graph.getOrCreateWindowFor (node, Type::programs);
    ASSERT_NE (programs, nullptr);
    EXPECT_NE (programs, normal);
    EXPECT_EQ (programs->getContentComponent()->getWidth(), 400);
    // Programs content is 25 pixels per program, clamped to 25..400: 3 programs give 75, and 20
    // give 500, which is clamped to 400.
    EXPECT_EQ (programs->getContentComponent()->getHeight(), juce::jlimit (25, 400, 25 * node->getProcessor()->getNumPrograms()));
    EXPECT_TRUE ((bool) node->properties["uiopen_Programs"]);
    EXPECT_TRUE (juce::isPositiveAndBelow ((int) node->properties["uiLastX_Programs"], 500));

    auto* io = graph.getOrCreateWindowFor (node, Type::io);
    ASSERT_NE (io, nullptr);
    // The io type opens a window that has no content component.
    EXPECT_EQ (io->getContentComponent(), nullptr);

    // Moving is remembered; closing records the window as closed and deletes it.
    normal->setTopLeftPosition (200, 150);
    EXPECT_EQ ((int) node->properties["uiLastX_Normal"], 200);
    normal->closeButtonPressed();
    EXPECT_FALSE ((bool) node->properties["uiopen_Normal"]);
    // Closing deleted only the normal window, so the programs and io windows remain: two of the
    // three.
    EXPECT_EQ (graph.openWindows.size(), 2);

    // The internal nodes have no window of any kind.
    for (auto id : { PluginGraph::midiInputNodeId, PluginGraph::audioOutputNodeId })
        for (auto type : { Type::normal, Type::generic, Type::programs, Type::io, Type::debug })
            EXPECT_EQ (graph.getOrCreateWindowFor (graph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)), type), nullptr);

    // Removing the node closes its windows but keeps them recorded as open.
    juce::AudioProcessorGraph::Node::Ptr keep (node);
    // The Ptr taken above keeps the node alive after its removal, so its properties can still be
    // read at the end.
    graph.graph.removeNode (node->nodeID);
    // The windows are not gone at once, so the message loop is pumped until the list is empty
    // instead of being checked straight away.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return graph.openWindows.isEmpty(); }));
    EXPECT_TRUE ((bool) keep->properties["uiopen_Programs"]);
}

// Round-trips an open generic window through saved state: a second host reopens it at the same
// position.
TEST (PluginWindow, StateWithAnOpenWindowOpensItAgain)
{
    juce::MemoryBlock state;
    Host first;
    // The plug-in goes into each host's known list, because restoring state creates only plug-ins
    // that are listed there.
    first.processor->knownPluginList.addType (testSynth());
    ASSERT_TRUE (first.select (testSynth()));
    auto* window = first.processor->pluginGraph->getOrCreateWindowFor (instrumentNode (*first.processor), Type::generic);
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (33, 44);
    first.processor->getStateInformation (state);
    EXPECT_TRUE (state.toString().contains ("uiopen_Generic=\"1\""));

    Host second;
    second.processor->knownPluginList.addType (testSynth());
    second.processor->setStateInformation (state.getData(), (int) state.getSize());
    // The windows are checked only after graphReady turns true, and messages are pumped while
    // waiting.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return second.processor->graphReady.load(); }));
    auto& windows = second.processor->pluginGraph->openWindows;
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0]->windowType, Type::generic);
    EXPECT_EQ (windows[0]->getX(), 33);
    EXPECT_EQ (windows[0]->getY(), 44);
}
