/*
 * Keeps the held keys in three doubly linked lists threaded through fixed arrays indexed by key
 * (channel index times 128 plus note): all keys, the keys of one note number, and the keys of one
 * channel, each in press order. Pressing appends a key to all three lists, and releasing splices
 * it out of each. A two-word bitmask of held note numbers lets highest and lowest find a note by
 * counting bits.
 */
#include "HeldKeys.h"

void HeldKeys::clear() noexcept
{
    held.reset();
    oldestKey = newestKey = none;
    oldestOfNote.fill (none);
    newestOfNote.fill (none);
    oldestOfChannel.fill (none);
    newestOfChannel.fill (none);
    notesHeld = {};
}

void HeldKeys::press (int channel, int note, juce::uint8 velocity) noexcept
{
    const int key = keyOf (channel, note);
    // A repeated press keeps the key's place and the velocity it was first pressed with.
    if (held[(size_t) key])
        return;
    held.set ((size_t) key);
    velocities[(size_t) key] = velocity;
    pressures[(size_t) key] = noPressure;

    // The newest of all, of its note number and of its channel.
    auto link = [key] (Links& toOlder, Links& toNewer, int& oldest, int& newest)
    {
        toOlder[(size_t) key] = (juce::int16) newest;
        toNewer[(size_t) key] = (juce::int16) none;
        if (newest != none)
            toNewer[(size_t) newest] = (juce::int16) key;
        else
            oldest = key;
        newest = key;
    };

    link (older, newer, oldestKey, newestKey);
    // For example, channel 3 and note 60 give key 316; 316 % 128 is 60, the note, and 316 / 128 is
    // 2, the channel's index.
    const auto n = (size_t) (key % 128), c = (size_t) (key / 128);
    link (olderOfNote, newerOfNote, oldestOfNote[n], newestOfNote[n]);
    link (olderOfChannel, newerOfChannel, oldestOfChannel[c], newestOfChannel[c]);
    notesHeld[n / 64] |= juce::uint64 (1) << (n % 64);
}

bool HeldKeys::release (int channel, int note) noexcept
{
    const int key = keyOf (channel, note);
    if (! held[(size_t) key])
        return false;
    held.reset ((size_t) key);

    auto unlink = [key] (Links& toOlder, Links& toNewer, int& oldest, int& newest)
    {
        const int before = toOlder[(size_t) key], after = toNewer[(size_t) key];
        if (before != none) toNewer[(size_t) before] = (juce::int16) after; else oldest = after;
        if (after != none)  toOlder[(size_t) after] = (juce::int16) before; else newest = before;
    };

    unlink (older, newer, oldestKey, newestKey);
    const auto n = (size_t) (key % 128), c = (size_t) (key / 128);
    unlink (olderOfNote, newerOfNote, oldestOfNote[n], newestOfNote[n]);
    unlink (olderOfChannel, newerOfChannel, oldestOfChannel[c], newestOfChannel[c]);
    // The note's bit clears only once no channel holds that note number any more.
    if (oldestOfNote[n] == none)
        notesHeld[n / 64] &= ~(juce::uint64 (1) << (n % 64));
    return true;
}

juce::MidiMessage HeldKeys::highest() const noexcept
{
    const int word = notesHeld[1] != 0 ? 1 : 0;
    // OR-ing in 1 keeps clz defined when nothing is held, which yields note 0, whose oldest key is
    // then none. With only bit 5 of the top word set, the note is 64 + 63 - 58 = 69.
    const int note = word * 64 + 63 - __builtin_clzll (notesHeld[(size_t) word] | 1);
    return noteOnOf (oldestOfNote[(size_t) note]);
}

juce::MidiMessage HeldKeys::lowest() const noexcept
{
    const int word = notesHeld[0] != 0 ? 0 : 1;
    // Setting bit 63 keeps ctz defined when nothing is held, which yields note 127, whose oldest
    // key is then none.
    const int note = word * 64 + __builtin_ctzll (notesHeld[(size_t) word] | (juce::uint64 (1) << 63));
    return noteOnOf (oldestOfNote[(size_t) note]);
}
