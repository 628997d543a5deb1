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

juce::Result Presets::write (MidiHostPluginAudioProcessor& processor, const juce::File& file, juce::String* note)
{
    // The preset this one replaces holds the instrument's state from before.
    const auto data = processor.createSaveData ([&file]
    {
        juce::MemoryBlock earlier;
        if (file.existsAsFile() && korvel::InputGate::readFile (file, earlier).failed())
            earlier.reset();
        return earlier;
    });

    // An empty block is no preset (nor is one too large even without the instrument's state): whatever file has
    // the name stays as it was.
    if (data.bytes.isEmpty() || korvel::AtomicFileWriter::writeData (file, data.bytes.getData(), data.bytes.getSize()).failed())
        return juce::Result::fail ("Couldn't save preset");

    using Kept = MidiHostPluginAudioProcessor::InstrumentState;
    if (note != nullptr && data.instrumentState != Kept::whole)
        *note = data.instrumentState == Kept::earlier
                    ? "Preset saved without the instrument's state, which is too large to keep: it keeps the state the preset held before."
                    : "Preset saved without the instrument's state, which is too large to keep: the instrument opens with its own defaults.";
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
