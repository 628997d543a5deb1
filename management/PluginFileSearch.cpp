#include "PluginFileSearch.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <OutsideText.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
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

/** The endings of the names of the format's plug-ins, in lower case: a search for one format's plug-ins reaches
    nothing of another's. */
std::vector<std::string> pluginEndingsOf (juce::AudioPluginFormat& format)
{
    if (dynamic_cast<juce::VST3PluginFormat*> (&format) != nullptr)
        return { ".vst3" };

    if (dynamic_cast<juce::LV2PluginFormat*> (&format) != nullptr)
        return { ".lv2" };

    return { ".vst3", ".lv2" };
}

/** Whether a name that is no text is one of a plug-in: it ends in one of the endings, in any case. */
bool isNamedAsPlugin (const char* name, size_t length, const std::vector<std::string>& endings)
{
    for (auto& ending : endings)
        if (length > ending.size() && ::strncasecmp (name + length - ending.size(), ending.c_str(), ending.size()) == 0)
            return true;

    return false;
}

/** Whether the walk may enter the entry: a folder, or a link to one that leads nowhere near the system's trees. */
bool isFolderToEnter (const std::string& path)
{
    return isFolder (path) && ! isRefusedLink (path);
}

/** Whether a plug-in of the format that the walk did not reach lies in a folder named by bytes (its name is no
    text) or in its sub-folders at any depth; the look ends at the first. Folders the walk entered, or that an
    earlier look entered (accounted), are not entered again: what lies there was scanned, or is said through the name
    that led there first. A plug-in counts as reached when the walk found it under another name. No link into the
    system's trees is followed. */
bool holdsUnreachedPlugins (const std::string& folder, const std::set<FolderId>& reached, std::set<FolderId>& accounted,
                            const std::vector<std::string>& endings, const std::function<bool()>& mustStop)
{
    std::vector<std::string> toEnter { folder };

    while (! toEnter.empty() && ! mustStop())
    {
        const auto path = std::move (toEnter.back());
        toEnter.pop_back();

        struct stat info;
        if (! statOf (path, info) || reached.count ({ info.st_dev, info.st_ino }) > 0
            || ! accounted.insert ({ info.st_dev, info.st_ino }).second)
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

            const auto child = path + "/" + name;

            if (isNamedAsPlugin (name.data(), name.size(), endings))
            {
                struct stat plugin;
                if (! statOf (child, plugin) || reached.count ({ plugin.st_dev, plugin.st_ino }) == 0)
                {
                    found = true;
                    break;
                }
            }
            else if (isFolderToEnter (child))
            {
                toEnter.push_back (child);
            }
        }

        ::closedir (dir);

        if (found)
            return true;
    }

    return false;
}

/** An entry whose name is not UTF-8, met by the walk: said after the walk if it leads to plug-ins it did not reach. */
struct EntryNotText
{
    std::string path;   // as bytes
    juce::String shown; // with U+FFFD for each byte that is no character
    bool namedAsPlugin;
};

/** The folder's entries, read until mustStop says so (a huge folder on a slow share takes long). Names that are not
    UTF-8 are left out, since no path through them can be held; those of the format's plug-ins and of folders (which
    may hold some) are added to notText, for a look once the walk is done. */
juce::StringArray entryNamesOf (const juce::File& folder, const std::vector<std::string>& endings,
                                const std::function<bool()>& mustStop, std::vector<EntryNotText>& notText)
{
    juce::StringArray names;
    std::vector<EntryNotText> here;
    const auto folderPath = bytesOf (folder);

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

                continue;
            }

            const auto path = folderPath + "/" + std::string (entry->d_name, length);
            const bool namedAsPlugin = isNamedAsPlugin (entry->d_name, length, endings);

            if (namedAsPlugin || isFolderToEnter (path))
                here.push_back ({ path,
                                  folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + korvel::OutsideText::shown (entry->d_name, length),
                                  namedAsPlugin });
        }

        ::closedir (dir);
    }

    std::sort (here.begin(), here.end(), [] (auto& a, auto& b) { return a.shown.compareNatural (b.shown) < 0; });
    notText.insert (notText.end(), here.begin(), here.end());
    names.sortNatural();
    return names;
}

/** The entries not named in text that lead to plug-ins the walk did not reach (reached: what it entered and found),
    as shown to the user, in the order met. A plug-in named so is said unless the walk found it under another name;
    a folder when it holds such plug-ins, each place said once: real folders before links, so that a link to one
    of them, or back into the folders searched, is not said. */
juce::StringArray unreachedOf (const std::vector<EntryNotText>& notText, const std::set<FolderId>& reached,
                               const std::vector<std::string>& endings, const std::function<bool()>& mustStop)
{
    std::vector<bool> said (notText.size(), false);
    auto accounted = systemFolderIds();

    for (auto linksNow : { false, true })
    {
        for (size_t i = 0; i < notText.size() && ! mustStop(); ++i)
        {
            auto& entry = notText[i];

            if (isLink (entry.path) != linksNow)
                continue;

            struct stat info;
            const bool exists = statOf (entry.path, info);

            if (entry.namedAsPlugin)
                said[i] = ! exists || reached.count ({ info.st_dev, info.st_ino }) == 0;
            else
                said[i] = holdsUnreachedPlugins (entry.path, reached, accounted, endings, mustStop);
        }
    }

    juce::StringArray shown;

    for (size_t i = 0; i < notText.size(); ++i)
        if (said[i])
            shown.add (notText[i].shown);

    return shown;
}

/** Whether the class library can load the bundle under that path. On Linux it opens
    Contents/<machine>-linux/<the bundle's name>.so, so a link named otherwise than the bundle it leads to leads to
    no binary. A plug-in that is a file is taken as it is. */
bool loadsUnder (const juce::File& plugin)
{
    const auto path = bytesOf (plugin);

    if (! isFolder (path))
        return true;

    struct utsname machine;
    if (::uname (&machine) != 0)
        return true;

    struct stat info;
    const auto binary = path + "/Contents/" + machine.machine + "-linux/" + plugin.getFileNameWithoutExtension().toStdString() + ".so";
    return statOf (binary, info) && S_ISREG (info.st_mode);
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
    juce::StringArray found;
    std::vector<EntryNotText> notText;
    const auto endings = pluginEndingsOf (format);
    auto seen = systemFolderIds();

    // Where each plug-in reached so far stands in found, by the plug-in's device and inode.
    std::map<FolderId, int> foundAt;

    // Once asked to stop, the search stops, whatever keepGoing says later.
    bool stopped = false;
    const std::function<bool()> mustStop = [&]
    {
        stopped = stopped || (keepGoing != nullptr && ! keepGoing());
        return stopped;
    };

    // Marks the folder as seen; false when it was seen before.
    auto firstVisit = [&seen] (const juce::File& file)
    {
        struct stat info;
        return ! statOf (file, info) || seen.insert ({ info.st_dev, info.st_ino }).second;
    };

    // A plug-in is named once, by the first path that reached it, unless that path cannot load it (a link named
    // otherwise than its bundle) and a later one can.
    auto addPlugin = [&] (const juce::File& plugin)
    {
        struct stat info;
        if (! statOf (plugin, info))
        {
            found.add (plugin.getFullPathName());
            return;
        }

        const FolderId id { info.st_dev, info.st_ino };

        if (seen.insert (id).second)
        {
            foundAt[id] = found.size();
            found.add (plugin.getFullPathName());
        }
        else if (const auto at = foundAt.find (id); at != foundAt.end() && ! loadsUnder (juce::File (found[at->second]))
                                                    && loadsUnder (plugin))
        {
            found.set (at->second, plugin.getFullPathName());
        }
    };

    // What was found, with the plug-ins passed over said, however the search ends.
    auto ended = [&]
    {
        // A bundle reached only through links named otherwise, from outside the folders searched: under its own
        // path, where that is text.
        for (auto& path : found)
        {
            if (loadsUnder (juce::File (path)))
                continue;

            if (const auto real = realPathOf (path.toStdString()); ! real.empty())
                if (const auto text = korvel::OutsideText::read (real.data(), real.size()))
                    if (loadsUnder (juce::File (*text)))
                        path = *text;
        }

        if (passedOver != nullptr)
            *passedOver = unreachedOf (notText, seen, endings, mustStop);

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
            addPlugin (top);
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

            for (auto& name : entryNamesOf (folder, endings, mustStop, notText))
            {
                if (mustStop())
                    return ended();

                const auto entry = entryOf (folder, name);

                if (mightBePluginFile (format, entry))
                    addPlugin (entry);
                else if (isFolderToEnter (bytesOf (entry)) && firstVisit (entry))
                    subFolders.add (entry);
            }

            for (int s = subFolders.size(); --s >= 0;)
                toEnter.add (subFolders.getReference (s));
        }
    }

    return ended();
}
