#include "MidiHostPluginAudioProcessor.h"
#include "InstrumentPortRoom.h"
#include "AtomicFileWriter.h"
#include "InputGate.h"
#include "InternalPluginFormat.h"
#include "ParameterStateXml.h"
#include "QuellgradeParameterStructure.h"
#include "RealFolders.h"
#include "SettingsFileGate.h"
#include <iostream>
#include <utility>
#if QG_HOST_WITH_EDITOR
 #include <MidiHostPluginAudioProcessorEditor.h>
#endif

namespace
{
// Tags are compared ignoring case, as the graph restore reads them.
juce::XmlElement* childNamed (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}
} // namespace

MidiHostPluginAudioProcessor::MidiHostPluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (this, [] { return QuellgradeParameterStructure(); }, 131078),
      commonObjects ({ { &parameters, "Parameters" },
                       { this, "BaseProcessor" },
                       { &scaleController, "ScaleController" },
                       { &knownPluginList, "PluginList" },
                       { &dorvashController, "DorvashController" },
                       { &scaleModel, "ScaleModel" },
                       { &midiLearnFilter, "MidiLearnFilter" } }),
      dorvashController (&commonObjects),
      midiLearnFilter (&commonObjects),
      midiTriggerFilter (&commonObjects),
      scaleModel (&commonObjects),
      scaleController (&commonObjects),
      midiEngine (&commonObjects),
      gainModule (&commonObjects)
{
    parameters.attachHostParameters();
    // A loaded state is newer than what the MIDI filters queued for the tree before it.
    parameters.beforeLoadInstalls = [this] { chain.takeQueuedWrites(); };

   #if QG_HOST_WITH_KIT
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel.get());
   #endif

    // The class library's reader must never meet a damaged file: one is kept aside and the defaults are used. One
    // that stays in place (it could not be kept aside or rewritten) is never opened: this run's settings are kept
    // in memory only.
    const auto gated = korvel::SettingsFileGate::check (korvel::getApplicationPropertiesFile());
    if (gated.notice.isNotEmpty())
        showNotice (gated.notice);

    if (gated.state == korvel::SettingsFileGate::State::unusable)
    {
        settingsOfThisRun = korvel::SettingsFileGate::makeSettingsOfThisRun (korvel::getApplicationPropertiesOptions());
    }
    else
    {
        applicationProperties = std::make_unique<juce::ApplicationProperties>();
        applicationProperties->setStorageParameters (korvel::getApplicationPropertiesOptions());
    }

    // Linux hosts VST3 and LV2 (there is no Audio Unit), then our own node types.
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new juce::LV2PluginFormat());
    formatManager.addFormat (new InternalPluginFormat());

    pluginGraph = std::make_unique<PluginGraph> (formatManager, knownPluginList);
    commonObjects.addObject (pluginGraph.get(), "PluginGraph");
    pluginGraph->errorCallback = [this] (juce::String text) { showGraphError (text); };
    // A new instrument has its wheels centred, whatever the engine sent its predecessor.
    pluginGraph->onInstrumentReplaced = [this] { midiEngine.forgetSentBends(); };
    // Each block is kept within what the new instrument's port holds from its very first one.
    pluginGraph->onInstrumentArriving = [this] (const juce::PluginDescription& instrument)
    {
        chain.setOutputRoom (InstrumentPortRoom::of (instrument));
    };

    InternalPluginFormat internalFormat;
    for (auto& type : internalFormat.getAllTypes())
    {
        internalPluginTypes.push_back (type);
        knownPluginList.addType (type);
    }

    // Adding our own node types is no change worth writing down.
    knownPluginList.dispatchPendingMessages();
    knownPluginList.addChangeListener (this);
    readPluginListFile();

    scaleController.loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), korvel::getUserScalesFile());
}

MidiHostPluginAudioProcessor::~MidiHostPluginAudioProcessor()
{
    {
        const juce::MessageManagerLock lock;
        pluginGraph.reset();
    }

    knownPluginList.removeChangeListener (this);
    cancelPendingUpdate();

   #if QG_HOST_WITH_KIT
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
   #endif
}

void MidiHostPluginAudioProcessor::showGraphError (const juce::String& text)
{
   #if QG_HOST_WITH_KIT
    // An instrument that fails often does so while another message (the selector's reminder) is still shown.
    if (auto* flash = commonObjects.getObject<korvel::FlashComponent> ("FlashComponent"))
        flash->flashMessageAfterCurrent (text, 3);
   #else
    // Without the kit there is no message layer to show the text in.
    juce::ignoreUnused (text);
   #endif
}

juce::PropertiesFile* MidiHostPluginAudioProcessor::getUserSettings()
{
    return applicationProperties != nullptr ? applicationProperties->getUserSettings() : settingsOfThisRun.get();
}

void MidiHostPluginAudioProcessor::showNotice (const juce::String& text)
{
    std::cerr << text << std::endl;

    if (! deliverNotice (text))
        waitingNotices.add (text);
}

bool MidiHostPluginAudioProcessor::deliverNotice (const juce::String& text)
{
   #if QG_HOST_WITH_KIT
    if (auto* flash = commonObjects.getObject<korvel::FlashComponent> ("FlashComponent"))
    {
        flash->flashMessageAfterCurrent (text, 8);
        return true;
    }
   #else
    juce::ignoreUnused (text);
   #endif
    return false;
}

//==============================================================================
void MidiHostPluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    pluginGraph->graph.prepareToPlay (sampleRate, samplesPerBlock);
    pluginGraph->graph.setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    // Preparing may have reset the instrument's wheels.
    chain.instrumentMayHaveBeenReset();
    chain.prepareToPlay();
}

void MidiHostPluginAudioProcessor::reset()
{
    // As after preparing: the next block sends every bend again.
    chain.instrumentMayHaveBeenReset();
}

void MidiHostPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    render (buffer, midi, false);
}

void MidiHostPluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    render (buffer, midi, true);
}

void MidiHostPluginAudioProcessor::render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;

    buffer.clear();
    if (bypassed)
        chain.processBypassed (midi);
    else
        chain.processFilters (midi);

    // The graph hands the play head to its nodes as it renders them; walking its node list here would race with
    // the message thread replacing the instrument.
    pluginGraph->graph.setPlayHead (getPlayHead());

    if (! graphReady.load (std::memory_order_acquire))
        return;

    if (! bypassed)
        chain.processEngine (midi);
    pluginGraph->graph.processBlock (buffer, midi);
    gainModule.process (buffer);
}

bool MidiHostPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* MidiHostPluginAudioProcessor::createEditor()
{
   #if QG_HOST_WITH_EDITOR
    auto* editor = new MidiHostPluginAudioProcessorEditor (*this);
   #else
    auto* editor = new juce::GenericAudioProcessorEditor (*this);
   #endif

    if (wrapperType == wrapperType_Standalone && juce::TopLevelWindow::getNumTopLevelWindows() == 1)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
            window->setUsingNativeTitleBar (true);

    // The editor's message layer exists now.
    for (auto& text : std::exchange (waitingNotices, {}))
        deliverNotice (text);

    return editor;
}

//==============================================================================
juce::MemoryBlock MidiHostPluginAudioProcessor::createSaveData()
{
    return createSaveData ({}).bytes;
}

MidiHostPluginAudioProcessor::SaveData MidiHostPluginAudioProcessor::createSaveData (const std::function<juce::MemoryBlock()>& earlierState)
{
    auto root = korvel::KorvelParameters::getParametersAsXml (parameters.currParameters);
    juce::XmlElement* graphXml = nullptr;

    if (auto* graph = commonObjects.getObject<PluginGraph> ("PluginGraph"))
        root->addChildElement (graphXml = graph->createXml().release());

    const auto write = [&root]
    {
        juce::MemoryBlock block;
        korvel::KorvelParameters::saveXmlToMemBlock (block, *root);
        return block;
    };

    auto* filter = graphXml != nullptr ? PluginGraph::findInstrument (*graphXml) : nullptr;
    auto* stateXml = filter != nullptr ? filter->getChildByName ("STATE") : nullptr;
    SaveData data;

    if (stateXml == nullptr)
    {
        data.bytes = write();
        return data;
    }

    // The instrument's state is one text of base-64 characters, which the writer takes as they are: the whole is
    // the rest and that text. A state too large is then never written out whole (it may be hundreds of megabytes).
    const auto state = stateXml->getAllSubText();
    stateXml->deleteAllTextElements();
    stateXml->addTextElement ({});
    const auto restSize = write().getSize();

    if (restSize + state.getNumBytesAsUTF8() <= largestState)
    {
        stateXml->deleteAllTextElements();
        stateXml->addTextElement (state);
        data.bytes = write();
        if (data.bytes.getSize() <= largestState)
            return data;
    }

    // Too large to be read back: the rest is kept, with the instrument's state from before where there is one.
    filter->setAttribute (PluginGraph::stateLeftOutAttribute, 1);
    int stateIndex = 0;
    for (auto* child = filter->getFirstChildElement(); child != nullptr && child != stateXml; child = child->getNextElement())
        ++stateIndex;
    filter->removeChildElement (stateXml, true);
    data.instrumentState = InstrumentState::none;

    const auto earlierRoot = earlierState ? korvel::ParameterStateXml::parseText (earlierState()) : nullptr;
    const auto* earlierGraph = earlierRoot != nullptr ? childNamed (*earlierRoot, "FILTERGRAPH") : nullptr;
    const auto* earlierFilter = earlierGraph != nullptr ? PluginGraph::findInstrument (*earlierGraph) : nullptr;

    const auto instrument = PluginGraph::identifierOf (*filter);
    if (earlierFilter != nullptr && instrument.isNotEmpty() && PluginGraph::identifierOf (*earlierFilter) == instrument)
    {
        if (auto* earlier = childNamed (*earlierFilter, "STATE"))
        {
            auto* copy = new juce::XmlElement (*earlier);
            filter->insertChildElement (copy, stateIndex);
            data.bytes = write();
            if (data.bytes.getSize() <= largestState)
            {
                data.instrumentState = InstrumentState::earlier;
                return data;
            }
            filter->removeChildElement (copy, true);
        }
    }

    data.bytes = write();
    if (data.bytes.getSize() > largestState)
        data.bytes.reset();
    return data;
}

bool MidiHostPluginAudioProcessor::loadSaveData (juce::MemoryBlock bytes)
{
    auto root = korvel::ParameterStateXml::parseText (bytes);

    // A document that names none of our modules is somebody else's: it changes nothing, its graph included.
    if (root == nullptr || ! korvel::ParameterStateXml::isParameterState (*root))
        return false;

    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("FILTERGRAPH"))
        {
            savedGraphXml = *child;
            triggerAsyncUpdate();
            root->removeChildElement (child, true);
            break;
        }
    }

    korvel::ParameterStateXml::load (parameters, *root);
    return true;
}

void MidiHostPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // An instrument that embeds its samples can make the state larger than any the processor reads back. Kept
    // whole, it would replace the last state with one that is refused at the next start.
    auto data = createSaveData ([this] { return stateTheWrapperKeeps(); });

    switch (data.instrumentState)
    {
        case InstrumentState::whole:
            break;
        case InstrumentState::earlier:
            showNotice ("The instrument's state is too large to keep, so the state it had before is kept with the settings.");
            break;
        case InstrumentState::none:
            showNotice (data.bytes.isEmpty() ? "The state is too large to keep, so the state kept before stays."
                                             : "The instrument's state is too large to keep, so the settings are kept without it.");
            break;
    }

    // Too large even without the instrument's state: what the wrapper keeps stays (it ignores an empty block).
    destData = data.bytes.isEmpty() ? stateTheWrapperKeeps() : std::move (data.bytes);
}

juce::MemoryBlock MidiHostPluginAudioProcessor::stateTheWrapperKeeps() const
{
    juce::MemoryBlock kept;
    if (wrapperSettings == nullptr || ! kept.fromBase64Encoding (wrapperSettings->getValue (wrapperStateKey)))
        kept.reset();
    return kept;
}

void MidiHostPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    loadSaveData (juce::MemoryBlock (data, (size_t) sizeInBytes));
}

void MidiHostPluginAudioProcessor::handleAsyncUpdate()
{
    if (auto* graph = commonObjects.getObject<PluginGraph> ("PluginGraph"))
    {
        graph->restoreFromXml (savedGraphXml);
        tellOfInstrumentStateLeftOut();
    }

    juce::WeakReference<MidiHostPluginAudioProcessor> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* self = weak.get())
            self->graphReady.store (true, std::memory_order_release);
    });
}

void MidiHostPluginAudioProcessor::tellOfInstrumentStateLeftOut()
{
    const auto* filter = PluginGraph::findInstrument (savedGraphXml);
    if (filter == nullptr || ! filter->getBoolAttribute (PluginGraph::stateLeftOutAttribute)
        || pluginGraph->graph.getNodeForId (juce::AudioProcessorGraph::NodeID (PluginGraph::instrumentNodeId)) == nullptr)
        return;

    showNotice (childNamed (*filter, "STATE") != nullptr
                    ? "The instrument's state was too large to keep, so it opens with the state it had before."
                    : "The instrument's state was too large to keep, so it opens with its own defaults.");
}

//==============================================================================
juce::File MidiHostPluginAudioProcessor::getPluginListFile()
{
    return korvel::getApplicationDataFolder().getChildFile ("PluginList");
}

void MidiHostPluginAudioProcessor::readPluginListFile()
{
    const auto file = getPluginListFile();

    if (! file.exists())
    {
        file.create();
        return;
    }

    if (! readPluginList (file, knownPluginList, internalPluginTypes))
    {
        // Not ours to throw away: whatever is there is kept beside the file before the next change rewrites it.
        unreadablePluginListToKeep = file.existsAsFile() && file.getSize() > 0;
        keepUnreadablePluginListAside();
    }
}

bool MidiHostPluginAudioProcessor::readPluginList (const juce::File& file, juce::KnownPluginList& list,
                                                   const std::vector<juce::PluginDescription>& ownTypes)
{
    auto xml = korvel::InputGate::readXmlFile (file);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("KNOWNPLUGINS"))
        return false;

    list.recreateFromXml (*xml);

    // Our own node types are always there, also when a hand-edited file left them out.
    for (auto& type : ownTypes)
        list.addType (type);

    return true;
}

bool MidiHostPluginAudioProcessor::keepUnreadablePluginListAside()
{
    if (! unreadablePluginListToKeep)
        return true;

    const auto file = getPluginListFile();
    const auto kept = file.existsAsFile() ? korvel::InputGate::keepAside (file) : juce::Result::ok();
    unreadablePluginListToKeep = kept.failed();
    return kept.wasOk();
}

void MidiHostPluginAudioProcessor::writePluginListFile()
{
    // Until the unreadable file is safe beside it, writing would destroy it; each change tries again.
    if (! keepUnreadablePluginListAside())
    {
        reportPluginListNotSaved ("The plug-in list file could not be read or kept aside, so changes to the list are not saved: "
                                  + getPluginListFile().getFullPathName());
        return;
    }

    const auto file = getPluginListFile();
    file.getParentDirectory().createDirectory();

    const auto xml = knownPluginList.createXml();
    const auto written = xml != nullptr ? korvel::AtomicFileWriter::writeXml (file, *xml)
                                        : juce::Result::fail ("Could not describe the plug-in list");
    if (written.failed())
        reportPluginListNotSaved ("The plug-in list could not be saved. " + written.getErrorMessage());
}

void MidiHostPluginAudioProcessor::reportPluginListNotSaved (const juce::String& text)
{
    // Once: a scan changes the list with every file.
    if (std::exchange (reportedPluginListNotSaved, true))
        return;

    std::cerr << text << std::endl;
    showGraphError (text);
}

void MidiHostPluginAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPluginList)
        writePluginListFile();
}
