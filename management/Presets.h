#pragma once

#include <juce_core/juce_core.h>

class MidiHostPluginAudioProcessor;

/** Preset files: the processor's whole state, as it saves it, in a ".quellgrade" file. */
class Presets
{
public:
    static constexpr const char* extension = ".quellgrade";
    static constexpr const char* filePattern = "*.quellgrade";

    /** The folder the dialogs start in, created when missing (a failure is left to the dialog to show). */
    static juce::File prepareFolder();

    /** The name both dialogs offer first. */
    static juce::File getInitialFile();

    /** The file a chosen name is saved as: the extension is appended unless the name already ends in it, so
        "Saba 2.5" keeps its ".5". An extension typed in other letters is written in lower case: the file
        dialogs' filters may be case-sensitive (GTK's are), and the open dialog must show what was saved. */
    static juce::File withPresetExtension (const juce::File& chosen);

    static bool hasPresetExtension (const juce::File& file);

    /** Replaces the file with the processor's state as a whole; a failed write leaves no file of its own. An
        instrument's state that would make the preset larger than read() takes is left out: the preset keeps the
        one the file it replaces holds for the same instrument, or none, and note (if given) says so. */
    static juce::Result write (MidiHostPluginAudioProcessor& processor, const juce::File& file, juce::String* note = nullptr);

    /** Hands the file's state to the processor; fails for a file that is no preset or that cannot be read. */
    static juce::Result read (MidiHostPluginAudioProcessor& processor, const juce::File& file);
};
