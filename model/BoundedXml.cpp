#include "BoundedXml.h"

namespace korvel
{
namespace
{
// The deepest element nesting of an XML text, without parsing it. The class library's parser recurses once per
// level, so a hostile preset nested a few hundred thousand levels deep would overflow the stack; a state of ours
// or a graph document is a few levels deep. Text inside quotes, comments, CDATA and declarations is skipped.
int nestingDepth (juce::String::CharPointerType p)
{
    int depth = 0, deepest = 0;

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;
        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
        {
            const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
            if (end < 0)
                break;
            p += end + 3;
            continue;
        }
        if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
        {
            const auto end = p.indexOf (juce::CharPointer_ASCII ("]]>"));
            if (end < 0)
                break;
            p += end + 3;
            continue;
        }

        const bool closing = *p == '/';
        const bool declaration = *p == '?' || *p == '!';
        if (closing)
            --depth;
        else if (! declaration)
            deepest = juce::jmax (deepest, ++depth);

        // To the end of the tag, quotes respected; "/>" ends an element that has no content.
        juce::juce_wchar quote = 0, previous = 0;
        for (; ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                if (previous == '/' && ! closing && ! declaration)
                    --depth;
                ++p;
                break;
            }
            previous = c;
        }
    }

    return deepest;
}

} // namespace

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, int deepestNesting)
{
    if (nestingDepth (text.getCharPointer()) > deepestNesting)
        return nullptr;
    return juce::parseXML (text);
}
} // namespace korvel
