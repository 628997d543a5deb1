#include "ChannelPedals.h"

void ChannelPedals::takeController (int inChannel, int outChannel, int controller, int value) noexcept
{
    // All Sound Off stops what the channel sounds, what its pedals hold included. On channel 1 it may reach only that
    // channel: the notes of the others may ring on.
    if (controller == 120)
    {
        if (outChannel >= 2 && outChannel <= 16)
        {
            const auto index = indexOf (outChannel);
            keyDown.reset (index);
            ringing.reset (index);
            unsure.reset (index);
            restarted.reset (index);
            repeated.reset (index);
            heldByOwnSostenuto.reset (index);
            heldByMasterSostenuto.reset (index);
            lastCaughtByOwn.reset (index);
            lastCaughtByMaster.reset (index);
            lastRings.reset (index);
        }
        else if (outChannel == 1)
        {
            // The note Mono left ringing on channel 1 stops, whatever the instrument does with the others.
            ringing.reset (0);
            heldByOwnSostenuto.reset (0);
            // An MPE instrument stops the notes of every channel; one that takes it for channel 1 alone does not. So
            // a sostenuto may hold nothing now: a note let go later where it held one rings only as long as the
            // sustain keeps it, as where the note it held was started again.
            unsure |= ringing;
            restarted |= heldByOwnSostenuto | heldByMasterSostenuto;
            caughtByOwn.fill (notKnown);
            caughtByMaster.fill (notKnown);
        }
        return;
    }

    // Reset All Controllers lets up the pedals it returns to their start. outChannel 0: the message went nowhere.
    const bool reset = controllerMeanings::is (controller, controllerMeanings::resetsControllers);
    const int k = controller - firstPedal;
    if (! reset && (k < 0 || k >= numPedals))
        return;

    auto& keyboard = keyboardPedals[indexOf (inChannel)];
    if (reset)
    {
        for (size_t pedal = 0; pedal < (size_t) numPedals; ++pedal)
            if (! keptByReset (pedal))
                keyboard[pedal] = 0;
    }
    else
        keyboard[(size_t) k] = (juce::uint8) value;

    if (outChannel >= 1 && outChannel <= 16)
    {
        if (reset)
        {
            for (size_t pedal = 0; pedal < (size_t) numPedals; ++pedal)
                if (! keptByReset (pedal))
                    hold (outChannel, pedal, 0);
        }
        else
        {
            hold (outChannel, (size_t) k, (juce::uint8) value);
        }
    }
}

const ChannelPedals::Pedals& ChannelPedals::pedalsFor (int sourceChannel) const noexcept
{
    // A member channel holds the pedals of the input channel whose note it carries; notes from channel 1 have theirs
    // on channel 1, which the instrument applies to every channel, so their own channel's stay up.
    static constexpr Pedals up {};
    return sourceChannel >= 2 && sourceChannel <= 16 ? keyboardPedals[(size_t) sourceChannel - 1] : up;
}

void ChannelPedals::align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept
{
    const auto& wanted = pedalsFor (sourceChannel);
    auto& held = channelPedals[(size_t) channel - 1];
    // Asked at every note-on, and of every member channel at every pedal: mostly the channel holds them already.
    if (held == wanted)
        return;
    for (size_t k = 0; k < held.size(); ++k)
        if (held[k] != wanted[k])
        {
            out.add3 ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) (firstPedal + (int) k), wanted[k], position);
            hold (channel, k, wanted[k]);
        }
}

void ChannelPedals::followLent (quellgrade::MidiBufferWriter& out, int position) noexcept
{
    for (int channel = 2; channel <= 16 && lent.any(); ++channel)
    {
        const auto index = indexOf (channel);
        if (! lent[index])
            continue;
        align (out, channel, lentTo[index], position);
        if (! ringing[index])
        {
            lent.reset (index);
            align (out, channel, channel, position);
        }
    }
}

void ChannelPedals::noteLetGo (int channel) noexcept
{
    // A note whose sound was stopped while its key held it has nothing left to ring.
    const auto index = indexOf (channel);
    if (keyDown[index])
        lastRings[index] = isDown (channelPedals[index][sustain]) || isDown (channelPedals[0][sustain])
                        || lastCaughtByOwn[index] || lastCaughtByMaster[index];
    if (keyDown[index] && pedalHolds (index))
    {
        // Where the note itself stops, what rings on is what rang there before it started, as surely as it did: a
        // note the engine did not start, held only as far as the instrument keeps it, is no surer for the engine's
        // own note let go beside it.
        const bool rangBefore = ringing[index];
        ringing.set (index);
        const bool sustained = isDown (channelPedals[index][sustain]) || isDown (channelPedals[0][sustain]);
        if (lastRings[index] || ! rangBefore)
        {
            // Held by the sustain alone over what only may ring there, the note leaves that as unsure as it was once
            // the sustain lifts: the sostenuto may hold nothing there.
            if (rangBefore && unsure[index] && sustained && ! lastCaughtByOwn[index] && ! lastCaughtByMaster[index])
                restarted.set (index);
            unsure[index] = ! sustained && restarted[index] && ! holdsCaughtNote (index);
        }
    }
    stampLetGo (index);
}

bool ChannelPedals::keepsRingingUnder (int channel, int sourceChannel) const noexcept
{
    // As pedalHolds() would find it once the keyboard's pedals are there (a sostenuto going down catches no key here).
    const auto index = indexOf (channel);
    const auto& brought = pedalsFor (sourceChannel);
    return isDown (brought[sustain]) || isDown (channelPedals[0][sustain])
        || (heldByOwnSostenuto[index] && isDown (brought[sostenuto])) || heldByMasterSostenuto[index];
}

ChannelPedals::Holders ChannelPedals::holdersOf (int channel) const noexcept
{
    const auto index = indexOf (channel);
    return { isDown (channelPedals[index][sustain]) || isDown (channelPedals[0][sustain]),
             heldByOwnSostenuto[index], heldByMasterSostenuto[index] };
}

void ChannelPedals::noteRestarted (int channel, int number, bool alone) noexcept
{
    // The only note the engine knows rings there is its key's again: nothing is left that a pedal holds, as long as no
    // note it did not start may ring there too.
    const auto index = indexOf (channel);
    if (alone && ! unsure[index])
    {
        ringing.reset (index);
        heldByOwnSostenuto.reset (index);
        heldByMasterSostenuto.reset (index);
        restarted.reset (index);
        return;
    }
    // A sostenuto going down catches the one note whose key holds the channel then, and a channel whose key holds a
    // note is shared with no other: started again, the note it caught leaves it holding nothing there, and any other
    // note started again leaves it holding the one it caught, as surely as before. Where what it caught is not known,
    // it may hold nothing now.
    if (caughtByOwn[index] == number)
        heldByOwnSostenuto.reset (index);
    if (caughtByMaster[index] == number)
        heldByMasterSostenuto.reset (index);
    const bool ownKnown = ! heldByOwnSostenuto[index] || caughtByOwn[index] != notKnown;
    const bool masterKnown = ! heldByMasterSostenuto[index] || caughtByMaster[index] != notKnown;
    if (unsure[index] || ! ownKnown || ! masterKnown)
        restarted.set (index);
    if (! pedalHolds (index))
    {
        ringing.reset (index);
        unsure.reset (index);
    }
}

int ChannelPedals::caughtNoteRingingAlone (int channel) const noexcept
{
    // A sostenuto holds the one note it caught there, and a sustain may hold any.
    const auto index = indexOf (channel);
    if (! ringing[index] || unsure[index] || lastRings[index] || keyDown[index]
        || isDown (channelPedals[index][sustain]) || isDown (channelPedals[0][sustain]))
        return -1;
    const int own = heldByOwnSostenuto[index] ? caughtByOwn[index] : -1;
    const int master = heldByMasterSostenuto[index] ? caughtByMaster[index] : -1;
    if (own == notKnown || master == notKnown || (own >= 0 && master >= 0 && own != master))
        return -1;
    return juce::jmax (own, master);
}

void ChannelPedals::stampLetGo (size_t index) noexcept
{
    if (keyDown[index])
        letGoCounts[index] = ++notesLetGo;
    keyDown.reset (index);
}

void ChannelPedals::notesMayRing (std::bitset<16> channels, bool inMono) noexcept
{
    for (size_t index = 1; index < 16; ++index)
        if (channels[index])
            mayRing (index, ! inMono);
}

void ChannelPedals::monoNoteLetGo (int channel) noexcept
{
    const auto index = indexOf (channel);
    if (! isDown (channelPedals[index][sustain]) && ! isDown (channelPedals[0][sustain]))
        return;
    // What only may ring there beside it is as unsure as it was once the sustain lifts: a sostenuto may hold nothing
    // there.
    if (unsure[index])
        restarted.set (index);
    lastNoteSurelyRings (index);
}

void ChannelPedals::monoNoteCaught (int channel, int number) noexcept
{
    const auto index = indexOf (channel);
    if (! isDown (channelPedals[index][sostenuto]))
        return;
    heldByOwnSostenuto.set (index);
    caughtByOwn[index] = (juce::uint8) (number & 0x7f);
    lastCaughtByOwn.set (index);
    lastNoteSurelyRings (index);
}

void ChannelPedals::lastNoteSurelyRings (size_t index) noexcept
{
    ringing.set (index);
    unsure.reset (index);
    lastRings.set (index);
    letGoCounts[index] = ++notesLetGo;
}

void ChannelPedals::mayRing (size_t index, bool masterSostenutoReaches) noexcept
{
    // Whether the sostenuto went down while such a note sounded is not known: where it is down, it may hold it. A
    // sostenuto taken to hold what rings there only so may hold nothing: once the sustain lifts, what it holds rings
    // as far as the instrument keeps it.
    const bool ownDown = isDown (channelPedals[index][sostenuto]);
    const bool masterDown = masterSostenutoReaches && isDown (channelPedals[0][sostenuto]);
    const bool mayHoldOnly = (! heldByOwnSostenuto[index] && ownDown) || (! heldByMasterSostenuto[index] && masterDown);
    restarted[index] = restarted[index] || (ringing[index] && mayHoldOnly);
    // One that held a note the engine started since before such notes came holds that one alone: a sostenuto
    // catches only what sounds as it goes down.
    if (ownDown && ! heldByOwnSostenuto[index])
        caughtByOwn[index] = notKnown;
    if (masterDown && ! heldByMasterSostenuto[index])
        caughtByMaster[index] = notKnown;
    heldByOwnSostenuto[index] = heldByOwnSostenuto[index] || ownDown;
    heldByMasterSostenuto[index] = heldByMasterSostenuto[index] || masterDown;
    lastCaughtByOwn[index] = lastCaughtByOwn[index] || ownDown;
    lastCaughtByMaster[index] = lastCaughtByMaster[index] || masterDown;
    lastRings[index] = lastRings[index] || pedalHolds (index);
    if (pedalHolds (index) && ! ringing[index])
    {
        ringing.set (index);
        unsure.set (index);
    }
}

void ChannelPedals::hold (int channel, size_t k, juce::uint8 value) noexcept
{
    const auto index = indexOf (channel);
    auto& held = channelPedals[index][k];
    const bool wasDown = isDown (held), down = isDown (value);
    held = value;
    if (wasDown == down || (k != sustain && k != sostenuto))
        return;

    // The note Mono left on channel 1 rings on only while channel 1's own pedals hold it: a sostenuto let up lets it go
    // for good, though a sustain still down keeps it ringing.
    if (index == 0 && ! down)
    {
        if (k == sostenuto)
            heldByOwnSostenuto.reset (0);
        if (! isDown (channelPedals[0][sustain]) && ! heldByOwnSostenuto[0])
            ringing.reset (0);
    }

    // Channel 1's pedals reach every channel's notes; a member channel's, its own.
    std::bitset<16> reached;
    if (index == 0)
        reached.set().reset (0);
    else
        reached.set (index);

    // Channels where what the sostenuto let up caught kept the channel sure of a ringing note.
    std::bitset<16> keptSure;
    if (k == sostenuto)
    {
        // It holds the notes whose keys are down as it goes down (not those that only ring on), and lets them go as
        // it comes up.
        auto& heldBy = index == 0 ? heldByMasterSostenuto : heldByOwnSostenuto;
        auto& lastCaught = index == 0 ? lastCaughtByMaster : lastCaughtByOwn;
        if (down)
        {
            auto& caught = index == 0 ? caughtByMaster : caughtByOwn;
            for (size_t i = 1; i < 16; ++i)
                if (keyDown[i] && reached[i])
                    caught[i] = keyNumber[i];
            heldBy |= keyDown & reached;
            lastCaught |= keyDown & reached;
            repeated &= ~(keyDown & reached); // the note started again is caught now too
            // And the note a key holds is caught surely: let go, it rings on, whatever doubt there was on what rang
            // there before, but where the other sostenuto holds what may be nothing.
            const auto& otherHolds = index == 0 ? heldByOwnSostenuto : heldByMasterSostenuto;
            restarted &= ~(keyDown & reached & ~otherHolds);
        }
        else
        {
            for (size_t i = 1; i < 16; ++i)
                keptSure[i] = reached[i] && holdsCaughtNote (i);
            heldBy &= ~reached;
            lastCaught &= ~reached;
        }
        restarted &= heldByOwnSostenuto | heldByMasterSostenuto;
        repeated &= heldByOwnSostenuto | heldByMasterSostenuto;
    }

    // A sustain let up leaves a note started again to the sostenuto, which may hold nothing there; so does the
    // sostenuto let up that held a note the engine knows of, where another one may still hold something.
    if (! down)
        for (size_t i = 1; i < 16; ++i)
        {
            // Nothing sustains the channel's notes any more.
            if (reached[i] && k == sustain && ! isDown (channelPedals[i][sustain]) && ! isDown (channelPedals[0][sustain]))
                ++sustainLiftCounts[i];
            if (reached[i] && ! isDown (channelPedals[i][sustain]) && ! isDown (channelPedals[0][sustain])
                && ! lastCaughtByOwn[i] && ! lastCaughtByMaster[i])
                lastRings.reset (i);
            if (reached[i] && ringing[i] && ! pedalHolds (i))
            {
                ringing.reset (i);
                unsure.reset (i);
            }
            else if (reached[i] && ringing[i] && (k == sustain || keptSure[i]) && restarted[i] && ! holdsCaughtNote (i)
                     && ! isDown (channelPedals[i][sustain]) && ! isDown (channelPedals[0][sustain]))
            {
                unsure.set (i);
            }
        }
}
