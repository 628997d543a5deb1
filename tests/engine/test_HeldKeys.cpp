#include "HeldKeys.h"
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace
{
struct Key
{
    int channel, note, velocity;
};

// The held keys as a list, oldest first: what the store must answer, found by walking it.
struct KeyList
{
    std::vector<Key> keys;

    int find (int channel, int note) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].channel == channel && keys[i].note == note)
                return (int) i;
        return -1;
    }

    // Among equal note numbers the oldest.
    Key pick (bool high) const
    {
        Key best = keys.front();
        for (const auto& k : keys)
            if (high ? k.note > best.note : k.note < best.note)
                best = k;
        return best;
    }
};

juce::String describe (const Key& k)
{
    return juce::String (k.channel) + "/" + juce::String (k.note) + "/" + juce::String (k.velocity);
}

// A key as the store answers it, none where it answers no note-on; compared as numbers, which costs a step far less
// than its text, and printed as text where they differ.
Key keyOf (const juce::MidiMessage& m)
{
    return m.isNoteOn() ? Key { m.getChannel(), m.getNoteNumber(), m.getRawData()[2] } : Key { 0, 0, 0 };
}

bool operator== (const Key& a, const Key& b)
{
    return a.channel == b.channel && a.note == b.note && a.velocity == b.velocity;
}

void PrintTo (const Key& k, std::ostream* os)
{
    *os << (k.channel == 0 ? juce::String ("none") : describe (k));
}
} // namespace

// The mono voice's store answers as a list walked from the oldest key would: which keys are held and in what order,
// the newest, the highest and lowest note numbers with the oldest key among channels holding the same one, and the
// newest key of a channel, passing over the keys asked to (here those of odd note numbers). Random
// presses and releases, now over every key, filling most of the 2,048 and emptying them again, now on a few note
// numbers over every channel, so that equal numbers and releases in the middle are common.
TEST (HeldKeys, AnswersAsTheListOfHeldKeysOldestFirst)
{
    HeldKeys store;
    KeyList list;
    juce::Random random (37);

    for (int step = 0; step < 40000; ++step)
    {
        const int phase = (step / 5000) % 4; // fill up, play, empty, play
        const bool manyNotes = phase % 2 == 0;
        const int channel = 1 + random.nextInt (16);
        const int note = manyNotes ? random.nextInt (128) : 60 + random.nextInt (4);
        const bool press = phase == 0 ? random.nextInt (10) < 9 : phase == 2 ? random.nextInt (10) < 1 : random.nextBool();

        if (step % 9973 == 0)
        {
            store.clear();
            list.keys.clear();
        }
        else if (press)
        {
            const int velocity = 1 + random.nextInt (255); // the byte as it came, 128 and above included
            store.press (channel, note, (juce::uint8) velocity);
            if (list.find (channel, note) < 0)
                list.keys.push_back ({ channel, note, velocity });
        }
        else
        {
            const int index = list.find (channel, note);
            ASSERT_EQ (store.release (channel, note), index >= 0);
            if (index >= 0)
                list.keys.erase (list.keys.begin() + index);
        }

        ASSERT_EQ (store.empty(), list.keys.empty()) << step;
        ASSERT_EQ (store.contains (channel, note), list.find (channel, note) >= 0) << step;
        if (list.keys.empty())
        {
            EXPECT_FALSE (store.newest().isNoteOn());
            EXPECT_FALSE (store.highest().isNoteOn());
            EXPECT_FALSE (store.lowest().isNoteOn());
            continue;
        }
        ASSERT_EQ (keyOf (store.newest()), list.keys.back()) << step;
        ASSERT_EQ (keyOf (store.highest()), list.pick (true)) << step;
        ASSERT_EQ (keyOf (store.lowest()), list.pick (false)) << step;
        Key newestOnChannel { 0, 0, 0 };
        for (const auto& k : list.keys)
            if (k.channel == channel && k.note % 2 == 0)
                newestOnChannel = k;
        ASSERT_EQ (keyOf (store.newestOn (channel, [] (int, int n) { return n % 2 != 0; })), newestOnChannel) << step;

        if (step % 97 == 0)
        {
            std::vector<Key> walked;
            for (const auto& m : store)
                walked.push_back (keyOf (m));
            ASSERT_EQ (walked, list.keys) << step;
        }
    }
}
