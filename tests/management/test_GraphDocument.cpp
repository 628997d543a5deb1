// The graph document: what building it does in the application's editor, drops of plug-in descriptions, and
// the touch layout's plug-in list.
#include "GraphEditorTestSupport.h"
#include "EditorTestSupport.h"

#include <CustomPluginScanner.h>
#include <GraphDocumentComponent.h>
#include <PluginListBoxModel.h>
#include <TooltipBar.h>

using namespace graphtest;

TEST (GraphDocument, TheEditorsDocumentHasNoAreaYetRoutesScansThroughTheScannerProcess)
{
    editortest::EditorHost host;
    auto& document = host.editor->graphDocument;
    auto& list = host.processor->knownPluginList;

    // The document gets an area only when laid out; until then its bounds are empty.
    EXPECT_EQ (document.getBounds(), juce::Rectangle<int>());
    EXPECT_TRUE (document.isVisible());
    EXPECT_EQ (&document.graph, host.processor->pluginGraph.get());
    EXPECT_EQ (document.graphPanel->nodes.size(), 2);
    EXPECT_NE (document.statusBar, nullptr);
    EXPECT_EQ (document.titleBarComponent, nullptr);
    EXPECT_EQ (document.pluginListBoxModel, nullptr);

    // The editor installs a CustomPluginScanner on the processor's list, using the default
    // executable path.
    auto* scanner = CustomPluginScanner::getInstalledOn (list);
    ASSERT_NE (scanner, nullptr);
    EXPECT_EQ (scanner->getScannerExecutable(), CustomPluginScanner::getDefaultScannerExecutable());

    // No scanner executable lies beside the test binary: a scan through the list finds nothing and blacklists
    // nothing, where the plug-in loaded in this process would have been found.
    ASSERT_FALSE (scanner->getScannerExecutable().exists());
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_FALSE (list.scanAndAddFile (QG_TEST_SYNTH_VST3, false, found, vst3));
    // Closes the scan as a scan through the list would.
    list.scanFinished();
    EXPECT_EQ (found.size(), 0);
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());

    // A popup-menu click on the canvas shows nothing.
    auto& canvas = *document.graphPanel;
    canvas.mouseDown (mouse (canvas, {}, {}, juce::ModifierKeys::rightButtonModifier));
    // A right-button press builds a menu, but no menu is showing to be dismissed.
    EXPECT_NE (canvas.menu, nullptr);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // A second editor replaces the scanner, which the list destroys.
    std::unique_ptr<juce::AudioProcessorEditor> second (host.processor->createEditor());
    auto* replacement = CustomPluginScanner::getInstalledOn (list);
    EXPECT_NE (replacement, nullptr);
    EXPECT_NE (replacement, scanner);
}

TEST (GraphDocument, DroppedDescriptionAddsThatKnownTypeWhereItFalls)
{
    Graph graph;
    // The list puts each new type first.
    graph.knownPlugins.addType (testSynth());
    InternalPluginFormat internal;
    for (auto& type : internal.getAllTypes())
        graph.knownPlugins.addType (type);
    // addType puts each type first, so the synth added first ends at index 2.
    ASSERT_EQ (graph.knownPlugins.getNumTypes(), 3);
    ASSERT_EQ (graph.knownPlugins.getTypes()[2].name, "QuellgradeTestSynth");

    GraphDocumentComponent document (*graph.graph, graph.knownPlugins);
    document.setSize (600, 420);
    EXPECT_EQ (document.graphPanel->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_EQ (document.statusBar->getBounds(), juce::Rectangle<int> (0, 400, 600, 20));

    juce::ListBox list;
    juce::Label notAList;
    struct Case { juce::Component* source; const char* description; bool interested; };
    // Only PLUGIN and PLUGINS descriptions coming from a ListBox are taken.
    for (auto& c : { Case { &list, "PLUGIN: 1", true }, Case { &list, "PLUGINS", true }, Case { &notAList, "PLUGIN: 1", false },
                     Case { &list, "FILE: 1", false } })
        EXPECT_EQ (document.isInterestedInDragSource ({ c.description, c.source, {} }), c.interested) << c.description;

    const auto drop = [&] (const char* description, juce::Point<int> at)
    {
        // Creating the dropped plug-in is posted, so messages are pumped after each drop.
        document.itemDropped ({ juce::String (description), &list, at });
        testsupport::pumpPosted (100);
    };

    // An index beyond the list: an empty description, which the graph cannot create.
    drop ("PLUGIN: 7", { 300, 100 });
    EXPECT_EQ (graph.processorGraph().getNumNodes(), 2);
    EXPECT_EQ (graph.errors, juce::StringArray ("Couldn't create plugin"));

    // Nothing is dropped behind the "Plugins" panel, wherever it slid in.
    document.pluginListSidePanel.setBounds (350, 0, 250, 420);
    drop ("PLUGIN: 2", { 400, 100 });
    EXPECT_EQ (graph.processorGraph().getNumNodes(), 2);
    document.pluginListSidePanel.setBounds ({});

    // Index 2 is the test synth. At (300, 100) on the 600 by 400 canvas the node gets x 300 / 600
    // = 0.5 and y 100 / 400 = 0.25.
    drop ("PLUGIN: 2", { 300, 100 });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return graph.processorGraph().getNumNodes() == 3; }));
    auto added = graph.processorGraph().getNodes().getLast();
    EXPECT_EQ (added->getProcessor()->getName(), "QuellgradeTestSynth");
    EXPECT_GT (added->nodeID.uid, PluginGraph::audioOutputNodeId);
    EXPECT_DOUBLE_EQ ((double) added->properties["x"], 0.5);
    EXPECT_DOUBLE_EQ ((double) added->properties["y"], 0.25);
    // Still the single error from the bad index.
    EXPECT_EQ (graph.errors.size(), 1);

    testsupport::pumpPosted (40);
    EXPECT_NE (document.graphPanel->getComponentForNode (added->nodeID), nullptr);
}

TEST (GraphDocument, PluginListRowsDragOnlyFromTheRowAlreadySelected)
{
    juce::KnownPluginList known;
    InternalPluginFormat internal;
    for (auto& type : internal.getAllTypes())
        known.addType (type);

    juce::ListBox listBox;
    GraphDocumentComponent::PluginListBoxModel model (listBox, known);
    listBox.setModel (&model);
    listBox.setRowHeight (40);
    listBox.setSize (250, 200);
    listBox.updateContent();
    EXPECT_EQ (model.getNumRows(), 2);

    struct Case { const char* what; int selected; float pressY; juce::var description; };
    // With 40 px rows, y 50 lies in row 1, y 10 in row 0, and y 150 below the two rows, which end
    // at 80.
    const Case cases[] {
        { "pressed on the selected row", 1, 50.0f, "PLUGIN: 1" },
        { "pressed on another row", 1, 10.0f, {} },
        { "pressed with nothing selected", -1, 10.0f, {} },
        { "pressed below the rows", 0, 150.0f, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listBox.selectRow (c.selected);
        if (c.selected < 0)
            listBox.deselectAllRows();

        model.mouseDown (mouse (listBox, { 100.0f, c.pressY }, { 100.0f, c.pressY }));
        // A description comes only when the press falls on the row that is already selected.
        EXPECT_EQ (model.getDragSourceDescription (listBox.getSelectedRows()), c.description);
    }

    // A change of the known list refreshes the rows.
    known.addType (testSynth());
    testsupport::pumpPosted (40);
    EXPECT_EQ (listBox.getModel()->getNumRows(), 3);
    // Detached before the model, declared after the list box, is destroyed.
    listBox.setModel (nullptr);
}
