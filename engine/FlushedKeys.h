#pragma once

#include "ChannelPedals.h"
#include "HeldKeys.h"
#include <array>
#include <bitset>

/**
    What the flushes left of the mono voice's held keys.

    Holds the held keys that sound no note (a flush ended theirs and they have started none since, or the transposition
    moved the one they started beyond MIDI's range), and of them the keys forced mono left beside the voice as it was
    switched off; per channel, whether a pedal of the channel was down as the last flush ended its notes and none has
    gone up since, the key of the newest note it ended there, and the keys whose notes the engine started there since,
    the last of them apart, or whether none started there nor were its keys forgotten since. It reads the pedals and
    the held keys. MonoVoice writes it through the operations below, as keys start notes, as a flush ends them, as a
    controller moves the pedals and as the host bypasses the processor. Audio thread only.
*/
class FlushedKeys
{
public:
    explicit FlushedKeys (const ChannelPedals& channelPedals) noexcept : pedals (channelPedals) {}

    /** The key sounds no note: a flush ended its note, or the transposition moved the one it started beyond MIDI's
        range. */
    bool soundsNothing (int channel, int noteNumber) const noexcept { return flushed[keyOf (channel, noteNumber)]; }
    /** Of those, a key forced mono left silent as it was switched off: as forced mono would, it starts its note again
        when the voice goes back to it. */
    bool silenced (int channel, int noteNumber) const noexcept { return silencedKeys[keyOf (channel, noteNumber)]; }

    /** The key starts its note where the block's events have reached, under the layout's transposition there: moved
        beyond MIDI's range, none sounds. */
    forcedinline void keyStartsNote (int channel, int noteNumber, int transposition) noexcept
    {
        // Asked at every note-on the voice plays: no range checks, and nothing out of line.
        const int moved = noteNumber + transposition;
        const bool beyondRange = moved < 0 || moved > 127;
        const auto key = keyOf (channel, noteNumber);
        const auto index = (size_t) channel - 1;
        flushed[key] = beyondRange;
        silencedKeys[key] = false;
        unchangedSinceFlush[index] = false;
        if (! beyondRange)
        {
            startedKeys[index] = (juce::uint8) (noteNumber + 1);
            startedSince[index][(size_t) noteNumber] = true;
        }
    }
    /** A note-on reached the instrument as played while the host bypassed the processor: its key sounds a note, which
        no flush ends. */
    void passedNoteOn (int channel, int note) noexcept
    {
        flushed.reset ((size_t) ((juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f)));
        silencedKeys.reset ((size_t) ((juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f)));
        startedKeys[(size_t) juce::jlimit (1, 16, channel) - 1] = 0;
        unchangedSinceFlush.reset ((size_t) juce::jlimit (1, 16, channel) - 1);
        startedSince[(size_t) juce::jlimit (1, 16, channel) - 1].reset();
    }
    /** A flush ended the key's note (the voice's): held on, it sounds nothing until it starts a note again. */
    void noteEnded (int channel, int noteNumber) noexcept { flushed.set (keyOf (channel, noteNumber)); }
    /** Then the flush ends the notes of the keys `held` that sound one, end (channel, note) for each: from here each
        sounds nothing, in forced mono each it ended. */
    template <typename StillDown, typename End>
    void endHeldKeys (const HeldKeys& held, bool forcedMono, StillDown&& stillDown, End&& end) noexcept
    {
        // A held key whose note an earlier flush ended has sounded nothing since, unless it took the voice again. In
        // forced mono a key held beside the voice sounds nothing either, but for a note a sostenuto caught that is still
        // down (stillDown): a note-off for it would end a note of that number the engine did not start there (one
        // played while the host bypassed the processor).
        for (const auto key : held)
        {
            const int channel = key.getChannel(), note = key.getNoteNumber();
            const bool ends = ! soundsNothing (channel, note) && (! forcedMono || stillDown (channel, note));
            if (ends)
                end (channel, note);
            // In forced mono the flush ends nothing of a key it leaves beside the voice (the voice's own note endVoice
            // ended, and its key leaves no voice now): a note of that key's ringing on under its channel's pedal is
            // still its own.
            if (ends || ! forcedMono)
                noteEnded (channel, note);
        }
    }
    /** Forced mono switched off: every key from here passes as played, but the keys `held` beside the voice (all but
        those `keeps` tells) sound nothing, as forced mono left them (its note-off reached the note each sounded, or it
        started none). Each sounds nothing until it starts its note again: struck, or given the voice back, as forced
        mono would give it. */
    template <typename Keeps>
    void silenceHeldKeys (const HeldKeys& held, Keeps&& keeps) noexcept
    {
        for (const auto key : held)
        {
            const int channel = key.getChannel(), note = key.getNoteNumber();
            // A key whose note a flush ended sounds nothing until struck again, in either mono: it has no note to start.
            if (keeps (channel, note) || soundsNothing (channel, note))
                continue;
            flushed.set (keyOf (channel, note));
            silencedKeys.set (keyOf (channel, note));
        }
    }
    /** The keys are forgotten, or let go on `channel`: none started the channel's latest note. */
    void forgetStarted() noexcept
    {
        startedKeys.fill (0);
        unchangedSinceFlush.reset();
        for (auto& keys : startedSince)
            keys.reset();
    }
    void forgetStartedOn (int channel) noexcept
    {
        startedKeys[(size_t) channel - 1] = 0;
        unchangedSinceFlush.reset ((size_t) channel - 1);
        startedSince[(size_t) channel - 1].reset();
    }

    /** A flush ended what sounded on `channel`, its note `channelNote` (-1: none) among it, with the keys `held`; one
        that ends nothing newer there than the last leaves what that found. */
    void channelFlushed (int channel, int channelNote, const HeldKeys& held) noexcept;
    /** After a controller on `channel`: where no pedal of the channel is down, what a flush left ringing there stops. */
    void mayStop (int channel) noexcept
    {
        if (flushRang[(size_t) channel - 1] && ! pedals.ownPedalDown (channel))
            flushRang.reset ((size_t) channel - 1);
    }
    /** The voice went to held key `noteNumber` on `channel`, whose note a flush ended, while the channel's bend is
        kept for its note `kept` (-1: none; `keptByMpe`: one MPE left there), the keys `held` held, and a pedal of the
        channel holds the key's note where `keyNoteHeld`: the voice bends the channel where that key's note may ring on
        under a pedal down since (it has not all gone up since the flush): its sustain, or its sostenuto where it caught
        that note; and no note newer than it is kept. */
    bool voiceTakesChannel (int channel, int kept, int noteNumber, bool keptByMpe, const HeldKeys& held,
                            bool keyNoteHeld) const noexcept
    {
        const auto index = (size_t) channel - 1;
        if (! flushRang[index] || ! keyNoteHeld)
            return false;
        if (kept < 0 || kept == noteNumber)
            return true;
        // The note kept, the one the channel was left with or the voice's note left ringing there, keeps the bend
        // where it is the newer: one the engine started since that flush (its key sounds it, or a pedal keeps it
        // ringing let go, a key struck after it among the channel's latest or not, or forced mono, switched off since,
        // left the key silent with its note ringing), or one it ended as well where that key was not the channel's
        // newest as it did. A note let go before the flush that rings on under a pedal (no key holds it, nor has the
        // engine started it since) is the newer only where it was the channel's newest as the flush came, and the
        // key's note rings too. One MPE left is older than any of Mono's.
        const bool letGoBefore = keptByMpe || (! held.contains (channel, kept) && ! startedSince[index][(size_t) kept]);
        const bool keptIsNewer = letGoBefore ? ! keptByMpe && (newestFlushedKeys[index] == kept + 1 || ! keyNoteHeld)
                                             : ! soundsNothing (channel, kept) || silenced (channel, kept)
                                                   || newestFlushedKeys[index] != noteNumber + 1;
        return ! keptIsNewer;
    }

private:
    static size_t keyOf (int channel, int noteNumber) noexcept { return (size_t) ((channel - 1) * 128 + noteNumber); }

    const ChannelPedals& pedals;

    // The held keys that sound no note, and of them the keys forced mono left silent.
    std::bitset<16 * 128> flushed;
    std::bitset<16 * 128> silencedKeys;
    // Per channel: a pedal of the channel was down as the last flush ended its notes, and none has gone up since; and
    // the key of the newest note it ended there (its number + 1, 0 none): the key that started it, the channel's note,
    // or the key pressed last.
    std::bitset<16> flushRang;
    std::array<juce::uint8, 16> newestFlushedKeys {};
    // Per channel: the key whose note the engine started there last since the last flush (its number + 1, 0 none, or
    // one played through a bypass, which no flush ends), and every key whose note it started there since, forgotten
    // with it.
    std::array<juce::uint8, 16> startedKeys {};
    std::array<std::bitset<128>, 16> startedSince {};
    // Per channel: since the last flush no note started there, nor were its keys forgotten: the next flush ends nothing
    // newer there than the last one did.
    std::bitset<16> unchangedSinceFlush;
};
