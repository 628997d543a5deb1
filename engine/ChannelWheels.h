#pragma once

#include "MidiBufferWriter.h"
#include <array>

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

    /** What a wheel did under one format never offsets the notes of the other: a new format starts centred. */
    void centrePositions() noexcept { wheelPositions.fill (8192); }

    /** A wheel of the player's that reached the instrument as played. */
    void reachedInstrument (int channel, int value14) noexcept
    {
        const auto index = indexOf (channel);
        playerWheels[index] = instrumentWheels[index] = value14;
    }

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
};
