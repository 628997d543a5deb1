#include "OutsideText.h"
#include "InputGate.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

namespace korvel
{
namespace
{
char noProgramName[] = "";

// The program's name made absolute, where the loader reads it from now on.
std::string programNameFromRoot;
} // namespace

std::optional<juce::String> OutsideText::read (const char* bytes, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max() || (size > 0 && bytes == nullptr)
        || ! InputGate::isValidUtf8 (bytes, size))
        return std::nullopt;

    // With its length: the class library then copies exactly these bytes.
    return juce::String::fromUTF8 (bytes, (int) size);
}

std::optional<juce::String> OutsideText::read (const char* cString)
{
    if (cString == nullptr)
        return std::nullopt;

    return read (cString, std::strlen (cString));
}

juce::String OutsideText::shown (const char* bytes, size_t size)
{
    juce::String text;
    size_t runStart = 0, at = 0;

    while (at < size)
    {
        // The character that starts here, if one does.
        size_t length = 0;
        for (size_t n = 1; n <= 4 && at + n <= size && length == 0; ++n)
            if (InputGate::isValidUtf8 (bytes + at, n))
                length = n;

        if (length > 0)
        {
            at += length;
            continue;
        }

        text += juce::String::fromUTF8 (bytes + runStart, (int) (at - runStart));
        text += juce::String::charToString ((juce::juce_wchar) 0xfffd);
        runStart = ++at;
    }

    return text + juce::String::fromUTF8 (bytes + runStart, (int) (at - runStart));
}

std::vector<const char*> OutsideText::arguments (int argc, const char* const* argv)
{
    std::vector<const char*> taken;

    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
    {
        const bool isText = read (argv[i]).has_value();

        if (i == 0)
            taken.push_back (isText ? argv[i] : "");
        else if (isText)
            taken.push_back (argv[i]);
    }

    taken.push_back (nullptr);
    return taken;
}

void OutsideText::clearProgramNameIfNotText (int argc, char** argv)
{
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && ! read (argv[0]).has_value())
        argv[0] = noProgramName;
}

void OutsideText::leaveWorkingFolderIfNotText (int argc, char** argv)
{
    const std::unique_ptr<char, decltype (&std::free)> folder (getcwd (nullptr, 0), &std::free);

    if (folder == nullptr || read (folder.get()).has_value())
        return;

    // A relative name that leads through a folder ("../app/Quellgrade") is resolved while the folder is still the
    // working one, so the program keeps a name that leads to it (where that name is text). A bare name was found
    // on PATH, not in the folder.
    const bool relative = argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '/';
    const std::unique_ptr<char, decltype (&std::free)> resolved (
        relative && std::strchr (argv[0], '/') != nullptr ? realpath (argv[0], nullptr) : nullptr, &std::free);

    if (chdir ("/") != 0 || ! relative)
        return;

    if (resolved != nullptr && read (resolved.get()).has_value())
    {
        programNameFromRoot = resolved.get();
        argv[0] = programNameFromRoot.data();
    }
    else
    {
        argv[0] = noProgramName;
    }
}
} // namespace korvel
