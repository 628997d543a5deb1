#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace korvel
{
/**
    Text that comes from outside as bytes: names from readdir and realpath, the environment, the user database,
    the command line and the requests on the scanner's pipe. Every reader of such bytes asks here before the class
    library sees them.

    On Linux a name is any bytes, and an archive made on another system, a FAT drive mounted with another character
    set or a Windows plug-in's resources bring names that are not UTF-8. The class library takes a C string as UTF-8
    without looking: it sizes its buffer by decoding and then copies the raw bytes, so bytes that are not UTF-8 make
    it write past the buffer. A path it cannot hold cannot be opened through it either, so such text is not taken.
*/
struct OutsideText
{
    /** The text of the bytes, or nothing when they are not UTF-8 (the input gate's rule). */
    static std::optional<juce::String> read (const char* bytes, size_t size);

    /** The text of a C string; nothing for a null pointer or bytes that are not UTF-8. */
    static std::optional<juce::String> read (const char* cString);

    /** The bytes for a message to the user: what is UTF-8 as it is, every other byte as U+FFFD, as file managers
        show such names. Never to be used as a path. */
    static juce::String shown (const char* bytes, size_t size);

    /** The command line as the class library may read it, null-terminated: arguments that are not UTF-8 are left
        out, and a program name that is not becomes empty. Each points into argv. */
    static std::vector<const char*> arguments (int argc, const char* const* argv);

    /** Empties a program name that is not UTF-8 in the process's own argument vector, the one main() was given. The
        loader names the running program by argv[0] of that very vector, and the class library reads that name
        unchecked wherever it looks for its own executable (its host side of every VST3 load does), and then names
        none; findOwnBinary() asks the system. */
    static void clearProgramNameIfNotText (int argc, char** argv);

    /** Leaves a working folder whose path is not UTF-8 for the root folder, as a file manager may start a program in
        the folder that holds it. The class library reads the working folder unchecked: as it first lays out text
        (its font search), on every VST3 load and wherever it looks for its own executable. A program name that is
        relative was relative to that folder: one that leads through folders is replaced in argv by the absolute
        path it resolves to while that is text, and otherwise emptied as clearProgramNameIfNotText() does. */
    static void leaveWorkingFolderIfNotText (int argc, char** argv);
};
} // namespace korvel
