#pragma once

#include "MidiEngine.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport
{
/**
    What a musician hears of the engine's bends. Events at one sample sound at once, so after every sample position
    of a block (after all its events) each channel of the instrument that sounds a note the engine bends holds that
    note's bend, a Reset All Controllers centring the channel's wheel: in mono the voice (with forced mono, the one
    note that sounds; without, the note the mono voice follows, the others of a chord sounding as they may); in MPE
    each channel's note. And a note that takes the voice, or a channel, has its own bend ahead of its own note-on.

    The bend a note asks for is its degree's, as the engine tuned the block, for the note as played. Checked in the
    blocks the engine plays where no wheel adds to a bend: every wheel centred as the block starts, as the player left
    it and as the engine heard it (a new format starts centred, a Reset All Controllers centres its channel's), none
    moved in the block, and in mono the voice's wheel centred at the block's span; in MPE, after its start, only a note
    no wheel has reached since it started (a wheel bends one note of its channel, which keeps it). Without forced mono
    the voice is followed from what reaches the engine; a block whose voice the engine may have lost to a settings
    change (a flush of the notes) is not checked for it.

    Feed it every block, the bypassed ones too: before the block, what reaches the engine; after it, what reached the
    instrument. Not thread-safe; for tests and fuzz targets.
*/
class BendRule
{
public:
    using Format = MidiEngine::MidiFormat;

    /** Before a block: the MIDI as the engine receives it (empty for a bypassed block) and the engine's state. */
    void beforeBlock (const juce::MidiBuffer& engineInput, const MidiEngine& engine)
    {
        input = engineInput;
        format = engine.getMidiFormat();
        forcedMono = engine.isForcedMono();
        span = engine.getPitchBendSpan();
        transposition = engine.getTransposition();
        voiceCentred = engine.getPitchWheelCents() == 0.0f;
        held.clear();
        for (const auto& note : engine.getHeldNotes())
            held.push_back ({ note.getChannel(), note.getNoteNumber() });
        voice.reset();
        const auto& current = engine.getCurrentNote();
        if (current.isNoteOn())
            voice = Key { current.getChannel(), current.getNoteNumber() };
    }

    /** After the block: what the instrument received. An empty answer: the rule held; else what broke it. */
    juce::String afterBlock (const juce::MidiBuffer& out, const MidiEngine& engine, bool enginePlayed)
    {
        juce::String broken;
        const bool checked = enginePlayed && wheelsCentred (engine);
        const bool mono = engine.getMidiFormat() == Format::Mono;
        const bool followVoice = checked && mono && ! engine.isForcedMono() && format == Format::Mono && ! forcedMono
                              && engine.getTransposition() == transposition && ! mayHaveFlushed (out);

        // The voice as the engine should have it after each position, from what reached it; the note-ons that took it.
        std::vector<Event> inputEvents = events (input);
        std::vector<Event> outputEvents = events (out);
        auto monoType = engine.getMonoType();
        auto nextInput = inputEvents.begin();
        // The note-ons that reached the engine, in their order, and whether each took the voice. The engine passes them on
        // in that order, so the note-ons of one key at one position go out as they came: a held key struck again, which
        // takes nothing, is told from the same key's later note-on that takes the voice.
        struct NoteOn { int position, channel, note; bool takesVoice; };
        std::vector<NoteOn> noteOns;

        auto check = [&] (bool ok, const juce::String& what)
        {
            if (! ok && broken.isEmpty())
                broken = what + ": " + describe (out);
        };

        size_t i = 0;
        while (i < outputEvents.size() || nextInput != inputEvents.end())
        {
            const int position = i < outputEvents.size() ? outputEvents[i].position
                                                         : std::numeric_limits<int>::max();
            const int inputPosition = nextInput != inputEvents.end() ? nextInput->position : std::numeric_limits<int>::max();
            const int p = std::min (position, inputPosition);

            for (; nextInput != inputEvents.end() && nextInput->position == p; ++nextInput)
                if (followVoice)
                {
                    const bool takesVoice = heardAs (*nextInput, monoType);
                    if (nextInput->isNoteOn())
                        noteOns.push_back ({ p, nextInput->channel(), nextInput->bytes[1], takesVoice });
                }

            for (; i < outputEvents.size() && outputEvents[i].position == p; ++i)
            {
                const auto& e = outputEvents[i];
                if (e.bytes.empty() || e.bytes[0] >= 0xf0 || e.bytes.size() < 3 || e.bytes[1] >= 0x80 || e.bytes[2] >= 0x80)
                    continue;
                const int channel = e.channel(), kind = e.bytes[0] & 0xf0;
                auto& wheel = wheels[(size_t) channel - 1];
                if (kind == 0xe0)
                    wheel = e.bytes[1] | (e.bytes[2] << 7);
                else if (kind == 0xb0 && e.bytes[1] == 121)
                    wheel = 8192;
                else if (kind == 0x90 && e.bytes[2] > 0)
                {
                    const int played = e.bytes[1] - transposition;
                    sounding[{ channel, e.bytes[1] }] = { played, checked };
                    if (! checked || ! enginePlayed)
                        continue;
                    bool ownBend = ! mono || engine.isForcedMono();
                    if (followVoice)
                    {
                        const auto noteOn = std::find_if (noteOns.begin(), noteOns.end(), [&] (const NoteOn& n)
                                                          { return n.position == p && n.channel == channel && n.note == played; });
                        ownBend = noteOn != noteOns.end() && noteOn->takesVoice;
                        if (noteOn != noteOns.end())
                            noteOns.erase (noteOn);
                    }
                    if (ownBend)
                        check (wheel == bendOf (engine, channel, played),
                               "note " + juce::String (played) + " (sent as " + juce::String (e.bytes[1]) + ") on channel "
                               + juce::String (channel) + " at " + juce::String (p) + " starts with bend "
                               + juce::String (wheel) + ", its degree asks for " + juce::String (bendOf (engine, channel, played)));
                }
                else if (kind == 0x80 || kind == 0x90)
                    sounding.erase ({ channel, e.bytes[1] });
            }

            if (! checked)
                continue;

            // After every event at p: each channel holds the bend of the note it sounds for the engine.
            if (mono && ! engine.isForcedMono())
            {
                if (followVoice && voice && soundingPlayed (voice->first, voice->second))
                    check (wheels[(size_t) voice->first - 1] == bendOf (engine, voice->first, voice->second),
                           "after " + juce::String (p) + " the voice, note " + juce::String (voice->second) + " on channel "
                           + juce::String (voice->first) + ", sounds with bend " + juce::String (wheels[(size_t) voice->first - 1])
                           + ", its degree asks for " + juce::String (bendOf (engine, voice->first, voice->second)));
            }
            else
            {
                for (int channel = 1; channel <= 16; ++channel)
                {
                    const auto only = onlyNoteOn (channel, ! mono);
                    if (only)
                        check (wheels[(size_t) channel - 1] == bendOf (engine, channel, *only),
                               "after " + juce::String (p) + " note " + juce::String (*only) + " on channel " + juce::String (channel)
                               + " sounds with bend " + juce::String (wheels[(size_t) channel - 1]) + ", its degree asks for "
                               + juce::String (bendOf (engine, channel, *only)));
                }
            }
        }

        // The voice followed here and the engine's must end the block alike, or the engine lost it on the way (a flush
        // of the notes by a settings change): then nothing said about it stands.
        if (followVoice && ! sameVoiceAs (engine))
            broken = {};

        // A new format starts every wheel centred, at the start of the first block the engine plays in it.
        if (enginePlayed && engine.getMidiFormat() != format)
            heard = played = centre();
        for (const auto& e : inputEvents)
            if (e.isWheel())
            {
                // It may have reached any sounding MPE note, which keeps it after the wheel is back at the centre
                // (a wheel follows one note of its channel).
                for (auto& note : sounding)
                    note.second.wheelFree = false;
                played[(size_t) e.channel() - 1] = e.bytes[1] | (e.bytes[2] << 7);
                if (enginePlayed)
                    heard[(size_t) e.channel() - 1] = e.bytes[1] | (e.bytes[2] << 7);
            }
            else if (e.valid3() && (e.bytes[0] & 0xf0) == 0xb0 && e.bytes[1] == 121)
            {
                // A Reset All Controllers centres its channel's wheel.
                played[(size_t) e.channel() - 1] = 8192;
                if (enginePlayed)
                    heard[(size_t) e.channel() - 1] = 8192;
            }
        return broken;
    }

private:
    using Key = std::pair<int, int>; // channel, note number

    struct Event
    {
        int position;
        std::vector<int> bytes;
        int channel() const { return (bytes[0] & 0x0f) + 1; }
        bool valid3() const { return bytes.size() >= 3 && bytes[1] < 0x80 && bytes[2] < 0x80; }
        bool isWheel() const { return valid3() && (bytes[0] & 0xf0) == 0xe0; }
        bool isNoteOn() const { return bytes.size() >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[1] < 0x80 && bytes[2] != 0; }
        bool isNoteOff() const
        {
            return bytes.size() >= 3 && bytes[1] < 0x80 && ((bytes[0] & 0xf0) == 0x80 || ((bytes[0] & 0xf0) == 0x90 && bytes[2] == 0));
        }
    };

    static std::vector<Event> events (const juce::MidiBuffer& midi)
    {
        std::vector<Event> list;
        for (const auto m : midi)
            list.push_back ({ m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });
        return list;
    }

    static std::array<int, 16> centre() { std::array<int, 16> a; a.fill (8192); return a; }

    bool wheelsCentred (const MidiEngine& engine) const
    {
        const bool mono = engine.getMidiFormat() == Format::Mono;
        return played == centre() && heard == centre()
            && std::none_of (input.begin(), input.end(), [] (const auto& m) { return (m.data[0] & 0xf0) == 0xe0; })
            && (! mono || (voiceCentred && span == engine.getPitchBendSpan()));
    }

    static int bendOf (const MidiEngine& engine, int channel, int played)
    {
        return engine.makePitchWheel (channel, engine.getPlayedTuningOf (played)).getPitchWheelValue();
    }

    /** A note-off with the velocity the engine's flush of the notes gives at the block start. */
    static bool mayHaveFlushed (const juce::MidiBuffer& out)
    {
        for (const auto m : out)
            if (m.samplePosition == 0 && m.numBytes == 3 && (m.data[0] & 0xf0) == 0x80 && m.data[2] == 126)
                return true;
        return false;
    }

    /** The mono voice's rules, as the engine hears an event: true for a note-on that takes the voice. */
    bool heardAs (const Event& e, MidiEngine::MonoType type)
    {
        const Key key { e.channel(), e.isNoteOn() || e.isNoteOff() ? e.bytes[1] : -1 };
        const auto found = std::find (held.begin(), held.end(), key);
        if (e.isNoteOn())
        {
            if (found != held.end())
                return false;
            held.push_back (key);
            voice = key;
            return true;
        }
        if (! e.isNoteOff())
            return false;

        if (found != held.end())
            held.erase (found);
        const bool voiceReleased = voice == key;
        if (held.empty())
            voice.reset();
        else if (voiceReleased)
        {
            auto next = held.end() - 1; // Last: the newest
            if (type != MidiEngine::MonoType::Last)
            {
                next = held.begin();
                for (auto k = held.begin() + 1; k != held.end(); ++k)
                    if (type == MidiEngine::MonoType::High ? k->second > next->second : k->second < next->second)
                        next = k;
            }
            voice = *next;
        }
        return false;
    }

    bool sameVoiceAs (const MidiEngine& engine) const
    {
        const auto& current = engine.getCurrentNote();
        const std::optional<Key> engineVoice = current.isNoteOn() ? std::optional<Key> (Key { current.getChannel(), current.getNoteNumber() })
                                                                  : std::nullopt;
        std::vector<Key> engineHeld;
        for (const auto& note : engine.getHeldNotes())
            engineHeld.push_back ({ note.getChannel(), note.getNoteNumber() });
        return engineVoice == voice && engineHeld == held;
    }

    bool soundingPlayed (int channel, int note) const
    {
        for (const auto& [key, playedNote] : sounding)
            if (key.first == channel && playedNote.played == note)
                return true;
        return false;
    }

    /** The note as played that sounds alone on a channel; with wheelFree, only one no wheel has reached. */
    std::optional<int> onlyNoteOn (int channel, bool wheelFree) const
    {
        std::optional<int> found;
        for (auto k = sounding.lower_bound ({ channel, 0 }); k != sounding.end() && k->first.first == channel; ++k)
        {
            if (found || (wheelFree && ! k->second.wheelFree))
                return std::nullopt;
            found = k->second.played;
        }
        return found;
    }

    static juce::String describe (const juce::MidiBuffer& midi)
    {
        juce::StringArray list;
        for (const auto m : midi)
            list.add ("@" + juce::String (m.samplePosition) + " " + juce::String::toHexString (m.data, m.numBytes, 1));
        return "[" + list.joinIntoString (", ") + "]";
    }

    // What the instrument holds: each channel's wheel, and the notes sounding (channel and number as sent) with the
    // number each was played as, and whether they started with every wheel centred and no wheel came since.
    struct Sounding
    {
        int played;
        bool wheelFree;
    };
    std::array<int, 16> wheels = centre();
    std::map<Key, Sounding> sounding;

    // Each input channel's wheel, as played and as the engine heard it.
    std::array<int, 16> played = centre(), heard = centre();

    // The block under way, as it reached the engine, and the engine as it started it.
    juce::MidiBuffer input;
    Format format {};
    bool forcedMono = false, voiceCentred = true;
    int span = 0, transposition = 0;
    std::vector<Key> held;
    std::optional<Key> voice;
};
} // namespace testsupport
