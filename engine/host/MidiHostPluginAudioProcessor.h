#pragma once

#include "CommonObjects.h"
#include "DorvashController.h"
#include "GainFilterModule.h"
#include "InputGate.h"
#include "KorvelParameters.h"
#include "MidiChain.h"
#include "MidiEngine.h"
#include "MidiLearnFilter.h"
#include "MidiTriggerFilter.h"
#include "PluginGraph.h"
#include "ScaleController.h"
#include "ScaleWithListener.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <atomic>
#include <functional>

#if QG_HOST_WITH_KIT
 #include <korvel_juce_gui/korvel_juce_gui.h>
#endif

/**
    The application's processor: owns the parameter registry, the MIDI modules, the scales, the plug-in formats,
    the graph hosting the instrument and the known-plug-in list. Once per block it runs the MIDI chain, lets the
    instrument render in the graph and applies the output gain.
*/
class MidiHostPluginAudioProcessor : public juce::AudioProcessor,
                                     public juce::ChangeListener,
                                     public juce::AsyncUpdater
{
public:
    MidiHostPluginAudioProcessor();
    ~MidiHostPluginAudioProcessor() override;

    const juce::String getName() const override { return "QuellGrade"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void reset() override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** Bypassed, the retuning stands aside and the instrument plays the MIDI as it came. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Factory"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** What a saved state holds of the instrument's own state. */
    enum class InstrumentState
    {
        whole,    ///< all of it (or there is no instrument)
        earlier,  ///< too large to be kept: the one an earlier state held for the same instrument
        none      ///< too large to be kept, and no earlier one: the instrument opens with its own defaults
    };

    struct SaveData
    {
        juce::MemoryBlock bytes;
        InstrumentState instrumentState = InstrumentState::whole;
    };

    /** The whole state as text: the parameter tree with the graph element last. An instrument's own state that
        would make the text larger than largestState (a sampler that embeds its samples) is left out, so that the
        rest is kept whatever the instrument holds: the state the instrument has in an earlier state of ours (asked
        for only then) stands in where that names the same instrument, and its element says so, so that restoring
        it tells the user. Empty only when the text is too large even without the instrument's state. */
    SaveData createSaveData (const std::function<juce::MemoryBlock()>& earlierState);
    juce::MemoryBlock createSaveData();

    /** The largest state written: the largest that the readers of states and presets take. Only tests set a
        smaller one, to reach a state too large to keep with a small one. */
    size_t largestState = korvel::InputGate::largestDocument;

    /** Installs a state; the graph restore and the parameter merge follow on the message thread. Returns false,
        having changed nothing, when the bytes are no state of ours. */
    bool loadSaveData (juce::MemoryBlock bytes);

    /** "PluginList" in the application-data folder. */
    static juce::File getPluginListFile();

    /** Replaces the list's content with a known-plug-in list file's, with our own node types always added. False,
        with the list unchanged, when the file cannot be read as such a list. */
    static bool readPluginList (const juce::File& file, juce::KnownPluginList& list,
                                const std::vector<juce::PluginDescription>& ownTypes);

    /** The standalone wrapper's settings, which keep the last state it was handed, in base64 under
        wrapperStateKey; set by the application (null while there are none). An instrument's state too large to
        be read back is never handed over: the one it has in the state kept there is. */
    juce::PropertySet* wrapperSettings = nullptr;
    static constexpr const char* wrapperStateKey = "filterState";

    /** The application properties' user settings: the file's, or, when the settings gate could not pass the
        file, this run's own, kept in memory only. */
    juce::PropertiesFile* getUserSettings();

    /** Tells the user something once, in the editor's message layer after whatever it shows now; while no editor
        is open, the text waits for the next one. */
    void showNotice (const juce::String& text);

    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<PluginGraph> pluginGraph;
    juce::XmlElement savedGraphXml { "placeholder" };
    std::vector<juce::PluginDescription> internalPluginTypes;
    juce::KnownPluginList knownPluginList;
    korvel::KorvelParameters parameters;
    korvel::CommonObjects commonObjects;
    DorvashController dorvashController;
    MidiLearnFilter midiLearnFilter;
    MidiTriggerFilter midiTriggerFilter;
    korvel::ScaleWithListener scaleModel;
    /** Null when the file is not fit to be read; settingsOfThisRun stand in for it then. */
    std::unique_ptr<juce::ApplicationProperties> applicationProperties;
    std::unique_ptr<juce::PropertiesFile> settingsOfThisRun;
   #if QG_HOST_WITH_KIT
    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
   #endif
    korvel::ScaleController scaleController;
    MidiEngine midiEngine;
    GainFilterModule gainModule;
    std::atomic<bool> graphReady { false };

private:
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void readPluginListFile();
    void writePluginListFile();
    bool keepUnreadablePluginListAside();
    void reportPluginListNotSaved (const juce::String& text);
    void showGraphError (const juce::String& text);
    bool deliverNotice (const juce::String& text);
    juce::MemoryBlock stateTheWrapperKeeps() const;
    void tellOfInstrumentStateLeftOut();

    MidiChain chain { dorvashController, midiLearnFilter, midiTriggerFilter, midiEngine };
    bool unreadablePluginListToKeep = false, reportedPluginListNotSaved = false;
    juce::StringArray waitingNotices;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiHostPluginAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiHostPluginAudioProcessor)
};
