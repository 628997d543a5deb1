// The built plug-ins as hosts drive them over their lifetime: switched off and on while another thread renders,
// state saved and restored in between, and what an LV2 host learns of the parameters after a restore.
#include "BuiltFilterPlugins.h"
#include "FilterTestSupport.h"
#include "QuellgradeAudioProcessor.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <thread>

using filtertest::BuiltFormat;
using testsupport::pumpPosted;
using testsupport::pumpUntil;

namespace
{
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

/** The pitch bend sent with a note-on of E in the next block, or -1 when none is. */
int bendForE (juce::AudioProcessor& p)
{
    juce::AudioBuffer<float> audio (juce::jmax (2, p.getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    p.processBlock (audio, midi);
    int bend = -1;
    for (const auto meta : midi)
        if (meta.getMessage().isPitchWheel())
            bend = meta.getMessage().getPitchWheelValue();
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
    p.processBlock (audio, off);
    return bend;
}

/** Notes which host parameters the plug-in reported, from whichever thread it reports on. */
struct Reported : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int index, float) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        indices.insert (index);
    }
    void parameterGestureChanged (int, bool) override {}

    size_t count()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return indices.size();
    }

    std::mutex mutex;
    std::set<int> indices;
};

/** JUCE's LV2 host makes and frees instances as it goes, and the library goes with the last of them; holding it
    keeps it at one address, so a sanitizer can still name its functions in a report. */
const bool lv2LibraryHeld = [] { return dlopen (juce::File (QG_FILTER_LV2).getChildFile ("libQuellGradeFilter.so")
                                                    .getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL) != nullptr; }();

struct FilterInHosts : ::testing::TestWithParam<BuiltFormat>
{
    testsupport::ScopedTempHome home;
};
} // namespace

// A host switches the plug-in off and on (and saves and restores it in between) from its own thread while its
// audio thread goes on rendering, as a host does when its user toggles a plug-in during playback or an export.
// The audio thread takes the plug-in's callback lock and skips a suspended plug-in, as JUCE's graph does.
TEST_P (FilterInHosts, SwitchedOffAndOnWhileAHostThreadRenders)
{
    juce::String error;
    auto plugin = filtertest::loadPrepared (GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    pumpPosted (100);

    const auto sharp = filtertest::stateWithE (*plugin, 0.75f);
    const auto plain = filtertest::stateWithE (*plugin, 0.5f);

    std::atomic<bool> stop { false };
    std::atomic<int> rendered { 0 }, notesOut { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
        for (int block = 0; ! stop.load(); ++block)
        {
            // Each block holds a whole note: JUCE's LV2 host makes a new instance of the plug-in at every
            // prepareToPlay, and the new one's mono voice has never heard of a note the old one held.
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), 3);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block % 12), 200);
            {
                const juce::ScopedLock lock (plugin->getCallbackLock());
                if (plugin->isSuspended())
                    continue;
                buffer.clear();
                plugin->processBlock (buffer, midi);
            }
            for (const auto meta : midi)
                if (meta.getMessage().isNoteOnOrOff())
                    ++notesOut;
            ++rendered;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        plugin->suspendProcessing (true);
        plugin->releaseResources();
        if (round % 4 == 1)
            plugin->setStateInformation (round % 8 == 1 ? sharp.getData() : plain.getData(),
                                         (int) (round % 8 == 1 ? sharp.getSize() : plain.getSize()));
        plugin->prepareToPlay (48000.0, 256);
        plugin->suspendProcessing (false);
        juce::MemoryBlock saved;
        {
            // JUCE's LV2 host reads the plug-in's control ports to save them, which its audio thread writes.
            const juce::ScopedLock lock (plugin->getCallbackLock());
            plugin->getStateInformation (saved);
        }
        EXPECT_GT (saved.getSize(), 0u);
        pumpPosted (5);
    }
    pumpUntil ([&] { return rendered.load() > 100; });
    stop = true;
    audio.join();

    EXPECT_GT (rendered.load(), 100);
    EXPECT_EQ (notesOut.load(), 2 * rendered.load()) << "blocks came back without their notes";

    // Restored once more with everything settled, E bends as the edition itself bends it.
    plugin->setStateInformation (sharp.getData(), (int) sharp.getSize());
    pumpPosted (100);
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
    juce::MidiBuffer none;
    plugin->processBlock (buffer, none);
    pumpPosted (100);
    QuellgradeAudioProcessor reference;
    filtertest::sharpenE (reference);
    EXPECT_EQ (bendForE (*plugin), bendForE (reference));
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Built, FilterInHosts, ::testing::ValuesIn (filtertest::builtFormats), filtertest::formatName);

// An LV2 host cannot ask a plug-in for a parameter's value: it knows what the plug-in sends. After a restore the
// plug-in sends every value, changed or not, so the host's lanes and controls start from what sounds.
TEST (FilterLv2Host, ARestoreTellsTheHostEveryValue)
{
    testsupport::ScopedTempHome home;
    juce::String error;
    auto plugin = filtertest::loadPrepared ({ "LV2", QG_FILTER_LV2, filtertest::loadLv2 }, error);
    ASSERT_NE (plugin, nullptr) << error;
    juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), 256);
    const auto render = [&]
    {
        juce::MidiBuffer none;
        plugin->processBlock (audio, none);
    };
    render();
    pumpPosted (200);
    render();

    const auto state = filtertest::stateWithE (*plugin, 0.75f);
    filtertest::stateWithE (*plugin, 0.5f);
    Reported reported;
    std::vector<juce::AudioProcessorParameter*> ours;
    for (auto* parameter : plugin->getParameters())
    {
        const auto name = parameter->getName (100);
        if (name.startsWith ("TUNING_VALUES_") || name.startsWith ("ENABLED_NOTES_") || name == "OUTPUT_GAIN")
        {
            ours.push_back (parameter);
            parameter->addListener (&reported);
        }
    }
    ASSERT_EQ (ours.size(), 25u);

    // Only E changes; the other 24 values are told as well.
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (pumpUntil ([&] { render(); return reported.count() >= 25; })) << reported.count() << " of 25 told";
    for (auto* parameter : ours)
        parameter->removeListener (&reported);

    EXPECT_FLOAT_EQ (parameterNamed (*plugin, "TUNING_VALUES_E_MI")->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (parameterNamed (*plugin, "ENABLED_NOTES_C_DO")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (parameterNamed (*plugin, "OUTPUT_GAIN")->getValue(), 0.5f);
    plugin->releaseResources();
}
