#include "QuellgradeAudioProcessor.h"
#include "QuellgradeAudioProcessorEditor.h"
#include "ParameterStateXml.h"
#include "QuellgradeParameterStructure.h"
#include "RealFolders.h"

QuellgradeAudioProcessor::QuellgradeAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (this, [] { return QuellgradeParameterStructure ("QuellGrade Filter"); }, 0x20006),
      commonObjects ({ { &parameters, "Parameters" },
                       { this, "BaseProcessor" },
                       { &scaleController, "ScaleController" },
                       { &dorvashController, "DorvashController" },
                       { &scaleModel, "ScaleModel" },
                       { &midiLearnFilter, "MidiLearnFilter" } }),
      scaleController (&commonObjects),
      midiEngine (&commonObjects),
      dorvashController (&commonObjects),
      scaleModel (&commonObjects),
      midiTriggerFilter (&commonObjects),
      midiLearnFilter (&commonObjects)
{
    const auto dataFolder = korvel::getApplicationDataFolder();
    dataFolder.createDirectory(); // a folder that cannot be made only means no user scales

    parameters.attachHostParameters();
    // A loaded state is newer than what the MIDI filters queued for the tree before it.
    parameters.beforeLoadInstalls = [this] { chain.takeQueuedWrites(); };

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel.get());
    scaleController.loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), korvel::getUserScalesFile());
    lifecycleLock.reset();
}

QuellgradeAudioProcessor::~QuellgradeAudioProcessor()
{
    lifecycleLock.emplace();
    // Every instance in the process shares the look-and-feel: only the last one to go takes it back from JUCE,
    // or the others' menus and editors would fall back to JUCE's own.
    if (lookAndFeel.getReferenceCount() == 1 && &juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void QuellgradeAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    chain.processFilters (midi);
    chain.processEngine (midi);
}

void QuellgradeAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    chain.processBypassed (midi);
    // The audio as the class library passes it for a bypassed processor.
    juce::AudioProcessor::processBlockBypassed (audio, midi);
}

juce::AudioProcessorEditor* QuellgradeAudioProcessor::createEditor()
{
    return new QuellgradeAudioProcessorEditor (*this);
}

void QuellgradeAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The host asks on a thread of its own; the tree belongs to the message thread.
    const juce::MessageManagerLock lock;
    juce::MemoryBlock fresh;
    korvel::KorvelParameters::saveXmlToMemBlock (fresh, korvel::KorvelParameters::getParametersAsXml (parameters.getParametersToSave()));
    destData = std::move (fresh);
}

void QuellgradeAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    const juce::MessageManagerLock lock;
    korvel::KorvelParameters::saveXmlToMemBlock (destData, korvel::KorvelParameters::getParametersAsXml (parameters.getParametersToSave()));
}

void QuellgradeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
        loadSaveData (juce::MemoryBlock (data, (size_t) sizeInBytes));
}

void QuellgradeAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (data, sizeInBytes);
}

void QuellgradeAudioProcessor::loadSaveData (juce::MemoryBlock data)
{
    // The application's graph element, if any, is simply not one of our modules: the merge passes it by.
    if (auto root = korvel::ParameterStateXml::parseText (data))
        korvel::ParameterStateXml::load (parameters, *root);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuellgradeAudioProcessor();
}
