/*
 * Tests PluginGraph and InternalPluginFormat on their own, without the host processor. GraphRig
 * builds a graph on its own format manager and known list and waits until the MIDI input (node 1)
 * and audio output (node 3) exist. Instruments go to node 2, which receives fixed wiring. The
 * tests add plug-ins, write them with createXml, restore that XML into fresh rigs with
 * restoreFromXml, and load and save documents. Nodes show up only after messages are pumped, so
 * the tests wait with pumpUntil or pumpPosted. connectionsOf turns the connection list into a
 * string so that whole wirings can be compared at once.
 */
#include "HostTestSupport.h"
#include "InternalPluginFormat.h"
#include "PluginGraph.h"

using NodeID = juce::AudioProcessorGraph::NodeID;
using namespace hosttest;

namespace
{
/** A graph on its own format manager and known-plug-in list, prepared like the processor prepares it. */
struct GraphRig
{
    // Registers VST3, LV2 and the internal format, then builds the graph on them and collects its
    // error texts in errors so tests can check them.
    GraphRig()
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
        formats.addFormat (new InternalPluginFormat());
        graph = std::make_unique<PluginGraph> (formats, known);
        graph->errorCallback = [this] (juce::String text) { errors.add (text); };
        graph->graph.prepareToPlay (sampleRate, blockSize);
        graph->graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        // The two built-in nodes are not present straight after construction; waiting here means
        // every test starts with nodes 1 and 3 in place.
        testsupport::pumpUntil ([this] { return graph->graph.getNumNodes() == 2; });
    }

    ~GraphRig()
    {
        // Destroys the graph first, then drains posted messages while the format manager and the
        // known list still exist.
        graph.reset();
        testsupport::pumpPosted (10);
    }

    juce::AudioProcessorGraph::Node* node (juce::uint32 id) { return graph->graph.getNodeForId (NodeID (id)); }

    bool addInstrument (const juce::PluginDescription& d)
    {
        known.addType (d);
        // Adds the plug-in at position (0.3, 0.7) as node 2, then waits for that node to appear.
        graph->addPlugin (d, { 0.3, 0.7 }, 2);
        return testsupport::pumpUntil ([this] { return node (2) != nullptr; });
    }

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList known;
    std::unique_ptr<PluginGraph> graph;
    juce::StringArray errors;
};

// Formats each connection as source uid:channel>destination uid:channel and joins them with
// spaces; for example, "2:0>3:0" is node 2 channel 0 into node 3 channel 0.
juce::String connectionsOf (const juce::AudioProcessorGraph& g)
{
    juce::StringArray out;
    for (auto& c : g.getConnections())
        out.add (juce::String (c.source.nodeID.uid) + ":" + juce::String (c.source.channelIndex) + ">"
                 + juce::String (c.destination.nodeID.uid) + ":" + juce::String (c.destination.channelIndex));
    return out.joinIntoString (" ");
}

// The instrument's wiring: node 1 to node 2 on JUCE's MIDI channel index 4096 (0x1000), then node
// 2's two audio channels into node 3.
const juce::String fixedConnections = "1:4096>2:4096 2:0>3:0 2:1>3:1";
} // namespace

TEST (InternalPluginFormat, OffersMidiInputAndAudioOutputByNameOnly)
{
    InternalPluginFormat format;
    // Exactly two types, in this order: MIDI Input, then Audio Output.
    ASSERT_EQ (format.getAllTypes().size(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& d = format.getAllTypes()[i];
        EXPECT_EQ (d.name, i == 0 ? "MIDI Input" : "Audio Output");
        EXPECT_EQ (d.pluginFormatName, "Internal");
        EXPECT_EQ (d.category, "I/O devices");
        EXPECT_EQ (d.manufacturerName, "JUCE");
        EXPECT_EQ (d.uniqueId, d.name.hashCode());
        EXPECT_FALSE (d.isInstrument);
        EXPECT_TRUE (d.fileOrIdentifier.isEmpty());
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new InternalPluginFormat());
    juce::String error;

    auto d = format.getAllTypes()[0];
    // Names are matched regardless of case, so "midi input" still creates the MIDI input
    // processor, which produces MIDI.
    d.name = "midi input";
    auto created = formats.createPluginInstance (d, sampleRate, blockSize, error);
    ASSERT_NE (created, nullptr);
    EXPECT_TRUE (created->producesMidi());

    d.name = "MIDI Output";
    // A name that matches neither type gives null and this error text.
    EXPECT_EQ (formats.createPluginInstance (d, sampleRate, blockSize, error), nullptr);
    EXPECT_EQ (error, "Invalid internal plugin name");

    // Not scannable, reported as still existing and not needing a rescan, even with the unmatched
    // name just set on d.
    EXPECT_FALSE (format.canScanForPlugins());
    EXPECT_TRUE (format.doesPluginStillExist (d));
    EXPECT_FALSE (format.pluginNeedsRescanning (d));
}

TEST (PluginGraph, StartsWithInputAndOutputNodesOnly)
{
    GraphRig rig;
    ASSERT_NE (rig.node (1), nullptr);
    ASSERT_NE (rig.node (3), nullptr);
    EXPECT_EQ ((double) rig.node (1)->properties["x"], 0.5);
    EXPECT_EQ ((double) rig.node (1)->properties["y"], 0.1);
    EXPECT_EQ ((double) rig.node (3)->properties["x"], 0.25);
    EXPECT_TRUE (rig.graph->graph.getConnections().empty());
    EXPECT_EQ (rig.graph->getDocumentTitle(), "Unnamed");
    // A new graph has no document: its title is "Unnamed" and its last file is an empty File.
    EXPECT_EQ (rig.graph->getLastDocumentOpened(), juce::File());
}

TEST (PluginGraph, InstrumentGetsFixedConnectionsAndKeepsItsPlace)
{
    GraphRig rig;
    const auto synth = testSynth();
    ASSERT_TRUE (synth.isInstrument) << "test synth not found at " << QG_TEST_SYNTH_VST3;
    ASSERT_TRUE (rig.addInstrument (synth));
    EXPECT_EQ (connectionsOf (rig.graph->graph), fixedConnections);
    EXPECT_EQ ((double) rig.node (2)->properties["x"], 0.3);

    // A second instrument for the same id is dropped; the first stays.
    auto* first = rig.node (2);
    // A request for id 2 while node 2 exists is dropped, so the same node pointer remains.
    rig.graph->addPlugin (synth, {}, 2);
    // Pumps a fixed number of messages rather than waiting for a condition, because a dropped
    // request changes nothing that could be watched.
    testsupport::pumpPosted (200);
    EXPECT_EQ (rig.node (2), first);

    // A free id: a new node without connections; node 2 untouched.
    rig.graph->addPlugin (synth, {}, -1);
    // -1 asks for a free id: the node count goes from 3 to 4, and the new node gets no
    // connections.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.graph->graph.getNumNodes() == 4; }));
    EXPECT_EQ (connectionsOf (rig.graph->graph), fixedConnections);
    EXPECT_TRUE (rig.errors.isEmpty()) << rig.errors.joinIntoString ("|");
}

TEST (PluginGraph, UnknownFormatReportsCouldNotCreate)
{
    GraphRig rig;
    juce::PluginDescription d;
    d.name = "Ghost";
    d.pluginFormatName = "AudioUnit";
    d.fileOrIdentifier = "/nowhere/ghost.component";
    // The rig has no AudioUnit format, so creation fails, the error is reported and node 2 stays
    // empty.
    rig.graph->addPlugin (d, {}, 2);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! rig.errors.isEmpty(); }));
    EXPECT_EQ (rig.errors[0], "Couldn't create plugin");
    EXPECT_EQ (rig.node (2), nullptr);
}

TEST (PluginGraphXml, WritesNodeTwoAndRestoresItIntoAnotherGraph)
{
    GraphRig a;
    ASSERT_TRUE (a.addInstrument (testSynth()));
    // Window state set as node properties must come out as FILTER attributes; the open flag false
    // is written as "0".
    a.node (2)->properties.set (PluginWindow::getOpenProp (PluginWindow::Type::normal), false);
    a.node (2)->properties.set (PluginWindow::getLastXProp (PluginWindow::Type::normal), 120);
    a.node (2)->properties.set (PluginWindow::getLastYProp (PluginWindow::Type::normal), 80);

    const auto xml = a.graph->createXml();
    ASSERT_EQ (xml->getTagName(), "FILTERGRAPH");
    // One FILTER for node 2 plus the three connections; nodes 1 and 3 are not written as FILTER
    // elements.
    ASSERT_EQ (xml->getNumChildElements(), 4);
    auto* filter = xml->getChildElement (0);
    EXPECT_EQ (filter->getTagName(), "FILTER");
    EXPECT_EQ (filter->getStringAttribute ("uid"), "2");
    EXPECT_EQ (filter->getStringAttribute ("x"), "0.3");
    EXPECT_EQ (filter->getStringAttribute ("uiopen_Normal"), "0");
    EXPECT_EQ (filter->getStringAttribute ("uiLastX_Normal"), "120");
    // Only properties that were set are written, and no generic window was ever recorded.
    EXPECT_FALSE (filter->hasAttribute ("uiopen_Generic"));
    EXPECT_NE (filter->getChildByName ("PLUGIN"), nullptr);
    // The STATE text carries a full stop between the size and the data, the form that the edited
    // cases below change (for example "2000000000.AB").
    EXPECT_TRUE (filter->getChildByName ("STATE")->getAllSubText().containsChar ('.'));
    auto* outputs = filter->getChildByName ("LAYOUT")->getChildByName ("OUTPUTS");
    ASSERT_NE (outputs, nullptr);
    EXPECT_EQ (outputs->getChildElement (0)->getStringAttribute ("layout"), "L R");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "CONNECTION");

    GraphRig b;
    b.known.addType (testSynth());
    // Restoring creates node 2 only because this rig's known list has the synth.
    b.graph->restoreFromXml (*xml);
    ASSERT_NE (b.node (2), nullptr);
    EXPECT_EQ (connectionsOf (b.graph->graph), fixedConnections);
    EXPECT_EQ ((double) b.node (2)->properties["x"], 0.3);
    EXPECT_EQ ((int) b.node (2)->properties["uiLastY_Normal"], 80);
    // No window opens, since the saved open flag was false.
    EXPECT_TRUE (b.graph->openWindows.isEmpty());

    // An element without a FILTER removes the instrument.
    b.graph->restoreFromXml (juce::XmlElement ("FILTERGRAPH"));
    // Restoring an empty FILTERGRAPH removes node 2 and keeps nodes 1 and 3.
    EXPECT_EQ (b.node (2), nullptr);
    EXPECT_NE (b.node (1), nullptr);
    EXPECT_NE (b.node (3), nullptr);
}

TEST (PluginGraphXml, RestoresOnlyKnownPluginsThatAreNotBlacklisted)
{
    GraphRig a;
    ASSERT_TRUE (a.addInstrument (testSynth()));
    const auto xml = a.graph->createXml();

    // Not in the list: a preset must not be able to load code of its choosing.
    GraphRig unknown;
    unknown.graph->restoreFromXml (*xml);
    // An unlisted plug-in: node 2 is not created, exactly one error is reported and the built-in
    // nodes are untouched.
    EXPECT_EQ (unknown.node (2), nullptr);
    EXPECT_EQ (unknown.errors, juce::StringArray ("Couldn't create plugin"));
    EXPECT_NE (unknown.node (1), nullptr);

    GraphRig blacklisted;
    blacklisted.known.addType (testSynth());
    blacklisted.known.addToBlacklist (testSynth().fileOrIdentifier);
    blacklisted.graph->restoreFromXml (*xml);
    // Blacklisting by file or identifier refuses the plug-in even though its type is in the known
    // list.
    EXPECT_EQ (blacklisted.node (2), nullptr);

    // The description in the file names a known plug-in but points at another file: the list's own file is used.
    auto redirected = std::make_unique<juce::XmlElement> (*xml);
    auto* plugin = redirected->getChildByName ("FILTER")->getChildByName ("PLUGIN");
    plugin->setAttribute ("file", "/tmp/evil.vst3");
    GraphRig known;
    known.known.addType (testSynth());
    known.graph->restoreFromXml (*redirected);
    // Changing only the file attribute means node 2 is not created, even though the rest of the
    // description matches a listed plug-in.
    EXPECT_EQ (known.node (2), nullptr) << "a description naming another file is another plug-in";
}

TEST (PluginGraphXml, HostileElementsChangeOnlyWhatTheyCan)
{
    GraphRig a;
    ASSERT_TRUE (a.addInstrument (testSynth()));
    const auto good = a.graph->createXml()->toString();

    // Each case edits a fresh copy of a good graph. expectNode and expectConnections give the
    // outcome of the restore, and nodes 1 and 3 must survive every case.
    struct Case { const char* what; std::function<void (juce::XmlElement&)> edit; bool expectNode; juce::String expectConnections; };
    const Case cases[] {
        { "lower-case tags", [] (juce::XmlElement& x) {
              // Tags are matched regardless of case: lower-case tags still restore node 2 and its
              // wiring.
              for (auto* c : x.getChildIterator()) c->setTagName (c->getTagName().toLowerCase()); }, true, fixedConnections },
        { "attribute names in capitals are missing", [] (juce::XmlElement& x) {
              // Attribute names are matched with case: with only "UID" the FILTER has no uid, so
              // no node is made.
              auto* f = x.getChildByName ("FILTER"); f->setAttribute ("UID", 2); f->removeAttribute ("uid"); }, false, "" },
        { "huge state size", [] (juce::XmlElement& x) {
              x.getChildByName ("FILTER")->getChildByName ("STATE")->deleteAllChildElements();
              // This case and the next two (a size far beyond the data, a negative size, no full
              // stop) all still yield a wired node 2.
              x.getChildByName ("FILTER")->getChildByName ("STATE")->addTextElement ("2000000000.AB"); }, true, fixedConnections },
        { "negative state size", [] (juce::XmlElement& x) {
              x.getChildByName ("FILTER")->getChildByName ("STATE")->deleteAllChildElements();
              x.getChildByName ("FILTER")->getChildByName ("STATE")->addTextElement ("-7.ABCD"); }, true, fixedConnections },
        { "state without a full stop", [] (juce::XmlElement& x) {
              x.getChildByName ("FILTER")->getChildByName ("STATE")->deleteAllChildElements();
              x.getChildByName ("FILTER")->getChildByName ("STATE")->addTextElement ("garbage"); }, true, fixedConnections },
        { "huge bus index", [] (juce::XmlElement& x) {
              // A bus index far out of range still leaves node 2 created with the fixed wiring.
              x.getChildByName ("FILTER")->getChildByName ("LAYOUT")->getChildByName ("OUTPUTS")->getChildElement (0)
                  ->setAttribute ("index", 2000000000); }, true, fixedConnections },
        { "connections to missing nodes and channels", [] (juce::XmlElement& x) {
              // Each extra connection names a missing node, a channel that is missing or negative,
              // a MIDI link straight into the output, or a negative source. None is added, so only
              // the fixed three remain.
              for (auto [s, sc, d, dc] : { std::tuple (9, 0, 3, 0), std::tuple (2, 7, 3, 0), std::tuple (2, 0, 3, -1),
                                           std::tuple (1, 4096, 3, 4096), std::tuple (-1, 0, 3, 0) })
              {
                  auto* c = x.createNewChildElement ("CONNECTION");
                  c->setAttribute ("srcFilter", s); c->setAttribute ("srcChannel", sc);
                  c->setAttribute ("dstFilter", d); c->setAttribute ("dstChannel", dc);
              } }, true, fixedConnections },
        { "no plug-in description", [] (juce::XmlElement& x) {
              // Without a PLUGIN child there is nothing to create, so node 2 and its wiring are
              // absent.
              x.getChildByName ("FILTER")->removeChildElement (x.getChildByName ("FILTER")->getChildByName ("PLUGIN"), true); }, false, "" },
        { "unknown children and a second node 2", [] (juce::XmlElement& x) {
              x.createNewChildElement ("SOMETHING")->setAttribute ("uid", 2);
              // A copy of the FILTER is put first and an unknown element is added; node 2 still
              // appears once, with the fixed wiring.
              x.prependChildElement (new juce::XmlElement (*x.getChildByName ("FILTER"))); }, true, fixedConnections },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Parses a fresh copy for each case so that no edit carries over into the next.
        auto xml = juce::parseXML (good);
        c.edit (*xml);
        GraphRig b;
        b.known.addType (testSynth());
        b.graph->restoreFromXml (*xml);
        EXPECT_EQ (b.node (2) != nullptr, c.expectNode);
        EXPECT_EQ (connectionsOf (b.graph->graph), c.expectConnections);
        EXPECT_NE (b.node (1), nullptr);
        EXPECT_NE (b.node (3), nullptr);
    }
}

TEST (PluginGraphXml, DocumentFilesOnlyAcceptGraphs)
{
    // ScopedTempHome provides a scratch directory for the document files.
    testsupport::ScopedTempHome home;
    GraphRig rig;
    const auto file = home.root.getChildFile ("g.filtergraph");
    EXPECT_TRUE (rig.graph->saveDocument (file).wasOk());
    // A saved document is XML text that starts with an XML declaration.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));
    EXPECT_TRUE (rig.graph->loadDocument (file).wasOk());

    file.replaceWithText ("<KNOWNPLUGINS/>");
    // Well-formed XML with a different root tag is refused with the same message as text that is
    // not XML at all.
    EXPECT_EQ (rig.graph->loadDocument (file).getErrorMessage(), "Not a valid graph file");
    file.replaceWithText ("not xml at all");
    EXPECT_EQ (rig.graph->loadDocument (file).getErrorMessage(), "Not a valid graph file");
    // Nested deeper than the parser's stack could take: refused, not a crash.
    file.replaceWithText ("<FILTERGRAPH>" + juce::String::repeatedString ("<FILTER>", 300000)
                          + juce::String::repeatedString ("</FILTER>", 300000) + "</FILTERGRAPH>");
    // 300000 nested FILTER elements are refused as an invalid graph file.
    EXPECT_EQ (rig.graph->loadDocument (file).getErrorMessage(), "Not a valid graph file");
    // Bytes that are not UTF-8 once sent the reader past the end of its buffer.
    file.replaceWithData ("<FILTERGRAPH>\xff</FILTERGRAPH>", 28);
    // 28 bytes is 13 for the opening tag, 1 for the 0xff byte and 14 for the closing tag, so the
    // literal is written without its terminator; the file is refused.
    EXPECT_EQ (rig.graph->loadDocument (file).getErrorMessage(), "Not a valid graph file");
    // Saving into a folder that does not exist fails with the write error.
    EXPECT_EQ (rig.graph->saveDocument (home.root.getChildFile ("no/such/folder/g.filtergraph")).getErrorMessage(), "Couldn't write to the file");
}
