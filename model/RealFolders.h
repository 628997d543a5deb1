#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/*  Where things live. Every caller asks here rather than building paths of its own.

    Per-user folders follow the XDG base directory rules: $XDG_DATA_HOME, $XDG_CONFIG_HOME and the music folder
    win when they are set to absolute paths in UTF-8; otherwise the defaults below the real home folder are used. */
namespace korvel
{
/** The current user's home folder from the user database, so a sandboxed $HOME does not hide it. The path is
    taken as UTF-8. With no user database entry, the home folder the class library knows ($HOME); an entry with
    an empty (or relative) home, or one that is not UTF-8, gives a File with an empty path. */
juce::File getRealUserDirectory();

/** The base of the application-data folders: $XDG_DATA_HOME, else <real home>/.local/share. Per user, never
    shared between users. */
juce::File getRealCommonAppDataDirectory();

/** The application-data folder: <data base>/Korv.el/Quellgrade. Holds "UserScales.json", "PluginList" and
    "RecentlyCrashedPluginsList". Not created here. */
juce::File getApplicationDataFolder();

/** "UserScales.json" in the application-data folder. */
juce::File getUserScalesFile();

/** $XDG_CONFIG_HOME, else <real home>/.config. */
juce::File getConfigHome();

/** <config home>/Korv.el/QuellGrade/QuellGrade.settings */
juce::File getApplicationPropertiesFile();

/** Options of the application properties: name "QuellGrade", suffix "settings", XML, saved 3 seconds after a
    change, in the folder of getApplicationPropertiesFile() (given as an absolute folder name, which is what
    makes the class library put the file there). */
juce::PropertiesFile::Options getApplicationPropertiesOptions();

/** The user's music folder: $XDG_MUSIC_DIR, else the XDG_MUSIC_DIR entry of <config home>/user-dirs.dirs,
    else <real home>/Music. */
juce::File getMusicDirectory();

/** Where the host controls keep presets: <music folder>/Korv.el/QuellGrade. */
juce::File getPresetFolder();

/** The file of the program or plug-in library that holds this code, or why it cannot be named. */
struct OwnBinary
{
    enum class Outcome
    {
        found,
        pathNotText, ///< its path holds bytes that are not UTF-8, which no path of the class library can hold
        notFound     ///< nothing names it: no answer from the system, and no name it was started by that leads to it
    };

    juce::File file; ///< an empty path unless found
    Outcome outcome = Outcome::notFound;
};

/** Finds the program's file from the process itself: the system keeps its resolved path (/proc/self/exe, read as
    bytes), whatever name, working folder or links the program was started through. Where the system gives none
    that is text (no /proc, or a path that is not UTF-8), and for a plug-in's library, as the class library finds its
    currentExecutableFile: the name the loader gives (for the program, its argv[0]), taken from the working folder
    when it is relative, and followed through links (so a program reached through a link named in text is found
    there). The class library reads those names unchecked; here each is checked as UTF-8 first. */
OwnBinary findOwnBinary();

/** findOwnBinary()'s file: an empty path when it cannot be named, so that nothing beside it can be found. */
juce::File getOwnBinaryFile();
} // namespace korvel
