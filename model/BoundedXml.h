#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{
/** Parses an XML text that came from outside (a state, a preset, a graph document), refusing one nested deeper
    than any file of ours: the class library's parser recurses once per level and a hostile file could overflow
    the stack. Null when the text is too deep or not well-formed. */
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, int deepestNesting = 64);
} // namespace korvel
