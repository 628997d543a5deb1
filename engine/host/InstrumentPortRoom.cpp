/*
 * Works out how much MIDI a hosted instrument can take per block, from its plug-in description.
 * For LV2, a lilv world is loaded from the given folders (or the host's defaults), the plug-in is
 * found by its URI, and each of its input atom ports is sized; the smallest port wins. VST3 gets
 * unlimited bytes with the OutputRoom::vst3Events limit, and any other format gets
 * OutputRoom::pluginFormats. Lilv objects are freed through unique_ptr deleters on every return
 * path.
 */
#include "InstrumentPortRoom.h"
#include <lilv/lilv.h>
#include <memory>

namespace
{
struct FreeWorld { void operator() (LilvWorld* w) const noexcept { lilv_world_free (w); } };
struct FreeNode { void operator() (LilvNode* n) const noexcept { lilv_node_free (n); } };
using Node = std::unique_ptr<LilvNode, FreeNode>;

// The fallback when the world or the plug-in can't be had: the default sequence less its header
// and a time position, the least that portRoom can return.
constexpr int leastLv2Room = InstrumentPortRoom::lv2SequenceBytes - InstrumentPortRoom::lv2SequenceHeaderBytes
                           - InstrumentPortRoom::lv2PositionBytes;

/** The folders the class library's LV2 host on Linux loads every plug-in from (it reads no LV2_PATH). */
juce::String hostsLv2Folders()
{
    // Joined with ':' below, the separator lilv expects in an LV2 path option.
    juce::StringArray folders;
    for (const auto* folder : { "~/.lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2", "/usr/lib/lv2", "/usr/local/lib/lv2" })
        folders.add (juce::File (folder).getFullPathName());
    return folders.joinIntoString (":");
}

/** The bytes of MIDI one input atom port of the plug-in holds. */
int portRoom (LilvWorld* world, const LilvPlugin* plugin, const LilvPort* port)
{
    const Node minimumSize (lilv_new_uri (world, "http://lv2plug.in/ns/ext/resize-port#minimumSize"));
    const Node position (lilv_new_uri (world, "http://lv2plug.in/ns/ext/time#Position"));

    // The port's declared minimumSize only raises the default, never lowers it. For example, a
    // request smaller than lv2SequenceBytes leaves the default in place. The header and, if the
    // port takes time:Position events, a position are then taken off.
    int bytes = InstrumentPortRoom::lv2SequenceBytes;
    if (const Node asked (lilv_port_get (plugin, port, minimumSize.get())); asked != nullptr && lilv_node_is_int (asked.get()))
        bytes = juce::jmax (bytes, lilv_node_as_int (asked.get()));
    bytes -= InstrumentPortRoom::lv2SequenceHeaderBytes;
    if (lilv_port_supports_event (plugin, port, position.get()))
        bytes -= InstrumentPortRoom::lv2PositionBytes;
    return bytes;
}

int lv2Room (const juce::String& uri, const juce::String& folders)
{
    const std::unique_ptr<LilvWorld, FreeWorld> world (lilv_world_new());
    if (world == nullptr)
        return leastLv2Room;
    const Node path (lilv_new_string (world.get(), folders.toRawUTF8()));
    // Set before lilv_world_load_all, so only these folders are scanned.
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());

    const Node pluginUri (lilv_new_uri (world.get(), uri.toRawUTF8()));
    const auto* plugin = pluginUri != nullptr ? lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get())
                                              : nullptr;
    if (plugin == nullptr)
        return leastLv2Room;

    const Node atomPort (lilv_new_uri (world.get(), LILV_URI_ATOM_PORT));
    const Node inputPort (lilv_new_uri (world.get(), LILV_URI_INPUT_PORT));
    const Node controlPort (lilv_new_uri (world.get(), LILV_URI_CONTROL_PORT));
    const Node audioPort (lilv_new_uri (world.get(), LILV_URI_AUDIO_PORT));
    const Node cvPort (lilv_new_uri (world.get(), LILV_URI_CV_PORT));

    // Every input atom port is given the whole block: the smallest holds what reaches the instrument. A port is
    // taken for an atom port as the host takes it, after the other kinds.
    int room = OutputRoom::unlimited;
    // If no port qualifies, room stays OutputRoom::unlimited.
    for (uint32_t index = 0, ports = lilv_plugin_get_num_ports (plugin); index < ports; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto is = [&] (const Node& kind) { return lilv_port_is_a (plugin, port, kind.get()); };
        if (is (atomPort) && is (inputPort) && ! is (controlPort) && ! is (audioPort) && ! is (cvPort))
            room = juce::jmin (room, portRoom (world.get(), plugin, port));
    }
    return room;
}
} // namespace

OutputRoom::Room InstrumentPortRoom::of (const juce::PluginDescription& instrument, const juce::String& lv2Folders)
{
    // An empty lv2Folders falls back to the host's own folders.
    if (instrument.pluginFormatName == "LV2")
        return { lv2Room (instrument.fileOrIdentifier, lv2Folders.isNotEmpty() ? lv2Folders : hostsLv2Folders()),
                 OutputRoom::unlimited };
    if (instrument.pluginFormatName == "VST3")
        return { OutputRoom::unlimited, OutputRoom::vst3Events };
    return OutputRoom::pluginFormats;
}
