#include <gtest/gtest.h>

#include "MessagePump.h"
#include "RealFolders.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// While set, the home folder this program's user database answers with.
const char* homeInUserDatabase = nullptr;
} // namespace

// The user database as a test says: this program's own getpwuid_r, which takes the C library's entry and puts the
// test's home folder into it while one is set.
extern "C" int getpwuid_r (uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    using Real = int (*) (uid_t, passwd*, char*, size_t, passwd**);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "getpwuid_r"));
    const auto status = real (uid, entry, buffer, size, result);

    if (status == 0 && *result != nullptr && homeInUserDatabase != nullptr)
        entry->pw_dir = const_cast<char*> (homeInUserDatabase);

    return status;
}

namespace
{
// While set, the name the loader gives for the binary that holds an address.
const char* binaryNameFromLoader = nullptr;
} // namespace

// The loader as a test says: this program's own dladdr, which puts the test's name into the C library's answer while
// one is set.
extern "C" int dladdr (const void* address, Dl_info* info) noexcept
{
    using Real = int (*) (const void*, Dl_info*);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "dladdr"));
    const auto found = real (address, info);

    if (found != 0 && binaryNameFromLoader != nullptr)
        info->dli_fname = binaryNameFromLoader;

    return found;
}

namespace
{
// While set, what the system answers for the running program's own path: the bytes given, or no answer where
// answeredBySystem is null (no /proc).
bool systemAnswerSet = false;
const char* answeredBySystem = nullptr;
} // namespace

// The system as a test says: this program's own readlink, which answers for /proc/self/exe while a test says so.
extern "C" ssize_t readlink (const char* __restrict path, char* __restrict buffer, size_t size) noexcept
{
    using Real = ssize_t (*) (const char*, char*, size_t);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "readlink"));

    if (! systemAnswerSet || std::strcmp (path, "/proc/self/exe") != 0)
        return real (path, buffer, size);

    if (answeredBySystem == nullptr)
    {
        errno = ENOENT;
        return -1;
    }

    const auto length = std::min (size, std::strlen (answeredBySystem));
    std::memcpy (buffer, answeredBySystem, length);
    return (ssize_t) length;
}

namespace
{
/** Sets or clears one environment variable for the lifetime of a test. */
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        if (const char* old = getenv (n))
            saved = std::string (old);
        if (value != nullptr) setenv (n, value, 1);
        else                  unsetenv (n);
    }
    ~ScopedEnv()
    {
        if (saved) setenv (name, saved->c_str(), 1);
        else       unsetenv (name);
    }
    const char* name;
    std::optional<std::string> saved;
};
} // namespace

TEST (RealFolders, RealHomeComesFromTheUserDatabaseNotFromHOME)
{
    const auto* entry = getpwuid (getuid());
    ASSERT_NE (entry, nullptr);

    ScopedEnv home ("HOME", "/nonexistent/sandbox-home");
    EXPECT_EQ (korvel::getRealUserDirectory().getFullPathName(), juce::String::fromUTF8 (entry->pw_dir));
}

TEST (RealFolders, XdgVariablesPlaceEverything)
{
    testsupport::ScopedTempHome temp;
    const auto root = temp.root;

    EXPECT_EQ (korvel::getRealCommonAppDataDirectory(), root.getChildFile ("data"));
    EXPECT_EQ (korvel::getApplicationDataFolder(), root.getChildFile ("data/Korv.el/Quellgrade"));
    EXPECT_EQ (korvel::getUserScalesFile(), root.getChildFile ("data/Korv.el/Quellgrade/UserScales.json"));
    EXPECT_EQ (korvel::getConfigHome(), root.getChildFile ("config"));
    EXPECT_EQ (korvel::getApplicationPropertiesFile(), root.getChildFile ("config/Korv.el/QuellGrade/QuellGrade.settings"));
    EXPECT_EQ (korvel::getMusicDirectory(), root.getChildFile ("music"));
    EXPECT_EQ (korvel::getPresetFolder(), root.getChildFile ("music/Korv.el/QuellGrade"));

    // The options put the properties file where the folder functions say, and it really is written there.
    const auto options = korvel::getApplicationPropertiesOptions();
    EXPECT_EQ (options.getDefaultFile(), korvel::getApplicationPropertiesFile());
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    {
        juce::PropertiesFile properties (options);
        properties.setValue ("lastPluginScanPath_VST3", "/somewhere");
        EXPECT_TRUE (properties.saveIfNeeded());
    }
    EXPECT_TRUE (korvel::getApplicationPropertiesFile().existsAsFile());

    // Nothing is created just by asking.
    EXPECT_FALSE (root.getChildFile ("data").exists());
    EXPECT_FALSE (root.getChildFile ("music").exists());
}

TEST (RealFolders, DefaultsLieBelowTheRealHome)
{
    ScopedEnv data ("XDG_DATA_HOME", nullptr);
    ScopedEnv config ("XDG_CONFIG_HOME", "relative/is/ignored");
    ScopedEnv music ("XDG_MUSIC_DIR", "");

    const auto home = korvel::getRealUserDirectory();
    EXPECT_EQ (korvel::getApplicationDataFolder(), home.getChildFile (".local/share/Korv.el/Quellgrade"));
    EXPECT_EQ (korvel::getApplicationPropertiesFile(), home.getChildFile (".config/Korv.el/QuellGrade/QuellGrade.settings"));
}

TEST (RealFolders, MusicFolderFromUserDirsFile)
{
    testsupport::ScopedTempHome temp;
    ScopedEnv music ("XDG_MUSIC_DIR", nullptr);
    const auto home = korvel::getRealUserDirectory();
    const auto userDirs = temp.root.getChildFile ("config/user-dirs.dirs");
    ASSERT_TRUE (userDirs.create().wasOk());

    const std::pair<std::string, juce::File> cases[] = {
        { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", home.getChildFile ("Musik") },
        { "XDG_MUSIC_DIR=\"/srv/audio\"\n", juce::File ("/srv/audio") },
        // The home folder itself means "switched off"; anything but the two allowed forms is not expanded.
        { "XDG_MUSIC_DIR=\"$HOME/\"\n", home.getChildFile ("Music") },
        { "XDG_MUSIC_DIR=\"$(rm -rf ~)/x\"\n", home.getChildFile ("Music") },
        { "XDG_MUSIC_DIR=\"${HOME}/x\"\n", home.getChildFile ("Music") },
        { "", home.getChildFile ("Music") },
        // Not valid text (a cut-off character at the end): read by no parser, so nothing in it counts.
        { "XDG_MUSIC_DIR=\"/srv/audio\"\n\xf0", home.getChildFile ("Music") },
        // "." and ".." steps lead to the folder they name, so the home folder named so still means "switched off"
        // and the preset folder lies inside the music folder however it was spelled (a fuzzing finding: "/.").
        { "XDG_MUSIC_DIR=/.\r\n", juce::File ("/") },
        { "XDG_MUSIC_DIR=\"/srv/./audio/.\"\n", juce::File ("/srv/audio") },
        { "XDG_MUSIC_DIR=\"/srv/audio/../music/\"\n", juce::File ("/srv/music") },
        { "XDG_MUSIC_DIR=\"/../srv\"\n", juce::File ("/srv") },
        { "XDG_MUSIC_DIR=\"$HOME/Musik/..\"\n", home.getChildFile ("Music") },
        { "XDG_MUSIC_DIR=\"" + home.getFullPathName().toStdString() + "/.\"\n", home.getChildFile ("Music") },
    };

    for (auto& [text, expected] : cases)
    {
        ASSERT_TRUE (userDirs.replaceWithData (text.data(), text.size()));
        EXPECT_EQ (korvel::getMusicDirectory().getFullPathName(), expected.getFullPathName()) << text;
        EXPECT_EQ (korvel::getPresetFolder(), expected.getChildFile ("Korv.el/QuellGrade")) << text;
    }

    // The variable itself is read the same way.
    ScopedEnv variable ("XDG_MUSIC_DIR", "/srv/audio/./");
    EXPECT_EQ (korvel::getMusicDirectory().getFullPathName(), "/srv/audio");
}

// A folder that the environment or the user database names in bytes that are not UTF-8 cannot be held as a path:
// it counts as not named. (A byte that starts no character, then more than a name's worth of text.)
TEST (RealFolders, NamesThatAreNotUtf8NameNoFolder)
{
    const std::string notUtf8 = "/srv/\x80" + std::string (240, 'b');

    homeInUserDatabase = notUtf8.c_str();
    EXPECT_EQ (korvel::getRealUserDirectory().getFullPathName(), juce::String());
    homeInUserDatabase = nullptr;
    EXPECT_NE (korvel::getRealUserDirectory().getFullPathName(), juce::String());

    juce::File music;
    {
        ScopedEnv unset ("XDG_MUSIC_DIR", nullptr);
        music = korvel::getMusicDirectory();
    }

    ScopedEnv data ("XDG_DATA_HOME", notUtf8.c_str());
    ScopedEnv config ("XDG_CONFIG_HOME", notUtf8.c_str());
    ScopedEnv musicVariable ("XDG_MUSIC_DIR", notUtf8.c_str());
    const auto home = korvel::getRealUserDirectory();
    EXPECT_EQ (korvel::getRealCommonAppDataDirectory(), home.getChildFile (".local/share"));
    EXPECT_EQ (korvel::getConfigHome(), home.getChildFile (".config"));
    EXPECT_EQ (korvel::getMusicDirectory(), music);
}

// The program's own file comes from the system, which gives it resolved however the program was started: by a bare
// name found on PATH, through links, or by a name relative to a working folder it then left. Where the system gives
// no path that is text (no /proc, or a path that is not UTF-8) the file is found as the class library finds it, from
// the loader's name, the working folder and a chain of links, and not at all where a name on the way is not UTF-8
// (the class library would write past its buffer there). Each case says why nothing was found.
TEST (RealFolders, OwnBinaryIsFoundFromTheSystemElseAsTheClassLibraryFindsIt)
{
    const auto real = korvel::findOwnBinary();
    EXPECT_EQ (real.file, juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    EXPECT_EQ (real.outcome, korvel::OwnBinary::Outcome::found);

    testsupport::ScopedTempHome temp;
    const auto folder = temp.root.getChildFile ("app");
    ASSERT_TRUE (folder.createDirectory());
    const auto binary = folder.getChildFile ("Quellgrade");
    ASSERT_TRUE (binary.replaceWithText ("x"));
    ASSERT_EQ (symlink ("Quellgrade", folder.getChildFile ("linked").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("\x80 Quellgrade", folder.getChildFile ("linkedAway").getFullPathName().toRawUTF8()), 0);
    // As update-alternatives links a program: bin/quellgrade -> alternatives/quellgrade -> the program.
    ASSERT_TRUE (temp.root.getChildFile ("bin").createDirectory() && temp.root.getChildFile ("alternatives").createDirectory());
    ASSERT_TRUE (binary.createSymbolicLink (temp.root.getChildFile ("alternatives/quellgrade"), false));
    ASSERT_EQ (symlink ("../alternatives/quellgrade", temp.root.getChildFile ("bin/quellgrade").getFullPathName().toRawUTF8()), 0);
    const std::string notUtf8 = "\x80" + std::string (240, 'b');
    const auto away = temp.root.getFullPathName().toStdString() + "/" + notUtf8;
    ASSERT_EQ (mkdir (away.c_str(), 0700), 0);

    const auto absolute = binary.getFullPathName().toStdString();
    const auto linked = folder.getChildFile ("linked").getFullPathName().toStdString();
    const auto linkedAway = folder.getChildFile ("linkedAway").getFullPathName().toStdString();
    const auto chain = temp.root.getChildFile ("bin/quellgrade").getFullPathName().toStdString();
    const auto inFolderAway = away + "/app/Quellgrade";
    const auto home = temp.root.getFullPathName().toStdString();
    using Outcome = korvel::OwnBinary::Outcome;
    const struct { const char* system; const char* name; const char* workingFolder; juce::File expected; Outcome outcome; } cases[] {
        // The system's answer, whatever the loader's name.
        { absolute.c_str(), "Quellgrade", home.c_str(), binary, Outcome::found },           // found on PATH
        { absolute.c_str(), "", nullptr, binary, Outcome::found },                          // a name that was forgotten
        { absolute.c_str(), chain.c_str(), nullptr, binary, Outcome::found },
        // An answer that is not text: a name that leads to the program through a link named in text still does.
        { inFolderAway.c_str(), absolute.c_str(), nullptr, binary, Outcome::found },
        { inFolderAway.c_str(), "", nullptr, {}, Outcome::pathNotText },
        // No /proc.
        { nullptr, absolute.c_str(), nullptr, binary, Outcome::found },
        { nullptr, "app/Quellgrade", home.c_str(), binary, Outcome::found },
        { nullptr, linked.c_str(), nullptr, binary, Outcome::found },
        { nullptr, chain.c_str(), nullptr, binary, Outcome::found },
        { nullptr, "", nullptr, {}, Outcome::notFound },
        { nullptr, "Quellgrade", home.c_str(), {}, Outcome::notFound },                     // not where the name leads
        { nullptr, inFolderAway.c_str(), nullptr, {}, Outcome::pathNotText },
        { nullptr, linkedAway.c_str(), nullptr, {}, Outcome::pathNotText },
        { nullptr, "app/Quellgrade", away.c_str(), {}, Outcome::notFound },                 // it may lead out of there
    };

    char previous[4096] = {};
    ASSERT_NE (getcwd (previous, sizeof (previous)), nullptr);
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("system ") + (c.system != nullptr ? c.system : "(none)") + ", name " + c.name);
        if (c.workingFolder != nullptr)
            ASSERT_EQ (chdir (c.workingFolder), 0);
        systemAnswerSet = true;
        answeredBySystem = c.system;
        binaryNameFromLoader = c.name;
        const auto found = korvel::findOwnBinary();
        binaryNameFromLoader = nullptr;
        systemAnswerSet = false;
        ASSERT_EQ (chdir (previous), 0);
        EXPECT_EQ (found.file.getFullPathName(), c.expected.getFullPathName());
        EXPECT_EQ ((int) found.outcome, (int) c.outcome) << "0 found, 1 path not text, 2 not found";
        EXPECT_EQ (korvel::getOwnBinaryFile(), real.file) << "as the system and the loader answer";
    }
}
