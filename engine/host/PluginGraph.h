#pragma once

#include "PluginWindow.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <functional>
#include <map>

/** The bus layout of one direction as "INPUTS"/"OUTPUTS" with one "BUS" per bus. */
std::unique_ptr<juce::XmlElement> createBusLayoutXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput);

/** Adjusts one direction of a layout (and the plug-in's bus count) from a "LAYOUT" element. */
void readBusLayoutFromXml (juce::AudioProcessor::BusesLayout& layout, juce::AudioProcessor& plugin,
                           const juce::XmlElement& layoutXml, bool isInput);

/**
    The graph that hosts the instrument: node 1 feeds the block's MIDI in, node 2 is the instrument, node 3 takes
    its audio out. Everything here runs on the message thread; the audio thread only renders `graph`.

    States and presets are files people exchange, so a restored node 2 is created only from a plug-in that the
    known-plug-in list holds and that is not blacklisted; the list's own description is used, never the file's.
*/
class PluginGraph : public juce::FileBasedDocument,
                    public juce::AudioProcessorListener,
                    public juce::ChangeListener
{
public:
    static constexpr juce::uint32 midiInputNodeId = 1, instrumentNodeId = 2, audioOutputNodeId = 3;
    static constexpr int midiChannelIndex = juce::AudioProcessorGraph::midiChannelIndex;

    PluginGraph (juce::AudioPluginFormatManager& formatManager, const juce::KnownPluginList& trustedPlugins);
    ~PluginGraph() override;

    /** Requests an instance and adds it as a node when it arrives (id < 0: a new id). Returns at once. Of two
        requests for one id, the later one wins, whichever instance arrives first. */
    void addPlugin (const juce::PluginDescription& description, juce::Point<double> position, int nodeId);

    std::unique_ptr<juce::XmlElement> createXml() const;
    void restoreFromXml (const juce::XmlElement& xml);

    /** Node 2's element in a graph element (the first "FILTER" with its id), null when there is none. */
    static juce::XmlElement* findInstrument (const juce::XmlElement& graphXml);
    /** The identifier of the plug-in an element of a node names; empty when it names none. */
    static juce::String identifierOf (const juce::XmlElement& filter);
    /** Set on node 2's element when the instrument's own state was too large to be kept: its "STATE" then is one
        kept before, or there is none and the instrument opens with its own defaults. */
    static constexpr const char* stateLeftOutAttribute = "stateLeftOut";

    PluginWindow* getOrCreateWindowFor (juce::AudioProcessorGraph::Node* node, PluginWindow::Type type);

    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return {}; }
    void setLastDocumentOpened (const juce::File&) override {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { changed(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioProcessorGraph graph;
    std::function<void (juce::String)> errorCallback;
    /** Called once a new instrument is node 2 with its connections: it knows nothing of what was sent before. */
    std::function<void()> onInstrumentReplaced;
    /** Called just before a new instrument becomes node 2, with its description: what must hold before it hears its
        first block is set here. */
    std::function<void (const juce::PluginDescription&)> onInstrumentArriving;
    juce::AudioPluginFormatManager& formatManager;
    juce::OwnedArray<PluginWindow> openWindows;

private:
    void createNodeFromXml (const juce::XmlElement& filter);
    void reportError (const juce::String& text) const;
    void instrumentReplaced() const;
    void instrumentArriving (const juce::PluginDescription& description) const;
    void prepareForGraph (juce::AudioProcessor& processor) const;

    /** The known, not blacklisted description that a saved description names, or null. */
    std::unique_ptr<juce::PluginDescription> findTrustedDescription (const juce::PluginDescription& saved) const;

    const juce::KnownPluginList& trustedPlugins;
    std::map<int, juce::uint32> newestRequestForNode;
    juce::uint32 requestCount = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginGraph)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGraph)
};
