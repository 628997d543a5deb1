#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{
class KorvelParameters;

/**
    Reading the state and preset text both editions write. The writer is KorvelParameters::getParametersAsXml
    followed by KorvelParameters::saveXmlToMemBlock (the application appends its graph element in between).
*/
struct ParameterStateXml
{
    /** The root element of state bytes, or null when the input gate refuses them. */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::MemoryBlock& bytes);

    /** True when a root carries at least one module this system knows. States and presets are files people
        exchange; a document that names none of our modules is somebody else's and must change nothing. */
    static bool isParameterState (const juce::XmlElement& root);

    /** Hands the element (graph already removed) to the registry's merge; returns false when it was refused. */
    static bool load (KorvelParameters& registry, const juce::XmlElement& root);
};
} // namespace korvel
