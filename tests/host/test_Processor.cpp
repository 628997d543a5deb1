#include "HostTestSupport.h"
#include "ApplicationDefinitions.h"
#include "Definitions.h"
#include "InputGate.h"
#include "InstrumentPortRoom.h"
#include "LargeStateInstrument.h"
#include "RestoreOverAutomation.h"
#include "ScopedNoFileGrowth.h"
#include "SettingsFileGate.h"
#include "StubProcessor.h"
#include <array>
#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

using namespace hosttest;

namespace
{
juce::MidiBuffer noteOn (int note, int channel = 1)
{
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0);
    return m;
}

juce::String treeText (MidiHostPluginAudioProcessor& p)
{
    return p.parameters.currParameters.toXmlString();
}

void setGain (MidiHostPluginAudioProcessor& p, double normalised)
{
    p.parameters.getParameterNode (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN)
        .setProperty (params::PARAM_VALUE, normalised, nullptr);
}

/** The raw bytes of a file, nothing when there is none (the content need not be text). */
std::string bytesIn (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** Node 2 becomes the test instrument, as the plug-in selector makes it; returns the state with it. */
juce::MemoryBlock withTestSynth (Host& host)
{
    host.processor->knownPluginList.addType (testSynth());
    EXPECT_TRUE (host.select (testSynth()));
    juce::MemoryBlock state;
    host.processor->getStateInformation (state);
    return state;
}

float instrumentParameter (MidiHostPluginAudioProcessor& p, const juce::String& id)
{
    for (auto* param : instrumentNode (p)->getProcessor()->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            if (hosted->getParameterID().endsWith (id))
                return param->getValue();
    return -1.0f;
}

/** Stands in for the instrument: counts the pitch-wheel messages it receives and keeps the wheel each channel holds. */
struct WheelRecorder : testsupport::StubProcessor
{
    WheelRecorder() { held.fill (8192); }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
    {
        for (const auto metadata : midi)
            if (const auto m = metadata.getMessage(); m.isPitchWheel())
            {
                ++wheels;
                held[(size_t) m.getChannel() - 1] = m.getPitchWheelValue();
            }
    }

    int wheels = 0;
    std::array<int, 16> held {};
};

/** E tuned by the given cents, as the Scale page writes it, so that its notes need a bend. */
void tuneE (MidiHostPluginAudioProcessor& p, double cents)
{
    p.parameters.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[4])
        .setProperty (params::PARAM_VALUE, (cents + 100.0) / 200.0, nullptr);
    testsupport::pumpPosted (50);
}

/** One block through the processor as a host runs it, bypassed or not, with the messages at its start. */
void playBlock (MidiHostPluginAudioProcessor& p, bool bypassed, std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    for (auto& m : messages)
        midi.addEvent (m, 0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    bypassed ? p.processBlockBypassed (buffer, midi) : p.processBlock (buffer, midi);
}

/** A stand-in for the instrument, fed by the graph's MIDI input, with the audio path open; null when it cannot be
    put in. */
template <typename StandIn>
StandIn* addStandIn (MidiHostPluginAudioProcessor& p)
{
    using Graph = juce::AudioProcessorGraph;
    auto node = p.pluginGraph->graph.addNode (std::make_unique<StandIn>());
    if (node == nullptr
        || ! p.pluginGraph->graph.addConnection ({ { Graph::NodeID (PluginGraph::midiInputNodeId), Graph::midiChannelIndex },
                                                   { node->nodeID, Graph::midiChannelIndex } }))
        return nullptr;
    p.graphReady = true;
    return dynamic_cast<StandIn*> (node->getProcessor());
}
} // namespace

TEST (HostProcessor, AnswersLikeTheApplicationProcessor)
{
    Host host;
    auto& p = *host.processor;
    EXPECT_EQ (p.getName(), "QuellGrade");
    EXPECT_EQ (p.getNumPrograms(), 1);
    for (int i : { 0, 5, -1 })
        EXPECT_EQ (p.getProgramName (i), "Factory");
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    juce::AudioProcessor::BusesLayout layout;
    for (auto [set, ok] : { std::pair (juce::AudioChannelSet::mono(), true), std::pair (juce::AudioChannelSet::stereo(), true),
                            std::pair (juce::AudioChannelSet::create5point1(), false), std::pair (juce::AudioChannelSet::disabled(), false) })
    {
        layout.outputBuses = { set };
        layout.inputBuses = { juce::AudioChannelSet::quadraphonic() };
        EXPECT_EQ (p.isBusesLayoutSupported (layout), ok) << set.getDescription();
    }
    layout.outputBuses.clear();
    EXPECT_FALSE (p.isBusesLayoutSupported (layout));

    for (auto* name : { "Parameters", "BaseProcessor", "ScaleController", "PluginList", "DorvashController", "ScaleModel",
                        "MidiLearnFilter", "PluginGraph" })
        EXPECT_NE (p.commonObjects.getObject<void> (name), nullptr) << name;
    EXPECT_EQ (p.commonObjects.entries.size(), 8);
    EXPECT_EQ (p.commonObjects.getObject<void> ("BaseProcessor"), (void*) &p);

    EXPECT_FALSE (p.graphReady.load());
    EXPECT_EQ (p.formatManager.getNumFormats(), 3);
    EXPECT_EQ (p.formatManager.getFormat (0)->getName(), "VST3");
    EXPECT_EQ (p.formatManager.getFormat (1)->getName(), "LV2");
    EXPECT_EQ (p.formatManager.getFormat (2)->getName(), "Internal");
    EXPECT_EQ (p.knownPluginList.getNumTypes(), 2);
    EXPECT_EQ (p.scaleController.getAvailableScales().size(), 70);
    EXPECT_GT (p.getParameters().size(), 0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    EXPECT_NE (editor, nullptr);
}

TEST (HostProcessor, GraphErrorsShowInTheMessageLayerOnlyWhileOneExists)
{
    Host host;
    auto& p = *host.processor;
    juce::PluginDescription ghost;
    ghost.name = "Ghost";
    ghost.pluginFormatName = "AudioUnit";

    p.pluginGraph->addPlugin (ghost, {}, 2); // no message layer yet: dropped
    testsupport::pumpPosted (50);

    {
        korvel::FlashComponent flash (&p.commonObjects);
        p.pluginGraph->addPlugin (ghost, {}, 2);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return flash.messageComponent.label.getText() == "Couldn't create plugin"; }));
    }
    EXPECT_EQ (p.commonObjects.getObject<void> ("FlashComponent"), nullptr);
    p.pluginGraph->addPlugin (ghost, {}, 2);
    testsupport::pumpPosted (50);
}

TEST (HostProcessor, RealInstrumentsSoundOnlyOnceTheGraphIsReady)
{
    struct Case { const char* what; juce::PluginDescription description; };
    for (auto& c : { Case { "VST3 test synth", testSynth() }, Case { "LV2 Calf Monosynth", calfMonosynth() } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.description.name.isNotEmpty());
        Host host;
        auto& p = *host.processor;

        // Before any instrument: silence whatever comes in.
        EXPECT_EQ (peak (host.render (4096, noteOn (60))), 0.0f);

        ASSERT_TRUE (host.select (c.description));
        EXPECT_GT (peak (host.render (9600, noteOn (64)), 2048), 0.01f);

        p.graphReady = false;
        EXPECT_EQ (peak (host.render (2048, noteOn (67))), 0.0f);
        p.graphReady = true;

        // The selector replacing the instrument: the new node 2 plays too.
        ASSERT_TRUE (host.select (c.description));
        EXPECT_GT (peak (host.render (9600, noteOn (62)), 2048), 0.01f);

        setGain (p, 0.0);
        EXPECT_EQ (peak (host.render (2048, noteOn (69))), 0.0f);
    }
}

TEST (HostProcessor, OutputGainScalesTheInstrument)
{
    Host host;
    ASSERT_TRUE (host.select (testSynth()));
    const auto unity = host.render (4096, noteOn (69));
    setGain (*host.processor, 1.0); // the top of 0..2
    const auto doubled = host.render (4096);
    EXPECT_NEAR (peak (doubled), 2.0f * peak (unity, 2048), 0.02f);
}

TEST (HostProcessor, StateRoundTripRestoresParametersAndInstrumentWithItsState)
{
    testsupport::ScopedTempHome home;
    juce::MemoryBlock saved;
    juce::String savedTree;
    const auto calf = calfMonosynth();
    float cutoff = 0.0f;

    {
        MidiHostPluginAudioProcessor p;
        p.prepareToPlay (sampleRate, blockSize);
        p.knownPluginList.addType (calf);
        ASSERT_TRUE (selectInstrument (p, calf));
        ASSERT_NE (instrumentNode (p), nullptr);
        ASSERT_TRUE (setInstrumentParameter (p, "cutoff", 1234.0f));
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer none;
        p.processBlock (buffer, none); // the plug-in takes parameter values as it processes
        cutoff = instrumentParameter (p, "cutoff");
        p.parameters.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_SCALE).setProperty (params::PARAM_VALUE, "Rast (Arabic)", nullptr);
        testsupport::pumpPosted (50);
        p.getStateInformation (saved);
        savedTree = treeText (p);
        testsupport::pumpPosted (50); // the list file is written on the message thread
    }

    const auto text = saved.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN_PARAMETERS"));
    auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildElement (root->getNumChildElements() - 1)->getTagName(), "FILTERGRAPH");

    MidiHostPluginAudioProcessor restored;
    restored.prepareToPlay (sampleRate, blockSize);
    EXPECT_NE (restored.knownPluginList.getTypeForIdentifierString (calf.createIdentifierString()), nullptr)
        << "the known-plug-in list survives a restart";

    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return restored.graphReady.load(); }));
    testsupport::pumpPosted (50);
    ASSERT_NE (instrumentNode (restored), nullptr);
    EXPECT_EQ (instrumentNode (restored)->getProcessor()->getName(), calf.name);
    EXPECT_NEAR (instrumentParameter (restored, "cutoff"), cutoff, 1.0e-4f);
    EXPECT_EQ (treeText (restored), savedTree);

    restored.releaseResources();
}

TEST (HostProcessor, BadStatesChangeNothingTheyCannotApplyAndPlayingGoesOn)
{
    Host host;
    auto& p = *host.processor;
    const auto good = withTestSynth (host);
    ASSERT_NE (instrumentNode (p), nullptr);
    const auto goodText = good.toString();

    struct Case { const char* what; juce::MemoryBlock bytes; bool refusedWhole; };
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    juce::MemoryBlock garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append (&i, 1);

    const Case cases[] {
        { "empty", {}, true },
        { "truncated", text (goodText.substring (0, goodText.length() / 2)), true },
        { "binary garbage", garbage, true },
        { "foreign document with a graph", text ("<SOMETHING><FILTERGRAPH/></SOMETHING>"), true },
        { "modules in the wrong letter case", text (goodText.replace ("<SCALE", "<scale").replace ("</SCALE", "</scale")
                                                        .replace ("MIDI_OPTIONS", "midi_options").replace ("HOST_PARAMETERS", "host_parameters")
                                                        .replace ("MIDI_ASSIGNMENTS", "midi_assignments").replace ("FILTERGRAPH", "nothing")), true },
        { "unknown tags only", text ("<PLUGIN_PARAMETERS><WHATEVER a=\"1\"/></PLUGIN_PARAMETERS>"), true },
        { "bad base-64 plug-in state", text (goodText.replace ("<STATE>", "<STATE>9999999999999.%%%")), false },
        { "huge attribute values", text (goodText.replace ("VALUE=\"", "VALUE=\"1e308").replace ("uid=\"2\"", "uid=\"99999999999999\"")), false },
        { "graph with illegal connections", text (goodText.replace ("dstFilter=\"3\"", "dstFilter=\"1\"")), false },
        // Each once read past the buffer, hung or overflowed the stack of the host's thread.
        { "a single 0xFF byte", { "\xff", 1 }, true },
        { "a character reference cut off at the end", text ("<a>&#x"), true },
        { "nested 40000 levels deep, the depth count fooled by a processing instruction",
          text ("<?x " + juce::String::repeatedString ("</a>", 40000) + "?><PLUGIN_PARAMETERS>"
                + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) + "</PLUGIN_PARAMETERS>"), true },
        { "a processing instruction followed by text, then a graph",
          text ("<PLUGIN_PARAMETERS><?x?>y<FILTERGRAPH/></PLUGIN_PARAMETERS>"), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = treeText (p);
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        testsupport::pumpPosted (100);

        if (c.refusedWhole)
        {
            EXPECT_EQ (treeText (p), before);
            EXPECT_NE (instrumentNode (p), nullptr);
        }

        EXPECT_TRUE (p.graphReady.load());
        host.render (1024); // still processing, whatever the graph holds now

        // Back to the good state: the instrument plays again.
        p.setStateInformation (good.getData(), (int) good.getSize());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return instrumentNode (p) != nullptr; }));
        testsupport::pumpPosted (50);
        EXPECT_GT (peak (host.render (4096, noteOn (69)), 1024), 0.01f);
        host.render (2048, [] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOff (1, 69), 0); return m; }());
    }
}

// A preset from another machine names an instrument this one does not know: its parameters load, the graph
// element (in whatever letter case) is refused with "Couldn't create plugin", and nothing of it is loaded.
TEST (HostProcessor, PresetNamingAnUnknownInstrumentLoadsItsParametersAndSaysSo)
{
    Host host;
    auto& p = *host.processor;
    const auto state = withTestSynth (host);
    ASSERT_NE (instrumentNode (p), nullptr);
    p.knownPluginList.removeType (testSynth());
    korvel::FlashComponent flash (&p.commonObjects);

    for (auto* graphTag : { "FILTERGRAPH", "filtergraph" })
    {
        SCOPED_TRACE (graphTag);
        const auto name = juce::String ("Their preset, ") + graphTag;
        const auto text = state.toString()
                              .replace ("PRESET_NAME=\"Default Settings\"", "PRESET_NAME=\"" + name + "\"")
                              .replace ("FILTERGRAPH", graphTag);
        flash.messageComponent.label.setText ({}, juce::dontSendNotification);
        p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

        EXPECT_TRUE (testsupport::pumpUntil ([&] { return flash.messageComponent.label.getText() == "Couldn't create plugin"; }));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return p.parameters.currParameters.getProperty (params::PARAM_PRESET_NAME).toString() == name; }));
        EXPECT_EQ (instrumentNode (p), nullptr);
        EXPECT_TRUE (p.graphReady.load());
    }
}

TEST (HostProcessor, StateWithoutGraphLeavesGraphAndGateAlone)
{
    Host host;
    auto& p = *host.processor;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto root = juce::parseXML (state.toString());
    root->removeChildElement (root->getChildByName ("FILTERGRAPH"), true);
    const auto text = root->toString();
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    testsupport::pumpPosted (100);
    EXPECT_FALSE (p.graphReady.load());

    // A state saved with no instrument opens the gate and leaves node 2 absent.
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return p.graphReady.load(); }));
    EXPECT_EQ (instrumentNode (p), nullptr);
}

namespace
{
/** The instrument with a state of its own, as large as a test needs: node 2, made by its own format. */
testsupport::LargeStateInstrument* selectLargeStateInstrument (Host& host)
{
    auto& p = *host.processor;
    testsupport::makeLargeStateInstrumentKnownTo (p);
    if (! host.select (testsupport::LargeStateInstrument::description()))
        return nullptr;
    return dynamic_cast<testsupport::LargeStateInstrument*> (instrumentNode (p)->getProcessor());
}

/** What the standalone wrapper does with the state at quit: in base64 under its key in its settings file. */
void saveAsTheWrapperDoes (MidiHostPluginAudioProcessor& p, juce::PropertiesFile& settings)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    settings.setValue (MidiHostPluginAudioProcessor::wrapperStateKey, state.toBase64Encoding());
    ASSERT_TRUE (settings.saveIfNeeded());
}

juce::var parameterValue (MidiHostPluginAudioProcessor& p, const juce::Identifier& module, const juce::Identifier& id)
{
    return p.parameters.getParameterNode (module, id).getProperty (params::PARAM_VALUE);
}

juce::ValueTree learnedRows (MidiHostPluginAudioProcessor& p)
{
    return p.parameters.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
}
} // namespace

// A sampler that embeds its samples can make the state larger than any the processor reads back. Handed to the
// standalone wrapper at quit, the whole session was lost: the state kept before stayed in the settings file, so
// the next start came back without the instrument chosen, the scale root or the learned rows, and said nothing.
// Now only the instrument's own state is left out: the instrument comes back with the state it had in the state
// the wrapper kept, or with its own defaults where that held none of it, and the next start says which. A small
// largest state stands for the real one; the settings file is the class library's.
TEST (HostProcessor, AStateTooLargeToReadBackKeepsTheSessionAndLeavesOutOnlyTheInstrumentsState)
{
    struct Case
    {
        const char* name;
        bool keptWithTheInstrument;
        juce::MemoryBlock comesBackWith;
        const char* notice;
    };
    const juce::MemoryBlock before = testsupport::LargeStateInstrument::samples (5000, 'A');
    const Case cases[] {
        { "kept with the instrument", true, before, "The instrument's state was too large to keep, so it opens with the state it had before." },
        { "kept before it was chosen", false, { testsupport::LargeStateInstrument::defaults, strlen (testsupport::LargeStateInstrument::defaults) },
          "The instrument's state was too large to keep, so it opens with its own defaults." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        auto* p = host.processor.get();
        p->largestState = 200 * 1024;

        // The wrapper's settings, as the class library writes them, with the state it kept at the last quit.
        const auto file = host.home.root.getChildFile (".config/Quellgrade.settings");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        auto settings = std::make_unique<juce::PropertiesFile> (file, juce::PropertiesFile::Options());
        p->wrapperSettings = settings.get();
        if (! c.keptWithTheInstrument)
            saveAsTheWrapperDoes (*p, *settings);
        auto* instrument = selectLargeStateInstrument (host);
        ASSERT_NE (instrument, nullptr);
        instrument->state = before;
        if (c.keptWithTheInstrument)
            saveAsTheWrapperDoes (*p, *settings);

        // The session: root D, a learned row, the gain; and the instrument takes in more samples than fit.
        p->parameters.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_ROOT).setProperty (params::PARAM_VALUE, 2, nullptr);
        learnedRows (*p).appendChild (juce::ValueTree (params::MAPPING_ROW, { { params::SCALE_PARAMETER_TYPE, "SCALE_PARAMETER_TYPE_ENABLE" },
                                                                              { params::MIDI_MESSAGE_TYPE, "MIDI_MESSAGE_TYPE_NOTE_ON_OFF" },
                                                                              { params::SCALE_DEGREE, 4 }, { params::MESSAGE_NUM, 64 } }), nullptr);
        setGain (*p, 0.8);
        instrument->state = testsupport::LargeStateInstrument::samples (p->largestState);

        // Quit, as the window's close button or SIGTERM ends the app.
        {
            korvel::FlashComponent flash (&p->commonObjects);
            saveAsTheWrapperDoes (*p, *settings);
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.label.getText().isEmpty(); }));
            EXPECT_EQ (flash.messageComponent.label.getText(),
                       c.keptWithTheInstrument ? "The instrument's state is too large to keep, so the state it had before is kept with the settings."
                                               : "The instrument's state is too large to keep, so the settings are kept without it.");
        }
        settings.reset();
        host.processor.reset();
        testsupport::pumpPosted (20);

        // The next start: the gate leaves the file as it is, and the wrapper hands the state over.
        const auto outcome = korvel::SettingsFileGate::check (file);
        EXPECT_EQ (outcome.state, korvel::SettingsFileGate::State::usable);
        EXPECT_EQ (outcome.notice, juce::String());
        host.processor = std::make_unique<MidiHostPluginAudioProcessor>();
        p = host.processor.get();
        p->prepareToPlay (sampleRate, blockSize);
        p->formatManager.addFormat (new testsupport::LargeStateFormat());
        p->knownPluginList.addType (testsupport::LargeStateInstrument::description());
        korvel::FlashComponent nextFlash (&p->commonObjects);
        juce::MemoryBlock kept;
        ASSERT_TRUE (kept.fromBase64Encoding (juce::PropertiesFile (file, {}).getValue (MidiHostPluginAudioProcessor::wrapperStateKey)));
        p->setStateInformation (kept.getData(), (int) kept.getSize());

        EXPECT_TRUE (testsupport::pumpUntil ([&] { return (int) parameterValue (*p, modules::MODULE_SCALE, params::CHOSEN_ROOT) == 2; }));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs ((double) parameterValue (*p, modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN) - 0.8) < 1.0e-6; }));
        EXPECT_EQ (learnedRows (*p).getNumChildren(), 1);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return instrumentNode (*p) != nullptr; }));
        auto* restored = dynamic_cast<testsupport::LargeStateInstrument*> (instrumentNode (*p)->getProcessor());
        ASSERT_NE (restored, nullptr);
        EXPECT_TRUE (restored->state == c.comesBackWith) << restored->state.getSize() << " bytes";
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return nextFlash.messageComponent.label.getText() == c.notice; }))
            << nextFlash.messageComponent.label.getText();
    }
}

// Where the instrument's state is left out: a state exactly as large as the largest is kept whole, and one larger
// by a single base-64 character is not.
TEST (HostProcessor, AnInstrumentsStateIsLeftOutOnlyWhenTheWholeWouldBeLargerThanTheLargest)
{
    Host host;
    auto& p = *host.processor;
    auto* instrument = selectLargeStateInstrument (host);
    ASSERT_NE (instrument, nullptr);
    instrument->state = testsupport::LargeStateInstrument::samples (30000);
    const auto whole = p.createSaveData();
    p.largestState = whole.getSize();

    const auto saved = p.createSaveData ({});
    EXPECT_EQ (saved.instrumentState, MidiHostPluginAudioProcessor::InstrumentState::whole);
    EXPECT_TRUE (saved.bytes == whole);

    // Three more bytes are four more characters.
    instrument->state = testsupport::LargeStateInstrument::samples (30003);
    const auto tooLarge = p.createSaveData ({});
    EXPECT_EQ (tooLarge.instrumentState, MidiHostPluginAudioProcessor::InstrumentState::none);
    EXPECT_LT (tooLarge.bytes.getSize(), 1000 + whole.getSize() - 40000);
    const auto xml = juce::parseXML (tooLarge.bytes.toString());
    ASSERT_NE (xml, nullptr);
    auto* filter = PluginGraph::findInstrument (*xml->getChildByName ("FILTERGRAPH"));
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (filter->getChildByName ("STATE"), nullptr);
    EXPECT_TRUE (filter->getBoolAttribute (PluginGraph::stateLeftOutAttribute));
}

// The largest state the processor hands over is the largest its readers take, and the settings gate reads a file
// the wrapper writes with such a state beside its other values.
TEST (HostProcessor, TheLargestStateHandedOverIsOneTheReadersAndTheSettingsGateTake)
{
    Host host;
    EXPECT_EQ (host.processor->largestState, korvel::InputGate::largestDocument);

    // The class library writes a state of n bytes as "<n>." and a character for each six bits.
    const auto inBase64 = [] (size_t n) { return std::to_string (n).size() + 1 + (n * 8 + 5) / 6; };
    const auto file = host.home.root.getChildFile ("Quellgrade.settings");
    {
        juce::PropertiesFile settings (file, {});
        settings.setValue ("filterState", juce::MemoryBlock (1000, true).toBase64Encoding());
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("deviceType", "JACK");
        setup->setAttribute ("audioOutputDeviceName", juce::String::repeatedString ("Output ", 100));
        settings.setValue ("audioSetup", setup.get());
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("windowX", 1234);
        settings.setValue ("windowY", 567);
        ASSERT_TRUE (settings.save());
    }
    ASSERT_GT (inBase64 (korvel::InputGate::largestDocument), korvel::InputGate::largestDocument);
    const auto others = (size_t) file.getSize() - inBase64 (1000);
    EXPECT_LE (others + inBase64 (korvel::InputGate::largestDocument), korvel::SettingsFileGate::largestFile);
}

// Fault: a host's reset did not reach the engine (preparing did), so a bend sent before was skipped afterwards
// although the reset may have centred the instrument's wheels.
TEST (HostProcessor, BendsAreSentAgainOnceTheHostPreparesOrResets)
{
    Host host;
    auto& p = *host.processor;
    auto* recorderPointer = addStandIn<WheelRecorder> (p);
    ASSERT_NE (recorderPointer, nullptr);
    auto& recorder = *recorderPointer;
    tuneE (p, -14.0);

    const auto wheelsForE = [&]
    {
        const int before = recorder.wheels;
        host.render (blockSize, noteOn (64));
        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
        host.render (blockSize, release);
        return recorder.wheels - before;
    };

    EXPECT_EQ (wheelsForE(), 1);
    EXPECT_EQ (wheelsForE(), 0) << "the instrument still has it";
    p.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (wheelsForE(), 1);
    p.reset();
    EXPECT_EQ (wheelsForE(), 1);
}

// Fault: the processor had no processBlockBypassed. Bypassed, it rendered nothing and the instrument heard none of
// the releases, so the retuned notes rang again for ever once the bypass ended, and the engine still counted the
// keys as held. Bypassed, the retuning now stands aside: the engine's notes end at the switch and the instrument
// plays the MIDI as it came.
TEST (HostProcessor, BypassEndsTheRetunedNotesInTheInstrument)
{
    /** Stands in for the instrument: what it has sounding, as "note/channel". */
    struct NoteRecorder : testsupport::StubProcessor
    {
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
        {
            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();
                const auto key = juce::String (m.getNoteNumber()) + "/" + juce::String (m.getChannel());
                if (m.isNoteOn())
                    sounding.addIfNotAlreadyThere (key);
                else if (m.isNoteOff())
                    sounding.removeString (key);
            }
        }
        juce::StringArray sounding;
    };

    Host host;
    auto& p = *host.processor;
    auto* recorderPointer = addStandIn<NoteRecorder> (p);
    ASSERT_NE (recorderPointer, nullptr);
    auto& recorder = *recorderPointer;
    p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION).setProperty (params::PARAM_VALUE, 2, nullptr);

    const auto block = [&] (bool bypassed, std::initializer_list<juce::MidiMessage> messages)
    {
        playBlock (p, bypassed, messages);
        recorder.sounding.sort (false);
        return recorder.sounding.joinIntoString (" ");
    };
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note, (juce::uint8) 0); };

    block (false, {});
    EXPECT_EQ (block (false, { on (60), on (64) }), "62/2 66/3");
    EXPECT_EQ (block (true, {}), "");
    EXPECT_EQ (block (true, { off (60), on (67) }), "67/1") << "the instrument plays the keys as they come";
    EXPECT_EQ (block (false, {}), "") << "a key pressed while bypassed ends as the bypass ends";
    EXPECT_EQ (block (false, { on (60) }), "62/2");
    EXPECT_EQ (block (false, { off (60), off (64), off (67) }), "");
}

// Fault: the bend the engine had sent stayed in the instrument through a bypass, so the keys played while bypassed
// sounded detuned; and the engine never saw the wheel the player moved meanwhile, so the notes after the bypass were
// bent by where the wheel had stood before it. Bypassed, the instrument holds the player's own wheel.
TEST (HostProcessor, BypassGivesTheInstrumentThePlayersWheel)
{
    Host host;
    auto& p = *host.processor;
    auto* recorderPointer = addStandIn<WheelRecorder> (p);
    ASSERT_NE (recorderPointer, nullptr);
    auto& recorder = *recorderPointer;
    tuneE (p, -50.0);

    const auto block = [&] (bool bypassed, std::initializer_list<juce::MidiMessage> messages)
    {
        playBlock (p, bypassed, messages);
        return recorder.held[0];
    };

    const auto wheelFor = [&p] (int note, int wheelCents)
    {
        return p.midiEngine.makePitchWheel (1, p.midiEngine.getBendCents (note, wheelCents)).getPitchWheelValue();
    };
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };

    ASSERT_LT (wheelFor (64, 0), 8192);
    block (false, {});
    EXPECT_EQ (block (false, { on (64) }), wheelFor (64, 0));
    EXPECT_EQ (block (true, { off (64) }), 8192) << "the player's wheel: centred, none having come";
    EXPECT_EQ (block (true, { on (60) }), 8192);
    EXPECT_EQ (block (true, { juce::MidiMessage::pitchWheel (1, 12288) }), 12288);
    EXPECT_EQ (block (false, { off (60) }), 12288);
    EXPECT_EQ (block (false, { on (60) }), wheelFor (60, 100)) << "back, the engine bends C by the wheel the player moved";
    block (false, { off (60) });
    for (int channel = 2; channel <= 16; ++channel)
        EXPECT_EQ (recorder.held[(size_t) channel - 1], 8192) << "channel " << channel;
}

namespace
{
// The application for the restore scenarios: its MIDI to a stand-in instrument, its state as a host restores it or as
// "Load State" opens a file.
struct RestoringApplication
{
    struct MidiRecorder : testsupport::StubProcessor
    {
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override { last = midi; }
        juce::MidiBuffer last;
    };

    explicit RestoringApplication (bool openedAsPreset) : asPreset (openedAsPreset) { recorder = addStandIn<MidiRecorder> (*host.processor); }
    MidiHostPluginAudioProcessor& processor() { return *host.processor; }
    juce::MidiBuffer play (std::initializer_list<juce::MidiMessage> messages)
    {
        recorder->last.clear();
        playBlock (processor(), false, messages);
        return recorder->last;
    }
    // The parameters alone, so the stand-in stays the instrument.
    void restore (const juce::MemoryBlock& bytes)
    {
        auto root = korvel::InputGate::parseXml (bytes.getData(), bytes.getSize());
        ASSERT_NE (root, nullptr);
        root->deleteAllChildElementsWithTagName ("FILTERGRAPH");
        const auto text = root->toString();
        if (asPreset)
            processor().loadSaveData ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }); // what "Load State" does with the file
        else
            processor().setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
    Host host;
    MidiRecorder* recorder = nullptr;
    bool asPreset;
};
} // namespace

// Fault: a state restored or a preset opened just after host automation, while the automated value still waited for
// the message thread, kept that value: the engine went on playing it, the poll then wrote it over the restored one,
// and the state saved next held it.
TEST (HostProcessor, ARestoreOrPresetHasTheLastWordOverAutomationSetBeforeIt)
{
    for (const bool asPreset : { false, true })
    {
        SCOPED_TRACE (asPreset ? "a preset opened" : "a state restored");
        testsupport::checkRestoreOverAutomation ([asPreset] { return std::make_unique<RestoringApplication> (asPreset); });
    }
}

// Fault: a state restored or a preset opened just after the hardware layout detuned a degree or transposed, while the
// write still waited for the message thread, kept it: the engine went on playing it and the poll then wrote it over
// the loaded value.
TEST (HostProcessor, ARestoreOrPresetHasTheLastWordOverTheLayoutsWritesBeforeIt)
{
    for (const bool asPreset : { false, true })
    {
        SCOPED_TRACE (asPreset ? "a preset opened" : "a state restored");
        testsupport::checkRestoreOverLayout ([asPreset] { return std::make_unique<RestoringApplication> (asPreset); });
    }
}

// Fault: the chain kept every block within the room the plug-in formats carry, where JUCE's LV2 host gives an
// instrument that asks no size a port of 8,192 bytes: a chord whose notes each carry their keyboard's controllers
// lost its end at the port, a note-off among it, and Calf Monosynth, which keys its notes by number alone, fell back
// to the bass for ever. The chord's block fits the plug-in formats' room and outgrows Calf's port.
TEST (HostProcessor, ABlockThatOutgrowsAnLv2InstrumentsPortKeepsItsNoteOffs)
{
    /** Beside the instrument, fed the same MIDI: the bytes each block takes at the port, and the notes in it. */
    struct PortReader : testsupport::StubProcessor
    {
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
        {
            bytes.push_back (OutputRoom::bytesTaken (midi));
            int n = 0;
            for (const auto metadata : midi)
                n += metadata.getMessage().isNoteOnOrOff() ? 1 : 0;
            notes.push_back (n);
        }
        std::vector<int> bytes, notes;
    };

    MonosynthHost host;
    ASSERT_TRUE (host.ready);
    auto& p = *host.processor;
    auto* reader = addStandIn<PortReader> (p);
    ASSERT_NE (reader, nullptr);
    p.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    testsupport::pumpPosted (50);

    const auto play = [&p] (const std::vector<std::pair<juce::MidiMessage, int>>& messages)
    {
        juce::MidiBuffer midi;
        for (auto& [m, at] : messages)
            midi.addEvent (m, at);
        juce::AudioBuffer<float> buffer (2, blockSize);
        p.processBlock (buffer, midi);
    };

    // A bass note, forty controllers of its keyboard, then a chord of nine notes on fresh channels, each carrying them
    // all, as the bass is let go; then the chord is let go.
    std::vector<std::pair<juce::MidiMessage, int>> values, chord, release;
    for (int number = 14; number <= 31; ++number)
        values.push_back ({ juce::MidiMessage::controllerEvent (2, number, 0), 0 });
    for (int number = 70; number <= 91; ++number)
        values.push_back ({ juce::MidiMessage::controllerEvent (2, number, 0), 0 });
    for (int k = 0; k < 9; ++k)
    {
        chord.push_back ({ juce::MidiMessage::noteOn (2, 60 + k, (juce::uint8) 100), 10 + k });
        release.push_back ({ juce::MidiMessage::noteOff (2, 60 + k), 10 });
    }
    chord.push_back ({ juce::MidiMessage::noteOff (2, 36), 200 });

    play ({ { juce::MidiMessage::noteOn (2, 36, (juce::uint8) 100), 0 } });
    play (values);
    const auto chordBlock = reader->bytes.size();
    play (chord);
    play (release);

    constexpr int calfPortRoom = 8192 - 16;
    ASSERT_GT (reader->bytes.size(), chordBlock);
    EXPECT_LE (reader->bytes[chordBlock], calfPortRoom) << "the chord's block fits Calf's port";
    EXPECT_EQ (reader->notes[chordBlock], 10) << "every note of the chord, and the bass's end";
    const auto after = host.render ((int) sampleRate * 2);
    EXPECT_LT (peak (after, after.size() - (size_t) sampleRate / 2), 1.0e-4f) << "a note still sounds";
}

// The room the class library's LV2 host gives an instrument's MIDI, read from the instrument's description: a port
// of 8,192 bytes or the size it asks for, less the sequence's header, and the transport's position where the port
// takes that; every input port is given the block, so the smallest counts.
TEST (InstrumentPortRoom, IsTheSmallestInputPortsSequenceAsTheLv2HostSizesIt)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> inputPorts; // each port's own lines
        int bytes;
    };
    const juce::String asks20000 = "rsz:minimumSize 20000 ;", position = "atom:supports time:Position ;";
    const Case cases[] {
        { "a port that asks for no size", { "" }, 8192 - 16 },
        { "a port that asks for more", { asks20000 }, 20000 - 16 },
        { "a port that asks for less", { "rsz:minimumSize 4000 ;" }, 8192 - 16 },
        { "a port that takes the position", { asks20000 + position }, 20000 - 16 - 216 },
        { "two ports, one that asks for no size", { asks20000, "" }, 8192 - 16 },
    };
    testsupport::TempFolder folder ("quellgrade-lv2-");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bundle = folder.folder.getChildFile (juce::String (&c - cases) + ".lv2");
        ASSERT_TRUE (bundle.createDirectory());
        const auto uri = "urn:quellgrade:test:ports" + juce::String (&c - cases);
        juce::String ports;
        for (size_t k = 0; k < c.inputPorts.size(); ++k)
            ports << "[ a lv2:InputPort, atom:AtomPort ; lv2:index " << (int) k << " ; lv2:symbol \"in" << (int) k
                  << "\" ; lv2:name \"In\" ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ; "
                  << c.inputPorts[k] << " ] , ";
        ports << "[ a lv2:OutputPort, atom:AtomPort ; lv2:index " << (int) c.inputPorts.size()
              << " ; lv2:symbol \"out\" ; lv2:name \"Out\" ; atom:bufferType atom:Sequence ; rsz:minimumSize 100 ]";
        const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                      "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                      "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                                      "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
                                      "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n";
        ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").replaceWithText (
            prefixes + "<" + uri + "> a lv2:Plugin ; lv2:binary <ports.so> ; rdfs:seeAlso <ports.ttl> .\n"));
        ASSERT_TRUE (bundle.getChildFile ("ports.ttl").replaceWithText (
            prefixes + "<" + uri + "> a lv2:Plugin, lv2:InstrumentPlugin ; lv2:name \"Ports\" ; lv2:port " + ports + " .\n"));

        juce::PluginDescription instrument;
        instrument.pluginFormatName = "LV2";
        instrument.fileOrIdentifier = uri;
        const auto room = InstrumentPortRoom::of (instrument, folder.folder.getFullPathName());
        EXPECT_EQ (room.bytes, c.bytes);
        EXPECT_EQ (room.events, OutputRoom::unlimited);
    }

    juce::PluginDescription unknown;
    unknown.pluginFormatName = "LV2";
    unknown.fileOrIdentifier = "urn:quellgrade:test:nowhere";
    EXPECT_EQ (InstrumentPortRoom::of (unknown, folder.folder.getFullPathName()).bytes, 8192 - 16 - 216)
        << "one not found: the least room a port of the host has";
    EXPECT_EQ (InstrumentPortRoom::of (calfMonosynth()).bytes, 8192 - 16);
    const auto vst3 = InstrumentPortRoom::of (testSynth());
    EXPECT_EQ (vst3.bytes, OutputRoom::unlimited);
    EXPECT_EQ (vst3.events, 2048);
}

//==============================================================================
TEST (KnownPluginListFile, FirstStartCreatesAnEmptyFileAndChangesAreWritten)
{
    testsupport::ScopedTempHome home;
    const auto file = MidiHostPluginAudioProcessor::getPluginListFile();
    {
        MidiHostPluginAudioProcessor p;
        testsupport::pumpPosted (50);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getSize(), 0) << "adding our own node types writes nothing";
        EXPECT_EQ (p.knownPluginList.getNumTypes(), 2);

        p.knownPluginList.addType (testSynth());
        p.knownPluginList.addToBlacklist ("/some/crashing.vst3");
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return file.loadFileAsString().contains ("BLACKLISTED"); }));
    }

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");
    EXPECT_EQ (xml->getNumChildElements(), 4);
    EXPECT_EQ (xml->getChildElement (3)->getStringAttribute ("id"), "/some/crashing.vst3");

    MidiHostPluginAudioProcessor again;
    EXPECT_EQ (again.knownPluginList.getNumTypes(), 3);
    EXPECT_TRUE (again.knownPluginList.getBlacklistedFiles().contains ("/some/crashing.vst3"));
}

TEST (KnownPluginListFile, UnreadableFilesAreKeptAsideAndOtherFormsAccepted)
{
    const auto synthXml = testSynth().createXml()->toString (juce::XmlElement::TextFormat().withoutHeader());

    const auto deep = juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000);

    struct Case { const char* what; std::string content; int expectTypes; bool keptAside; };
    const Case cases[] {
        { "not XML", "this is not a plug-in list <<<", 2, true },
        { "truncated", "<?xml version=\"1.0\"?><KNOWNPLUGINS><PLUGIN name=", 2, true },
        { "foreign root", "<PLUGIN name=\"x\"/>", 2, true },
        { "lower-case root, unknown children, blacklist without id",
          ("<knownplugins><FOO/><BLACKLISTED/>" + synthXml + "</knownplugins>").toStdString(), 3, false },
        // Once a crash or a hang at every start.
        { "not UTF-8", "<KNOWNPLUGINS>\xff</KNOWNPLUGINS>", 2, true },
        { "nested 40000 levels deep", ("<KNOWNPLUGINS>" + deep + "</KNOWNPLUGINS>").toStdString(), 2, true },
        { "a processing instruction followed by text", "<KNOWNPLUGINS><?x?>y<BLACKLISTED/></KNOWNPLUGINS>", 2, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::ScopedTempHome home;
        const auto file = MidiHostPluginAudioProcessor::getPluginListFile();
        file.create();
        file.replaceWithData (c.content.data(), c.content.size());

        MidiHostPluginAudioProcessor p;
        EXPECT_EQ (p.knownPluginList.getNumTypes(), c.expectTypes);
        const auto aside = file.getSiblingFile ("PluginList.bak");
        EXPECT_EQ (aside.existsAsFile(), c.keptAside);
        const auto asideBytes = bytesIn (aside);
        if (c.keptAside)
            EXPECT_EQ (asideBytes, c.content);
        else
            EXPECT_TRUE (p.knownPluginList.getBlacklistedFiles().contains (""));

        // The next change rewrites the list; what was kept aside stays.
        p.knownPluginList.addToBlacklist ("/x.vst3");
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return file.loadFileAsString().contains ("/x.vst3"); }));
        EXPECT_EQ (bytesIn (aside), asideBytes);
    }
}

namespace
{
/** Standard error of this process, collected through a pipe (which no file-size limit touches). */
struct CapturedStandardError
{
    CapturedStandardError()
    {
        std::cerr.flush();
        EXPECT_EQ (pipe (fds), 0);
        saved = dup (2);
        dup2 (fds[1], 2);
    }

    juce::String finish()
    {
        std::cerr.flush();
        dup2 (saved, 2);
        close (saved);
        close (fds[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) n);
        close (fds[0]);
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    int fds[2] {}, saved = -1;
};
} // namespace

// An unreadable list that cannot be kept aside cannot be overwritten either: that is said once, on standard error
// and in the message layer, and every later change tries again to keep it aside.
TEST (KnownPluginListFile, AListThatCannotBeKeptAsideIsReportedOnceAndTriedAgain)
{
    testsupport::ScopedTempHome home;
    const auto file = MidiHostPluginAudioProcessor::getPluginListFile();
    file.create();
    file.replaceWithText ("this is not a plug-in list <<<");
    const auto aside = file.getSiblingFile ("PluginList.bak");

    std::unique_ptr<MidiHostPluginAudioProcessor> p;
    std::unique_ptr<korvel::FlashComponent> flash;
    CapturedStandardError standardError;
    {
        const testsupport::ScopedNoFileGrowth full;
        p = std::make_unique<MidiHostPluginAudioProcessor>();
        flash = std::make_unique<korvel::FlashComponent> (&p->commonObjects);

        p->knownPluginList.addToBlacklist ("/first.vst3");
        testsupport::pumpPosted (50);
        p->knownPluginList.addToBlacklist ("/second.vst3");
        testsupport::pumpPosted (50);
    }
    const auto said = standardError.finish();

    EXPECT_FALSE (aside.exists());
    EXPECT_EQ (file.loadFileAsString(), "this is not a plug-in list <<<");
    const juce::String message ("The plug-in list file could not be read or kept aside, so changes to the list are not saved: "
                                + file.getFullPathName());
    EXPECT_EQ (said.indexOf (message), said.lastIndexOf (message)) << said;
    EXPECT_TRUE (said.contains (message)) << said;
    EXPECT_EQ (flash->messageComponent.label.getText(), message);

    // Room again: the next change keeps the old file aside, then writes everything the list holds.
    p->knownPluginList.addToBlacklist ("/third.vst3");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return file.loadFileAsString().contains ("/third.vst3"); }));
    EXPECT_EQ (aside.loadFileAsString(), "this is not a plug-in list <<<");
    EXPECT_TRUE (file.loadFileAsString().contains ("/first.vst3"));
    flash.reset();
}
