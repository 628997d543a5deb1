/*
 * Parses state or preset bytes through the input gate, then merges them into the registry only
 * when the root holds a child whose tag names one of the known modules. Otherwise load returns
 * false and the registry is left unchanged.
 */
#include "ParameterStateXml.h"
#include "Definitions.h"
#include "InputGate.h"
#include "KorvelParameters.h"

namespace korvel
{
std::unique_ptr<juce::XmlElement> ParameterStateXml::parseText (const juce::MemoryBlock& bytes)
{
    return InputGate::parseXml (bytes);
}

bool ParameterStateXml::isParameterState (const juce::XmlElement& root)
{
    // Exact tags: the tree compares identifiers case-sensitively, so "scale" would match nothing anyway.
    for (auto* child : root.getChildIterator())
        for (auto* tag : { "SCALE", "MIDI_TRANSLATOR", "MIDI_OPTIONS", "HOST_PARAMETERS", "MIDI_ASSIGNMENTS" })
            if (child->getTagName() == tag)
                return true;
    // An empty root, or one holding only unknown tags, gives false.
    return false;
}

bool ParameterStateXml::load (KorvelParameters& registry, const juce::XmlElement& root)
{
    if (! isParameterState (root))
        return false;

    // The whole element is converted to a tree and handed to the registry's merge.
    registry.setCurrParameters (juce::ValueTree::fromXml (root));
    return true;
}
} // namespace korvel
