#pragma once

#include "TempFolder.h"

#include <juce_events/juce_events.h>
#include <functional>
#include <unistd.h>

namespace testsupport
{
/** How long a test waits for something that must happen before it gives up: long enough for a sanitizer build on
    a machine loaded well beyond its cores. Such a wait ends as soon as what it waits for has happened, so the bound
    costs a passing run nothing; only a wait that shows something does not happen gives a short bound of its own. */
constexpr int patienceMs = 60000;

/** Runs the message loop until the condition holds or the bound passes; returns the condition's last value. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = patienceMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

/** Lets every call posted so far (and the ones they post in turn) run. */
inline void pumpPosted (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Points the XDG folders at a fresh temporary folder for the lifetime of a test, so no test touches the real home. */
class ScopedTempHome
{
public:
    ScopedTempHome()
    {
        for (auto* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR" })
        {
            const char* old = getenv (name);
            saved.add ({ name, old != nullptr ? juce::String (old) : juce::String(), old != nullptr });
        }
        setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_MUSIC_DIR", root.getChildFile ("music").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempHome()
    {
        for (auto& s : saved)
        {
            if (s.wasSet) setenv (s.name.toRawUTF8(), s.value.toRawUTF8(), 1);
            else          unsetenv (s.name.toRawUTF8());
        }
    }

private:
    TempFolder own { "quellgrade-test-" };

public:
    const juce::File root { own.folder };

private:
    struct Saved { juce::String name, value; bool wasSet; };
    juce::Array<Saved> saved;
};
} // namespace testsupport
