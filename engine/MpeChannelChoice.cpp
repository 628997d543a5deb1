#include "MpeChannelChoice.h"

MpeChannelChoice::Offer MpeChannelChoice::better (const Offer& first, const Offer& second) noexcept
{
    if (first.slot <= 0)
        return second;

    // The key's own note started again where nothing else moves or ends is what the instrument played directly does.
    auto again = [] (const Offer& offer) { return offer.sharing.startsKeysNote && offer.sharing.keepsNotes && offer.sharing.keepsPitch; };
    if (again (first) != again (second))
        return again (second) ? second : first;

    // A note that may have stopped is touched, if at all, less surely than one known to ring: such a channel is often
    // free in fact. A note cut short by a pedal let up, or by its number struck again, is lost; one moved by the new
    // note's bend is only out of tune. The channel let go longest ago has had the most time to fade, and a note that
    // just took a channel and was let go leaves it to the others.
    auto rank = [] (const Offer& offer)
    {
        return (offer.channel.rings == Rings::maybe ? 0 : 4) + (offer.sharing.keepsNotes ? 0 : 2) + (offer.sharing.keepsPitch ? 0 : 1);
    };
    if (rank (first) != rank (second))
        return rank (second) < rank (first) ? second : first;

    // The count may wrap: what matters is which came first.
    const bool secondEarlier = first.channel.letGoAs - second.channel.letGoAs - 1 < 0x7fffffffu;
    return secondEarlier ? second : first;
}
