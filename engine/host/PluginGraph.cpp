/*
 * Keeps the hosting graph of fixed nodes 1, 2 and 3 and turns it into and out of a "FILTERGRAPH"
 * XML document. New instances come in through addPlugin's asynchronous callback, which a per-node
 * request number can overrule; restored ones come in through restoreFromXml, which builds node 2
 * only from the trusted plug-in list and then re-adds the saved connections within channel bounds.
 * Both paths prepare the instance against the graph's current rate and block size and fire the
 * arriving callback before the node is added. Windows live in openWindows, and
 * changeListenerCallback closes any whose node is no longer in the graph.
 */
#include "PluginGraph.h"
#include "AtomicFileWriter.h"
#include "InputGate.h"
#include "InternalPluginFormat.h"

using NodeID = juce::AudioProcessorGraph::NodeID;

namespace
{
bool tagIs (const juce::XmlElement& e, juce::StringRef tag)
{
    // Tags are compared case-insensitively throughout, so "filter" and "FILTER" are both accepted.
    return e.getTagName().equalsIgnoreCase (tag);
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag)
{
    // Only the first matching child is returned; any later duplicates are ignored.
    for (auto* child : parent.getChildIterator())
        if (tagIs (*child, tag))
            return child;
    return nullptr;
}

constexpr PluginWindow::Type windowTypes[] { PluginWindow::Type::normal, PluginWindow::Type::generic,
                                             PluginWindow::Type::programs, PluginWindow::Type::io,
                                             PluginWindow::Type::debug };

// A saved layout asks for a bus index; beyond this no instrument has buses, and a plug-in that would add buses
// on request must not be driven into billions of them by a hostile file.
constexpr int maxBusIndex = 127;

/** Decodes a memory-block base-64 text, refusing a stated size that its characters cannot carry (a hostile
    "2000000000." would otherwise ask for gigabytes, a negative count for even more). */
bool decodeState (const juce::String& text, juce::MemoryBlock& out)
{
    // The text is expected to have the form "<byte count>.<base-64 characters>".
    const auto dot = text.indexOfChar ('.');
    // Without a dot there is no stated size, so this counts as an empty state and as success.
    if (dot < 0)
    {
        out.reset();
        return true;
    }

    const auto count = text.substring (0, dot).trim();
    // Digits only, so there is no sign, and at most 12 of them, which keeps getLargeIntValue far
    // from int64 overflow.
    if (count.isEmpty() || ! count.containsOnly ("0123456789") || count.length() > 12)
        return false;

    const auto stated = count.getLargeIntValue();
    // Each base-64 character carries 6 bits. For example, 12 characters after the dot give
    // 12*6/8+1 = 10, so a stated size of 8 passes and one of 11 is refused.
    const auto capacity = ((juce::int64) (text.length() - dot - 1) * 6) / 8 + 1;
    if (stated > capacity || stated > std::numeric_limits<int>::max())
        return false;

    return out.fromBase64Encoding (text);
}
} // namespace

std::unique_ptr<juce::XmlElement> createBusLayoutXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput)
{
    // The caller picks the direction, and that direction's buses are written in index order.
    const auto& buses = isInput ? layout.inputBuses : layout.outputBuses;
    auto xml = std::make_unique<juce::XmlElement> (isInput ? "INPUTS" : "OUTPUTS");

    for (int i = 0; i < buses.size(); ++i)
    {
        auto* bus = xml->createNewChildElement ("BUS");
        const auto& set = buses.getReference (i);
        bus->setAttribute ("index", i);
        // A disabled bus is written as "disabled" rather than as a speaker arrangement.
        bus->setAttribute ("layout", set.isDisabled() ? juce::String ("disabled") : set.getSpeakerArrangementAsString());
    }

    return xml;
}

void readBusLayoutFromXml (juce::AudioProcessor::BusesLayout& layout, juce::AudioProcessor& plugin,
                           const juce::XmlElement& layoutXml, bool isInput)
{
    auto& target = isInput ? layout.inputBuses : layout.outputBuses;
    // This becomes one more than the highest accepted bus index. Any buses above it are removed at
    // the end.
    int neededBuses = 0;

    if (auto* buses = findChild (layoutXml, isInput ? "INPUTS" : "OUTPUTS"))
    {
        for (auto* bus : buses->getChildIterator())
        {
            if (! tagIs (*bus, "BUS"))
                continue;

            const auto index = bus->getIntAttribute ("index");
            // An index outside 0..maxBusIndex is skipped as if the element were absent.
            if (index < 0 || index > maxBusIndex)
                continue;

            neededBuses = juce::jmax (neededBuses, index + 1);

            // If the plug-in refuses to add a bus, the whole read stops here. Neither the trailing
            // removal nor the remaining buses run.
            while (plugin.getBusCount (isInput) < index + 1)
                if (! plugin.addBus (isInput))
                    return;

            // Gaps are filled with the plug-in's current layouts. For example, saved indices 0 and
            // 2 give neededBuses 3, and index 1 keeps whatever the plug-in has now.
            while (target.size() < index + 1)
                target.add (plugin.getChannelLayoutOfBus (isInput, target.size()));

            const auto text = bus->getStringAttribute ("layout");
            // An empty layout attribute leaves the padded current layout at that index in place.
            if (text.isNotEmpty())
                target.getReference (index) = juce::AudioChannelSet::fromAbbreviatedString (text);
        }
    }

    // With no "INPUTS"/"OUTPUTS" element, neededBuses stays 0, so buses are removed until the
    // plug-in refuses. Each removal keeps the plug-in's bus count and target in step.
    while (target.size() > neededBuses)
    {
        if (! plugin.removeBus (isInput))
            return;
        target.removeLast();
    }
}

//==============================================================================
PluginGraph::PluginGraph (juce::AudioPluginFormatManager& fm, const juce::KnownPluginList& trusted)
    : juce::FileBasedDocument (".filtergraph", "*.filtergraph", "Load a graph", "Save a graph"),
      formatManager (fm),
      trustedPlugins (trusted)
{
    // The audio-output node takes its channel count from the graph when it is added; without outputs here, node 2's
    // audio connections would be refused until the first prepareToPlay, and a state restored before the device
    // opens would lose them for good.
    graph.setPlayConfigDetails (2, 2, 0.0, 0);

    // The graph is emptied and marked changed before the fixed nodes are requested.
    graph.clear();
    changed();

    {
        const juce::MessageManagerLock lock;
        // The change listener stays detached while the two fixed nodes are requested, so this
        // setup doesn't leave the document flagged as changed.
        graph.removeChangeListener (this);

        InternalPluginFormat internalFormat;
        // The first internal type is requested as node 1 and the second as node 3. Both arrive
        // later through addPlugin's callback, not before this block ends.
        addPlugin (internalFormat.getAllTypes()[0], { 0.5, 0.1 }, (int) midiInputNodeId);
        addPlugin (internalFormat.getAllTypes()[1], { 0.25, 0.1 }, (int) audioOutputNodeId);

        setChangedFlag (false);
        graph.addChangeListener (this);
    }

    graph.addListener (this);
}

PluginGraph::~PluginGraph()
{
    // Both listeners are detached before clearing, so clearing the graph doesn't call back into
    // this object while it is being destroyed.
    graph.removeListener (this);
    graph.removeChangeListener (this);
    graph.clear();
    // Each window holds its node by reference count, so a node already cleared from the graph
    // stays alive until its window is deleted here.
    while (! openWindows.isEmpty())
        openWindows.removeLast();
}

void PluginGraph::prepareForGraph (juce::AudioProcessor& processor) const
{
    // The class library's graph prepares a node only the first time it sees its id, so the instrument that
    // replaces an earlier node 2 would never be prepared and stay silent. Preparing it here, before the graph
    // knows it, covers that; a graph that does prepare it again does no harm.
    if (graph.getSampleRate() <= 0.0 || graph.getBlockSize() <= 0)
        return;

    // Precision and rate are set before prepareToPlay, so the plug-in prepares against the graph's
    // current settings.
    processor.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    processor.setRateAndBufferSizeDetails (graph.getSampleRate(), graph.getBlockSize());
    processor.prepareToPlay (graph.getSampleRate(), graph.getBlockSize());
}

void PluginGraph::reportError (const juce::String& text) const
{
    if (errorCallback)
        errorCallback (text);
}

void PluginGraph::instrumentReplaced() const
{
    if (onInstrumentReplaced)
        onInstrumentReplaced();
}

void PluginGraph::instrumentArriving (const juce::PluginDescription& description) const
{
    if (onInstrumentArriving)
        onInstrumentArriving (description);
}

void PluginGraph::addPlugin (const juce::PluginDescription& description, juce::Point<double> position, int nodeId)
{
    juce::WeakReference<PluginGraph> weak (this);
    // Every call takes a new number. Only calls with a fixed id record it, so requests for new ids
    // can never be overruled.
    const auto request = ++requestCount;
    if (nodeId >= 0)
        newestRequestForNode[nodeId] = request;

    formatManager.createPluginInstanceAsync (description, graph.getSampleRate(), graph.getBlockSize(),
        [weak, position, nodeId, request] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&)
        {
            auto* self = weak.get();
            // The graph may be gone by the time the instance arrives. The weak reference then
            // yields null and the instance is simply dropped.
            if (self == nullptr)
                return;

            // The user changed their mind while this one was loading.
            if (nodeId >= 0 && self->newestRequestForNode[nodeId] != request)
                return;

            // A failed creation is reported only when this request is still the newest for its id.
            if (instance == nullptr)
            {
                self->reportError ("Couldn't create plugin");
                return;
            }

            // An id already present in the graph is left alone, and the new instance is destroyed
            // when the callback returns.
            if (nodeId >= 0 && self->graph.getNodeForId (NodeID ((juce::uint32) nodeId)) != nullptr)
                return;

            // All buses are enabled before preparing, so the plug-in is prepared with its full
            // channel set.
            instance->enableAllBuses();
            self->prepareForGraph (*instance);
            // The arriving callback runs before addNode, while the audio thread cannot yet render
            // this instance.
            if (nodeId == (int) instrumentNodeId)
                self->instrumentArriving (instance->getPluginDescription());

            // A negative nodeId lets the graph choose the id.
            auto node = self->graph.addNode (std::move (instance), nodeId >= 0 ? NodeID ((juce::uint32) nodeId) : NodeID {});
            if (node == nullptr)
                return;

            node->properties.set ("x", position.x);
            node->properties.set ("y", position.y);
            self->changed();

            if (nodeId == (int) instrumentNodeId)
            {
                // Node 2 is wired as MIDI from node 1, then its channels 0 and 1 to channels 0 and
                // 1 of node 3.
                const juce::AudioProcessorGraph::Connection connections[] {
                    { { NodeID (midiInputNodeId), midiChannelIndex }, { NodeID (instrumentNodeId), midiChannelIndex } },
                    { { NodeID (instrumentNodeId), 0 }, { NodeID (audioOutputNodeId), 0 } },
                    { { NodeID (instrumentNodeId), 1 }, { NodeID (audioOutputNodeId), 1 } },
                };

                for (auto& c : connections)
                {
                    // Connecting stops at the first refusal, so later connections aren't attempted
                    // once one fails.
                    if (! self->graph.addConnection (c))
                    {
                        self->reportError ("Unable to setup plugin I/O");
                        break;
                    }
                }

                // This runs whether or not every connection succeeded.
                self->instrumentReplaced();
            }
        });
}

//==============================================================================
std::unique_ptr<juce::XmlElement> PluginGraph::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("FILTERGRAPH");

    for (auto* node : graph.getNodes())
    {
        // Only node 2 is written as a "FILTER", and nodes 1 and 3 are left out. Every connection
        // in the graph is still written below.
        if (node->nodeID != NodeID (instrumentNodeId))
            continue;

        auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());
        if (plugin == nullptr)
            continue;

        auto* filter = new juce::XmlElement ("FILTER");
        filter->setAttribute ("uid", (int) node->nodeID.uid);
        filter->setAttribute ("x", node->properties["x"].toString());
        filter->setAttribute ("y", node->properties["y"].toString());

        for (auto type : windowTypes)
        {
            // A window type's position and open flag are written only if that window was ever
            // opened, which is when PluginWindow sets its open property.
            if (! node->properties.contains (PluginWindow::getOpenProp (type)))
                continue;

            for (auto& name : { PluginWindow::getLastXProp (type), PluginWindow::getLastYProp (type), PluginWindow::getOpenProp (type) })
                filter->setAttribute (name, node->properties[name].toString());
        }

        juce::PluginDescription description;
        plugin->fillInPluginDescription (description);
        filter->addChildElement (description.createXml().release());

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        // The state is written in the "<size>.<base-64>" form that decodeState reads back.
        filter->createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());

        // Both directions go under one "LAYOUT" element, matching what createNodeFromXml reads.
        const auto layout = plugin->getBusesLayout();
        auto* layoutXml = filter->createNewChildElement ("LAYOUT");
        layoutXml->addChildElement (createBusLayoutXml (layout, true).release());
        layoutXml->addChildElement (createBusLayoutXml (layout, false).release());

        xml->addChildElement (filter);
    }

    for (auto& c : graph.getConnections())
    {
        auto* e = xml->createNewChildElement ("CONNECTION");
        e->setAttribute ("srcFilter", (int) c.source.nodeID.uid);
        e->setAttribute ("srcChannel", c.source.channelIndex);
        e->setAttribute ("dstFilter", (int) c.destination.nodeID.uid);
        e->setAttribute ("dstChannel", c.destination.channelIndex);
    }

    return xml;
}

juce::XmlElement* PluginGraph::findInstrument (const juce::XmlElement& graphXml)
{
    for (auto* child : graphXml.getChildIterator())
        if (tagIs (*child, "FILTER") && child->getIntAttribute ("uid") == (int) instrumentNodeId)
            return child;
    return nullptr;
}

juce::String PluginGraph::identifierOf (const juce::XmlElement& filter)
{
    juce::PluginDescription description;
    for (auto* child : filter.getChildIterator())
        if (description.loadFromXml (*child))
            return description.createIdentifierString();
    return {};
}

std::unique_ptr<juce::PluginDescription> PluginGraph::findTrustedDescription (const juce::PluginDescription& saved) const
{
    // The saved description is used only to form the identifier. The returned description is the
    // list's own, so the file's paths and fields are never used to load anything.
    auto known = trustedPlugins.getTypeForIdentifierString (saved.createIdentifierString());
    if (known == nullptr || trustedPlugins.getBlacklistedFiles().contains (known->fileOrIdentifier))
        return nullptr;
    return known;
}

void PluginGraph::createNodeFromXml (const juce::XmlElement& filter)
{
    juce::PluginDescription saved;
    bool found = false;
    // As in identifierOf, the first child that loads as a description is used. An element without
    // one is skipped without a report.
    for (auto* child : filter.getChildIterator())
        if ((found = saved.loadFromXml (*child)))
            break;

    if (! found)
        return;

    auto trusted = findTrustedDescription (saved);
    if (trusted == nullptr)
    {
        reportError ("Couldn't create plugin");
        return;
    }

    juce::String error;
    // Creation is synchronous here, unlike addPlugin. A failure returns without calling
    // reportError.
    auto instance = formatManager.createPluginInstance (*trusted, graph.getSampleRate(), graph.getBlockSize(), error);
    if (instance == nullptr)
        return;

    // The bus layout is applied before preparing, so prepareToPlay sees the saved channel counts.
    if (auto* layoutXml = findChild (filter, "LAYOUT"))
    {
        auto layout = instance->getBusesLayout();
        readBusLayoutFromXml (layout, *instance, *layoutXml, true);
        readBusLayoutFromXml (layout, *instance, *layoutXml, false);
        instance->setBusesLayout (layout);
    }

    prepareForGraph (*instance);
    instrumentArriving (*trusted);
    // The uid comes from the element. restoreFromXml only passes elements whose uid is node 2's
    // id.
    auto node = graph.addNode (std::move (instance), NodeID ((juce::uint32) filter.getIntAttribute ("uid")));
    if (node == nullptr)
        return;

    if (auto* stateXml = findChild (filter, "STATE"))
    {
        juce::MemoryBlock state;
        // A state that fails decodeState is not applied, and the plug-in keeps its freshly created
        // defaults.
        if (decodeState (stateXml->getAllSubText(), state))
            node->getProcessor()->setStateInformation (state.getData(), (int) state.getSize());
    }

    node->properties.set ("x", filter.getDoubleAttribute ("x"));
    node->properties.set ("y", filter.getDoubleAttribute ("y"));

    for (auto type : windowTypes)
    {
        if (! filter.hasAttribute (PluginWindow::getOpenProp (type)))
            continue;

        // Window positions and the open flag are copied as integers, the same keys PluginWindow
        // reads when it is constructed.
        node->properties.set (PluginWindow::getLastXProp (type), filter.getIntAttribute (PluginWindow::getLastXProp (type)));
        node->properties.set (PluginWindow::getLastYProp (type), filter.getIntAttribute (PluginWindow::getLastYProp (type)));
        node->properties.set (PluginWindow::getOpenProp (type), filter.getIntAttribute (PluginWindow::getOpenProp (type)));

        // Only types saved with a non-zero open flag get their window reopened.
        if (filter.getIntAttribute (PluginWindow::getOpenProp (type)) != 0)
            if (auto* window = getOrCreateWindowFor (node.get(), type))
                window->toFront (true);
    }
}

void PluginGraph::restoreFromXml (const juce::XmlElement& xml)
{
    // The current instrument is removed first. Its windows are closed later by
    // changeListenerCallback when the graph reports the change.
    graph.removeNode (NodeID (instrumentNodeId));

    for (auto* child : xml.getChildIterator())
    {
        // Every "FILTER" with node 2's id is tried. Once one has become node 2, later ones meet an
        // id already taken by that node.
        if (tagIs (*child, "FILTER") && child->getIntAttribute ("uid") == (int) instrumentNodeId)
        {
            createNodeFromXml (*child);
            changed();
        }
    }

    for (auto* child : xml.getChildIterator())
    {
        if (! tagIs (*child, "CONNECTION"))
            continue;

        const auto readEnd = [child] (const char* filterName, const char* channelName) -> juce::AudioProcessorGraph::NodeAndChannel
        {
            return { NodeID ((juce::uint32) child->getIntAttribute (filterName)), child->getIntAttribute (channelName) };
        };

        const juce::AudioProcessorGraph::Connection c { readEnd ("srcFilter", "srcChannel"), readEnd ("dstFilter", "dstChannel") };
        // A channel is accepted only if it is the MIDI index or lies in 0..1023. This keeps
        // arbitrary file values away from addConnection.
        const auto channelOk = [] (int channel) { return channel == midiChannelIndex || juce::isPositiveAndBelow (channel, 1024); };

        if (channelOk (c.source.channelIndex) && channelOk (c.destination.channelIndex))
            graph.addConnection (c);
    }

    // This drops any re-added connection that the current nodes' channel counts do not support.
    graph.removeIllegalConnections();

    // The replaced callback fires only when restoring actually produced a node 2.
    if (graph.getNodeForId (NodeID (instrumentNodeId)) != nullptr)
        instrumentReplaced();
}

PluginWindow* PluginGraph::getOrCreateWindowFor (juce::AudioProcessorGraph::Node* node, PluginWindow::Type type)
{
    // An existing window for this node and type is reused, so each pair has at most one window.
    for (auto* window : openWindows)
        if (window->graphNode.get() == node && window->windowType == type)
            return window;

    if (node == nullptr)
        return nullptr;

    auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());
    if (plugin == nullptr)
        return nullptr;

    // An internal plug-in without an editor gets no window. Other plug-ins without an editor fall
    // back to the generic editor in PluginWindow.
    if (! plugin->hasEditor() && plugin->getPluginDescription().pluginFormatName == "Internal")
        return nullptr;

    return openWindows.add (new PluginWindow (node, type, openWindows));
}

//==============================================================================
juce::String PluginGraph::getDocumentTitle()
{
    // A document that has no file yet, or whose file has vanished, is titled "Unnamed".
    if (getFile().existsAsFile())
        return getFile().getFileNameWithoutExtension();
    return "Unnamed";
}

juce::Result PluginGraph::loadDocument (const juce::File& file)
{
    auto xml = korvel::InputGate::readXmlFile (file);
    // The root tag is checked case-insensitively. Any other document is refused before the graph
    // is touched.
    if (xml == nullptr || ! tagIs (*xml, "FILTERGRAPH"))
        return juce::Result::fail ("Not a valid graph file");

    // Detaching the listener keeps the restore's changes from marking the document as modified.
    graph.removeChangeListener (this);
    restoreFromXml (*xml);

    juce::WeakReference<PluginGraph> weak (this);
    // Reattaching waits for a later message-loop turn, after the changed flag is cleared, so the
    // loaded document starts out unmodified.
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* self = weak.get())
        {
            self->setChangedFlag (false);
            self->graph.addChangeListener (self);
        }
    });

    return juce::Result::ok();
}

juce::Result PluginGraph::saveDocument (const juce::File& file)
{
    juce::XmlElement::TextFormat format;
    // The lines are wrapped at 60 characters and use CRLF endings.
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";

    if (korvel::AtomicFileWriter::writeXml (file, *createXml(), format).failed())
        return juce::Result::fail ("Couldn't write to the file");
    return juce::Result::ok();
}

void PluginGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Any graph change marks the document as changed.
    changed();

    // The loop walks backwards so that removing a window doesn't shift the indices still to be
    // visited.
    for (int i = openWindows.size(); --i >= 0;)
    {
        auto* window = openWindows.getUnchecked (i);
        // A window is closed when its node was removed, or when another node now holds its id. For
        // example, a newly arrived instrument at id 2 differs from the old node 2 the window still
        // holds.
        if (graph.getNodeForId (window->graphNode->nodeID) != window->graphNode.get())
            openWindows.remove (i);
    }
}
