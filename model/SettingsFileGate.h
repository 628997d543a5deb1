#pragma once

#include "InputGate.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{
/** The largest settings file read for states of up to the given size. The wrapper keeps the last state in its
    settings file in base64, once more than the state itself, so the file is read up to the size that holds any such
    state in that form, with ample room for the few other values beside it: what the app writes, it reads back. */
constexpr size_t largestSettingsFileHolding (size_t largestState)
{
    return (largestState + 2) / 3 * 4 + (size_t) 16 * 1024 * 1024;
}

/**
    Stands between a properties file of the class library (the standalone wrapper's settings, the application
    properties) and the class library's own XML reader, which a few damaged bytes can send into an endless loop.

    Run it on the file before a `juce::PropertiesFile` opens it. The input gate reads the file; a file that is not a
    properties document (a "PROPERTIES" element holding only named "VALUE" entries, whose values the class library
    reads as XML again only where they are documents in its writer's form) is kept aside as "<name>.bak" and
    removed, so the class library starts from its defaults. Should another instance save its settings over the
    name meanwhile, its file stays. A file the gate accepts but that is not byte for byte what the class library's
    own writer makes of it is rewritten in that form first, so the class library's reader only ever sees what its
    writer wrote.
*/
struct SettingsFileGate
{
    enum class State
    {
        usable,     ///< absent, empty, or readable as it is now on the disk
        keptAside,  ///< damaged: kept as a ".bak" sibling and removed, so the defaults are used
        unusable    ///< damaged (or not rewritable) and still in place: nothing may read it, and this run's
                    ///< settings go to makeSettingsOfThisRun()
    };

    struct Outcome
    {
        State state = State::usable;
        /** What to tell the user, once; empty when the file was usable. */
        juce::String notice;
    };

    /** The largest file read: one holding the largest state the processor takes. */
    static constexpr size_t largestFile = largestSettingsFileHolding (InputGate::largestDocument);

    /** Only tests give a smaller largest state, to read a file larger than one state with small ones. */
    static Outcome check (const juce::File& file, size_t largestState = InputGate::largestDocument);

    /** The settings of a run whose file is unusable: kept in memory, with no file to read or write, and never
        waiting to be saved (the notice has told the user that they will not be kept). */
    static std::unique_ptr<juce::PropertiesFile> makeSettingsOfThisRun (const juce::PropertiesFile::Options& options);

    /** True when the element is a properties document the class library's reader takes as it is, and each value
        the class library reads as XML again is a document in the form its writer gives one. */
    static bool isPropertiesDocument (const juce::XmlElement& root);
};
} // namespace korvel
