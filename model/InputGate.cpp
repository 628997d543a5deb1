#include "InputGate.h"

#include <expat.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace korvel
{
namespace
{
bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** Bytes without the zero bytes some hosts append to a state. */
size_t withoutTrailingZeros (const char* bytes, size_t size) noexcept
{
    while (size > 0 && bytes[size - 1] == 0)
        --size;
    return size;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// What the class library's own decoder makes of the bytes, characters above U+10FFFF included (see
// ForeignReferences), without the assertion its checked form raises on those.
juce::String fromUtf8 (const std::string& text)
{
    return juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));
}

//==============================================================================
/** The class library's XML writer writes every character of a text that is not plain ASCII as a character
    reference, control characters (from device names, plug-in names, paths) among them, and its reader takes them
    back. expat takes only the references XML 1.0 allows, so before expat reads a document each reference to a
    character outside XML 1.0 is swapped for a stand-in that expat takes, and the characters they name are put
    back in place of the stand-ins, in document order, as the tree is built.

    The stand-in is a noncharacter no file of ours holds; where a document does hold it (as a byte sequence or as a
    reference, in a text, a CDATA section or an attribute value), it stands for itself in the same order. */
class ForeignReferences
{
public:
    static constexpr juce::uint32 standIn = 0xfdd0;

    /** False, leaving the document as it is, when it needs no swap (or holds a declaration, which it is left to
        expat to refuse or take). */
    bool swap (const char* bytes, size_t size)
    {
        const auto* const end = bytes + size;
        if (! mayHoldForeignReference (bytes, end))
            return false;

        const char* p = bytes;
        bool swapped = false;
        document.clear();
        document.reserve (size);
        characters.clear();

        const auto startsWith = [&] (const char* at, const char* text)
        {
            const auto length = strlen (text);
            return (size_t) (end - at) >= length && memcmp (at, text, length) == 0;
        };

        // Just past the closing text; null when it never comes.
        const auto skipPast = [&] (const char* from, const char* closing) -> const char*
        {
            const auto length = strlen (closing);
            for (auto* at = from; (size_t) (end - at) >= length; ++at)
                if (memcmp (at, closing, length) == 0)
                    return at + length;
            return nullptr;
        };

        // Text or an attribute value: one reference, one stand-in, or one byte.
        const auto takeOne = [&]
        {
            if (startsWith (p, "\xef\xb7\x90"))
            {
                characters.push_back (standIn);
                document.append (p, 3);
                p += 3;
                return;
            }

            juce::uint32 named = 0;
            if (const auto* after = readReference (p, end, named))
            {
                if (named == standIn)
                {
                    characters.push_back (standIn);
                }
                else if (isForeign (named))
                {
                    characters.push_back (named);
                    document += "&#xFDD0;";
                    p = after;
                    swapped = true;
                    return;
                }

                document.append (p, (size_t) (after - p));
                p = after;
                return;
            }

            document += *p++;
        };

        while (p < end)
        {
            if (*p != '<')
            {
                takeOne();
                continue;
            }

            const char* after = nullptr;

            if (startsWith (p, "<!--"))
                after = skipPast (p + 4, "-->");
            else if (startsWith (p, "<?"))
                after = skipPast (p + 2, "?>");
            else if (startsWith (p, "<![CDATA["))
            {
                after = skipPast (p + 9, "]]>");
                for (auto* at = p + 9; after != nullptr && at + 3 <= after - 3; ++at)
                    if (memcmp (at, "\xef\xb7\x90", 3) == 0)
                        characters.push_back (standIn);
            }
            else if (startsWith (p, "<!"))
                return false;
            else
            {
                // A tag: references count only inside its quoted attribute values.
                char quote = 0;
                document += *p++;

                while (p < end)
                {
                    if (quote != 0 && *p != quote)
                    {
                        takeOne();
                        continue;
                    }

                    const auto c = *p++;
                    document += c;

                    if (quote != 0)
                        quote = 0;
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '>')
                        break;
                }
                continue;
            }

            if (after == nullptr)
            {
                document.append (p, (size_t) (end - p));
                break;
            }

            document.append (p, (size_t) (after - p));
            p = after;
        }

        return swapped;
    }

    /** The document with its references swapped. */
    std::string document;
    /** What each stand-in in the document stands for, in document order. */
    std::vector<juce::uint32> characters;

private:
    /** A character the class library's strings hold but XML 1.0 does not allow (a string never holds 0). Its
        UTF-8 decoder takes lead bytes up to 0xff as the start of four bytes, so a name read from a device (ALSA's
        descriptions) may hold a code point up to 0x3fffff, which its writer writes as a reference like any other. */
    static bool isForeign (juce::uint32 c) noexcept
    {
        const bool xml = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
                         || (c >= 0x10000 && c <= 0x10ffff);
        return ! xml && c != 0 && c <= largestCharacter;
    }

    /** The largest code point four bytes give in the class library's decoding. */
    static constexpr juce::uint32 largestCharacter = 0x3fffff;

    /** Most documents hold no such reference; they are not copied. */
    static bool mayHoldForeignReference (const char* p, const char* end) noexcept
    {
        while ((p = static_cast<const char*> (memchr (p, '&', (size_t) (end - p)))) != nullptr)
        {
            juce::uint32 named = 0;
            if (readReference (p, end, named) != nullptr && isForeign (named))
                return true;
            ++p;
        }
        return false;
    }

    /** After a character reference ("&#65;", "&#x41;") starting at p, with the character it names; null when p
        holds none (or one too long to name a character, which expat refuses). */
    static const char* readReference (const char* p, const char* end, juce::uint32& named) noexcept
    {
        if (end - p < 4 || p[0] != '&' || p[1] != '#')
            return nullptr;

        p += 2;
        const bool hex = *p == 'x';
        if (hex)
            ++p;

        juce::uint32 value = 0;
        int digits = 0;

        for (; p != end && *p != ';'; ++p, ++digits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *p)
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (digit < 0 || digits >= 8)
                return nullptr;
            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        if (p == end || digits == 0)
            return nullptr;

        named = value;
        return p + 1;
    }
};

//==============================================================================
/** Builds the class library's element tree from expat's events. Children are collected per open element and
    linked in when it closes: appending one by one would walk the sibling list each time. */
class XmlBuilder
{
public:
    /** standIns: what the stand-ins of swapped references stand for (see ForeignReferences), or null. */
    XmlBuilder (XML_Parser p, const std::vector<juce::uint32>* standIns) : parser (p), swapped (standIns)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characters);
        XML_SetCdataSectionHandler (parser, startCdata, endCdata);
        // No file of ours declares entities; refusing them leaves no room for expansion attacks.
        XML_SetEntityDeclHandler (parser, entityDeclaration);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    bool hasFailed() const noexcept { return failed; }

    std::unique_ptr<juce::XmlElement> takeRoot()
    {
        // Every stand-in must have met its place; a count that differs means the swap misread the document.
        if (swapped != nullptr && nextSwapped != swapped->size())
            return nullptr;
        return std::move (root);
    }

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static XmlBuilder& of (void* user) { return *static_cast<XmlBuilder*> (user); }

    void stop()
    {
        failed = true;
        XML_StopParser (parser, XML_FALSE);
    }

    bool countNode()
    {
        if (++nodes <= InputGate::mostNodes)
            return true;
        stop();
        return false;
    }

    // Text between two tags becomes one text element, as the class library's reader makes it: comments inside
    // it do not split it, and text of blanks only is dropped (CDATA is kept whatever it holds). A blank is what
    // the class library's reader calls one: whatever iswspace takes in the process's locale, vertical tab and
    // form feed always, which its writer writes as references.
    void flushText (bool keepBlank)
    {
        if (text.empty())
            return;

        bool blank = true;
        for (auto c : text)
            blank = blank && isXmlSpace (c);

        if ((keepBlank || ! blank) && ! stack.empty())
        {
            // Restored even when dropped: the stand-ins it holds are used up in document order.
            auto content = restored (text);
            if ((keepBlank || content.containsNonWhitespaceChars()) && countNode())
                stack.back().children.emplace_back (juce::XmlElement::createTextElement (content));
        }

        text.clear();
    }

    static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = of (user);
        if (b.failed)
            return;

        b.flushText (false);

        if ((int) b.stack.size() >= InputGate::deepestNesting || ! b.countNode())
        {
            b.stop();
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int count = 0;

        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            if (++count > InputGate::mostAttributes || ! b.countNode())
            {
                b.stop();
                return;
            }
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), b.restored (a[1]));
        }

        b.stack.push_back ({ std::move (element), {} });
    }

    static void XMLCALL endElement (void* user, const XML_Char*)
    {
        auto& b = of (user);
        if (b.failed || b.stack.empty())
            return;

        b.flushText (false);

        auto open = std::move (b.stack.back());
        b.stack.pop_back();

        for (auto child = open.children.rbegin(); child != open.children.rend(); ++child)
            open.element->prependChildElement (child->release());

        if (b.stack.empty())
            b.root = std::move (open.element);
        else
            b.stack.back().children.push_back (std::move (open.element));
    }

    static void XMLCALL characters (void* user, const XML_Char* s, int length)
    {
        auto& b = of (user);
        if (! b.failed && length > 0)
            b.text.append (s, (size_t) length);
    }

    static void XMLCALL startCdata (void* user)
    {
        if (! of (user).failed)
            of (user).flushText (false);
    }

    static void XMLCALL endCdata (void* user)
    {
        if (! of (user).failed)
            of (user).flushText (true);
    }

    static void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int,
                                           const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        of (user).stop();
    }

    /** The text as read, with every stand-in replaced by what it stands for. */
    juce::String restored (const std::string& utf8)
    {
        if (swapped == nullptr || utf8.find ("\xef\xb7\x90") == std::string::npos)
            return fromUtf8 (utf8);

        std::string out;
        for (size_t i = 0; i < utf8.size();)
        {
            if (utf8.compare (i, 3, "\xef\xb7\x90") != 0)
            {
                out += utf8[i++];
                continue;
            }

            if (nextSwapped == swapped->size())
            {
                stop();
                return {};
            }

            appendUtf8 (out, (*swapped)[nextSwapped++]);
            i += 3;
        }
        return fromUtf8 (out);
    }

    XML_Parser parser;
    const std::vector<juce::uint32>* swapped;
    size_t nextSwapped = 0;
    std::vector<OpenElement> stack;
    std::unique_ptr<juce::XmlElement> root;
    std::string text;
    int nodes = 0;
    bool failed = false;
};

//==============================================================================
/** A JSON reader that keeps its nesting on a stack of its own instead of the call stack. */
class JsonReader
{
public:
    JsonReader (const char* begin, const char* finish) : p (begin), end (finish) {}

    juce::Result read (juce::var& result)
    {
        struct Frame
        {
            juce::var container;
            juce::Identifier key;
            bool isObject = false;
            int members = 0;
        };

        std::vector<Frame> stack;
        juce::var value;

        skipSpace();
        if (p == end)
            return fail ("no value");

        for (;;)
        {
            skipSpace();
            if (p == end)
                return fail ("unexpected end");

            if (*p == '{' || *p == '[')
            {
                const bool isObject = *p == '{';
                ++p;

                if ((int) stack.size() >= InputGate::deepestNesting)
                    return fail ("nested too deeply");
                if (! countValue())
                    return fail ("too many values");

                stack.push_back ({ isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>()),
                                   {}, isObject, 0 });
                skipSpace();

                if (p != end && *p == (isObject ? '}' : ']'))
                {
                    ++p;
                    value = std::move (stack.back().container);
                    stack.pop_back();
                }
                else
                {
                    if (isObject)
                        if (auto r = readKey (stack.back().key); r.failed())
                            return r;
                    continue;
                }
            }
            else
            {
                if (! countValue())
                    return fail ("too many values");
                if (auto r = readScalar (value); r.failed())
                    return r;
            }

            // A complete value: hand it to its container, and close every container it completes.
            for (;;)
            {
                if (stack.empty())
                {
                    skipSpace();
                    if (p != end)
                        return fail ("text after the value");
                    result = std::move (value);
                    return juce::Result::ok();
                }

                auto& frame = stack.back();

                if (frame.isObject)
                {
                    if (++frame.members > InputGate::mostAttributes)
                        return fail ("too many members in one object");
                    frame.container.getDynamicObject()->setProperty (frame.key, value);
                }
                else
                {
                    frame.container.getArray()->add (value);
                }

                value = juce::var();
                skipSpace();
                if (p == end)
                    return fail ("unexpected end");

                const char closing = frame.isObject ? '}' : ']';

                if (*p == ',')
                {
                    ++p;
                    skipSpace();

                    // A comma before the closing bracket is forgiven, as the class library's reader does.
                    if (p == end || *p != closing)
                    {
                        if (frame.isObject)
                            if (auto r = readKey (frame.key); r.failed())
                                return r;
                        break;
                    }
                }

                if (*p != closing)
                    return fail (juce::String ("expected ',' or '") + closing + "'");

                ++p;
                value = std::move (frame.container);
                stack.pop_back();
            }
        }
    }

private:
    static juce::Result fail (const juce::String& what) { return juce::Result::fail ("Not readable JSON: " + what); }

    static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    void skipSpace() noexcept
    {
        while (p != end && isXmlSpace (*p))
            ++p;
    }

    bool countValue() noexcept { return ++values <= InputGate::mostNodes; }

    bool matches (const char* word) noexcept
    {
        const auto length = strlen (word);
        if ((size_t) (end - p) < length || memcmp (p, word, length) != 0)
            return false;
        p += length;
        return true;
    }

    juce::Result readKey (juce::Identifier& key)
    {
        skipSpace();
        if (p == end || (*p != '"' && *p != '\''))
            return fail ("expected a member name");

        juce::String name;
        if (auto r = readString (name); r.failed())
            return r;
        if (name.isEmpty())
            return fail ("empty member name");

        key = juce::Identifier (name);
        skipSpace();
        if (p == end || *p != ':')
            return fail ("expected ':'");
        ++p;
        return juce::Result::ok();
    }

    juce::Result readScalar (juce::var& value)
    {
        const auto c = *p;

        if (c == '"' || c == '\'')
        {
            juce::String text;
            if (auto r = readString (text); r.failed())
                return r;
            value = text;
            return juce::Result::ok();
        }

        if (c == '-' || isDigit (c))
            return readNumber (value);

        if (matches ("true"))  { value = true;        return juce::Result::ok(); }
        if (matches ("false")) { value = false;       return juce::Result::ok(); }
        if (matches ("null"))  { value = juce::var(); return juce::Result::ok(); }

        return fail ("unexpected character");
    }

    bool readHex4 (juce::uint32& unit) noexcept
    {
        if (end - p < 4)
            return false;

        unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *p++);
            if (digit < 0)
                return false;
            unit = (unit << 4) | (juce::uint32) digit;
        }
        return true;
    }

    juce::Result readString (juce::String& result)
    {
        const auto quote = *p++;
        std::string out;

        for (;;)
        {
            if (p == end)
                return fail ("unterminated text");

            const auto c = *p++;

            if (c == quote)
                break;

            // A text of the class library cannot hold a zero character.
            if (c == 0)
                return fail ("zero character in a text");

            if (c != '\\')
            {
                out += c;
                continue;
            }

            if (p == end)
                return fail ("unterminated text");

            const auto escaped = *p++;

            switch (escaped)
            {
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;

                case 'u':
                {
                    juce::uint32 unit = 0;
                    if (! readHex4 (unit))
                        return fail ("bad unicode escape");

                    if (unit >= 0xd800 && unit <= 0xdbff)
                    {
                        juce::uint32 low = 0;
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                            return fail ("unpaired surrogate");
                        p += 2;
                        if (! readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                            return fail ("unpaired surrogate");
                        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    }
                    else if (unit >= 0xdc00 && unit <= 0xdfff)
                    {
                        return fail ("unpaired surrogate");
                    }

                    if (unit == 0)
                        return fail ("zero character in a text");

                    appendUtf8 (out, unit);
                    break;
                }

                // '"', '\'', '\\', '/' and any other escaped character stand for themselves.
                default: out += escaped; break;
            }
        }

        result = fromUtf8 (out);
        return juce::Result::ok();
    }

    juce::Result readNumber (juce::var& value)
    {
        const auto* start = p;
        bool integer = true;

        if (*p == '-')
            ++p;
        if (p == end || ! isDigit (*p))
            return fail ("bad number");
        while (p != end && isDigit (*p))
            ++p;

        if (p != end && *p == '.')
        {
            integer = false;
            ++p;
            if (p == end || ! isDigit (*p))
                return fail ("bad number");
            while (p != end && isDigit (*p))
                ++p;
        }

        if (p != end && (*p == 'e' || *p == 'E'))
        {
            integer = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || ! isDigit (*p))
                return fail ("bad number");
            while (p != end && isDigit (*p))
                ++p;
        }

        if (integer)
        {
            juce::int64 whole = 0;
            const auto [last, error] = std::from_chars (start, p, whole);

            if (error == std::errc() && last == p)
            {
                if (whole >= INT_MIN && whole <= INT_MAX)
                    value = (int) whole;
                else
                    value = whole;
                return juce::Result::ok();
            }
            // Too large for 64 bits: read as a double below.
        }

        double real = 0.0;
        const auto [last, error] = std::from_chars (start, p, real);

        if (error != std::errc() || last != p)
            return fail ("number out of range");

        value = real;
        return juce::Result::ok();
    }

    const char* p;
    const char* const end;
    int values = 0;
};

//==============================================================================
/** Enough numbered copies beside one file; beyond them something keeps failing, and more would not help. */
constexpr int mostKeptCopies = 1000;

struct FileDescriptor
{
    explicit FileDescriptor (int descriptor = -1) noexcept : fd (descriptor) {}
    ~FileDescriptor() { close(); }

    int close() noexcept { return fd >= 0 ? ::close (std::exchange (fd, -1)) : 0; }

    int fd;

    FileDescriptor (const FileDescriptor&) = delete;
    FileDescriptor& operator= (const FileDescriptor&) = delete;
};

/** Bytes copied until the end of the input; -1 when a read or a write failed. */
juce::int64 copyAll (int input, int output) noexcept
{
    char buffer[65536];
    juce::int64 total = 0;

    for (;;)
    {
        const auto got = ::read (input, buffer, sizeof (buffer));
        if (got == 0)
            return total;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }

        for (ssize_t done = 0; done < got;)
        {
            const auto put = ::write (output, buffer + done, (size_t) (got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return -1;
            done += put;
        }

        total += got;
    }
}

/** Exactly length bytes from the offset; false at an error or an early end. */
bool readExactly (int input, char* buffer, size_t length, juce::int64 offset) noexcept
{
    for (size_t done = 0; done < length;)
    {
        const auto got = ::pread (input, buffer + done, length - done, (off_t) offset + (off_t) done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += (size_t) got;
    }
    return true;
}

/** What the C library says of an error, when it says it in UTF-8 (its words depend on the locale). */
juce::String describeError (int error)
{
    const auto* text = std::strerror (error);
    const auto length = strlen (text);
    if (! InputGate::isValidUtf8 (text, length))
        return "error " + juce::String (error);
    return juce::String::fromUTF8 (text, (int) length);
}
} // namespace

//==============================================================================
bool InputGate::isValidUtf8 (const void* data, size_t size) noexcept
{
    const auto* p = static_cast<const juce::uint8*> (data);
    const auto* const end = p + size;

    while (p != end)
    {
        const auto c = *p;

        if (c < 0x80)
        {
            ++p;
            continue;
        }

        size_t following = 0;
        juce::uint8 low = 0x80, high = 0xbf;   // range of the first continuation byte

        if (c >= 0xc2 && c <= 0xdf)                   following = 1;
        else if (c == 0xe0)                           { following = 2; low = 0xa0; }
        else if (c == 0xed)                           { following = 2; high = 0x9f; }   // no surrogates
        else if (c >= 0xe1 && c <= 0xef)              following = 2;
        else if (c == 0xf0)                           { following = 3; low = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)              following = 3;
        else if (c == 0xf4)                           { following = 3; high = 0x8f; }   // nothing above U+10FFFF
        else                                          return false;

        if ((size_t) (end - p) <= following || p[1] < low || p[1] > high)
            return false;

        for (size_t i = 2; i <= following; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += following + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> InputGate::parseXml (const void* data, size_t size, size_t largest)
{
    const auto* bytes = static_cast<const char*> (data);
    size = bytes != nullptr ? withoutTrailingZeros (bytes, size) : 0;

    if (size == 0 || size > largest || ! isValidUtf8 (bytes, size))
        return nullptr;

    ForeignReferences references;
    const bool swapped = references.swap (bytes, size);
    if (swapped)
    {
        bytes = references.document.data();
        size = references.document.size();
    }

    // The encoding given here overrides whatever the document declares: it was checked as UTF-8 above.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                                XML_ParserFree);
    if (parser == nullptr)
        return nullptr;

    XmlBuilder builder (parser.get(), swapped ? &references.characters : nullptr);

    // In as few parts as expat takes: it reads a start tag only whole and begins it again with each part, so a long
    // attribute value (the wrapper keeps the last state in one) read in small parts takes time by its square.
    constexpr size_t chunk = (size_t) std::numeric_limits<int>::max();

    for (size_t offset = 0; offset < size;)
    {
        const auto length = std::min (chunk, size - offset);
        const bool last = offset + length == size;

        if (XML_Parse (parser.get(), bytes + offset, (int) length, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK
            || builder.hasFailed())
            return nullptr;

        offset += length;
    }

    return builder.takeRoot();
}

std::unique_ptr<juce::XmlElement> InputGate::parseXml (const juce::MemoryBlock& bytes)
{
    return parseXml (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> InputGate::readXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (readFile (file, bytes).failed())
        return nullptr;
    return parseXml (bytes);
}

juce::Result InputGate::parseJson (const void* data, size_t size, juce::var& result)
{
    result = juce::var();
    const auto* bytes = static_cast<const char*> (data);
    size = bytes != nullptr ? withoutTrailingZeros (bytes, size) : 0;

    if (size > largestDocument)
        return juce::Result::fail ("Not readable JSON: too large");
    if (! isValidUtf8 (bytes, size))
        return juce::Result::fail ("Not readable JSON: not UTF-8 text");

    // A byte-order mark is no part of the text.
    if (size >= 3 && memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }

    juce::var value;
    const auto outcome = JsonReader (bytes, bytes + size).read (value);
    if (outcome.wasOk())
        result = std::move (value);
    return outcome;
}

juce::Result InputGate::readJsonFile (const juce::File& file, juce::var& result)
{
    result = juce::var();
    juce::MemoryBlock bytes;
    if (auto read = readFile (file, bytes); read.failed())
        return read;
    return parseJson (bytes.getData(), bytes.getSize(), result);
}

bool InputGate::readLines (const juce::File& file, juce::StringArray& lines)
{
    juce::MemoryBlock block;
    if (readFile (file, block).failed())
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    auto size = block.getSize();
    juce::String text;

    const bool littleEndian = size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe;
    const bool bigEndian = size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff;

    if (littleEndian || bigEndian)
    {
        if (size % 2 != 0)
            return false;

        std::vector<juce::juce_wchar> characters;
        characters.reserve (size / 2);

        auto unitAt = [&] (size_t i) -> juce::uint32
        {
            return littleEndian ? (juce::uint32) (bytes[i] | (bytes[i + 1] << 8))
                                : (juce::uint32) ((bytes[i] << 8) | bytes[i + 1]);
        };

        for (size_t i = 2; i < size; i += 2)
        {
            auto unit = unitAt (i);

            if (unit >= 0xd800 && unit <= 0xdbff)
            {
                if (i + 2 >= size)
                    return false;
                const auto low = unitAt (i + 2);
                if (low < 0xdc00 || low > 0xdfff)
                    return false;
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
            else if ((unit >= 0xdc00 && unit <= 0xdfff) || unit == 0)
            {
                return false;
            }

            characters.push_back ((juce::juce_wchar) unit);
        }

        characters.push_back (0);
        text = juce::String (juce::CharPointer_UTF32 (characters.data()));
    }
    else
    {
        size = withoutTrailingZeros (reinterpret_cast<const char*> (bytes), size);
        if (size >= 3 && memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
        {
            bytes += 3;
            size -= 3;
        }
        if (! isValidUtf8 (bytes, size))
            return false;
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
    }

    lines.addLines (text);
    return true;
}

juce::Result InputGate::readFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    return HeldFile (file).read (bytes);
}

juce::Result InputGate::keepAside (const juce::File& file, juce::File* keptAs)
{
    return HeldFile (file).keepAside (keptAs);
}

//==============================================================================
InputGate::HeldFile::HeldFile (const juce::File& f) : file (f)
{
    step (KeepAsideStep::opening);
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat status {};

    if (descriptor < 0 || ::fstat (descriptor, &status) != 0)
    {
        openError = errno;
        if (descriptor >= 0)
            ::close (std::exchange (descriptor, -1));
        return;
    }

    device = (juce::uint64) status.st_dev;
    inode = (juce::uint64) status.st_ino;
    size = (juce::int64) status.st_size;
    isFolder = S_ISDIR (status.st_mode);
}

InputGate::HeldFile::~HeldFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool InputGate::HeldFile::exists() const noexcept
{
    return ! isFolder && ! (descriptor < 0 && (openError == ENOENT || openError == ENOTDIR));
}

juce::Result InputGate::HeldFile::read (juce::MemoryBlock& bytes, size_t largest)
{
    bytes.reset();

    if (! exists())
        return juce::Result::fail ("There is no file " + file.getFullPathName());
    if (descriptor < 0)
        return juce::Result::fail ("Could not read " + file.getFullPathName() + ": " + describeError (openError));

    const auto tooLarge = [&] { return juce::Result::fail ("The file " + file.getFullPathName() + " is too large to be read"); };
    if ((juce::uint64) size > largest)
        return tooLarge();

    // Bounded again: the file may have grown since its size was asked.
    bytes.setSize ((size_t) size);
    size_t total = 0;

    for (;;)
    {
        if (total == bytes.getSize())
            bytes.setSize (std::min (total + 65536, largest + 1));

        const auto got = ::pread (descriptor, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total, (off_t) total);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const auto error = errno;
            bytes.reset();
            return juce::Result::fail ("Could not read " + file.getFullPathName() + ": " + describeError (error));
        }

        total += (size_t) got;
        if (total > largest)
        {
            bytes.reset();
            return tooLarge();
        }
    }

    bytes.setSize (total);
    return juce::Result::ok();
}

juce::Result InputGate::HeldFile::keepAside (juce::File* keptAs)
{
    auto backup = file.getSiblingFile (file.getFileName() + ".bak");
    const auto failure = [&] { return juce::Result::fail ("Could not keep a copy of the unreadable file "
                                                          + file.getFullPathName() + " as " + backup.getFullPathName()); };

    step (KeepAsideStep::copying);
    if (descriptor < 0 || isFolder)
        return failure();

    // Another process may meet the same file at the same moment (two instances started together). Each copy goes
    // into a name this process has just created, so no other process writes into it or removes it, and this
    // process only ever removes a copy it made itself.
    FileDescriptor output;
    for (int number = 2;; ++number)
    {
        output.fd = ::open (backup.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (output.fd >= 0)
            break;
        if (errno != EEXIST || number > mostKeptCopies)
            return failure();

        // A file that could not be removed or rewritten is met again at each start: one full copy is enough.
        if (holdsTheSameBytes (backup))
        {
            if (keptAs != nullptr)
                *keptAs = backup;
            return juce::Result::ok();
        }

        backup = file.getSiblingFile (file.getFileName() + " (" + juce::String (number) + ").bak");
    }

    // Counted from what was read and written here, not from the names: the file may be gone or replaced by now.
    const bool copied = ::lseek (descriptor, 0, SEEK_SET) == 0 && copyAll (descriptor, output.fd) == size;
    step (KeepAsideStep::flushing);
    const bool whole = copied && ::fsync (output.fd) == 0;

    if (output.close() != 0 || ! whole)
    {
        ::unlink (backup.getFullPathName().toRawUTF8());
        return failure();
    }

    if (keptAs != nullptr)
        *keptAs = backup;
    return juce::Result::ok();
}

bool InputGate::HeldFile::removeName()
{
    step (KeepAsideStep::removing);
    if (descriptor < 0)
        return false;

    // No call removes a name only while it refers to a given file. So the name is first taken away, renamed over a
    // placeholder that this process has just made, which moves whatever the name refers to at that moment in one
    // step. What moved is removed when it is the file held (the name may be a link to it); anything else is a file
    // another process saved since, and it goes back.
    const auto name = file.getFullPathName().toStdString();
    auto placeholder = file.getSiblingFile ("." + file.getFileName() + ".removing-XXXXXX").getFullPathName().toStdString();
    FileDescriptor made (::mkostemp (placeholder.data(), O_CLOEXEC));
    if (made.fd < 0)
        return false;
    made.close();

    if (::rename (name.c_str(), placeholder.c_str()) != 0)
    {
        const bool gone = errno == ENOENT;
        ::unlink (placeholder.c_str());
        return gone;
    }

    step (KeepAsideStep::nameTaken);
    struct stat taken {};
    if (::stat (placeholder.c_str(), &taken) == 0 && (juce::uint64) taken.st_dev == device && (juce::uint64) taken.st_ino == inode)
    {
        ::unlink (placeholder.c_str());
        return true;
    }

    // Should yet another file have taken the name meanwhile, the one moved stays under the placeholder rather than
    // being removed or replacing the newer one.
    if (::renameat2 (AT_FDCWD, placeholder.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0 || errno == EEXIST)
        return true;

    // A file system without exclusive renames may still link it back.
    if (::link (placeholder.c_str(), name.c_str()) == 0)
    {
        ::unlink (placeholder.c_str());
        return true;
    }
    if (errno == EEXIST)
        return true;

    // One with neither (vfat, CIFS) leaves a look before a plain rename: a save landing between the two is replaced by
    // the one moved back, as if they had been saved in the other order, rather than the one moved staying hidden.
    struct stat there {};
    if (::lstat (name.c_str(), &there) != 0 && errno == ENOENT)
        ::rename (placeholder.c_str(), name.c_str());

    return true;
}

bool InputGate::HeldFile::holdsTheSameBytes (const juce::File& copy) const
{
    // A file of its own: not the held one under another name, nor anything that opening could block on.
    FileDescriptor other (::open (copy.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (other.fd < 0 || ::fstat (other.fd, &status) != 0 || ! S_ISREG (status.st_mode) || (juce::int64) status.st_size != size
        || ((juce::uint64) status.st_dev == device && (juce::uint64) status.st_ino == inode))
        return false;

    constexpr size_t chunk = 65536;
    std::vector<char> ours (chunk), theirs (chunk);

    for (juce::int64 offset = 0; offset < size;)
    {
        const auto length = (size_t) std::min ((juce::int64) chunk, size - offset);
        if (! readExactly (descriptor, ours.data(), length, offset) || ! readExactly (other.fd, theirs.data(), length, offset)
            || memcmp (ours.data(), theirs.data(), length) != 0)
            return false;
        offset += (juce::int64) length;
    }

    // Another process may have written it a moment ago: it is the copy only once it is on the disk.
    return ::fsync (other.fd) == 0;
}

void InputGate::HeldFile::step (KeepAsideStep reached)
{
    if (keepAsideStepForTests)
        keepAsideStepForTests (reached);
}
} // namespace korvel
