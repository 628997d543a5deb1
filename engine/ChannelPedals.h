#pragma once

#include "ControllerMeanings.h"
#include "MidiBufferWriter.h"
#include <array>
#include <bitset>

/**
    The pedals (the switch controllers 64..69) of the 16 channels: the value each input channel last sent, and the
    value each output channel last received from the engine, so that in MPE every channel carrying a keyboard's notes
    holds its pedals, and each channel gets its own keyboard's back once the notes no longer spread over channels.

    It also knows on which output channels a note let go still rings: held by the sustain pedal, or by the sostenuto
    pedal that went down while the note sounded, of its own channel or of channel 1, which an MPE instrument applies to
    every channel. A new note's bend would bend such a note too, so its channel is free again only once nothing holds
    it or its sound is stopped. A sostenuto catches the notes whose keys are down as it goes down, as MIDI has it; where
    the engine does not know what the instrument holds (notes it did not start, notes an All Sound Off on channel 1
    may have stopped), a note counts as ringing, but as less sure than one it knows rings. A sostenuto catches one note
    per channel, whose number it keeps: a note struck again there tells whether the sostenuto still holds what it
    caught, and the channel rings surely while it does. And it knows in which order the channels' notes were let go, so
    a new note that must share a channel where notes ring can leave alone the channels let go last. On channel 1 it knows
    of one note alone: the one Mono left there as MPE took over, which rings on while channel 1's own sustain, or its
    sostenuto that caught it, holds it.

    While the host bypasses the processor, each keyboard's pedals reach the instrument's channel of its own number. A
    member channel where a note the engine let go rings on for another keyboard is lent to that keyboard as the bypass
    starts: it keeps that keyboard's pedals and follows them, so the note ends with its keyboard's lift, and takes its
    own keyboard's back once nothing rings there.
    Audio thread only; nothing here allocates.
*/
class ChannelPedals
{
public:
    static constexpr int firstPedal = 64, numPedals = 6;

    static bool isPedal (int controller) noexcept { return controllerMeanings::is (controller, controllerMeanings::pedal); }

    /** A controller from input channel inChannel that reached output channel outChannel (0: it went nowhere). */
    void note (int inChannel, int outChannel, int controller, int value) noexcept
    {
        // Every controller of the master channel comes here: one that is no pedal, nor stops the sound or resets
        // the controllers, costs a comparison.
        if (isPedal (controller) || controller == 120 || controller == 121)
            takeController (inChannel, outChannel, controller, value);
    }

    /** Gives output channel `channel`, at `position`, the pedals of sourceChannel, the input channel whose note it
        carries. */
    void align (quellgrade::MidiBufferWriter& out, int channel, int sourceChannel, int position) noexcept;

    /** Output channel `channel` received a Reset All Controllers the engine sent of its own accord: the pedals it
        lets up are up, and let go what they held there. */
    void letUp (int channel) noexcept
    {
        for (size_t k = 0; k < (size_t) numPedals; ++k)
            if (! keptByReset (k))
                hold (channel, k, 0);
    }

    /** What rings on output channel `channel` rings on under the pedals align() gives it for sourceChannel's notes:
        a note of that keyboard may take the channel without letting it stop. */
    bool keepsRingingUnder (int channel, int sourceChannel) const noexcept;

    /** What rings on output channel `channel` is held by channel 1's pedals, which a Reset All Controllers there does
        not let up. */
    bool ringsThroughReset (int channel) const noexcept
    {
        return isDown (channelPedals[0][sustain]) || heldByMasterSostenuto[indexOf (channel)];
    }

    /** Sends, through send (status, controller, value) -> false when there is no room, each member channel's own
        keyboard's pedals where it holds others. */
    template <typename Send>
    void returnToTheirKeyboards (Send&& send) noexcept
    {
        // MPE put a keyboard's pedals on every channel of its notes; Mono, and a bypass, pass each key and pedal on its
        // own channel, where the pedals are that channel's own. Sent after the note-offs that end the notes, so the
        // ended notes are let go.
        for (int channel = 2; channel <= 16; ++channel)
        {
            if (lent[(size_t) channel - 1])
                continue;
            auto& held = channelPedals[(size_t) channel - 1];
            const auto& own = keyboardPedals[(size_t) channel - 1];
            for (size_t k = 0; k < held.size(); ++k)
                if (held[k] != own[k] && send ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) (firstPedal + (int) k), own[k]))
                    hold (channel, k, own[k]);
        }
    }

    /** As a bypass starts, once the engine has let its notes go: each member channel where one of them rings on for a
        keyboard other than the channel's own (keyboardOf (channel): the input channel of its note) is lent to that
        keyboard. It keeps that keyboard's pedals, which returnToTheirKeyboards leaves, up to followLent's return. */
    template <typename KeyboardOf>
    void lendRingingChannels (KeyboardOf&& keyboardOf) noexcept
    {
        lent.reset();
        for (int channel = 2; channel <= 16; ++channel)
        {
            const int keyboard = keyboardOf (channel);
            if (ringing[indexOf (channel)] && keyboard >= 1 && keyboard <= 16 && keyboard != channel)
            {
                lent.set (indexOf (channel));
                lentTo[indexOf (channel)] = (juce::uint8) keyboard;
            }
        }
    }

    bool lendsAny() const noexcept { return lent.any(); }

    /** Output channel `channel` is lent: its own keyboard's pedals wait while a note of another keyboard rings there. */
    bool isLent (int channel) const noexcept { return lent[indexOf (channel)]; }

    /** While bypassed, after each message that passed, at its position: each lent channel takes the pedals of the
        keyboard it is lent to as they now stand; one where nothing rings any more then takes its own keyboard's and is
        lent no more. */
    void followLent (quellgrade::MidiBufferWriter& out, int position) noexcept;

    /** The most followLent writes in one call. */
    static constexpr int mostFollowBytes = 15 * 2 * numPedals * (quellgrade::MidiBufferWriter::headerSize + 3);

    /** The engine plays again: a channel's pedals are those of the keyboard whose note it carries. */
    void endLending() noexcept { lent.reset(); }

    /** A note the engine keeps on output channel `channel` by its key started there, going out as `number`. */
    void noteStarted (int channel, int number) noexcept
    {
        keyDown.set (indexOf (channel));
        keyNumber[indexOf (channel)] = (juce::uint8) (number & 0x7f);
        repeated.reset (indexOf (channel));
        lastCaughtByOwn.reset (indexOf (channel));
        lastCaughtByMaster.reset (indexOf (channel));
        lastRings.reset (indexOf (channel));
    }

    /** The engine let the note it started on `channel` go (its key's release, a takeover, a flush): it rings on while
        a pedal holds it. */
    void noteLetGo (int channel) noexcept;

    /** What holds the notes of output channel `channel`. */
    struct Holders { bool sustain = false, ownSostenuto = false, masterSostenuto = false; };
    Holders holdersOf (int channel) const noexcept;

    /** A note-on on `channel` for `number`, which rings there, restarts that note: a sostenuto that held it holds it
        no more, though it may still hold another note of the channel, unless that note was `alone` there. */
    void noteRestarted (int channel, int number, bool alone) noexcept;

    /** Notes the engine did not start may have been let go on the member channels in `channels` (played while
        bypassed, or by the mono voice): where a pedal is down they may ring. Where they were let go while Mono played
        (`inMono`), channel 1's pedals reached channel 1 alone: its sostenuto holds none of them, only what it caught
        in MPE as it went down, which this record knows. */
    void notesMayRing (std::bitset<16> channels = std::bitset<16>().set(), bool inMono = false) noexcept;

    /** MPE takes over from Mono, where channel 1's pedals held channel 1's notes alone and the member channels' own
        held theirs: what MPE knew rang on them then rings only as far as the instrument kept it. */
    void mpeTakesOver() noexcept
    {
        unsure |= ringing;
        caughtByOwn.fill (notKnown);
        caughtByMaster.fill (notKnown);
    }

    /** As MPE takes over from Mono, once notesMayRing has been told: the engine let go a note it started and knew
        sounding on member channel `channel`, by the switch's flush, or in Mono before it under the channel's own
        sustain, which holds it still. Where a sustain holds it (the channel's own, or channel 1's, which holds every
        member channel's notes now), it rings as surely as a note MPE let go there. */
    void monoNoteLetGo (int channel) noexcept;

    /** As MPE takes over from Mono, once notesMayRing has been told: the sostenuto of member channel `channel` itself,
        down, caught there in Mono the note the engine let go there as `number`, which it holds: the channel rings
        surely while it does, with that note as its last. */
    void monoNoteCaught (int channel, int number) noexcept;

    /** As MPE takes over from Mono, where channel 1's pedals held channel 1's notes: Mono `left` a note there, which
        the switch's flush or its key let go. It rings on while channel 1's own pedals hold it, its sustain or its
        sostenuto where that `caught` the note as it went down; rings (1) says so from here. The other channels'
        pedals never reach it. */
    void channelOneNoteLetGo (bool left, bool caught) noexcept
    {
        const auto& held = channelPedals[0];
        heldByOwnSostenuto[0] = left && caught && isDown (held[sostenuto]);
        ringing[0] = left && (isDown (held[sustain]) || heldByOwnSostenuto[0]);
        unsure.reset (0);
    }

    /** The sustain or the sostenuto of output channel `channel` itself is down: a note let go there may ring on. */
    bool ownPedalDown (int channel) const noexcept
    {
        const auto& held = channelPedals[indexOf (channel)];
        return isDown (held[sustain]) || isDown (held[sostenuto]);
    }

    /** A pedal of output channel `channel` itself holds a note let go there: the sustain, or the sostenuto where it
        `caught` that note, as it sounded when the pedal went down. */
    bool ownPedalHolds (int channel, bool caught) const noexcept
    {
        const auto& held = channelPedals[indexOf (channel)];
        return isDown (held[sustain]) || (caught && isDown (held[sostenuto]));
    }

    /** The sostenuto of output channel `channel` itself is down. */
    bool sostenutoDown (int channel) const noexcept { return isDown (channelPedals[indexOf (channel)][sostenuto]); }

    /** The key of the note on `channel` was struck again while it was held, a repeat the engine passes over: played
        directly the note starts again, and a sostenuto that caught the earlier one does not hold the new one. */
    void noteRepeated (int channel) noexcept
    {
        const auto index = indexOf (channel);
        repeated[index] = heldByOwnSostenuto[index] || heldByMasterSostenuto[index];
    }

    /** A sostenuto holds the note on `channel` that the instrument played directly started again and does not hold. */
    bool repeatedUncaught (int channel) const noexcept { return repeated[indexOf (channel)]; }

    /** How often the sustain that reaches output channel `channel` (its own or channel 1's) went up, counted from
        the start (modulo 2^32): a note only the sustain held there has stopped once it changes. */
    juce::uint32 sustainLifts (int channel) const noexcept { return sustainLiftCounts[indexOf (channel)]; }

    /** The last note the engine started on `channel`, let go, still sounds: a pedal holds that very note. The channel
        may ring with earlier notes where it does not: the sostenuto that holds them went down before it started. */
    bool lastNoteRings (int channel) const noexcept { return lastRings[indexOf (channel)]; }

    /** The number of the one note that rings on `channel` once the last note the engine started there has stopped: an
        earlier note a sostenuto caught there, the only one any pedal holds; -1 where there is no such note or others
        may ring beside it. */
    int caughtNoteRingingAlone (int channel) const noexcept;

    /** That note is the one the channel's pedals now hold as its last. */
    void caughtNoteIsLast (int channel) noexcept
    {
        const auto index = indexOf (channel);
        lastRings.set (index);
        lastCaughtByOwn[index] = heldByOwnSostenuto[index];
        lastCaughtByMaster[index] = heldByMasterSostenuto[index];
    }

    /** A sostenuto holds the last note the engine started on `channel`. */
    bool lastNoteCaught (int channel) const noexcept { return lastCaughtByOwn[indexOf (channel)] || lastCaughtByMaster[indexOf (channel)]; }

    /** A note let go on `channel` may still sound. */
    bool rings (int channel) const noexcept { return ringing[indexOf (channel)]; }

    bool anyRings() const noexcept { return ringing.any(); }

    /** When the engine last let a note go on `channel`, counted over all channels: a later one counts higher (modulo
        2^32). Where notes share a channel, it is that of the last one, for the others were let go before it came. */
    juce::uint32 letGoAs (int channel) const noexcept { return letGoCounts[indexOf (channel)]; }

    /** A note let go on `channel` sounds as far as the engine knows: not one it did not start, nor one an All Sound
        Off on channel 1 may have stopped. */
    bool surelyRings (int channel) const noexcept { return ringing[indexOf (channel)] && ! unsure[indexOf (channel)]; }

private:
    using Pedals = std::array<juce::uint8, numPedals>;
    static constexpr size_t sustain = 0, sostenuto = 2;

    static size_t indexOf (int channel) noexcept { return (size_t) juce::jlimit (1, 16, channel) - 1; }
    /** The note the mono voice let go on the channel, its last, surely rings there, let go now. */
    void lastNoteSurelyRings (size_t index) noexcept;
    static bool isDown (juce::uint8 value) noexcept { return value >= 64; }
    static bool keptByReset (size_t k) noexcept
    {
        return controllerMeanings::is (firstPedal + (int) k, controllerMeanings::keptByReset);
    }

    /** Output channel `channel` takes value for pedal k. */
    void hold (int channel, size_t k, juce::uint8 value) noexcept;
    void takeController (int inChannel, int outChannel, int controller, int value) noexcept;
    const Pedals& pedalsFor (int sourceChannel) const noexcept;
    bool pedalHolds (size_t index) const noexcept
    {
        return isDown (channelPedals[index][sustain]) || isDown (channelPedals[0][sustain])
            || heldByOwnSostenuto[index] || heldByMasterSostenuto[index];
    }
    void mayRing (size_t index, bool masterSostenutoReaches) noexcept;
    /** A sostenuto holds the note the engine started on the channel that it caught there, which surely rings. */
    bool holdsCaughtNote (size_t index) const noexcept
    {
        return (heldByOwnSostenuto[index] && caughtByOwn[index] != notKnown)
            || (heldByMasterSostenuto[index] && caughtByMaster[index] != notKnown);
    }
    /** The key's note on the channel is let go now. */
    void stampLetGo (size_t index) noexcept;

    std::array<Pedals, 16> keyboardPedals {}, channelPedals {};

    // Per output channel: a note the engine keeps there by its key; a note let go that still sounds; notes the
    // sostenuto of the channel itself, or of channel 1, went down on while they sounded.
    std::bitset<16> keyDown, ringing, heldByOwnSostenuto, heldByMasterSostenuto;
    std::bitset<16> unsure; // ringing only as far as the instrument may keep it
    std::bitset<16> restarted; // a note the sostenuto held was started again (or stopped, maybe), so it may hold nothing there
    std::bitset<16> repeated;  // a held note the sostenuto caught was struck again: played directly, it holds nothing
    // The last note started there: a sostenuto, of the channel itself or of channel 1, caught it; let go, it still rings.
    std::bitset<16> lastCaughtByOwn, lastCaughtByMaster, lastRings;
    // The number the note the engine keeps there by its key went out as; and the one the channel's own sostenuto, and
    // channel 1's, caught there as it went down (notKnown: it may hold notes the engine did not start, or what it
    // caught may have stopped).
    std::array<juce::uint8, 16> keyNumber {}, caughtByOwn {}, caughtByMaster {};
    static constexpr juce::uint8 notKnown = 0xff;
    std::array<juce::uint32, 16> letGoCounts {}, sustainLiftCounts {};
    juce::uint32 notesLetGo = 0;
    // While bypassed: the member channels lent to the keyboard of a note ringing there, and that keyboard.
    std::bitset<16> lent;
    std::array<juce::uint8, 16> lentTo {};
};
