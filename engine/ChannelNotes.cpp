#include "ChannelNotes.h"

void ChannelNotes::bendAllUpToHere (std::bitset<16> channels) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
        if (channels[(size_t) channel - 1])
            bendUpToHere (channel);
}

void ChannelNotes::bendAllFrom (std::bitset<16> channels, BlockBends::Place place) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
        if (channels[(size_t) channel - 1])
            bendFrom (channel, place);
}

bool ChannelNotes::takeBack (int channel) noexcept
{
    const auto index = (size_t) channel - 1;
    if (! mpeNotesBehind[index] || notes[index] != 0)
        return false;
    mpeNotesBehind.reset (index);
    if (! pedals.rings (channel))
        return false;
    notes[index] = mpeNotesBehindNumbers[index];
    mpeNotes.set (index);
    return true;
}

void ChannelNotes::takeBack (int channel, BlockBends::Place place) noexcept
{
    if (! mpeNotesBehind[(size_t) channel - 1] || ! takeBack (channel))
        return;
    places[(size_t) channel - 1] = place;
    bent.reset ((size_t) channel - 1);
}

// The notes of the channels the voice is not on, and the voice's note, ended by what ends notes (a bypass, a settings
// change) or let go already, ring on while a pedal of their channel holds them: the instrument got their note-offs,
// or none, and the pedal keeps them sounding. Each keeps its bend, given again where a bypass gave the channel the
// player's wheel, and hears its channel's wheel.
void ChannelNotes::keepRinging (const juce::MidiMessage& voice, bool monoPlayed) noexcept
{
    if (engineMessages::isSounding (voice))
    {
        notes[(size_t) voice.getChannel() - 1] = (juce::uint8) (voice.getNoteNumber() + 1);
        mpeNotes.reset ((size_t) voice.getChannel() - 1);
    }
    for (int channel = 1; channel <= 16; ++channel)
        if (! monoPlayed || ! pedalKeeps (channel))
        {
            // Where the note stops, the channel goes to one that still rings there, as after a flush in the block.
            const int stopped = noteOf (channel);
            notes[(size_t) channel - 1] = 0;
            mpeNotes.reset ((size_t) channel - 1);
            if (! monoPlayed)
                continue;
            if (const int caught = catches.caughtRinging (channel, stopped); caught >= 0 && stopped >= 0)
                notes[(size_t) channel - 1] = (juce::uint8) (caught + 1);
            else
                takeBack (channel);
        }
    if (! monoPlayed)
        mpeNotesBehind.reset();
}
