#include "FuzzSupport.h"

#include <sanitizer/common_interface_defs.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qgfuzz
{
namespace
{
std::vector<Target>& targets()
{
    static std::vector<Target> list;
    return list;
}

const Target* chosen = nullptr;
std::string homePath;
juce::ScopedJuceInitialiser_GUI* juceLibrary = nullptr;

/** After a normal end: the target's objects go while the class library still runs, then the library. */
void tearDown()
{
    if (chosen != nullptr && chosen->teardown != nullptr)
        chosen->teardown();

    drainMessages();
    delete juceLibrary;
    juceLibrary = nullptr;
}

/** A fresh folder for the XDG data, config and music folders, so no run reads or writes the real home. It goes
    when the process ends, also by a finding. */
void makeHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quellgrade-fuzz-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (2);
    }

    homePath = pattern;
    setenv ("XDG_DATA_HOME", (homePath + "/data").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (homePath + "/config").c_str(), 1);
    setenv ("XDG_MUSIC_DIR", (homePath + "/music").c_str(), 1);
    std::atexit (removeHome);
    __sanitizer_set_death_callback (removeHome);
}

const Target* findTarget (const char* argv0)
{
    auto name = std::filesystem::path (argv0).filename().string();

    if (const char* fromEnvironment = std::getenv ("QG_FUZZ_TARGET"))
        name = fromEnvironment;
    else if (name.rfind ("fuzz_", 0) == 0)
        name = name.substr (5);

    for (auto& target : targets())
        if (name == target.name)
            return &target;

    return nullptr;
}
} // namespace

void removeHome()
{
    if (! homePath.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (homePath, ignored);
        homePath.clear();
    }
}

Registration::Registration (const Target& target)
{
    targets().push_back (target);
}

juce::File home()
{
    return juce::File (juce::String (homePath));
}
} // namespace qgfuzz

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    juce::ignoreUnused (argc);
    qgfuzz::chosen = qgfuzz::findTarget ((*argv)[0]);

    if (qgfuzz::chosen == nullptr)
    {
        std::fprintf (stderr, "Run this as fuzz_<target> (or set QG_FUZZ_TARGET). Targets:");
        for (auto& target : qgfuzz::targets())
            std::fprintf (stderr, " %s", target.name);
        std::fprintf (stderr, "\n");
        std::exit (2);
    }

    qgfuzz::makeHome();

    // No target needs a window. Without DISPLAY the class library would try ":0.0", and whatever X server answers
    // there (a desktop, a test's Xvfb) ends the run with it when it goes away; a name no server has keeps it headless.
    setenv ("DISPLAY", ":none", 1);

    qgfuzz::juceLibrary = new juce::ScopedJuceInitialiser_GUI();
    qgfuzz::drainMessages();

    qgfuzz::chosen->initialise();
    qgfuzz::drainMessages();

    // libFuzzer ends a run by exit(); what the target built goes before the static objects of the class library.
    std::atexit (qgfuzz::tearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    qgfuzz::chosen->run (data, size);
    return 0;
}
