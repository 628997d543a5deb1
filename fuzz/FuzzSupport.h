#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

// Declared by the class library's Linux message loop, though in no header of it: one step of the loop that returns
// at once when nothing is pending.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace qgfuzz
{
/** One fuzz target: set up once per process, run once per input, torn down when the process ends normally. */
struct Target
{
    const char* name;
    void (*initialise)();
    void (*run) (const uint8_t* data, size_t size);
    void (*teardown)() = nullptr;
};

/** Adds a target to the executable's list; the executable's name (a link "fuzz_<name>") chooses one. */
struct Registration
{
    explicit Registration (const Target& target);
};

/** The folder the XDG variables point at for the whole run; empty between inputs is not promised. */
juce::File home();

/** Removes that folder. A normal end and a sanitizer's report do it by themselves; libFuzzer ends the process on a
    broken invariant without running either. */
void removeHome();

/** Runs every message posted so far, and what those post in turn, without waiting for timers. */
inline void drainMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop for a while, so that the timers which collect the audio thread's work fire. */
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    drainMessages();
}

/** A broken invariant ends the run as a sanitizer finding would: libFuzzer keeps the input. */
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "==qgfuzz== invariant broken: %s\n", what.toRawUTF8());
    std::fflush (stderr);
    removeHome();
    std::abort();
}

inline void require (bool condition, const juce::String& what)
{
    if (! condition)
        fail (what);
}

/** Every channel message an instrument receives must carry 7-bit data and be no longer than its kind. (A message cut
    short on its way in passes as it came.) */
inline void requirePlayableMidi (const juce::MidiBuffer& midi, const char* where)
{
    for (const auto event : midi)
    {
        if (event.numBytes < 1)
            fail (juce::String (where) + ": empty MIDI event");

        const auto status = event.data[0];
        if (status < 0x80 || status >= 0xf0)
            continue;

        if (event.numBytes > juce::MidiMessage::getMessageLengthFromFirstByte (status))
            fail (juce::String (where) + ": channel message of " + juce::String (event.numBytes) + " bytes, status "
                  + juce::String::toHexString ((int) status));

        for (int i = 1; i < event.numBytes; ++i)
            if (event.data[i] >= 0x80)
                fail (juce::String (where) + ": data byte above 127 after status " + juce::String::toHexString ((int) status));
    }
}

/** What an instrument that follows the MIDI it receives has sounding: a note-on starts a key (channel, number), a
    note-off or a note-on with velocity 0 ends it; for an instrument (not the keys a player holds), All Sound Off, All
    Notes Off and the mode messages end every note of their channel (in MPE, on channel 1, its master channel, every
    note). A note number above 127 is no note (only a bypassed block passes one on, as it came). */
class SoundingNotes
{
public:
    void follow (const juce::MidiBuffer& midi, bool instrument = false, bool mpe = false)
    {
        for (const auto event : midi)
        {
            if (event.numBytes < 3 || event.data[1] >= 0x80)
                continue;

            const int kind = event.data[0] & 0xf0;
            const std::pair<int, int> key { (event.data[0] & 0x0f) + 1, event.data[1] };

            if (instrument && kind == 0xb0 && (event.data[1] == 120 || event.data[1] >= 123))
            {
                for (auto k = sounding.begin(); k != sounding.end();)
                    k = k->first == key.first || (mpe && key.first == 1) ? sounding.erase (k) : std::next (k);
                continue;
            }

            if (kind == 0x90 && event.data[2] > 0)
                sounding.insert (key);
            else if (kind == 0x80 || kind == 0x90)
                sounding.erase (key);
        }
    }

    bool isSilent() const noexcept { return sounding.empty(); }
    const std::set<std::pair<int, int>>& keys() const noexcept { return sounding; }

    juce::String describe() const
    {
        juce::StringArray keys;
        for (auto& [channel, note] : sounding)
            keys.add ("note " + juce::String (note) + " on channel " + juce::String (channel));
        return keys.joinIntoString (", ");
    }

private:
    std::set<std::pair<int, int>> sounding;
};

/** Writes the bytes to a file of the temporary home, replacing what was there. */
inline juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size)
{
    auto file = home().getChildFile (name);
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size) && size > 0)
        fail ("could not write the input to " + file.getFullPathName());
    if (size == 0)
        file.create();
    return file;
}
} // namespace qgfuzz

#define QG_FUZZ_TARGET(targetName, ...) \
    static const qgfuzz::Registration registration_##targetName { qgfuzz::Target { #targetName, __VA_ARGS__ } }
