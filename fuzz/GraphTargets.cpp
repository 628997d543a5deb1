// The graph document ("FILTERGRAPH") restore, with a known-plug-in list that holds only the graph's own node types,
// and the reader of the known-plug-in list file "PluginList".

#include "FuzzSupport.h"

#include "InputGate.h"
#include "InternalPluginFormat.h"
#include "MidiHostPluginAudioProcessor.h"
#include "PluginGraph.h"

#include <memory>

namespace
{
// Samples per block for both prepareToPlay and the buffers processed below, so processBlock never
// gets more samples than the graph was prepared for.
constexpr int blockSize = 256;

// Built once by initialise and used by both targets; every graph run ends with restart, so the
// next input finds the same graph.
struct GraphFixture
{
    GraphFixture()
    {
        // The format manager owns the format it is given.
        formats.addFormat (new InternalPluginFormat());

        const InternalPluginFormat internalFormat;
        // A separate format instance only lists the types; each goes into ownTypes, which
        // runPluginList passes to readPluginList, and into the list the graph is built with.
        for (auto& type : internalFormat.getAllTypes())
        {
            ownTypes.push_back (type);
            knownPlugins.addType (type);
        }

        graph = std::make_unique<PluginGraph> (formats, knownPlugins);
        qgfuzz::drainMessages();
        // Two inputs and two outputs at 48 kHz, matching the two-channel buffer that
        // runGraphDocument processes.
        graph->graph.setPlayConfigDetails (2, 2, 48000.0, blockSize);
        graph->graph.prepareToPlay (48000.0, blockSize);
    }

    ~GraphFixture()
    {
        const juce::MessageManagerLock lock;
        graph.reset();
    }

    /** The graph as it was built: no instrument, no connection. */
    void restart()
    {
        // removeNode returns false without effect when the document loaded no instrument.
        graph->graph.removeNode (juce::AudioProcessorGraph::NodeID (PluginGraph::instrumentNodeId));
        for (auto& connection : graph->graph.getConnections())
            graph->graph.removeConnection (connection);
        qgfuzz::drainMessages();
    }

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownPlugins;
    std::vector<juce::PluginDescription> ownTypes;
    std::unique_ptr<PluginGraph> graph;
};

std::unique_ptr<GraphFixture> fixture;

void initialise() { fixture = std::make_unique<GraphFixture>(); }
void tearDown() { fixture.reset(); }

void runGraphDocument (const uint8_t* data, size_t size)
{
    // The input is written to a file because loadDocument reads from disk.
    const auto file = qgfuzz::writeInput ("graph.filtergraph", data, size);
    auto& graph = *fixture->graph;

    // Only a successful restore is played and written back; a failed one goes straight to restart.
    if (graph.loadDocument (file).wasOk())
    {
        qgfuzz::drainMessages();

        juce::AudioBuffer<float> buffer (2, blockSize);
        // Two blocks, each with a note-on at sample 0 and a note-off at sample 100, both inside
        // the 256-sample block; the MIDI buffer is rebuilt each time because processBlock writes
        // the graph's MIDI output into it.
        for (int block = 0; block < 2; ++block)
        {
            // Clearing gives the graph silent input instead of the previous block's output.
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
            graph.graph.processBlock (buffer, midi);
        }

        // What the graph writes after any restore must read back as a graph document.
        const auto written = graph.createXml()->toString();
        const auto reread = korvel::InputGate::parseXml (written.toRawUTF8(), written.getNumBytesAsUTF8());
        qgfuzz::require (reread != nullptr && reread->hasTagName ("FILTERGRAPH"), "the graph's own document does not read back");
    }

    // This runs whether the load succeeded or not, so no instrument or connection a load left
    // behind reaches the next input.
    fixture->restart();
}

void runPluginList (const uint8_t* data, size_t size)
{
    const auto file = qgfuzz::writeInput ("PluginList", data, size);
    juce::KnownPluginList list;

    // An input that readPluginList rejects ends the run without any check.
    if (! MidiHostPluginAudioProcessor::readPluginList (file, list, fixture->ownTypes))
        return;

    // What the plug-in selector and the graph's trust check ask of the list.
    for (auto& type : list.getTypes())
        juce::ignoreUnused (list.getTypeForIdentifierString (type.createIdentifierString()),
                            list.getTypeForFile (type.fileOrIdentifier));
    // Both orderings sort whatever names, manufacturers and formats the file held; the trees are
    // discarded.
    juce::KnownPluginList::createTree (list.getTypes(), juce::KnownPluginList::sortByManufacturer);
    juce::KnownPluginList::createTree (list.getTypes(), juce::KnownPluginList::sortByFormat);

    // The list as the application writes it back must read back whole.
    const auto xml = list.createXml();
    qgfuzz::require (xml != nullptr, "the list writes no document");
    // The rewritten list is read through readPluginList's file path, just as the input was.
    const auto rewritten = qgfuzz::home().getChildFile ("PluginList.rewritten");
    qgfuzz::require (xml->writeTo (rewritten), "the list could not be written");

    juce::KnownPluginList reread;
    qgfuzz::require (MidiHostPluginAudioProcessor::readPluginList (rewritten, reread, fixture->ownTypes),
                     "the written list does not read back");
    // The round trip must keep the type count and the blacklist, so a list of 2 types and 1
    // blacklisted file must read back as 2 types and that same file.
    qgfuzz::require (reread.getNumTypes() == list.getNumTypes()
                         && reread.getBlacklistedFiles() == list.getBlacklistedFiles(),
                     "the written list reads back with " + juce::String (reread.getNumTypes()) + " of "
                         + juce::String (list.getNumTypes()) + " plug-ins or other blacklisted files");
}
} // namespace

// Each target builds its own fixture; the plug-in list target uses only ownTypes from it.
QG_FUZZ_TARGET (filtergraph, initialise, runGraphDocument, tearDown);
QG_FUZZ_TARGET (plugin_list, initialise, runPluginList, tearDown);
