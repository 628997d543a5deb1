#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{
class KorvelParameters;

/**
    The parameter tree as the state and preset text both editions write: UTF-8 XML of the tree with each array
    value spelled out as "ARRAY_VALUE" children. The application appends its graph element to the root before
    writing; the plug-in edition writes the tree alone.
*/
struct ParameterStateXml
{
    /** The tree as an element, arrays spelled out; the live tree is not touched. */
    static std::unique_ptr<juce::XmlElement> createXml (const juce::ValueTree& parameters);

    /** The element as state bytes: declaration, CR LF line ends, line wrap 60, no terminating zero. */
    static juce::MemoryBlock writeText (const juce::XmlElement& root);

    /** The root element of state bytes, or null when they are not a well-formed XML document. */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::MemoryBlock& bytes);

    /** True when a root carries at least one module this system knows. States and presets are files people
        exchange; a document that names none of our modules is somebody else's and must change nothing. */
    static bool isParameterState (const juce::XmlElement& root);

    /** Hands the element (graph already removed) to the registry's merge; returns false when it was refused. */
    static bool load (KorvelParameters& registry, const juce::XmlElement& root);
};
} // namespace korvel
