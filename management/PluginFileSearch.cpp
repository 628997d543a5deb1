#include "PluginFileSearch.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <OutsideText.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace
{
// The kernel's trees: no plug-ins there, and links that lead back to / and into themselves. /run is no such tree:
// it holds mounted drives (/run/media), NixOS's system profile and network shares (/run/user/<uid>/gvfs).
const char* const systemTrees[] = { "/proc", "/sys", "/dev" };

using FolderId = std::pair<dev_t, ino_t>;

/** Whether a path (as bytes: one that a link leads to need not be UTF-8) is / or lies in one of the system's trees. */
bool isRefusedPath (const std::string& path)
{
    if (path == "/")
        return true;

    for (const std::string tree : systemTrees)
        if (path == tree || (path.size() > tree.size() && path.compare (0, tree.size(), tree) == 0 && path[tree.size()] == '/'))
            return true;

    return false;
}

/** Where a path really leads, every link resolved, as bytes; empty when it leads nowhere. */
std::string realPathOf (const juce::File& file)
{
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? std::string (resolved) : std::string();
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

/** Whether a name that is no text is one of a plug-in: it ends in .vst3 or .lv2, in any case. */
bool isNamedAsPlugin (const char* name, size_t length)
{
    for (auto* extension : { ".vst3", ".lv2" })
    {
        const auto size = std::strlen (extension);
        if (length > size && ::strncasecmp (name + length - size, extension, size) == 0)
            return true;
    }

    return false;
}

/** The folder's entries, read until mustStop says so (a huge folder on a slow share takes long). Names that are not
    UTF-8 are left out, since no path through them can be held; those of plug-ins are added to pluginsNotText as
    shown to the user. */
juce::StringArray entryNamesOf (const juce::File& folder, const std::function<bool()>& mustStop, juce::StringArray& pluginsNotText)
{
    juce::StringArray names, notText;

    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = ::readdir (dir))
        {
            if (mustStop())
                break;

            const auto length = std::strlen (entry->d_name);

            if (const auto name = korvel::OutsideText::read (entry->d_name, length))
            {
                if (*name != "." && *name != "..")
                    names.add (*name);
            }
            else if (isNamedAsPlugin (entry->d_name, length))
            {
                notText.add (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + korvel::OutsideText::shown (entry->d_name, length));
            }
        }

        ::closedir (dir);
    }

    notText.sortNatural();
    pluginsNotText.addArray (notText);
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
    if (isRefusedPath (folder.getFullPathName().toStdString()))
        return true;

    const auto real = realPathOf (folder);
    return ! real.empty() && isRefusedPath (real);
}

juce::StringArray PluginFileSearch::find (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders,
                                          const KeepGoing& keepGoing, juce::StringArray* passedOver)
{
    juce::StringArray found, pluginsNotText;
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

    // What was found, with the plug-ins passed over said, however the search ends.
    auto ended = [&]
    {
        if (passedOver != nullptr)
            *passedOver = pluginsNotText;

        return found;
    };

    auto isFolderToEnter = [] (const juce::File& file)
    {
        struct stat info;
        return statOf (file, info) && S_ISDIR (info.st_mode) && ! (isLink (file) && isRefusedFolder (file));
    };

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto top = folders[i];

        if (isRefusedFolder (top))
            continue;

        // A bundle named as a folder to search is found as the walk finds one, and not entered; entering it would
        // mark it as seen, and the walk of a folder that holds it would pass it over.
        if (mightBePluginFile (format, top))
        {
            if (firstVisit (top))
                found.add (top.getFullPathName());

            continue;
        }

        if (! isFolderToEnter (top) || ! firstVisit (top))
            continue;

        // Depth first, so that a folder's entries come out in name order; a stack, not recursion, since links
        // can make a chain of folders far deeper than a real tree.
        juce::Array<juce::File> toEnter { top };

        while (! toEnter.isEmpty())
        {
            if (mustStop())
                return ended();

            const auto folder = toEnter.removeAndReturn (toEnter.size() - 1);
            juce::Array<juce::File> subFolders;

            for (auto& name : entryNamesOf (folder, mustStop, pluginsNotText))
            {
                if (mustStop())
                    return ended();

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

    return ended();
}
