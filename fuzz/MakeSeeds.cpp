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
#include "TempFolder.h"

#include <BinaryData.h>

#include <cstdlib>
#include <iostream>
#include <vector>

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

/**
    A session of the midi_chain target in the target's own encoding: the choices it makes from its input, in the order
    it makes them. FuzzedDataProvider takes each integer from the end of the data, its most significant byte first,
    so the bytes are collected in the order taken and turned round at the end.
*/
class ChainSession
{
public:
    struct Event
    {
        int position;
        int status, data1, data2;
    };

    /** How the session starts: 0 forced mono, 1 mono with chords passing, 2 MPE. No scale chosen. */
    explicit ChainSession (int start)
    {
        choose (start, 0, 3);
        flag (false);
    }

    /** The Scale page's dial of a pitch class, in cents (a hair further from 0, so it is not truncated a cent short). */
    ChainSession& tune (int pitchClass, double cents)
    {
        operation (6);
        choose (pitchClass, 0, 11);
        choose (0, 0, 2);
        flag (true);
        const double normalised = (cents + (cents < 0 ? -0.002 : 0.002) + 100.0) / 200.0;
        choose ((juce::int64) (normalised * 4294967295.0), 0, 4294967295LL);
        return *this;
    }

    ChainSession& transpose (int semitones)
    {
        operation (4);
        choose (4, 0, 9);
        flag (true);
        choose (semitones, -12, 12);
        return *this;
    }

    /** The bend range as the Settings page sets it: a number of semitones, or 0 for the standard one. */
    ChainSession& bendRange (int semitones)
    {
        operation (4);
        choose (3, 0, 9);
        flag (semitones == 0);
        if (semitones != 0)
            choose (semitones, -2, 60);
        return *this;
    }

    /** The format as the Settings page chooses it, the one in force or the other. */
    ChainSession& chooseFormat (bool mpe)
    {
        operation (4);
        choose (0, 0, 9);
        flag (true);
        flag (mpe);
        return *this;
    }

    ChainSession& switchFormat() { operation (12); return *this; }
    ChainSession& switchBypass() { operation (13); return *this; }

    /** A block of note-ons, note-offs, wheels and controllers, not quantised, positions at most 48 apart. */
    ChainSession& block (const std::vector<Event>& events)
    {
        operation (0);
        flag (false);
        choose ((int) events.size(), 0, 24);
        int position = 0;
        for (const auto& e : events)
        {
            jassert (e.position >= position && e.position - position <= 48);
            choose (e.position - position, 0, 48);
            position = e.position;
            const int channel = (e.status & 0x0f) + 1;
            switch (e.status & 0xf0)
            {
                case 0x90:
                    if (e.data2 > 0)
                    {
                        choose (0, 0, 9);
                        key (channel, e.data1);
                        choose (e.data2, 0, 127);
                        pressed = juce::jmin (64, pressed + 1);
                        break;
                    }
                    [[fallthrough]];
                case 0x80:
                    choose (2, 0, 9);
                    key (channel, e.data1);
                    if (pressed > 0)
                        flag (false); // not one of the keys pressed
                    flag ((e.status & 0xf0) == 0x90);
                    if ((e.status & 0xf0) == 0x80)
                        choose (e.data2, 0, 127);
                    break;
                case 0xe0:
                {
                    const int value = e.data1 | (e.data2 << 7);
                    choose (4, 0, 9);
                    flag (value == 8192);
                    if (value != 8192)
                        choose (value, 0, 16383);
                    flag (false);
                    choose (channel, 1, 16);
                    break;
                }
                default:
                    choose (5, 0, 9);
                    flag (false);
                    choose (channel, 1, 16);
                    flag (false);
                    choose (e.data1, 0, 127);
                    choose (e.data2, 0, 127);
                    break;
            }
        }
        flag (false); // the wheels stay where the block left them
        return *this;
    }

    juce::MemoryBlock bytes() const
    {
        std::vector<juce::uint8> data (taken.rbegin(), taken.rend());
        return { data.data(), data.size() };
    }

private:
    void operation (int which) { choose (which, 0, 13); }
    void flag (bool value) { taken.push_back (value ? 1 : 0); }

    void key (int channel, int note)
    {
        flag (false);
        choose (channel, 1, 16);
        choose (note, 0, 127);
    }

    void choose (juce::int64 value, juce::int64 min, juce::int64 max)
    {
        const auto range = (juce::uint64) (max - min), offset = (juce::uint64) (value - min);
        int bytes = 0;
        while (bytes < 8 && (range >> (8 * bytes)) > 0)
            ++bytes;
        for (int b = bytes - 1; b >= 0; --b)
            taken.push_back ((juce::uint8) (offset >> (8 * b)));
    }

    std::vector<juce::uint8> taken;
    int pressed = 0;
};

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

    // Sessions, in the target's encoding, that broke the pitch check on an engine that wrote a held key's bend after
    // the next note's note-on at one sample position (chords passing), and that left a note centred after a Reset
    // All Controllers on its channel (MPE): every run plays them again.
    static const unsigned char bendAfterNoteOn[] {
        0x3f, 0xfc, 0x49, 0xef, 0xe4, 0x7c, 0x23, 0xbf, 0x97, 0xfd, 0x20, 0xf4, 0x7a, 0x5b, 0x2c, 0x22,
        0xe6, 0xf7, 0x6d, 0x05, 0x6d, 0xd9, 0xb5, 0x5f, 0x13, 0x61, 0x90, 0x27, 0x11, 0x53, 0x3d, 0x37,
        0x4e, 0x2e, 0x7c, 0xf3, 0xae, 0x83, 0xd1, 0x88, 0xe8, 0xa0, 0x83, 0xab, 0xff, 0x39, 0x78, 0x0e,
        0x6e, 0x4d, 0x78, 0x24, 0x6a, 0x2f, 0x26, 0x06, 0xc9, 0x43, 0xca, 0xac, 0xe4, 0xba, 0x28, 0xc7,
        0x1f, 0x09, 0x65, 0xfc, 0x9d, 0xd7, 0x9a, 0xf7, 0x18, 0xd1, 0xef, 0x39, 0xf4, 0xd2, 0xdd, 0xcc,
        0x00, 0x98, 0xf3, 0x65, 0xa7, 0x67, 0xd0, 0x2e, 0x18, 0xbb, 0xf1, 0x92, 0xc0, 0x0f, 0x5b, 0xd3,
        0x8d, 0x84, 0x72, 0xb1, 0x5a, 0xf0, 0x61, 0x2e, 0x95, 0xab, 0x79, 0xc5, 0x16, 0x93, 0xa4, 0x35,
        0x7f, 0x1a, 0x85, 0xce, 0x8c, 0x98, 0x9a, 0xa6, 0x68, 0xb1, 0x23, 0xc3, 0x0f, 0x70, 0xfe, 0xab,
        0xf4, 0xa8, 0xa7, 0x59, 0x7a, 0x64, 0x30, 0xe6, 0x22, 0xfd, 0xd5, 0x2e, 0x22, 0x4c, 0x75, 0xd1,
        0xd6, 0x1e, 0x74, 0x63,
    };
    static const unsigned char resetCentresANote[] {
        0xc6, 0x9c, 0x11, 0x00, 0x4e, 0xb1, 0xaf, 0x21, 0x90, 0xe0, 0x85, 0xf5, 0x5a, 0x18, 0xec, 0xcd,
        0x43, 0x86, 0xd2, 0x67, 0x5d, 0xe3, 0xc7, 0xb1, 0x20, 0xaf, 0x93, 0x25, 0x09, 0xa5, 0xc9, 0xc1,
        0xc8, 0x9b, 0x25, 0xbd, 0x39, 0xf4, 0x22, 0x75, 0x55, 0xd2, 0x61, 0x0b, 0xfa, 0xbe, 0xed, 0xa4,
        0xf0, 0x14, 0x40, 0xaf, 0x84, 0x93, 0x98, 0x47, 0x48, 0x86, 0x95, 0x1c, 0x7e, 0x17, 0xd9, 0x9f,
        0xad, 0xca, 0x4c, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2,
        0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0x19, 0x02, 0x0b, 0xfa, 0xbe, 0xed, 0xa4, 0xf0, 0x14, 0x40,
        0xaf, 0x84, 0x14, 0x40, 0xaf, 0x84, 0x93, 0x98, 0x5e, 0x82, 0xc4, 0x5c, 0x0b, 0x38, 0x84, 0x8f,
        0x47, 0x48, 0x86, 0x95, 0x1c, 0x7e, 0x17, 0xd9, 0x9f, 0xad, 0xca, 0x4c, 0xa2, 0xa2, 0xa2, 0xa2,
        0xa2, 0xa2, 0xa2, 0xa2, 0xa2, 0xfa, 0xbe, 0xed, 0xa4, 0x40, 0xaf, 0x84, 0xaf, 0x84,
    };
    put ("midi_chain", "bend-after-note-on", bendAfterNoteOn, sizeof (bendAfterNoteOn));
    put ("midi_chain", "reset-centres-a-note", resetCentresANote, sizeof (resetCentresANote));

    // Where the engine's reading of the instrument and MIDI's own part: every run plays them again.
    using E = ChainSession::Event;
    const E wheelUp100 { 0, 0xe0, 0x00, 0x60 }, reset { 0, 0xb0, 121, 0 };
    const auto at = [] (E e, int position) { e.position = position; return e; };
    const auto onChannel = [] (E e, int channel) { e.status = (e.status & 0xf0) | (channel - 1); return e; };

    // A Reset All Controllers centres the player's wheel for the notes after it: forced mono, chords passing, MPE.
    for (int start : { 0, 1, 2 })
    {
        const int channel = start == 2 ? 2 : 1;
        ChainSession session (start);
        session.tune (4, -30)
            .block ({ onChannel (wheelUp100, channel), { 10, 0x90 + channel - 1, 60, 100 } })
            .block ({ { 10, 0x80 + channel - 1, 60, 0 } })
            .block ({ onChannel (reset, channel) })
            .block ({ { 10, 0x90 + channel - 1, 64, 100 } });
        put ("midi_chain", "reset-centres-the-players-wheel-" + juce::String (start), session.bytes());
    }
    // And for the bend sent again right after it on the sounding note.
    put ("midi_chain", "reset-on-a-sounding-note-centres-the-players-wheel",
         ChainSession (0).tune (4, -30).block ({ wheelUp100, { 10, 0x90, 64, 100 } }).block ({ at (reset, 20) }).bytes());
    // And for what a bypass gives back.
    put ("midi_chain", "reset-centres-the-wheel-a-bypass-gives-back",
         ChainSession (0).switchBypass().block ({ wheelUp100 }).switchBypass().block ({ reset })
             .switchBypass().block ({ { 10, 0x90, 60, 100 } }).bytes());

    // A wheel moved after a Reset All Controllers in the same block sounds from where it moved.
    put ("midi_chain", "wheel-after-a-reset-in-one-block",
         ChainSession (0).block ({ { 0, 0x90, 60, 100 } }).block ({ at (reset, 40), at (wheelUp100, 80) }).bytes());
    put ("midi_chain", "wheel-after-a-reset-in-one-block-mpe",
         ChainSession (2).block ({ { 0, 0x91, 60, 100 } }).block ({ at (onChannel (reset, 2), 40), { 80, 0xe1, 0x2b, 0x41 } }).bytes());

    // MPE: a note ringing under the sustain pedal keeps its channel.
    put ("midi_chain", "mpe-sustained-note-keeps-its-channel",
         ChainSession (2).tune (0, 30).tune (4, -14)
             .block ({ { 0, 0xb0, 64, 127 }, { 10, 0x90, 60, 100 } }).block ({ { 10, 0x80, 60, 0 } })
             .block ({ { 10, 0x90, 64, 100 } }).bytes());

    // MPE, every channel sounding: channel 16 taken over ahead of a sostenuto later in the block; All Sound Off on
    // the master channel; a keyboard's All Notes Off reaching each channel of its notes; a note ringing up to its
    // pedal's release, with its keyboard's wheel.
    std::vector<E> fifteenKeys;
    for (int note = 40; note < 55; ++note)
        fifteenKeys.push_back ({ 0, 0x90, note, 100 });
    put ("midi_chain", "mpe-takeover-ahead-of-the-sostenuto",
         ChainSession (2).block (fifteenKeys).block ({ { 40, 0xb0, 66, 127 }, { 80, 0x90, 55, 100 } })
             .block ({ { 0, 0x80, 55, 0 } }).block ({ { 0, 0x80, 40, 0 } }).block ({ { 10, 0x90, 64, 100 } }).bytes());
    auto sustainedKeys = fifteenKeys;
    sustainedKeys.insert (sustainedKeys.begin(), { 0, 0xb0, 64, 127 });
    put ("midi_chain", "mpe-all-sound-off-on-the-master-channel",
         ChainSession (2).block (sustainedKeys).block ({ { 0, 0xb0, 120, 0 } }).block ({ { 0, 0x90, 60, 100 } })
             .block ({ { 0, 0x80, 60, 0 } }).block ({ { 10, 0x90, 64, 100 } }).bytes());
    put ("midi_chain", "mpe-all-notes-off-reaches-every-channel-of-the-keyboard",
         ChainSession (2).block ({ { 0, 0x91, 60, 100 }, { 0, 0x91, 62, 100 } })
             .block ({ { 10, 0xb1, 123, 0 }, { 10, 0x92, 64, 100 } }).bytes());
    put ("midi_chain", "mpe-ringing-note-bent-up-to-the-pedal-release",
         ChainSession (2).tune (2, 12).block ({ { 0, 0x93, 62, 100 }, { 0, 0xb3, 64, 127 } }).block ({ { 0, 0x83, 62, 0 } })
             .block ({ { 5, 0xe3, 0x00, 0x60 }, { 20, 0xb3, 64, 0 }, { 30, 0x93, 64, 100 } }).bytes());

    // MPE: a pedalled run of seventeen notes, the last two sharing channels where their degrees ring.
    {
        ChainSession run (2);
        run.tune (2, -14).tune (4, -30).block ({ { 0, 0xb0, 64, 127 } });
        for (int note : { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84, 86, 88 })
            run.block ({ { 0, 0x90, note, 0x50 }, { 40, 0x80, note, 0 } });
        put ("midi_chain", "mpe-pedalled-run-shares-channels", run.bytes());
    }

    // Mono to MPE leaves no bend of the engine's on channel 1, MPE's master channel.
    put ("midi_chain", "mono-to-mpe-centres-the-master-channel",
         ChainSession (0).tune (4, -30).block ({ { 0, 0x90, 64, 100 } }).block ({ { 10, 0x80, 64, 0 } })
             .switchFormat().block ({ { 10, 0x91, 60, 100 } }).bytes());

    // Mono to MPE with the voice ringing under its channel's sustain: it keeps its tuning, takes a new one and its
    // keyboard's wheel; through a bypass, the player's wheel has it.
    put ("midi_chain", "mono-voice-ringing-into-mpe",
         ChainSession (1).tune (2, 12).block ({ { 0, 0x93, 62, 100 }, { 1, 0xb3, 64, 127 } }).block ({ { 0, 0x83, 62, 0 } })
             .switchFormat().block ({}).tune (2, 40).block ({}).block ({ { 5, 0xe3, 0x00, 0x60 } }).bytes());
    put ("midi_chain", "mono-voice-ringing-through-a-bypass-into-mpe",
         ChainSession (0).tune (2, -26).block ({ { 0, 0x93, 62, 100 }, { 1, 0xb3, 64, 127 } }).switchBypass()
             .block ({ { 0, 0x83, 62, 0 } }).switchFormat().switchBypass().block ({}).tune (2, 40).block ({}).bytes());

    // Forced mono: the format in force chosen again leaves the voice its keys, so a key pressed and let go gives it back
    // to the highest held, one pressed before the choice.
    put ("midi_chain", "mono-chosen-again-keeps-the-keys-held",
         ChainSession (0).block ({ { 0, 0x90, 72, 100 } }).chooseFormat (false).block ({ { 0, 0x91, 60, 100 } })
             .block ({ { 10, 0x92, 64, 100 }, { 10, 0x82, 64, 0 } }).bytes());

    // Forced mono: the voice given back to a key played before a transposition that moves it beyond the MIDI range.
    put ("midi_chain", "voice-given-back-beyond-the-midi-range",
         ChainSession (0).transpose (12).block ({ { 10, 0x90, 120, 100 } })
             .block ({ { 20, 0x90, 60, 100 }, { 20, 0x80, 60, 0 } }).block ({ { 10, 0x80, 120, 0 } }).bytes());

    // MPE: a transposition's flush lets a held note go under the sustain, and a Reset All Controllers ends it later.
    put ("midi_chain", "mpe-flushed-note-ends-with-its-pedal",
         ChainSession (2).block ({ { 0, 0xb2, 64, 127 }, { 10, 0x92, 60, 100 } }).transpose (3).block ({})
             .block ({ { 20, 0xb2, 121, 0 } }).block ({ { 10, 0x82, 60, 0 } }).bytes());

    // Two keyboards, chords passing: the voice given back bends with its own channel's wheel.
    put ("midi_chain", "voice-given-back-takes-its-own-wheel",
         ChainSession (1).block ({ { 0, 0xe0, 0x00, 0x50 }, { 10, 0x90, 60, 100 } })
             .block ({ { 40, 0x91, 62, 100 }, { 50, 0x81, 62, 0 } }).bytes());

    // Chords passing: All Sound Off lets its channel's keys go, so C pressed again takes the voice (and its channel's
    // wheel) from the E played in between.
    put ("midi_chain", "all-sound-off-lets-the-channels-keys-go",
         ChainSession (1).tune (0, 30).block ({ { 0, 0x92, 60, 100 } })
             .block ({ { 5, 0xb2, 120, 0 }, { 10, 0x91, 64, 100 }, { 20, 0x92, 60, 100 } })
             .block ({ { 30, 0xe2, 0x00, 0x60 } }).bytes());

    // MPE: a new bend range takes the note's wheel where the player holds it.
    put ("midi_chain", "mpe-new-bend-range-takes-the-wheel-where-it-stands",
         ChainSession (2).bendRange (24).block ({ { 0, 0xe1, 0x00, 0x50 }, { 1, 0x91, 60, 100 } })
             .bendRange (0).block ({ { 10, 0x91, 64, 100 } }).bytes());

    // The voice let go under its channel's sustain or sostenuto bends with that channel's wheel: forced mono, chords
    // passing; a wheel moved just ahead of the release too.
    for (int start : { 0, 1 })
    {
        put ("midi_chain", "wheel-bends-the-voice-under-sustain-" + juce::String (start),
             ChainSession (start).tune (4, -30).block ({ { 0, 0xb0, 64, 127 }, { 10, 0x90, 64, 100 } })
                 .block ({ { 10, 0x80, 64, 0 }, at (wheelUp100, 20) }).bytes());
        put ("midi_chain", "wheel-bends-the-voice-under-sostenuto-" + juce::String (start),
             ChainSession (start).tune (4, -30).block ({ { 0, 0x90, 64, 100 }, { 10, 0xb0, 66, 127 } })
                 .block ({ wheelUp100, { 0, 0x80, 64, 0 } }).bytes());
    }

    // Forced mono: the note the sostenuto caught, given back to its held key and released, sounds on until the pedal
    // lifts.
    put ("midi_chain", "sostenuto-keeps-the-caught-voice",
         ChainSession (0).block ({ { 0, 0x90, 58, 100 }, { 10, 0xb0, 66, 127 }, { 20, 0x90, 59, 90 } })
             .block ({ { 0, 0x80, 59, 0 } }).block ({ { 0, 0x80, 58, 0 }, { 10, 0xb0, 66, 0 } }).bytes());

    // A transposition change: releasing the key whose note the change ended ends no other.
    put ("midi_chain", "transposition-change-keeps-a-held-key",
         ChainSession (1).block ({ { 10, 0x90, 60, 100 } }).transpose (-1).block ({ { 10, 0x90, 59, 100 } })
             .block ({ { 10, 0x80, 60, 0 } }).bytes());

    // Forced mono: a portamento control sent while a key is held waits for the next key; a bypass gives it back.
    put ("midi_chain", "portamento-control-given-back-by-a-bypass",
         ChainSession (0).block ({ { 0, 0x90, 60, 100 }, { 10, 0xb0, 84, 55 } }).switchBypass()
             .block ({ { 10, 0x80, 60, 0 }, { 20, 0x90, 62, 100 }, { 30, 0x80, 62, 0 } }).bytes());

    // MPE: keyboard 2's chord rings under its sustain on channels 2 and 3 as a bypass starts; channel 3 follows
    // keyboard 2's lift, and keyboard 3's own sustain reaches it only once nothing rings there.
    put ("midi_chain", "mpe-channel-lent-through-a-bypass-follows-its-keyboards-pedal",
         ChainSession (2).tune (0, 30).tune (4, -14)
             .block ({ { 0, 0xb1, 64, 127 }, { 10, 0x91, 60, 100 }, { 20, 0x91, 64, 100 }, { 30, 0x81, 60, 0 }, { 40, 0x81, 64, 0 } })
             .switchBypass().block ({ { 10, 0xb2, 64, 127 }, { 20, 0xb1, 64, 0 }, { 30, 0xb2, 64, 0 } })
             .switchBypass().block ({ { 10, 0x92, 62, 100 }, { 20, 0x82, 62, 0 } }).bytes());

    // MPE: keyboard 2's chord sounds on channels 2 and 3; keyboard 3, with no note, sends a pitch-bend sensitivity,
    // which would set that of keyboard 2's note on channel 3. Then keyboard 3's data after its parameter number, where
    // keyboard 2's notes took its note's channel since.
    put ("midi_chain", "mpe-parameter-sequence-of-a-keyboard-without-a-note",
         ChainSession (2).tune (4, -14)
             .block ({ { 0, 0x91, 60, 100 }, { 10, 0x91, 64, 100 }, { 20, 0xb2, 101, 0 }, { 21, 0xb2, 100, 0 },
                       { 22, 0xb2, 6, 48 }, { 23, 0xb2, 38, 0 } })
             .block ({ { 10, 0x81, 60, 0 }, { 20, 0x81, 64, 0 } }).bytes());
    put ("midi_chain", "mpe-parameter-data-after-its-notes-channel-was-taken",
         ChainSession (2).tune (4, -14)
             .block ({ { 0, 0x92, 62, 100 }, { 10, 0xb2, 101, 0 }, { 11, 0xb2, 100, 0 }, { 20, 0x82, 62, 0 },
                       { 30, 0x91, 60, 100 }, { 31, 0x91, 64, 100 } })
             .block ({ { 10, 0xb2, 6, 48 }, { 11, 0xb2, 38, 0 } })
             .block ({ { 10, 0x81, 60, 0 }, { 20, 0x81, 64, 0 } }).bytes());

    // MPE to Mono with notes let go under channel 1's sustain, one on its keyboard's own channel and one on another
    // channel: each rings on in tune over Mono's bend range, takes a new tuning and its keyboard's wheel, and its key
    // struck again sounds beside it in tune, until the sustain lifts.
    put ("midi_chain", "mpe-notes-ringing-into-mono",
         ChainSession (2).tune (2, -14)
             .block ({ { 0, 0xb0, 64, 127 }, { 1, 0x92, 62, 100 }, { 2, 0x91, 60, 100 }, { 3, 0x91, 62, 100 },
                       { 4, 0x82, 62, 0 }, { 5, 0x81, 60, 0 }, { 6, 0x81, 62, 0 } })
             .switchFormat().block ({}).tune (2, 20).block ({}).block ({ { 5, 0xe1, 0x00, 0x60 } })
             .block ({ { 5, 0x91, 62, 100 }, { 10, 0x92, 62, 100 } })
             .block ({ { 5, 0x81, 62, 0 }, { 6, 0x82, 62, 0 }, { 10, 0xb0, 64, 0 } }).bytes());

    // Random sessions, their bytes drawn from juce::Random (seed) as the seeded runs draw them.
    const auto putRandom = [] (const juce::String& name, int seed)
    {
        juce::Random random (seed);
        juce::MemoryBlock bytes ((size_t) (1 + random.nextInt (4096)));
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);
        put ("midi_chain", name + juce::String (seed), bytes);
    };
    // Keys whose notes MPE had left ringing on other channels struck again after a switch to Mono.
    for (const int seed : { 9129, 9586, 26704, 26906 })
        putRandom ("mpe-into-mono-random-", seed);
    // Switched between MPE and Mono and back: a note heard controllers another keyboard sent for its own note on a
    // channel the engine still took for ringing, or a note a flush let go rang into Mono out of tune.
    for (const int seed : { 7817, 9347, 17431, 19149, 19613, 20989, 29162, 29173 })
        putRandom ("mpe-and-mono-random-", seed);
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
    scratch = testsupport::makeTempFolder ("quellgrade-seeds-");
    if (scratch == juce::File())
    {
        std::cerr << "no temporary folder could be made" << std::endl;
        return 1;
    }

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
