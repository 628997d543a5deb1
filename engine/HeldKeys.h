#pragma once

#include "EngineSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <bitset>

/**
    The keys the mono voice holds, oldest first, each with the note-on that pressed it and the pressure it last sent
    since. A key is a channel and a note number, so there are 2,048 of them. Finding, pressing and releasing a key take
    the same time however many are held, and so do the choices of the mono types: the newest key, the highest and the
    lowest note number (the oldest key of that number where several channels hold it), and the newest key of a
    channel. The mono voice owns it and alone writes it, through the operations below; the units it keeps beside
    (FlushedKeys, SostenutoCatches) read it. Audio thread only; nothing here allocates.
*/
class HeldKeys
{
public:
    HeldKeys() noexcept { clear(); }

    bool contains (int channel, int note) const noexcept { return held[(size_t) keyOf (channel, note)]; }
    bool empty() const noexcept { return oldestKey == none; }

    /** A key not held yet becomes the newest, with the velocity byte of its note-on as it came. */
    void press (int channel, int note, juce::uint8 velocity) noexcept;
    /** False when the key was not held. */
    bool release (int channel, int note) noexcept;
    /** A held key's pressure (polyphonic aftertouch), for the note it sounds again when the voice goes back to it. */
    void setPressure (int channel, int note, juce::uint8 value) noexcept
    {
        if (contains (channel, note))
            pressures[(size_t) keyOf (channel, note)] = value;
    }
    /** The pressure a held key last sent since it was pressed, -1 where it sent none. */
    int pressureOf (int channel, int note) const noexcept
    {
        const auto value = pressures[(size_t) keyOf (channel, note)];
        return value == noPressure || ! contains (channel, note) ? -1 : value;
    }
    void clear() noexcept;

    // The note-on of a key, on its channel (none while no key is held).
    juce::MidiMessage newest() const noexcept { return noteOnOf (newestKey); }
    juce::MidiMessage highest() const noexcept;
    juce::MidiMessage lowest() const noexcept;
    /** The key a mono voice of type `type` goes to. */
    juce::MidiMessage chosenBy (EngineSettings::MonoType type) const noexcept
    {
        using Type = EngineSettings::MonoType;
        return type == Type::Last ? newest() : type == Type::High ? highest() : lowest();
    }
    /** The newest key of `channel` that passes over(channel, note) is false for, walking from its newest key back. */
    template <typename PassOver>
    juce::MidiMessage newestOn (int channel, PassOver&& passOver) const noexcept
    {
        int key = newestOfChannel[(size_t) juce::jlimit (1, 16, channel) - 1];
        while (key != none && passOver (key / 128 + 1, key % 128))
            key = olderOfChannel[(size_t) key];
        return noteOnOf (key);
    }

    /** The held keys' note-ons, oldest first. */
    struct Iterator
    {
        const HeldKeys* keys;
        int key;

        juce::MidiMessage operator*() const noexcept { return keys->noteOnOf (key); }
        Iterator& operator++() noexcept { key = keys->newer[(size_t) key]; return *this; }
        bool operator!= (const Iterator& other) const noexcept { return key != other.key; }
    };

    Iterator begin() const noexcept { return { this, oldestKey }; }
    Iterator end() const noexcept   { return { this, none }; }

private:
    static constexpr int numKeys = 16 * 128, none = -1;
    static constexpr juce::uint8 noPressure = 0xff;
    using Links = std::array<juce::int16, numKeys>;

    static int keyOf (int channel, int note) noexcept { return (juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f); }
    juce::MidiMessage noteOnOf (int key) const noexcept
    {
        if (key == none)
            return {};
        return juce::MidiMessage (0x90 + key / 128, key % 128, velocities[(size_t) key]);
    }

    std::bitset<numKeys> held;
    std::array<juce::uint8, numKeys> velocities {}, pressures {};

    // Every held key in the order they were pressed, and the keys of each note number, and of each channel, in that
    // order.
    Links older {}, newer {}, olderOfNote {}, newerOfNote {}, olderOfChannel {}, newerOfChannel {};
    int oldestKey = none, newestKey = none;
    std::array<int, 128> oldestOfNote {}, newestOfNote {};
    std::array<int, 16> oldestOfChannel {}, newestOfChannel {};
    std::array<juce::uint64, 2> notesHeld {}; // a bit per note number that some channel holds
};
