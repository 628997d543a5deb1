#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{
/**
    Stands between a properties file of the class library (the standalone wrapper's settings, the application
    properties) and the class library's own XML reader, which a few damaged bytes can send into an endless loop.

    Run it on the file before a `juce::PropertiesFile` opens it. The input gate reads the file; a file that is not a
    properties document (a "PROPERTIES" element holding only named "VALUE" entries) is kept aside as "<name>.bak"
    and removed, so the class library starts from its defaults. A file the gate accepts but that is not byte for
    byte what the class library's own writer makes of it is rewritten in that form first, so the class library's
    reader only ever sees what its writer wrote.
*/
struct SettingsFileGate
{
    enum class State
    {
        usable,     ///< absent, empty, or readable as it is now on the disk
        keptAside,  ///< damaged: kept as a ".bak" sibling and removed, so the defaults are used
        unusable    ///< damaged (or not rewritable) and still in place: nothing may read it
    };

    struct Outcome
    {
        State state = State::usable;
        /** What to tell the user, once; empty when the file was usable. */
        juce::String notice;
    };

    static Outcome check (const juce::File& file);

    /** True when the element is a properties document the class library's reader takes as it is. */
    static bool isPropertiesDocument (const juce::XmlElement& root);
};
} // namespace korvel
