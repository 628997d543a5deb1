// A plain JUCE host for bench/idle_wakeups: some instances of the plug-in edition (VST3) in one graph, played on
// the JACK device, each with its editor in a window of its own when asked. It runs until it is sent SIGTERM.
//   idle_host [instances] [--editors]
#include <juce_audio_utils/juce_audio_utils.h>
#include <korvel_juce_gui/korvel_juce_gui.h>
#include <csignal>
#include <unistd.h>

namespace
{
// A bare Xvfb has no window manager to intern these.
const korvel::WindowManagerAtoms windowManagerAtoms;

struct EditorWindow : juce::DocumentWindow
{
    EditorWindow (juce::AudioProcessor& processor, int index)
        : juce::DocumentWindow (processor.getName() + " " + juce::String (index), juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (processor.createEditorIfNeeded(), true);
        setTopLeftPosition (20 + 30 * index, 20 + 30 * index);
        setVisible (true);
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Ended by the bench's script; nothing here needs saving.
    std::signal (SIGTERM, [] (int) { _exit (0); });

    const int count = argc > 1 ? juce::jlimit (1, 64, juce::String (argv[1]).getIntValue()) : 8;
    const bool editors = argc > 2 && juce::String (argv[2]) == "--editors";

    const juce::ScopedJuceInitialiser_GUI gui;

    juce::AudioDeviceManager devices;
    devices.setCurrentAudioDeviceType ("JACK", true);
    if (const auto error = devices.initialiseWithDefaultDevices (0, 2); error.isNotEmpty())
    {
        std::cerr << "no audio device: " << error << std::endl;
        return 1;
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat().findAllTypesForFile (found, QG_FILTER_VST3);
    if (found.isEmpty())
    {
        std::cerr << "no plug-in in " << QG_FILTER_VST3 << std::endl;
        return 1;
    }

    juce::AudioProcessorGraph graph;
    graph.setPlayConfigDetails (0, 2, 48000.0, 256);
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    const auto midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode))->nodeID;
    const auto audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode))->nodeID;

    std::vector<std::unique_ptr<EditorWindow>> windows;
    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], 48000.0, 256, error);
        if (instance == nullptr)
        {
            std::cerr << "could not create the plug-in: " << error << std::endl;
            return 1;
        }
        auto node = graph.addNode (std::move (instance));
        graph.addConnection ({ { midiIn, juce::AudioProcessorGraph::midiChannelIndex },
                               { node->nodeID, juce::AudioProcessorGraph::midiChannelIndex } });
        for (int channel = 0; channel < 2; ++channel)
            graph.addConnection ({ { node->nodeID, channel }, { audioOut, channel } });
        if (editors)
            windows.push_back (std::make_unique<EditorWindow> (*node->getProcessor(), i + 1));
    }

    juce::AudioProcessorPlayer player;
    player.setProcessor (&graph);
    devices.addAudioCallback (&player);

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
