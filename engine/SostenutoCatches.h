#pragma once

#include "ChannelPedals.h"
#include "EngineMessages.h"
#include "FlushedKeys.h"
#include "HeldKeys.h"
#include <array>
#include <bitset>

/**
    What the channels' sostenutos caught of the mono voice's notes.

    Holds per channel the notes (as played) that sounded there as its sostenuto went down, which it holds while it is
    down, unless an All Sound Off there stops them: the voice's, and without forced mono every key held there that
    sounds (not a note let go); the order their keys were pressed in, and the transposition they went out with. A key
    struck again starts a note it does not hold (in forced mono a held key struck again starts none); under a
    transposition moved since, in either mono, the note it caught, another number, rings on beside it at its pitch, and
    a key whose new note goes out as the number a caught note went out as starts that one again, which it holds no
    more. It holds too, of the keys it caught, those struck again so whose new note may still sound beside the caught
    one. And in forced mono, per channel, the voice's note the sostenuto caught as it went down and whether its
    note-off waits, while its key is held, because another key took the voice. It reads the pedals. MonoVoice writes
    it through the operations below, as the pedal goes down and up, as keys are struck and let go, as an All Sound Off
    stops what a channel sounds, and as a flush or a bypass ends what sounds. Audio thread only.
*/
class SostenutoCatches
{
public:
    explicit SostenutoCatches (const ChannelPedals& channelPedals) noexcept : pedals (channelPedals) {}

    /** The channel's sostenuto caught its note `noteNumber` (-1: none). */
    bool holds (int channel, int noteNumber) const noexcept
    {
        return noteNumber >= 0 && caught[(size_t) channel - 1][(size_t) noteNumber];
    }
    /** The channel's sostenuto, down, caught its note `noteNumber` (-1: none). */
    bool holdsDown (int channel, int noteNumber) const noexcept
    {
        return noteNumber >= 0 && pedals.sostenutoDown (channel) && holds (channel, noteNumber);
    }
    /** A pedal of the channel holds its note `noteNumber` let go there: its sustain, or its sostenuto where it caught
        the note, not a newer one its key, struck again, started beside the caught one. */
    bool pedalHolds (int channel, int noteNumber) const noexcept
    {
        return pedals.ownPedalHolds (channel, holds (channel, noteNumber) && ! newer[(size_t) channel - 1][(size_t) (noteNumber & 0x7f)]);
    }
    /** The newest note other than `besides` that the channel's sostenuto caught and still holds (-1: none): in forced
        mono the voice's as it went down, or one it caught before forced mono came on, which rings on as well. Where
        the note of `besides` that stopped is a newer one its key started beside the caught one, the caught one counts
        too. */
    int caughtRinging (int channel, int besides) const noexcept;

    /** The channel's sostenuto goes down under the layout's transposition `transposition`: it catches the voice's note
        `voiceNote` (-1: none there), and without forced mono every note a key holds down there, the keys `held` there
        that `sounds` tells sound one; nothing it caught before. */
    template <typename Sounds>
    void goesDown (int channel, int transposition, int voiceNote, bool forcedMono, const HeldKeys& held, Sounds&& sounds) noexcept
    {
        auto& notes = caught[(size_t) channel - 1];
        auto& pressed = ranks[(size_t) channel - 1];
        notes.reset();
        newer[(size_t) channel - 1].reset();
        caughtTranspositions[(size_t) channel - 1] = transposition;
        if (voiceNote >= 0)
        {
            notes.set ((size_t) voiceNote);
            pressed[(size_t) voiceNote] = 0;
        }
        if (forcedMono)
            return;
        // Every key held sounds its note, on the voice's channel too, where it shares the voice's bend; they come
        // oldest first.
        juce::uint8 rank = 0;
        for (const auto key : held)
            if (key.getChannel() == channel && sounds (channel, key.getNoteNumber()))
            {
                notes.set ((size_t) key.getNoteNumber());
                pressed[(size_t) key.getNoteNumber()] = ++rank;
            }
    }
    /** The key is struck under the layout's transposition `transposition`: its note starts anew, one the pedal did not
        catch. In forced mono a key held (`held`) starts none, and the note it sounds stays caught. Under a
        transposition moved since the pedal went down, in either mono, the new note is another number: the one the pedal
        caught rings on beside it, at the key's pitch, so the pedal still holds a note of the key. The new note's number
        may then be the one another key's caught note went out as: the instrument starts that note again, and the pedal
        holds it no more. The key's new note is its latest until it stops. */
    void keyStruck (int channel, int noteNumber, int transposition, bool forcedMono, bool held) noexcept
    {
        const auto c = (size_t) channel - 1;
        const int sent = noteNumber + transposition;
        if ((forcedMono && held) || sent < 0 || sent > 127)
            return;
        const int restarted = sent - caughtTranspositions[c];
        if (restarted >= 0 && restarted < 128)
        {
            caught[c].reset ((size_t) restarted);
            newer[c].reset ((size_t) restarted);
        }
        newer[c][(size_t) noteNumber] = caught[c][(size_t) noteNumber];
        if (caught[c][(size_t) noteNumber])
            channelsWithNewer.set (c);
    }
    /** The newer note of key `noteNumber` stopped (-1: none): what rings of the key is the note the pedal caught. */
    void newerNoteStopped (int channel, int noteNumber) noexcept
    {
        if (noteNumber >= 0 && channelsWithNewer[(size_t) channel - 1])
            newer[(size_t) channel - 1].reset ((size_t) noteNumber);
    }
    /** After a release, a controller or what ends notes on channels `first` to `last`: a newer note sounds on while its
        key holds it (one a flush ended sounds nothing, and in forced mono only the voice's key, `voice`, sounds) or
        the channel's sustain keeps it; else it has stopped. */
    forcedinline void newerNotesMayStop (int first, int last, const HeldKeys& held, const FlushedKeys& flushes,
                                         bool forcedMono, const juce::MidiMessage& voice) noexcept
    {
        // Asked after every release and controller: where no key was struck again, nothing is looked at.
        if (first == last ? channelsWithNewer[(size_t) first - 1] : channelsWithNewer.any())
            newerNotesStop (first, last, held, flushes, forcedMono, voice);
    }

    /** All Sound Off on the channel stopped its notes, those the sostenuto caught among them: still down, the pedal
        holds nothing there until it goes down again. */
    void soundStopped (int channel) noexcept
    {
        caught[(size_t) channel - 1].reset();
        newer[(size_t) channel - 1].reset();
    }

    /** A new format starts: the notes caught under the last Mono are no catch of this one's. */
    void forgetNotes() noexcept
    {
        for (auto& notes : caught)
            notes.reset();
        for (auto& notes : newer)
            notes.reset();
    }

    /** Forced mono: the voice's note `noteNumber`, caught as the channel's sostenuto went down. */
    void catchVoice (int channel, int noteNumber) noexcept
    {
        voiceNotes[(size_t) channel - 1] = (juce::uint8) (noteNumber + 1);
        channelsWithVoiceCaught.set ((size_t) channel - 1);
    }
    bool caughtVoice (const juce::MidiMessage& note) const noexcept
    {
        // Asked as every voice's note ends: where no sostenuto caught one, no channel is looked up.
        return channelsWithVoiceCaught.any()
            && voiceNotes[(size_t) juce::jlimit (1, 16, note.getChannel()) - 1] == note.getNoteNumber() + 1;
    }
    /** The caught voice's note sounds on as another key takes the voice: its note-off waits while its key is held. */
    void noteOffWaits (int channel) noexcept { waiting.set ((size_t) channel - 1); }
    /** Its key took the voice back, and its note sounds as the voice's again. */
    void noteOffGone (int channel) noexcept { waiting.reset ((size_t) channel - 1); }
    bool waits (int channel) const noexcept { return waiting[(size_t) channel - 1]; }
    /** The caught note whose note-off waits (-1: none). */
    int waitingNote (int channel) const noexcept { return voiceNotes[(size_t) channel - 1] - 1; }
    /** The key's note is the caught one whose note-off waits: still down on the instrument. */
    bool stillDown (int channel, int noteNumber) const noexcept
    {
        const auto c = (size_t) channel - 1;
        return waiting[c] && voiceNotes[c] == noteNumber + 1;
    }
    /** The sostenuto lets the voice's note go, or its key started a note of its own. */
    void forgetVoice (int channel) noexcept
    {
        voiceNotes[(size_t) channel - 1] = 0;
        channelsWithVoiceCaught.reset ((size_t) channel - 1);
        waiting.reset ((size_t) channel - 1);
    }
    void forgetVoices() noexcept
    {
        for (int channel = 1; channel <= 16; ++channel)
            forgetVoice (channel);
    }

private:
    void newerNotesStop (int first, int last, const HeldKeys& held, const FlushedKeys& flushes, bool forcedMono,
                         const juce::MidiMessage& voice) noexcept;

    const ChannelPedals& pedals;

    // Per channel, the notes its sostenuto caught, the transposition they went out with, and the order their keys were
    // pressed in (the higher, the newer).
    std::array<std::bitset<128>, 16> caught {};
    // Of those, the keys struck again under a transposition moved since, whose newer note, another number the pedal
    // does not hold, may sound beside the caught one: their latest.
    std::array<std::bitset<128>, 16> newer {};
    std::bitset<16> channelsWithNewer; // the channels where a bit of `newer` may be set
    std::array<int, 16> caughtTranspositions {};
    std::array<std::array<juce::uint8, 128>, 16> ranks {};
    // Forced mono, per channel: the voice's note the sostenuto caught (its number + 1, 0 none), and whether its note-off
    // waits.
    std::array<juce::uint8, 16> voiceNotes {};
    std::bitset<16> channelsWithVoiceCaught; // where voiceNotes holds one
    std::bitset<16> waiting;
};
