#include "ParameterStateXml.h"
#include "Definitions.h"
#include "KorvelParameters.h"

namespace korvel
{
namespace
{
const juce::Identifier arrayValue { "ARRAY_VALUE" };
}

std::unique_ptr<juce::XmlElement> ParameterStateXml::createXml (const juce::ValueTree& parameters)
{
    auto copy = parameters.createCopy();

    for (auto module : copy)
    {
        for (auto parameter : module)
        {
            if (! (bool) parameter.getProperty (params::PARAM_VALUE_IS_ARRAY, false))
                continue;

            if (auto* values = parameter.getProperty (params::PARAM_VALUE).getArray())
                for (auto& value : *values)
                    parameter.appendChild (juce::ValueTree (arrayValue, { { params::PARAM_VALUE, value } }), nullptr);

            parameter.setProperty (params::PARAM_VALUE, 0, nullptr);
        }
    }

    return copy.createXml();
}

juce::MemoryBlock ParameterStateXml::writeText (const juce::XmlElement& root)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    root.writeTo (out, format);
    out.flush();
    return block;
}

std::unique_ptr<juce::XmlElement> ParameterStateXml::parseText (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    return juce::parseXML (bytes.toString());
}

bool ParameterStateXml::isParameterState (const juce::XmlElement& root)
{
    // Exact tags: the tree compares identifiers case-sensitively, so "scale" would match nothing anyway.
    for (auto* child : root.getChildIterator())
        for (auto* tag : { "SCALE", "MIDI_TRANSLATOR", "MIDI_OPTIONS", "HOST_PARAMETERS", "MIDI_ASSIGNMENTS" })
            if (child->getTagName() == tag)
                return true;
    return false;
}

bool ParameterStateXml::load (KorvelParameters& registry, const juce::XmlElement& root)
{
    if (! isParameterState (root))
        return false;

    registry.setCurrParameters (juce::ValueTree::fromXml (root));
    return true;
}
} // namespace korvel
