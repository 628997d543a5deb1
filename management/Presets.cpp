#include "Presets.h"

#include <AtomicFileWriter.h>
#include <InputGate.h>
#include <MidiHostPluginAudioProcessor.h>
#include <RealFolders.h>

juce::File Presets::prepareFolder()
{
    const auto folder = korvel::getPresetFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File Presets::getInitialFile()
{
    return korvel::getPresetFolder().getChildFile ("New Preset");
}

juce::File Presets::withPresetExtension (const juce::File& chosen)
{
    if (hasPresetExtension (chosen))
        return chosen.withFileExtension (extension);
    return juce::File (chosen.getFullPathName() + extension);
}

bool Presets::hasPresetExtension (const juce::File& file)
{
    return file.hasFileExtension (extension);
}

juce::Result Presets::write (MidiHostPluginAudioProcessor& processor, const juce::File& file)
{
    const auto data = processor.createSaveData();

    // An empty block is no preset, and one larger than read() takes is a preset that never opens: whatever file
    // has the name stays as it was.
    if (data.isEmpty() || data.getSize() > korvel::InputGate::largestDocument
        || korvel::AtomicFileWriter::writeData (file, data.getData(), data.getSize()).failed())
        return juce::Result::fail ("Couldn't save preset");
    return juce::Result::ok();
}

juce::Result Presets::read (MidiHostPluginAudioProcessor& processor, const juce::File& file)
{
    if (! hasPresetExtension (file))
        return juce::Result::fail ("Not a QuellGrade preset");

    if (! file.existsAsFile())
        return juce::Result::fail ("Couldn't open preset");

    // Larger than any state the processor takes: refused by its size, before a byte of it is read.
    if (file.getSize() > (juce::int64) korvel::InputGate::largestDocument)
        return juce::Result::fail ("Not a QuellGrade preset");

    juce::MemoryBlock data;
    if (korvel::InputGate::readFile (file, data).failed() || data.isEmpty())
        return juce::Result::fail ("Couldn't open preset");

    if (! processor.loadSaveData (std::move (data)))
        return juce::Result::fail ("Not a QuellGrade preset");
    return juce::Result::ok();
}
