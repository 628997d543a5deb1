// Writes the seed corpora of the fuzz targets with the project's own writers: states and presets as both editions
// save them, scale lists as the embedded text and the user-scale writer have them, graph documents, the known-plug-in
// list, the crash list as the class library's directory scanner leaves it, and the scanner's answers and frames.
//
//     quellgrade_fuzz_seeds <corpus folder>     (scripts/fuzz --seeds)

#include "ApplicationDefinitions.h"
#include "InternalPluginFormat.h"
#include "MidiHostPluginAudioProcessor.h"
#include "MidiLearnFilter.h"
#include "PluginGraph.h"
#include "PluginScannerSubprocess.h"
#include "QuellgradeAudioProcessor.h"
#include "RealFolders.h"
#include "ScaleController.h"
#include "Superprocess.h"

#include <BinaryData.h>

#include <cstdlib>
#include <iostream>

namespace
{
juce::File corpus;
juce::File scratch;

void put (const char* target, const juce::String& name, const void* data, size_t size)
{
    const auto file = corpus.getChildFile (target).getChildFile (name);
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
    {
        std::cerr << "could not write " << file.getFullPathName() << std::endl;
        std::exit (1);
    }
}

void put (const char* target, const juce::String& name, const juce::MemoryBlock& bytes)
{
    put (target, name, bytes.getData(), bytes.getSize());
}

void putFile (const char* target, const juce::String& name, const juce::File& written)
{
    juce::MemoryBlock bytes;
    if (! written.loadFileAsData (bytes))
    {
        std::cerr << "nothing written to " << written.getFullPathName() << std::endl;
        std::exit (1);
    }
    put (target, name, bytes);
}

/** Lets posted work and the short timers that carry writes to the tree run. */
void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
}

std::vector<juce::PluginDescription> scannedDescriptions()
{
    juce::PluginDescription lv2;
    lv2.name = lv2.descriptiveName = "Calf Monosynth";
    lv2.pluginFormatName = "LV2";
    lv2.category = "Instrument";
    lv2.manufacturerName = "Calf Studio Gear";
    lv2.version = "0.90.3";
    lv2.fileOrIdentifier = "http://calf.sourceforge.net/plugins/Monosynth";
    lv2.uniqueId = lv2.deprecatedUid = 0x1a2b3c4d;
    lv2.isInstrument = true;
    lv2.numInputChannels = 0;
    lv2.numOutputChannels = 2;

    juce::PluginDescription vst3;
    vst3.name = vst3.descriptiveName = "Sine Ensemble";
    vst3.pluginFormatName = "VST3";
    vst3.category = "Instrument|Synth";
    vst3.manufacturerName = "Example Audio";
    vst3.version = "1.2.0";
    vst3.fileOrIdentifier = "/usr/lib/vst3/Sine Ensemble.vst3";
    vst3.uniqueId = 0x51a3e0f1;
    vst3.deprecatedUid = 0x7f2e9a01;
    vst3.isInstrument = true;
    vst3.numInputChannels = 0;
    vst3.numOutputChannels = 2;
    vst3.lastFileModTime = juce::Time (2023, 4, 12, 10, 30);
    vst3.lastInfoUpdateTime = juce::Time (2024, 1, 2, 9, 0);

    return { lv2, vst3 };
}

void setOption (korvel::KorvelParameters& parameters, const juce::Identifier& parameter, const juce::var& value)
{
    parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, parameter).setProperty (params::PARAM_VALUE, value, nullptr);
}

/** Settings far from the defaults: MPE, a wide bend range, a transposition, learned rows and a chosen scale. */
template <typename Processor>
void playWith (Processor& processor)
{
    auto& parameters = processor.parameters;
    setOption (parameters, params::MIDI_FORMAT, params::FORMAT_MPE.toString());
    setOption (parameters, params::PITCH_BEND_RANGE, "24");
    setOption (parameters, params::SEMITONE_TRANSPOSITION, -3);
    setOption (parameters, params::DARAZ_CONTROLLER_ENABLED, true);
    setOption (parameters, params::MIDI_TRIGGER_ENABLED, true);
    setOption (parameters, params::MONO_TYPE_OPTIONS, params::MONO_LOW.toString());

    auto assignments = parameters.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
    assignments.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::enable, false, 4, 64), nullptr);
    assignments.appendChild (MidiLearnFilter::makeRow (MidiLearnFilter::detune, true, 9, 21), nullptr);

    const auto scales = processor.scaleController.getAvailableScales();
    processor.scaleModel.setScale (scales[juce::jmin (7, scales.size() - 1)]);
    processor.scaleModel.setChosenRoot (2);
    settle();
}

void stateSeeds()
{
    {
        MidiHostPluginAudioProcessor application;
        settle();
        put ("state_app", "default.quellgrade", application.createSaveData());

        playWith (application);
        put ("state_app", "mpe-learned.quellgrade", application.createSaveData());

        // An instrument in the graph: one of the graph's own node types, the only kind a fresh list trusts.
        application.pluginGraph->addPlugin (application.internalPluginTypes.front(), { 0.4, 0.6 },
                                            (int) PluginGraph::instrumentNodeId);
        settle();
        put ("state_app", "with-instrument.quellgrade", application.createSaveData());
    }

    {
        QuellgradeAudioProcessor filter;
        settle();
        juce::MemoryBlock state;
        filter.getStateInformation (state);
        put ("state_filter", "default", state);

        playWith (filter);
        filter.getStateInformation (state);
        put ("state_filter", "mpe-learned", state);
    }
    settle();
}

void scaleSeeds()
{
    put ("scales_builtin", "built-in.json", BinaryData::scales_json, (size_t) BinaryData::scales_jsonSize);

    const auto builtIn = korvel::ScaleController::parseBuiltInScales();
    juce::Array<juce::var> few;
    for (int i : { 0, 1, 12 })
        few.add (builtIn[i]);
    const auto text = juce::JSON::toString (juce::var (few), false, 15);
    put ("scales_builtin", "three-scales.json", text.toRawUTF8(), text.getNumBytesAsUTF8());

    korvel::ScaleController controller (nullptr);
    controller.loadAvailableScales (builtIn, {});
    auto scales = controller.getAvailableScales();

    const auto file = scratch.getChildFile ("UserScales.json");
    auto first = scales[3];
    first.name = "My Rast";
    first.setTuningEnabled (2, false);
    first.setNoteInScale (5, false);
    first.setTuningValue (3, 12.5f);
    controller.saveToFile (file, first);
    putFile ("scales_user", "one-scale.json", file);

    auto second = scales[20];
    second.name = "Segah \"live\"";
    second.setDefaultRoot (7);
    second.setTuningValue (2, -37.0f);
    controller.saveToFile (file, second);
    putFile ("scales_user", "two-scales.json", file);
}

void graphSeeds()
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new InternalPluginFormat());
    juce::KnownPluginList known;
    const InternalPluginFormat internalFormat;
    for (auto& type : internalFormat.getAllTypes())
        known.addType (type);

    {
        PluginGraph graph (formats, known);
        settle();
        const auto file = scratch.getChildFile ("empty.filtergraph");
        graph.saveDocument (file);
        putFile ("filtergraph", "empty.filtergraph", file);

        graph.addPlugin (internalFormat.getAllTypes().back(), { 0.3, 0.2 }, (int) PluginGraph::instrumentNodeId);
        settle();
        graph.saveDocument (file);
        putFile ("filtergraph", "with-instrument.filtergraph", file);
    }
    settle();
}

void pluginListSeeds()
{
    MidiHostPluginAudioProcessor application;
    settle();

    for (auto& description : scannedDescriptions())
        application.knownPluginList.addType (description);
    application.knownPluginList.addToBlacklist ("/usr/lib/vst3/Crashes On Load.vst3");
    settle();

    putFile ("plugin_list", "PluginList", MidiHostPluginAudioProcessor::getPluginListFile());
}

/** The graph's node types, scanned by the class library's directory scanner: each "scan" takes a copy of the crash
    list the scanner has just written for the file it is about to scan. */
class CrashListCopier : public InternalPluginFormat
{
public:
    explicit CrashListCopier (juce::File crashList) : file (std::move (crashList)) {}

    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        copies.push_back (bytes);
    }

    juce::File file;
    std::vector<juce::MemoryBlock> copies;
};

void crashListSeeds()
{
    const auto crashList = scratch.getChildFile ("RecentlyCrashedPluginsList");
    crashList.deleteFile();

    CrashListCopier format (crashList);
    juce::KnownPluginList list;

    // A scan that was cut short leaves its file in the list; the next scan adds the file it is about to scan.
    crashList.replaceWithText ("/usr/lib/vst3/Crashes On Load.vst3", true, true);

    juce::PluginDirectoryScanner scanner (list, format, {}, false, crashList);
    scanner.setFilesOrIdentifiersToScan ({ "/usr/lib/vst3/Sine Ensemble.vst3", "http://calf.sourceforge.net/plugins/Monosynth" });

    juce::String name;
    while (scanner.scanNextFile (false, name))
    {
    }

    for (size_t i = 0; i < format.copies.size(); ++i)
        put ("crash_list", "during-scan-" + juce::String ((int) i + 1), format.copies[i]);
}

void scannerSeeds()
{
    juce::OwnedArray<juce::PluginDescription> none, one, two;
    const auto descriptions = scannedDescriptions();
    one.add (new juce::PluginDescription (descriptions[1]));
    for (auto& d : descriptions)
        two.add (new juce::PluginDescription (d));

    const auto empty = PluginScannerSubprocess::makeAnswer (none);
    const auto single = PluginScannerSubprocess::makeAnswer (one);
    const auto both = PluginScannerSubprocess::makeAnswer (two);
    put ("scanner_answer", "nothing-found", empty);
    put ("scanner_answer", "one-vst3", single);
    put ("scanner_answer", "lv2-and-vst3", both);

    const juce::MemoryBlock ping ("__ipc_p_", 8);
    juce::MemoryBlock stream;
    for (auto* payload : { &ping, &single, &ping, &both, &empty })
    {
        const auto frame = Superprocess::makeFrame (*payload);
        stream.append (frame.getData(), frame.getSize());
    }
    put ("scanner_frames", "pings-and-answers", stream);
    put ("scanner_frames", "one-answer", Superprocess::makeFrame (single));
}

void midiChainSeeds()
{
    // The chain's input is the target's own encoding of blocks and changes; any bytes are a valid session.
    for (int seed = 1; seed <= 6; ++seed)
    {
        juce::Random random (seed);
        juce::MemoryBlock bytes ((size_t) 256 * (size_t) seed);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        put ("midi_chain", "session-" + juce::String (seed), bytes);
    }
}

void userDirsSeeds()
{
    // As xdg-user-dirs-update writes it.
    const juce::String standard (
        "# This file is written by xdg-user-dirs-update\n"
        "# If you want to change or add directories, just edit the line you're\n"
        "# interested in. All local changes will be retained on the next run.\n"
        "# Format is XDG_xxx_DIR=\"$HOME/yyy\", where yyy is a shell-escaped\n"
        "# homedir-relative path, or XDG_xxx_DIR=\"/yyy\", where /yyy is an\n"
        "# absolute path. No other format is supported.\n"
        "# \n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
    put ("user_dirs", "user-dirs.dirs", standard.toRawUTF8(), standard.getNumBytesAsUTF8());

    const auto absolute = standard.replace ("\"$HOME/Music\"", "\"/srv/music/Samples\"");
    put ("user_dirs", "absolute-music.dirs", absolute.toRawUTF8(), absolute.getNumBytesAsUTF8());
}

void settingsFileSeeds()
{
    // The standalone wrapper's settings as it saves them: an audio setup, a muting flag and a state.
    const auto settings = scratch.getChildFile ("Quellgrade.settings");
    {
        juce::PropertiesFile properties (settings, {});
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioDeviceRate", 48000.0);
        properties.setValue ("audioSetup", &setup);
        properties.setValue ("shouldMuteInput", true);
        MidiHostPluginAudioProcessor processor;
        properties.setValue ("filterState", processor.createSaveData().toBase64Encoding());
        properties.save();
    }
    putFile ("settings_file", "wrapper.settings", settings);

    // An audio setup held as a value's text in the form the class library's writer gives a document, which its
    // reader takes as XML again.
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "USB MIDI");
        juce::XmlElement document ("PROPERTIES");
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", "audioSetup");
        value->setAttribute ("val", setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        document.writeTo (settings);
    }
    putFile ("settings_file", "audio-setup-as-text.settings", settings);

    // The application properties with the last scanned folders.
    {
        juce::PropertiesFile properties (korvel::getApplicationPropertiesOptions());
        properties.setValue ("lastPluginScanPath_VST3", "~/.vst3;/usr/lib/vst3;/opt/plug-ins \"new\"");
        // A control character, as device and plug-in names bring them: the class library writes it as a reference.
        properties.setValue ("deviceNote", "USB" + juce::String::charToString (1) + "MIDI");
        properties.save();
    }
    putFile ("settings_file", "QuellGrade.settings", korvel::getApplicationPropertiesFile());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quellgrade_fuzz_seeds <corpus folder>" << std::endl;
        return 2;
    }

    corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    scratch = juce::File::createTempFile ("quellgrade-seeds");
    scratch.createDirectory();

    // Nothing of the real home is read or written.
    setenv ("XDG_DATA_HOME", scratch.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_MUSIC_DIR", scratch.getChildFile ("music").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI library;
        stateSeeds();
        scaleSeeds();
        graphSeeds();
        pluginListSeeds();
        crashListSeeds();
        scannerSeeds();
        midiChainSeeds();
        userDirsSeeds();
        settingsFileSeeds();
        settle();
    }

    scratch.deleteRecursively();
    return 0;
}
