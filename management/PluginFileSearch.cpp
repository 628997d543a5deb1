#include "PluginFileSearch.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <OutsideText.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

/** Where a path (as bytes) really leads, every link resolved, as bytes; empty when it leads nowhere. */
std::string realPathOf (const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
}

std::string bytesOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

bool statOf (const std::string& path, struct stat& info)
{
    return ::stat (path.c_str(), &info) == 0;
}

bool statOf (const juce::File& file, struct stat& info)
{
    return statOf (bytesOf (file), info);
}

bool isFolder (const std::string& path)
{
    struct stat info;
    return statOf (path, info) && S_ISDIR (info.st_mode);
}

bool isLink (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
}

/** Whether a link leads into the system's trees (or to /), so that no walk may follow it. */
bool isRefusedLink (const std::string& path)
{
    if (! isLink (path))
        return false;

    const auto real = realPathOf (path);
    return ! real.empty() && isRefusedPath (real);
}

/** The folders / and the system's trees, known by device and inode: a walk counts them as seen from the start, so
    that no path, however it gets there (a bind mount of / too), enters them. */
std::set<FolderId> systemFolderIds()
{
    std::set<FolderId> ids;

    for (auto* tree : { "/", "/proc", "/sys", "/dev" })
    {
        struct stat info;
        if (statOf (std::string (tree), info))
            ids.insert ({ info.st_dev, info.st_ino });
    }

    return ids;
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

/** Whether the walk may enter the entry: a folder, or a link to one that leads nowhere near the system's trees. */
bool isFolderToEnter (const std::string& path)
{
    return isFolder (path) && ! isRefusedLink (path);
}

/** Whether anything named as a plug-in lies in a folder named by bytes (its name is no text) or in its sub-folders
    at any depth; the walk ends at the first. Each folder is entered once, and no link into the system's trees is
    followed. A walk of its own: the folders it enters may well be searched through names that are text, too. */
bool holdsPluginNames (const std::string& folder, const std::function<bool()>& mustStop)
{
    auto seen = systemFolderIds();
    std::vector<std::string> toEnter { folder };

    while (! toEnter.empty() && ! mustStop())
    {
        const auto path = std::move (toEnter.back());
        toEnter.pop_back();

        struct stat info;
        if (! statOf (path, info) || ! seen.insert ({ info.st_dev, info.st_ino }).second)
            continue;

        auto* dir = ::opendir (path.c_str());
        if (dir == nullptr)
            continue;

        bool found = false;

        while (auto* entry = ::readdir (dir))
        {
            if (mustStop())
                break;

            const std::string name (entry->d_name);

            if (name == "." || name == "..")
                continue;

            if (isNamedAsPlugin (name.data(), name.size()))
            {
                found = true;
                break;
            }

            if (const auto child = path + "/" + name; isFolderToEnter (child))
                toEnter.push_back (child);
        }

        ::closedir (dir);

        if (found)
            return true;
    }

    return false;
}

/** The folder's entries, read until mustStop says so (a huge folder on a slow share takes long). Names that are not
    UTF-8 are left out, since no path through them can be held; those of plug-ins, and of folders that hold entries
    named as plug-ins, are added to pluginsNotText as shown to the user. */
juce::StringArray entryNamesOf (const juce::File& folder, const std::function<bool()>& mustStop, juce::StringArray& pluginsNotText)
{
    juce::StringArray names, notText;
    std::vector<std::string> foldersNotText;
    const auto folderPath = bytesOf (folder);
    const auto shownEntry = [&folder] (const char* bytes, size_t length)
    {
        return folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + korvel::OutsideText::shown (bytes, length);
    };

    if (auto* dir = ::opendir (folderPath.c_str()))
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
                notText.add (shownEntry (entry->d_name, length));
            }
            else
            {
                foldersNotText.emplace_back (entry->d_name, length);
            }
        }

        ::closedir (dir);
    }

    // Looked into once this folder is closed: a walk through a deep tree holds one folder open at a time.
    for (auto& name : foldersNotText)
    {
        const auto path = folderPath + "/" + name;

        if (! mustStop() && isFolderToEnter (path) && holdsPluginNames (path, mustStop))
            notText.add (shownEntry (name.data(), name.size()));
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
    if (file.getFileName().lastIndexOfChar ('.') == 0 || ! format.fileMightContainThisPluginType (file.getFullPathName()))
        return false;

    // A folder is a bundle by what it holds, not by its name: a bundle's binaries are in its Contents/, and a folder
    // of plug-ins may be named "My Plugins.vst3".
    const auto path = bytesOf (file);
    return ! isFolder (path) || isFolder (path + "/Contents");
}

bool PluginFileSearch::isRefusedFolder (const juce::File& folder)
{
    if (isRefusedPath (bytesOf (folder)))
        return true;

    const auto real = realPathOf (bytesOf (folder));
    return ! real.empty() && isRefusedPath (real);
}

juce::StringArray PluginFileSearch::find (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders,
                                          const KeepGoing& keepGoing, juce::StringArray* passedOver)
{
    juce::StringArray found, pluginsNotText;
    auto seen = systemFolderIds();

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

        if (! isFolderToEnter (bytesOf (top)) || ! firstVisit (top))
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
                else if (isFolderToEnter (bytesOf (entry)) && firstVisit (entry))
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
