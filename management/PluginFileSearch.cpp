#include "PluginFileSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

namespace
{
const char* const systemTrees[] = { "/proc", "/sys", "/dev", "/run" };

using FolderId = std::pair<dev_t, ino_t>;

bool isRefusedPath (const juce::String& path)
{
    if (path == "/")
        return true;

    const juce::File file (path);

    for (auto* tree : systemTrees)
        if (file == juce::File (tree) || file.isAChildOf (juce::File (tree)))
            return true;

    return false;
}

/** Where a path really leads, every link resolved; empty when it leads nowhere. */
juce::String realPathOf (const juce::File& file)
{
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved)
                                                                               : juce::String();
}

bool statOf (const juce::File& file, struct stat& info)
{
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

bool isLink (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

juce::StringArray entryNamesOf (const juce::File& folder)
{
    juce::StringArray names;

    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = ::readdir (dir))
        {
            const auto name = juce::String::fromUTF8 (entry->d_name);

            if (name != "." && name != "..")
                names.add (name);
        }

        ::closedir (dir);
    }

    names.sortNatural();
    return names;
}
} // namespace

bool PluginFileSearch::isRefusedFolder (const juce::File& folder)
{
    if (isRefusedPath (folder.getFullPathName()))
        return true;

    const auto real = realPathOf (folder);
    return real.isNotEmpty() && isRefusedPath (real);
}

juce::StringArray PluginFileSearch::find (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders,
                                          const KeepGoing& keepGoing)
{
    juce::StringArray found;
    std::set<FolderId> seen;

    // The system's trees count as seen from the start: no path, however it gets there (a bind mount of / too),
    // enters them.
    for (auto* tree : { "/", "/proc", "/sys", "/dev", "/run" })
    {
        struct stat info;
        if (statOf (juce::File (tree), info))
            seen.insert ({ info.st_dev, info.st_ino });
    }

    // Marks the file or folder as seen; false when it was seen before.
    auto firstVisit = [&seen] (const juce::File& file)
    {
        struct stat info;
        return ! statOf (file, info) || seen.insert ({ info.st_dev, info.st_ino }).second;
    };

    auto isFolderToEnter = [] (const juce::File& file)
    {
        struct stat info;
        return statOf (file, info) && S_ISDIR (info.st_mode) && ! (isLink (file) && isRefusedFolder (file));
    };

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto top = folders[i];

        if (isRefusedFolder (top) || ! isFolderToEnter (top) || ! firstVisit (top))
            continue;

        // Depth first, so that a folder's entries come out in name order; a stack, not recursion, since links
        // can make a chain of folders far deeper than a real tree.
        juce::Array<juce::File> toEnter { top };

        while (! toEnter.isEmpty())
        {
            if (keepGoing != nullptr && ! keepGoing())
                return found;

            const auto folder = toEnter.removeAndReturn (toEnter.size() - 1);
            juce::Array<juce::File> subFolders;

            for (auto& name : entryNamesOf (folder))
            {
                const auto entry = folder.getChildFile (name);

                if (format.fileMightContainThisPluginType (entry.getFullPathName()))
                {
                    if (firstVisit (entry))
                        found.add (entry.getFullPathName());
                }
                else if (isFolderToEnter (entry) && firstVisit (entry))
                {
                    subFolders.add (entry);
                }
            }

            for (int s = subFolders.size(); --s >= 0;)
                toEnter.add (subFolders.getReference (s));
        }
    }

    return found;
}
