#pragma once

#include "ControllerMeanings.h"
#include "MidiBufferWriter.h"
#include <bitset>

/**
    What the engine's units share about the messages they write: the velocity of the note-offs the engine sends of its
    own accord, the room kept for a flush of every key, and how a note and a note-ending message are told. Nothing here
    holds state.
*/
namespace engineMessages
{
constexpr juce::uint8 noteOffVelocity = 126;
constexpr int noteOffQueueBytes = 32 * 1024; // one flush of every key that can be held, twice over
constexpr int eventBytes = quellgrade::MidiBufferWriter::headerSize + 3;

inline juce::uint8 clampVelocity (int v) noexcept { return (juce::uint8) juce::jmin (v, 127); }

// The engine keeps its notes as note-ons and asks about them at nearly every event: read from their bytes here, as
// juce::MidiMessage's own isNoteOn, getNoteNumber and getChannel do, out of line.
inline bool isSounding (const juce::MidiMessage& m) noexcept
{
    const auto* data = m.getRawData();
    return (data[0] & 0xf0) == 0x90 && data[2] != 0;
}

/** `note` sounds, and is the note of key `noteNumber` of `channel`. */
inline bool isKeyOf (const juce::MidiMessage& note, int channel, int noteNumber) noexcept
{
    const auto* data = note.getRawData();
    return isSounding (note) && data[1] == noteNumber && (data[0] & 0x0f) + 1 == channel;
}

// All Sound Off, All Notes Off and the mode messages end the notes they reach.
inline bool endsNotes (const quellgrade::MidiEventView& message) noexcept
{
    return message.isController() && controllerMeanings::is (message.data1(), controllerMeanings::endsNotes);
}

/** Calls end (channel, note) once for each key, however many of the engine's stores name it: the mono voice's
    sounding note is also one of the held keys. */
template <typename End>
class EachNoteOnce
{
public:
    explicit EachNoteOnce (End& endToCall) noexcept : end (endToCall) {}

    void operator() (int channel, int note)
    {
        channel = juce::jlimit (1, 16, channel);
        const auto key = (size_t) ((channel - 1) * 128 + (note & 0x7f));
        if (queued[key])
            return;
        queued.set (key);
        end (channel, note & 0x7f);
    }

private:
    End& end;
    std::bitset<16 * 128> queued;
};
} // namespace engineMessages
