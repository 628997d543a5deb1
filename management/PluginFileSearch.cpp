#include "PluginFileSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

namespace
{
// The kernel's trees: no plug-ins there, and links that lead back to / and into themselves. /run is no such tree:
// it holds mounted drives (/run/media), NixOS's system profile and network shares (/run/user/<uid>/gvfs).
const char* const systemTrees[] = { "/proc", "/sys", "/dev" };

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

/** The folder's entries, read until mustStop says so (a huge folder on a slow share takes long). */
juce::StringArray entryNamesOf (const juce::File& folder, const std::function<bool()>& mustStop)
{
    juce::StringArray names;

    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = ::readdir (dir))
        {
            if (mustStop())
                break;

            const auto name = juce::String::fromUTF8 (entry->d_name);

            if (name != "." && name != "..")
                names.add (name);
        }

        ::closedir (dir);
    }

    names.sortNatural();
    return names;
}

/** The entry of that name in the folder. Not getChildFile, which takes a name starting with ~ for a home folder. */
juce::File entryOf (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + name);
}
} // namespace

bool PluginFileSearch::mightBePluginFile (juce::AudioPluginFormat& format, const juce::File& file)
{
    // The class library's own name splitting keeps ".vst3" whole, as a hidden file's name.
    return file.getFileName().lastIndexOfChar ('.') != 0 && format.fileMightContainThisPluginType (file.getFullPathName());
}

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
    for (auto* tree : { "/", "/proc", "/sys", "/dev" })
    {
        struct stat info;
        if (statOf (juce::File (tree), info))
            seen.insert ({ info.st_dev, info.st_ino });
    }

    // Once asked to stop, the search stops, whatever keepGoing says later.
    bool stopped = false;
    const std::function<bool()> mustStop = [&]
    {
        stopped = stopped || (keepGoing != nullptr && ! keepGoing());
        return stopped;
    };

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
            if (mustStop())
                return found;

            const auto folder = toEnter.removeAndReturn (toEnter.size() - 1);
            juce::Array<juce::File> subFolders;

            for (auto& name : entryNamesOf (folder, mustStop))
            {
                if (mustStop())
                    return found;

                const auto entry = entryOf (folder, name);

                if (mightBePluginFile (format, entry))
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
