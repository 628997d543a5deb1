#pragma once

#include "MidiBufferWriter.h"
#include <array>
#include <bitset>

/**
    The pitch wheels of the 16 channels (14 bits, 8192 the centre): where the player holds each, so that a note starts
    with its channel's wheel, and where each channel of the instrument stands, so that a bypass can leave the
    instrument as if the engine had never been there. Audio thread only; nothing here allocates.
*/
class ChannelWheels
{
public:
    ChannelWheels() noexcept;

    /** A wheel the player moved, as the current format takes it: the channel's next note starts with it. */
    void playerMoved (int channel, int value14) noexcept
    {
        const auto index = indexOf (channel);
        wheelPositions[index] = playerWheels[index] = value14;
    }

    /** Where the player holds the channel's wheel, as the current format has heard it. */
    int positionOn (int channel) const noexcept { return wheelPositions[indexOf (channel)]; }

    /** What a wheel did under one format never offsets the notes of the other: a new format starts centred. A wheel
        that reached the instrument as played since the engine last played a block stands where the player left it
        whichever format plays next: the instrument holds it there. */
    void centrePositions() noexcept
    {
        for (size_t index = 0; index < wheelPositions.size(); ++index)
            if (! passedAsPlayed[index])
                wheelPositions[index] = 8192;
    }

    /** A wheel of the player's that reached the instrument as played (while the host bypasses the engine). */
    void reachedInstrument (int channel, int value14) noexcept
    {
        const auto index = indexOf (channel);
        wheelPositions[index] = playerWheels[index] = instrumentWheels[index] = value14;
        passedAsPlayed.set (index);
    }

    /** The engine plays a block, in the format it has taken: from here on the wheels are that format's. */
    void enginePlays() noexcept { passedAsPlayed.reset(); }

    /** A wheel the engine wrote on the channel of the instrument. Where it passes one of the player's, the player's
        record follows the message as it came in, not as it went out. */
    void sentToInstrument (int channel, int value14) noexcept { instrumentWheels[indexOf (channel)] = value14; }

    /** A Reset All Controllers reached the channel of the instrument: its wheel there is centred. */
    void centredOnInstrument (int channel) noexcept { instrumentWheels[indexOf (channel)] = 8192; }

    /** The wheel each channel of the instrument holds; the engine's bends keep it up to date as they go out. */
    std::array<int, 16>& ofInstrument() noexcept { return instrumentWheels; }

    /** As the host starts bypassing: writes, at position 0, the player's own wheel on every channel of the
        instrument that holds another. */
    void returnToPlayer (quellgrade::MidiBufferWriter& out);

private:
    static size_t indexOf (int channel) noexcept { return (size_t) juce::jlimit (1, 16, channel) - 1; }

    // Where the player holds each input channel's wheel, as the current format has heard it.
    std::array<int, 16> wheelPositions {};

    // The wheel the player last sent on each channel, whatever the format, and the wheel each channel of the
    // instrument holds from what went out (the engine's bends, the wheels that passed, a Reset All Controllers centring
    // it); both centred until one comes.
    // A bypass gives each channel where they differ the player's own, as if the engine had never been there.
    std::array<int, 16> playerWheels {}, instrumentWheels {};

    // The channels whose wheel reached the instrument as played since the engine last played a block.
    std::bitset<16> passedAsPlayed;
};
