#include "RealFolders.h"
#include "InputGate.h"
#include "OutsideText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace korvel
{
namespace
{
/** A function of this file's own, which no other binary can stand in for: the loader names the binary holding it. */
void inThisBinary() {}

/** As many links as the kernel follows in one path. */
constexpr int mostLinksFollowed = 40;

/** The bytes a link holds, however long; nothing when the path is no link or cannot be read. */
std::optional<std::string> linkTarget (const char* path)
{
    std::vector<char> target (PATH_MAX);

    for (;;)
    {
        const auto length = readlink (path, target.data(), target.size());

        if (length < 0)
            return std::nullopt;

        // A target that fills the buffer may have been cut short.
        if ((size_t) length < target.size())
            return std::string (target.data(), (size_t) length);

        if (target.size() >= (1u << 20))
            return std::nullopt;

        target.resize (target.size() * 2);
    }
}

/** Whether the code is in the program that the kernel started, which /proc/self/exe names: not in a plug-in's
    library, and not in a program that the dynamic loader was started to run (/proc then names the loader, and the
    kernel gave the loader no interpreter's base). */
bool inProgramTheKernelStarted (const Dl_info& code)
{
    Dl_info program {};
    const auto headers = getauxval (AT_PHDR);

    return getauxval (AT_BASE) != 0 && headers != 0
        && dladdr (reinterpret_cast<void*> (headers), &program) != 0 && program.dli_fbase == code.dli_fbase;
}

using Outcome = OwnBinary::Outcome;

/** The binary as the class library finds it: the loader's name, from the working folder when relative, through
    links. Every name on the way is checked as text; the file found must exist. */
OwnBinary fromLoaderName (const char* loaderName)
{
    if (loaderName == nullptr || *loaderName == '\0')
        return { {}, Outcome::notFound };

    const auto name = OutsideText::read (loaderName);

    if (! name.has_value())
        return { {}, Outcome::pathNotText };

    // A relative name is never handed to the class library as a path: it would take the working folder unchecked.
    // Where the working folder is not text, where the name leads is not known (it may lead out of that folder).
    juce::File file;

    if (name->startsWithChar ('/'))
    {
        file = juce::File (*name);
    }
    else
    {
        const std::unique_ptr<char, decltype (&std::free)> folder (getcwd (nullptr, 0), &std::free);
        const auto working = OutsideText::read (folder.get());

        if (! working.has_value() || ! working->startsWithChar ('/'))
            return { {}, Outcome::notFound };

        file = juce::File (*working).getChildFile (*name);
    }

    // A chain of links, as update-alternatives makes them: each target is taken from its link's folder.
    for (int followed = 0; followed <= mostLinksFollowed; ++followed)
    {
        const auto target = linkTarget (file.getFullPathName().toRawUTF8());

        if (! target.has_value())
            return file.existsAsFile() ? OwnBinary { file, Outcome::found } : OwnBinary { {}, Outcome::notFound };

        const auto linked = OutsideText::read (target->data(), target->size());

        if (! linked.has_value())
            return { {}, Outcome::pathNotText };

        file = file.getSiblingFile (*linked);
    }

    return { {}, Outcome::notFound };
}

/** The folder an absolute path names, its "." and ".." steps resolved, so that one folder has one name: the class
    library resolves them only where a separator follows ("/srv/." would stay as it is), while every file made
    inside the folder has them resolved. ".." at the root stays at the root, as in the file system. */
juce::File absoluteOrNothing (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return {};

    // A leading "~" is expanded by the class library. (Its reading of a path is not used otherwise: it takes
    // "/../srv" as a relative "srv".)
    const auto named = path.startsWithChar ('~') ? juce::File (path).getFullPathName() : path;
    if (! named.startsWithChar ('/'))
        return {};

    juce::StringArray steps;
    for (auto& step : juce::StringArray::fromTokens (named, "/", {}))
    {
        if (step == "..")
        {
            if (! steps.isEmpty())
                steps.remove (steps.size() - 1);
        }
        else if (step.isNotEmpty() && step != ".")
            steps.add (step);
    }

    return juce::File ("/" + steps.joinIntoString ("/"));
}

/** An environment variable naming a folder; relative or empty values are ignored, as the XDG rules ask, and so are
    values that are not UTF-8, which no path can hold. */
juce::File folderFromEnvironment (const char* variable)
{
    const auto value = OutsideText::read (std::getenv (variable));
    return value.has_value() ? absoluteOrNothing (*value) : juce::File();
}

/** The folder the per-user defaults are made from: the real home, or $HOME when the user database has none. */
juce::File homeForDefaults()
{
    const auto home = getRealUserDirectory();
    return home != juce::File() ? home : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** Reads XDG_MUSIC_DIR from a user-dirs.dirs file. Only the two forms that file may hold are taken:
    "$HOME/relative/path" and "/absolute/path"; nothing else is expanded or run. A value that names the home
    folder itself means the folder is switched off. */
juce::File musicFolderFromUserDirs (const juce::File& userDirsFile, const juce::File& home)
{
    // Not valid text: nothing in it is taken.
    juce::StringArray lines;
    InputGate::readLines (userDirsFile, lines);

    for (auto line : lines)
    {
        line = line.trim();

        if (! line.startsWith ("XDG_MUSIC_DIR="))
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (value.length() >= 2 && value.startsWithChar ('"') && value.endsWithChar ('"'))
            value = value.substring (1, value.length() - 1);

        juce::File folder;

        if (value.startsWith ("$HOME/"))
        {
            const auto relative = value.fromFirstOccurrenceOf ("$HOME/", false, false);
            if (relative.isNotEmpty() && home != juce::File())
                folder = absoluteOrNothing (home.getFullPathName() + "/" + relative);
        }
        else
        {
            folder = absoluteOrNothing (value);
        }

        if (folder != juce::File() && folder != home)
            return folder;

        return {};
    }

    return {};
}
} // namespace

juce::File getRealUserDirectory()
{
    // getpwuid_r rather than getpwuid: the result lives in our own buffer, so two threads cannot overwrite it.
    auto bufferSize = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (bufferSize > 0 ? bufferSize : 16384));

    passwd entry {};
    passwd* found = nullptr;

    while (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize (buffer.size() * 2);

    if (found == nullptr)
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto home = OutsideText::read (found->pw_dir);
    return home.has_value() ? absoluteOrNothing (*home) : juce::File();
}

juce::File getRealCommonAppDataDirectory()
{
    const auto fromEnvironment = folderFromEnvironment ("XDG_DATA_HOME");
    return fromEnvironment != juce::File() ? fromEnvironment : homeForDefaults().getChildFile (".local/share");
}

juce::File getApplicationDataFolder()
{
    return getRealCommonAppDataDirectory().getChildFile ("Korv.el").getChildFile ("Quellgrade");
}

juce::File getUserScalesFile()
{
    return getApplicationDataFolder().getChildFile ("UserScales.json");
}

juce::File getConfigHome()
{
    const auto fromEnvironment = folderFromEnvironment ("XDG_CONFIG_HOME");
    return fromEnvironment != juce::File() ? fromEnvironment : homeForDefaults().getChildFile (".config");
}

juce::File getApplicationPropertiesFile()
{
    return getConfigHome().getChildFile ("Korv.el").getChildFile ("QuellGrade").getChildFile ("QuellGrade.settings");
}

juce::PropertiesFile::Options getApplicationPropertiesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "QuellGrade";
    options.filenameSuffix = "settings";
    options.folderName = getApplicationPropertiesFile().getParentDirectory().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    return options;
}

juce::File getMusicDirectory()
{
    const auto fromEnvironment = folderFromEnvironment ("XDG_MUSIC_DIR");
    if (fromEnvironment != juce::File())
        return fromEnvironment;

    const auto home = homeForDefaults();
    const auto fromUserDirs = musicFolderFromUserDirs (getConfigHome().getChildFile ("user-dirs.dirs"), home);
    return fromUserDirs != juce::File() ? fromUserDirs : home.getChildFile ("Music");
}

juce::File getPresetFolder()
{
    return getMusicDirectory().getChildFile ("Korv.el").getChildFile ("QuellGrade");
}

OwnBinary findOwnBinary()
{
    Dl_info code {};

    if (dladdr (reinterpret_cast<void*> (&inThisBinary), &code) == 0)
        return { {}, Outcome::notFound };

    bool resolvedPathNotText = false;

    if (inProgramTheKernelStarted (code))
    {
        if (const auto resolved = linkTarget ("/proc/self/exe"))
        {
            const auto path = OutsideText::read (resolved->data(), resolved->size());

            if (path.has_value() && path->startsWithChar ('/'))
                return { juce::File (*path), Outcome::found };

            resolvedPathNotText = ! path.has_value();
        }
    }

    // No /proc, or a resolved path that is not text, where a link named in text may still lead to the program.
    auto found = fromLoaderName (code.dli_fname);

    if (found.outcome == Outcome::notFound && resolvedPathNotText)
        found.outcome = Outcome::pathNotText;

    return found;
}

juce::File getOwnBinaryFile()
{
    return findOwnBinary().file;
}
} // namespace korvel
