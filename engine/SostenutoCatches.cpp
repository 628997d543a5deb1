/*
 * Scans each channel's bitsets of caught and newer notes: one picks the latest-pressed note a
 * sostenuto that is down still rings, the other clears the newer notes whose keys no longer sound
 * them.
 */
#include "SostenutoCatches.h"

int SostenutoCatches::caughtRinging (int channel, int besides) const noexcept
{
    if (! pedals.sostenutoDown (channel))
        return -1;
    // Of several, the newest: the channel's one wheel follows the latest note that sounds there.
    const auto& notes = caught[(size_t) channel - 1];
    const auto& pressed = ranks[(size_t) channel - 1];
    const auto& beside = newer[(size_t) channel - 1];
    int newest = -1;
    // The voice's note ranks 0, so any ranked held key wins over it; `besides` counts only where
    // its newer note is what stopped.
    for (int note = 127; note >= 0; --note)
        if (notes[(size_t) note] && (note != besides || beside[(size_t) note])
            && (newest < 0 || pressed[(size_t) note] > pressed[(size_t) newest]))
            newest = note;
    return newest;
}

void SostenutoCatches::newerNotesStop (int first, int last, const HeldKeys& held, const FlushedKeys& flushes,
                                       bool forcedMono, const juce::MidiMessage& voice) noexcept
{
    for (int channel = first; channel <= last; ++channel)
    {
        auto& beside = newer[(size_t) channel - 1];
        // The channel's bit clears once no newer note is left there, so later calls skip it.
        if (beside.none())
            channelsWithNewer.reset ((size_t) channel - 1);
        // With false for the sostenuto's part, only the channel's own sustain keeps every newer
        // note sounding.
        if (beside.none() || pedals.ownPedalHolds (channel, false))
            continue;
        // A newer note stays only while its key is held, unflushed, and in forced mono is the
        // voice's key.
        for (int note = 0; note < 128; ++note)
            if (beside[(size_t) note] && ! (held.contains (channel, note) && ! flushes.soundsNothing (channel, note)
                                            && (! forcedMono || engineMessages::isKeyOf (voice, channel, note))))
                beside.reset ((size_t) note);
    }
}
