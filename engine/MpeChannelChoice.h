#pragma once

#include <juce_core/juce_core.h>

/**
    Which member channel a new MPE note takes, from what each channel holds, rings and is bent to.

    Its own channel when free, else the lowest free one. A channel whose note was let go but rings on under a pedal is
    not free: the new note's bend would bend that note too. Only when no channel is free does the note share one of
    those: first one where a note may have stopped, ahead of one where a note surely rings; among those, one where the
    notes ringing there go on (no pedal of theirs lets up, no note of theirs is struck again) ahead of one where they may
    be cut short; among those, one whose ringing notes are bent exactly as the new note needs, so nothing moves; and
    then the one whose note was let go longest ago, so that notes beyond the fifteen channels spread over the channels
    rather than pile onto one and move it at every note. Ahead of all those, one where the key struck again left its
    own note ringing, where that ends nothing and moves nothing further than the bend's own rounding: played directly,
    the key starts that note again. Only when every channel's key holds a note is channel 16 taken over.

    Slots count from 0 (channel 1, MPE's master channel, which takes no note) to 15 (channel 16). Audio thread; it looks
    at the 16 slots at most twice and allocates nothing.
*/
class MpeChannelChoice
{
public:
    static constexpr int numSlots = 16;

    enum class Rings { no, maybe, surely };

    /** What a member channel holds, as far as the choice needs it. */
    struct Channel
    {
        bool keyHeld = false;       // a key holds the note the engine started there
        Rings rings = Rings::no;    // a note let go there may still sound, or does as far as the engine knows
        juce::uint32 letGoAs = 0;   // when its last note was let go, counted over all channels; later counts higher
    };

    /** What sharing a channel where notes ring does to them. */
    struct Sharing
    {
        bool keepsNotes = false;    // it ends none: the pedals the new note's keyboard brings still hold them, and no
                                    // other key's note of the new note's number rings there
        bool keepsPitch = false;    // they are bent exactly as the new note needs (the key's own note started
                                    // again: as near as its own bend would come)
        bool startsKeysNote = false; // the new note's key left its own note ringing there, which it starts again
    };

    /** The slot the note takes. own: its own channel's slot (0 for the master channel); channelAt (slot) -> Channel;
        sharing (slot) -> Sharing, asked only where no channel is free, of those without a key held. */
    template <typename ChannelAt, typename SharingOf>
    static int choose (int own, ChannelAt&& channelAt, SharingOf&& sharing) noexcept
    {
        const int first = own > 0 && own < numSlots ? own : 0;
        if (first > 0 && isFree (channelAt (first)))
            return first;
        for (int slot = 1; slot < numSlots; ++slot)
            if (isFree (channelAt (slot)))
                return slot;

        Offer best;
        auto consider = [&] (int slot)
        {
            const auto channel = channelAt (slot);
            if (! channel.keyHeld)
                best = better (best, { slot, channel, sharing (slot) });
        };
        if (first > 0)
            consider (first);
        for (int slot = 1; slot < numSlots; ++slot)
            if (slot != first)
                consider (slot);
        return best.slot > 0 ? best.slot : numSlots - 1;
    }

private:
    struct Offer
    {
        int slot = 0;
        Channel channel;
        Sharing sharing;
    };

    static bool isFree (const Channel& channel) noexcept { return ! channel.keyHeld && channel.rings == Rings::no; }

    /** The better of two channels to share; the one considered first where they offer the same. */
    static Offer better (const Offer& first, const Offer& second) noexcept;
};
