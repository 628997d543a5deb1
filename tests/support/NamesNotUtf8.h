#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport
{
/** Names that are not UTF-8, as archives made on other systems, FAT drives mounted with another character set and
    a Windows plug-in's resources bridged into a plug-in folder leave them: a byte that starts no character followed
    by more than a name's worth of text, a Latin-1 name, and two Windows-1252 ones. */
inline std::vector<std::string> namesNotUtf8()
{
    return { "\x80" + std::string (240, 'b'), "caf\xe9.txt", "Artist\x92s Preset.fxp", "\x80 Euro Bass.fxp" };
}

/** A path below a folder, the rest given as bytes: such names cannot be spelt as juce::String. */
inline std::filesystem::path rawPath (const juce::File& folder, const std::string& rest)
{
    return std::filesystem::path (folder.getFullPathName().toStdString()) / rest;
}

/** An empty file or a folder at that path (its parent folders made as needed). */
inline bool makeRawFile (const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::create_directories (path.parent_path(), error);
    std::ofstream (path).put ('x');
    return std::filesystem::is_regular_file (path, error);
}

inline bool makeRawFolder (const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::create_directories (path, error);
    return std::filesystem::is_directory (path, error);
}

/** A copy of a folder (a plug-in bundle) at that path. */
inline bool copyRaw (const juce::File& folder, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::create_directories (to.parent_path(), error);
    std::filesystem::copy (folder.getFullPathName().toStdString(), to, std::filesystem::copy_options::recursive, error);
    return ! error;
}

/** Removes a folder with everything in it. Not through the class library, whose walk of a folder takes every name
    as UTF-8 and writes past its buffer on one that is not. */
inline void removeRaw (const juce::File& folder)
{
    std::error_code error;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), error);
}

/** A folder "old drive" in the given folder, holding files with each of namesNotUtf8(). */
inline juce::File makeOldDrive (const juce::File& folder)
{
    const auto drive = folder.getChildFile ("old drive");
    drive.createDirectory();
    for (auto& name : namesNotUtf8())
        makeRawFile (rawPath (drive, name));
    return drive;
}
} // namespace testsupport
