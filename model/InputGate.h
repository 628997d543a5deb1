#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace korvel
{
/**
    The one way in for bytes that come from outside: host states, presets, graph documents, "PluginList", the crash
    list, "UserScales.json" and the scanner's answers.

    The class library's own XML and JSON parsers are not safe on such bytes: they walk invalid UTF-8 past the end of
    their buffer, recurse once per nesting level, and a few crafted bytes hang them or overflow the stack. So they
    never see outside text. Text that is not valid UTF-8 is refused before anything reads it; XML goes through expat
    (streaming, not recursive) and JSON through an iterative reader, and both build the class library's tree within
    bounds of size, nesting and node count that no file of ours comes near.
*/
struct InputGate
{
    /** Deepest nesting of elements or of JSON arrays and objects. */
    static constexpr int deepestNesting = 64;
    /** Largest document; a hosted instrument's state travels inside states and graph documents. */
    static constexpr size_t largestDocument = (size_t) 256 * 1024 * 1024;
    /** Most elements, attributes, texts or JSON values in one document. */
    static constexpr int mostNodes = 1000000;
    /** Most attributes of one element (the class library adds each by a linear search). */
    static constexpr int mostAttributes = 256;

    /** True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. */
    static bool isValidUtf8 (const void* data, size_t size) noexcept;

    /** The document element; null when the bytes are not a well-formed UTF-8 XML document within the bounds, or
        when they declare entities. Zero bytes after the document (some hosts pad states) are ignored. A document
        that holds others in its own encoding (a settings file holds the last state) may be given a larger bound. */
    static std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t size, size_t largest = largestDocument);
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::MemoryBlock& bytes);
    static std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

    /** Reads one JSON value (object, array, text, number, true, false or null) into a var: integers as int or
        int64 when they fit, other numbers as double. Fails, leaving the result void, on anything else, on
        trailing content, and beyond the bounds. Accepts the class library's leniencies that hand-edited files may
        rely on: trailing commas, single-quoted texts and escapes such as \a. */
    static juce::Result parseJson (const void* data, size_t size, juce::var& result);
    static juce::Result readJsonFile (const juce::File& file, juce::var& result);

    /** The lines of a text file in UTF-8 (with or without a byte-order mark) or in UTF-16 with a byte-order mark,
        the form the class library's directory scanner writes its crash list in; CR LF, LF or CR end a line.
        False when the file cannot be read, is too large, or is not valid text. */
    static bool readLines (const juce::File& file, juce::StringArray& lines);

    /** The whole file; fails when it cannot be opened or read, or is larger than largestDocument. */
    static juce::Result readFile (const juce::File& file, juce::MemoryBlock& bytes);

    /** Copies a file whose content could not be read to a sibling named after it with ".bak" (or a numbered
        sibling when that name is taken) before anything overwrites it. The sibling is one this call creates, so
        processes that keep the same file aside at once each write a copy of their own, and a copy this call did
        not make is never touched. The copy is written and flushed in full or removed and the result says why
        not; when it was, keptAs (if given) names the copy. A file met again (one that could not be removed or
        rewritten since) is not copied again: a numbered sibling met on the way that already holds the same bytes
        is the copy. */
    static juce::Result keepAside (const juce::File& file, juce::File* keptAs = nullptr);

    /** The moments at which another process may save a new file under the name of one being kept aside, or keep
        it aside itself (opening: between a look at the name and the opening of what it names). */
    enum class KeepAsideStep { opening, copying, flushing, removing, nameTaken };
    /** Tests only: called at each of those moments, so that a test can save there. */
    static inline std::function<void (KeepAsideStep)> keepAsideStepForTests;

    /**
        A file held open from its reading until it has been kept aside and removed.

        Another process may give the name to a new file meanwhile: the class library saves by renaming a new file
        over the old one. What is copied and removed is still the file that was read, and the new one is left
        where it is.
    */
    class HeldFile
    {
    public:
        explicit HeldFile (const juce::File& file);
        ~HeldFile();

        /** False when there was no file to open under the name (nothing, or a folder): another process may have
            removed it since anything looked at the name. */
        bool exists() const noexcept;

        /** The whole file, as readFile reads it, up to the given size. */
        juce::Result read (juce::MemoryBlock& bytes, size_t largest = largestDocument);

        /** Copies the file aside, as keepAside does. */
        juce::Result keepAside (juce::File* keptAs = nullptr);

        /** Removes the name while it refers to this file. True when the name no longer refers to it: removed here,
            or by another process, or given to another file, which is left as it is. */
        bool removeName();

    private:
        static void step (KeepAsideStep reached);
        /** True when the sibling is a file of its own holding exactly the bytes of this one. */
        bool holdsTheSameBytes (const juce::File& copy) const;

        juce::File file;
        int descriptor = -1;
        int openError = 0;
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0;
        bool isFolder = false;

        JUCE_DECLARE_NON_COPYABLE (HeldFile)
    };
};
} // namespace korvel
