#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace testsupport
{
/**
    What a musician hears of a retuner, judged by MIDI's own meaning of every message and by nothing of the retuner's
    own reading. Two instruments follow the MIDI as a synthesizer does: one played directly with the keyboard's MIDI
    (what reaches the retuner), which says what each key should sound, and one fed what the retuner sent, which says
    what each note does sound. After every sample position (after all its events), each note the retuner started
    that still sounds, held by its key or by a pedal, must sound at the pitch of the key as played: its note moved by
    the transposition it went out with, the tuning of its degree, and the player's wheel as the instrument played
    directly holds it, folded into the tuning as retuning folds it (a wheel of 100 cents reaches the next tuned note).

    MIDI's meaning, on both instruments: a note-on with velocity 0 is a note-off; the sustain pedal (64) keeps every
    released note sounding until it lifts; the sostenuto pedal (66) keeps the notes held as it went down until it (that
    pedal, not another channel's) lifts; All Sound Off (120) ends the channel's notes at once; All Notes Off (123, and the mode messages 124..127)
    releases them as their keys would be; Reset All Controllers (121) centres the channel's wheel, lifts its pedals and
    returns its performance controls to their start, but leaves what sets up its sound: bank select (0, 32), volume
    (7), pan (10), the sound controllers (70..79) and the effect depths (91..95). A control never set holds its start
    value, as a synthesizer starts (volume 100, balance and pan 64, expression 127, the sound controllers 64, reverb
    40, the others 0). Portamento control (84) and the high-resolution velocity prefix (88) act on the next note
    alone, and are no values the channel holds.
    In MPE (the lower zone, channel 1 its master channel) channel 1's wheel bends every note of the zone over the
    zone's master range (2 semitones), a note sounding on channel 1 itself (one Mono left ringing there) included, which
    no other wheel bends, and its pedals and note messages act on the whole zone; each member channel's
    wheel bends its own notes over the instrument's range. What channel 1's pedals hold there they hold after a switch to
    Mono too (the switch's flush lets go what sounded in the zone under them), until they let it go. A keyboard on a member channel bends every note it sounds
    with its wheel, and its other controllers and channel pressure reach each of them: in MPE each note the retuner
    started for a keyboard on channels 2..16 must hear, after every position, each controller (but the pedals, the
    channel-mode messages and the parameter sequences) and the channel pressure that keyboard sent since the note
    started as the keyboard last set it, or, after a Reset All Controllers from it, all of them alike; and, as a later note of the keyboard
    starts with them too, each value the keyboard holds (all of them but bank select, data entry and the parameter
    numbers, which act as sequences rather than as values held) as the keyboard holds it, and none it does not hold,
    unless it came to share its channel with another keyboard's note (only a Reset All Controllers, which would stop
    that note, takes that keyboard's values away). A note from the master channel hears its keyboard's there, and none
    on its own channel. The master channel holds
    the values the player set there, and no other keyboard's. A parameter number or data entry sets a parameter of
    every note on its channel: a member channel where a note sounds takes one only from that note's keyboard (which
    of its keyboard's notes' channels a sequence reaches is the retuner's to choose).

    Key pressure (polyphonic aftertouch) reaches the note of its channel and number: each note the retuner started that
    is judged must hear, after every position, the pressure its key sent since it started, as the key last sent it (in
    Mono the voice's notes, in either format not a note a settings change's flush let go).

    Mono plays one voice, as a monophonic instrument does: a key pressed takes it; releasing the key that has it gives
    it to a key still held, by the key rule (the highest, the lowest, or the one pressed last; among keys with one
    number the first pressed); with no key held the released note keeps it as long as a pedal holds it. The voice is
    judged, and on every other channel the note of the key that had the voice there last, or of a held key struck
    again there later away from the voice, as long as it sounds (held, or kept by a pedal) and no newer note sounds
    there; a voice whose key sounds no note, or only one a flush let go, bends nothing against a key struck again on
    its channel, whose note is the channel's newest: with several keyboards each channel's wheel and tuning reach the note it sounds wherever the voice has
    gone. The other notes (a chord passing, a note a pedal keeps beside a newer one) share their channel with the note
    judged there, and one wheel has only one pitch. In MPE every note is judged, except where every member channel
    sounds, which the fifteen channels cannot all give a note of their own, nor can they the notes that came to share
    a channel then, for as long as they share it, nor the note a new one took the channel from then, for as long as it
    rings (the channel's wheel follows the new note); a note ended to make room then, where the new note begins (its
    key holding it, not before), or by what reaches the channel it shares, is no loss either. A key struck again while
    its note sounds restarts it on the instrument played directly, where the retuner keeps the note it started: once
    the key no longer sounds there, that note is not judged. A key struck again while its note rings on under a pedal
    starts that note again: it has room where that note rings alone, or beside notes of its keyboard that sound as it
    needs, even where every member channel sounds; an earlier note of the key that the retuner leaves ringing on
    elsewhere still sounds as the key's, under its keyboard's wheel and controllers, though its end is no loss.

    Also judged: a note the retuner started must not stop while the key it plays still sounds on the instrument
    played directly (in Mono, while that key has the voice), but where a settings change ends every note (the
    note-offs of velocity 126 at the block start, or where the transposition moves within the block), where the same
    key starts its note again, and where more notes
    sound in MPE than there are member channels. This holds while the retuner is bypassed too, for the notes it
    started that ring on under a pedal: the bypass starting ends the notes whose keys are held (their releases would
    pass on channels where those notes are not), which may stop from there on; a key struck again while bypassed
    sounds its own note as played; and a keyboard's All Sound Off or Reset All Controllers passed while bypassed
    reaches the instrument's channel of its own number, and the pedals holding another keyboard's note there, which
    may stop from there on.

    A wheel is heard from its own sample position: after it, and not before, the notes it reaches sound with it. A new
    format counts every wheel centred until it moves (the retuner starts a format afresh), but for MPE's master
    channel, whose wheel passes as played, where the player's own counts too, and for a wheel that passed while the
    retuner was bypassed, which the instrument holds as the retuner plays again, in whichever format. A bend the
    instrument cannot reach (beyond its range) is not judged; nor are notes that played while the retuner was
    bypassed. A few cents of rounding are allowed.

    Feed it every block from the first: the MIDI that reached the retuner, what reached the instrument, and the
    settings the block was played with (bypassed blocks too, as not retuned, with the settings the retuner holds). Not thread-safe; for tests and fuzz targets.
*/
class InstrumentModel
{
public:
    enum class Format { Mono, Mpe };
    enum class KeyRule { High, Last, Low };

    /** The settings one block is played with, as the retuner holds them for it. */
    struct Settings
    {
        Format format = Format::Mono;
        KeyRule keyRule = KeyRule::High;
        int span = 400;                     // the instrument's whole wheel range in cents (member channels in MPE)
        int transposition = 0;              // semitones the block's new notes go out moved by, from its start
        std::function<int (int)> transpositionAt; // where it moves within the block: the one at a sample position
        std::array<float, 12> tuning {};    // the cents each pitch class (0: C) is tuned by in this block
    };

    /** The settings as a retuner with this project's engine interface holds them after a block, with the
        transpositions the block's new notes went out with. */
    template <typename Engine>
    static Settings settingsOf (const Engine& engine)
    {
        Settings settings;
        settings.format = engine.getMidiFormat() == Engine::MidiFormat::Mpe ? Format::Mpe : Format::Mono;
        const auto rule = engine.getMonoType();
        settings.keyRule = rule == Engine::MonoType::High ? KeyRule::High : rule == Engine::MonoType::Low ? KeyRule::Low : KeyRule::Last;
        settings.span = engine.getPitchBendSpan();
        settings.transposition = engine.getTranspositionAt (0);
        settings.transpositionAt = [&engine] (int position) { return engine.getTranspositionAt (position); };
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            settings.tuning[(size_t) pitchClass] = engine.getPlayedTuningOf (pitchClass);
        return settings;
    }

    /** One block. An empty answer: every note sounded right; else the first that did not, and where. */
    juce::String block (const juce::MidiBuffer& input, const juce::MidiBuffer& output, const Settings& settings, bool retuned)
    {
        s = settings;
        if (format && *format != s.format)
        {
            // A new format starts afresh: every wheel counts as centred, and the mono voice has no keys. Mono bent
            // only its voice: a note it left sounding beside the voice, or that rang through a bypass (which gave
            // every wheel back to the player), has no bend of its own to keep, and is no longer judged; nor is a
            // note of the voice's key that shared its channel's one wheel with a newer note there.
            if (*format == Format::Mono)
                for (auto& [at, note] : instrument.notes)
                    if (! judgedAsVoice (at, note))
                        note.retuned = false;
            for (size_t channel = 0; channel < counted.size(); ++channel)
                if (! passedWhileBypassed[channel])
                    counted[channel] = centre;
            // MPE passes the master channel's wheel as played: the instrument may hold the player's from before.
            masterAsPlayed = s.format == Format::Mpe;
            keys.clear();
            voice.reset();
            channelsNote = {};
            unjudgeControls();
        }
        format = s.format;
        // While bypassed the retuner hears no key: when it plays again its voice starts from the keys pressed then.
        retuning = retuned;
        if (! retuned)
        {
            // Bypassed, every controller passes on its own channel.
            startAfresh();
            unjudgeControls();
        }
        const bool mpe = format == Format::Mpe;
        direct.mpe = instrument.mpe = mpe;
        if (mpe)
            for (auto* channels : { &direct, &instrument })
                for (auto& [at, note] : channels->notes)
                    note.inZone = true;

        in = events (input);
        out = events (output);
        broken = {};
        endings.clear();
        mostSoundingDirectly = 0;

        size_t i = 0, o = 0;
        while (i < in.size() || o < out.size())
        {
            const int p = std::min (i < in.size() ? in[i].pos : std::numeric_limits<int>::max(),
                                    o < out.size() ? out[o].pos : std::numeric_limits<int>::max());
            starting.clear();
            struckBesideVoice.clear();
            if (settings.transpositionAt)
                s.transposition = settings.transpositionAt (p);
            // A flush comes ahead of the keys played where it is (the block start, or where the transposition moves):
            // a key let go there finds the voice it ended gone already, and gives it to no held key. The
            // transposition's flush ends the voice whatever it sends: the voice's key may sound nothing to end.
            for (size_t f = o; f < out.size() && out[f].pos == p; ++f)
                if (isFlush (out[f], p))
                    flushEndsVoice (out[f]);
            if (format == Format::Mono && transpositionSeen && *transpositionSeen != s.transposition)
                voice.reset();
            transpositionSeen = s.transposition;
            for (; i < in.size() && in[i].pos == p; ++i)
            {
                playDirectly (in[i]);
                mostSoundingDirectly = std::max (mostSoundingDirectly, direct.notes.size());
            }
            for (; o < out.size() && out[o].pos == p; ++o)
                sound (out[o], p, retuned, o);
            if (retuned)
                judge (p);
            else
                judgeEndings();
        }

        if (retuned)
            passedWhileBypassed.reset();
        transpositionSeen = settings.transpositionAt ? settings.transpositionAt (std::numeric_limits<int>::max()) : s.transposition;

        // More notes than member channels: the retuner ends one to make room, where the new note begins.
        if (broken.isEmpty())
            for (const auto& e : endings)
                if (! e.exempt && ! (mpe && mostSoundingDirectly > 15 && e.madeRoom))
                {
                    broken = e.what;
                    break;
                }
        return broken.isEmpty() ? juce::String() : broken + ": in " + describe (in) + ", out " + describe (out);
    }

    /** The mono voice starts afresh, as the retuner's does when the format is chosen (again): no key counts as held
        from before. */
    void startAfresh()
    {
        keys.clear();
        voice.reset();
    }

    /** The player's wheel on a channel, as the instrument played directly holds it. */
    int playersWheel (int channel) const noexcept { return direct.wheel[(size_t) channel - 1]; }

    /** The wheel a channel of the instrument the retuner plays holds. */
    int instrumentsWheel (int channel) const noexcept { return instrument.wheel[(size_t) channel - 1]; }

    /** What the instrument the retuner plays holds: each channel's wheel, pedals and controls, and each note that
        sounds, held by its key or by a pedal. Two outputs that leave the same text sound alike from there on. */
    juce::String instrumentHolds() const
    {
        juce::String text;
        for (size_t c = 0; c < 16; ++c)
        {
            text << "channel " << (int) c + 1 << ": wheel " << instrument.wheel[c] << (instrument.sustain[c] ? ", sustain" : "")
                 << (instrument.sostenuto[c] ? ", sostenuto" : "");
            for (const auto& [control, value] : instrument.controls[c])
                text << ", " << (control == pressure ? juce::String ("pressure") : "controller " + juce::String (control)) << " " << value;
            text << "\n";
        }
        for (const auto& [at, note] : instrument.notes)
            text << "note " << at.second << " on channel " << at.first << (note.down ? " held" : " ringing") << "\n";
        return text;
    }

private:
    static constexpr int centre = 8192;
    static constexpr int masterSpan = 400;
    static constexpr int pressure = 128; // the channel pressure among a channel's controls
    using Key = std::pair<int, int>; // channel, note number

    struct Ev
    {
        int pos;
        std::vector<int> bytes;
        int channel() const { return (bytes[0] & 0x0f) + 1; }
        int kind() const { return bytes[0] & 0xf0; }
        bool channelMessage3() const { return bytes.size() >= 3 && bytes[0] >= 0x80 && bytes[0] < 0xf0; }
        bool isNoteOn() const { return bytes.size() >= 3 && kind() == 0x90 && bytes[1] < 0x80 && bytes[2] != 0; }
        bool isNoteOff() const { return bytes.size() >= 3 && bytes[1] < 0x80 && (kind() == 0x80 || (kind() == 0x90 && bytes[2] == 0)); }
        bool isController() const { return bytes.size() >= 3 && kind() == 0xb0 && bytes[1] < 0x80 && bytes[2] < 0x80; }
        bool isWheel() const { return bytes.size() >= 3 && kind() == 0xe0 && bytes[1] < 0x80 && bytes[2] < 0x80; }
        bool isPressure() const { return bytes.size() >= 2 && kind() == 0xd0 && bytes[1] < 0x80; }
        bool isKeyPressure() const { return bytes.size() >= 3 && kind() == 0xa0 && bytes[1] < 0x80 && bytes[2] < 0x80; }
        /** A controller or the channel pressure (as 128) that sets a value of its channel, else -1. */
        int control() const
        {
            if (isPressure())
                return pressure;
            return isController() && bytes[1] < 120 && ! (bytes[1] >= 64 && bytes[1] < 70) && bytes[1] != 84 && bytes[1] != 88 ? bytes[1] : -1;
        }
        int wheel() const { return bytes[1] | (bytes[2] << 7); }
    };

    struct Note
    {
        bool down = true, sustained = false;
        // Held by the sostenuto of its own channel, or of the MPE master channel, that went down while it sounded: each
        // pedal holds the notes it took, up to its own release.
        bool latchedOwn = false, latchedByMaster = false;
        // Sounded on a member channel while the instrument played MPE: channel 1's pedals hold it, after a switch to
        // Mono too, as they held it in the zone, until they let it go.
        bool inZone = false;
        bool retuned = false;   // started by the retuner, for `key` as played, moved by `transposition`
        bool crowded = false;   // MPE: shared its channel with another note while every member channel sounded
        bool displaced = false; // MPE: sounded on a channel a new note took while every member channel sounded
        bool struckAgain = false; // its key was struck again while it sounded: the note the key restarted directly is
                                  // not this one
        bool flushed = false;     // a settings change's flush let it go: a pedal that keeps it ringing ends it later
        bool superseded = false;  // its key started a newer note on another channel while it rang on
        bool roomed = false;      // MPE: its key struck again had room where its earlier note rang
        bool lostToBypass = false; // the bypass starting ended it while its key held it, or another keyboard's reset
                                   // passed on its channel while bypassed: its end is no loss from there on
        // MPE: the controls its keyboard set since it started, or all of them after a Reset All Controllers from it
        // (unjudged where the retuner passed them as played).
        std::set<int> controlsSet;
        bool controlsReset = false, controlsJudged = true;
        // The pressure of its own key it received, and the one its key sent since it started (-1: none).
        int pressure = -1, keyPressure = -1;
        bool sharedWithAnother = false; // started on a channel where another keyboard's note sounded
        int startedAs = 0;              // counts the notes as they started; a newer note counts higher
        Key key {};
        int transposition = 0;
    };

    /** One instrument's channels, as a synthesizer follows its MIDI. */
    struct Channels
    {
        bool mpe = false;
        std::array<int, 16> wheel = centred();
        std::array<bool, 16> sustain {}, sostenuto {};
        std::map<Key, Note> notes; // the notes sounding, by channel and number as received

        // Each channel's controls (Ev::control), as last set; a Reset All Controllers forgets those it returns to
        // their start.
        std::array<std::map<int, int>, 16> controls;

        static std::array<int, 16> centred() { std::array<int, 16> a; a.fill (centre); return a; }

        // A message on the master channel of an MPE zone acts on every note of the zone.
        bool reaches (int channel, int noteChannel) const { return channel == noteChannel || (mpe && channel == 1); }
        bool masterPedalsReach (const Key& key, const Note& note) const { return (mpe || note.inZone) && key.first != 1; }
        bool sustainOn (const Key& key, const Note& note) const
        {
            return sustain[(size_t) key.first - 1] || (masterPedalsReach (key, note) && sustain[0]);
        }
        bool latchHolds (const Key& key, const Note& note) const
        {
            return (note.latchedOwn && sostenuto[(size_t) key.first - 1])
                || (note.latchedByMaster && masterPedalsReach (key, note) && sostenuto[0]);
        }

        /** Follows one message; `ended` gets the notes it ends, the note-on's own earlier note included. */
        template <typename Ended>
        Note* receive (const Ev& e, Ended&& ended)
        {
            if (e.control() >= 0)
                controls[(size_t) e.channel() - 1][e.control()] = e.bytes[e.isPressure() ? 1 : 2];
            if (! e.channelMessage3())
                return nullptr;
            const int c = e.channel();
            if (e.isNoteOn())
            {
                const Key key { c, e.bytes[1] };
                if (auto found = notes.find (key); found != notes.end())
                {
                    ended (found->first, found->second, true);
                    notes.erase (found);
                }
                auto& started = notes[key] = Note {};
                started.inZone = mpe;
                return &started;
            }
            if (e.isNoteOff())
            {
                if (auto found = notes.find ({ c, e.bytes[1] }); found != notes.end() && found->second.down)
                    release (found, ended);
                return nullptr;
            }
            if (e.isKeyPressure())
            {
                if (auto found = notes.find ({ c, e.bytes[1] }); found != notes.end())
                    found->second.pressure = e.bytes[2];
            }
            else if (e.isWheel())
                wheel[(size_t) c - 1] = e.wheel();
            else if (e.isController())
            {
                const int number = e.bytes[1];
                const bool on = e.bytes[2] >= 64;
                if (number == 64)
                    sustain[(size_t) c - 1] = on;
                else if (number == 66)
                {
                    if (on && ! sostenuto[(size_t) c - 1])
                        for (auto& [key, note] : notes)
                            if (reaches (c, key.first) && note.down)
                                (c == key.first ? note.latchedOwn : note.latchedByMaster) = true;
                    sostenuto[(size_t) c - 1] = on;
                }
                else if (number == 121)
                {
                    wheel[(size_t) c - 1] = centre;
                    auto& held = controls[(size_t) c - 1];
                    for (auto control = held.begin(); control != held.end();)
                        control = keptByReset (control->first) ? std::next (control) : held.erase (control);
                    sustain[(size_t) c - 1] = sostenuto[(size_t) c - 1] = false;
                }
                else if (number == 120)
                {
                    for (auto n = notes.begin(); n != notes.end();)
                        if (reaches (c, n->first.first))
                        {
                            ended (n->first, n->second, false);
                            n = notes.erase (n);
                        }
                        else
                            ++n;
                }
                else if (number >= 123)
                {
                    for (auto n = notes.begin(); n != notes.end();)
                    {
                        auto here = n++;
                        if (reaches (c, here->first.first) && here->second.down)
                            release (here, ended);
                    }
                }
                if (number == 64 || number == 66 || number == 121)
                    letPedalsGo (ended);
            }
            return nullptr;
        }

        template <typename Ended>
        void release (std::map<Key, Note>::iterator n, Ended&& ended)
        {
            auto& note = n->second;
            note.down = false;
            note.sustained = sustainOn (n->first, note);
            if (! note.sustained && ! latchHolds (n->first, note))
            {
                ended (n->first, note, false);
                notes.erase (n);
            }
        }

        template <typename Ended>
        void letPedalsGo (Ended&& ended)
        {
            for (auto n = notes.begin(); n != notes.end();)
            {
                auto& [key, note] = *n;
                const bool sostenutoHolds = latchHolds (key, note);
                const bool wasLatched = note.latchedOwn || note.latchedByMaster;
                note.latchedOwn = note.latchedOwn && sostenuto[(size_t) key.first - 1];
                note.latchedByMaster = note.latchedByMaster && masterPedalsReach (key, note) && sostenuto[0];
                // A note the sostenuto let go is kept by the sustain pedal if that is down.
                if (wasLatched && ! sostenutoHolds && ! note.down && sustainOn (key, note))
                    note.sustained = true;
                if (! sustainOn (key, note))
                    note.sustained = false;
                if (! note.down && ! note.sustained && ! sostenutoHolds)
                {
                    ended (key, note, false);
                    n = notes.erase (n);
                }
                else
                    ++n;
            }
        }
    };

    struct Ending
    {
        Key key;              // the key whose note stopped
        int position;
        bool exempt;          // a settings change's flush, or the note started again
        bool judged = false;
        juce::String what;
        bool madeRoom = false; // ended while every member channel sounded, not while its key held it but where a new note
                               // took its channel
    };

    static std::vector<Ev> events (const juce::MidiBuffer& midi)
    {
        std::vector<Ev> list;
        for (const auto m : midi)
            list.push_back ({ m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });
        return list;
    }

    static juce::String describe (const std::vector<Ev>& list)
    {
        juce::StringArray text;
        for (const auto& e : list)
        {
            juce::String bytes;
            for (size_t b = 0; b < e.bytes.size(); ++b)
                bytes << (b > 0 ? " " : "") << juce::String::toHexString (e.bytes[b]).paddedLeft ('0', 2);
            text.add ("@" + juce::String (e.pos) + " " + bytes);
        }
        return "[" + text.joinIntoString (", ") + "]";
    }

    //==============================================================================
    /** The keyboard's message reaches the instrument played directly, and the mono voice follows the keys. */
    void playDirectly (const Ev& e)
    {
        const bool mpe = format == Format::Mpe;
        const bool wheelMoves = e.isWheel() || (e.isController() && e.bytes[1] == 121);
        if (wheelMoves)
        {
            counted[(size_t) e.channel() - 1] = e.isWheel() ? e.wheel() : centre;
            passedWhileBypassed[(size_t) e.channel() - 1] = ! retuning;
        }
        if (wheelMoves && e.channel() == 1)
            masterAsPlayed = false;

        // What a keyboard on a member channel sets reaches every note of its that sounds.
        if (mpe && e.channel() != 1 && (e.control() >= 0 || (e.isController() && e.bytes[1] == 121)))
            for (auto& [at, note] : instrument.notes)
                if (note.retuned && note.key.first == e.channel())
                {
                    if (e.control() >= 0)
                        note.controlsSet.insert (e.control());
                    else
                        note.controlsReset = true;
                }

        // A key's pressure reaches every note the retuner started for it.
        if (e.isKeyPressure())
            for (auto& [at, note] : instrument.notes)
                if (note.retuned && note.key == Key { e.channel(), e.bytes[1] })
                    note.keyPressure = e.bytes[2];

        // A key pressed again while it is down restarts its note, where the retuner's instrument still has it held or
        // is about to start it; else it starts a new one.
        if (e.isNoteOn())
        {
            const Key key { e.channel(), e.bytes[1] };
            const auto found = direct.notes.find (key);
            const bool pressedHere = std::find_if (starting.begin(), starting.end(), [&] (const Pressed& k) { return k.key == key; }) != starting.end();
            const bool restarts = found != direct.notes.end() && found->second.down && (heldOnInstrument (key) || pressedHere);
            // Where the retuner's instrument loses the key's earlier note before the new one starts (a new note took
            // its channel), the retuner may start it again.
            // A key struck again whose note the retuner ended earlier in the block to make room may have been kept
            // by the retuner up to that: the note-off of a note a new one takes the channel from goes ahead of the
            // new note, at the place where the taken note began. Another key of the same number pressed here then
            // comes first for a note that starts.
            const bool endedForRoom = found != direct.notes.end() && found->second.down
                && std::any_of (endings.begin(), endings.end(), [&] (const Ending& ending) { return ending.key == key && ending.madeRoom; });
            // One whose note rang on under a pedal as it was struck starts that note again.
            const bool rang = found != direct.notes.end() && ! found->second.down;
            if (! restarts || ! pressedHere)
                starting.push_back ({ key, restarts, endedForRoom, false, rang, e.bytes[2] });
            else
                for (auto& k : starting)
                    k.struckHere = k.struckHere || k.key == key;
            if (restarts)
                for (auto& [at, note] : instrument.notes)
                    if (note.retuned && note.key == key)
                        note.struckAgain = true;
            // Struck again while bypassed, the key sounds its own note as played: the one the retuner left is no
            // longer the key's.
            if (! retuning)
                for (auto& [at, note] : instrument.notes)
                    if (note.retuned && note.key == key)
                        note.superseded = true;
        }

        if (! mpe && retuning && e.channelMessage3())
        {
            const Key key { e.channel(), e.bytes[1] };
            const bool held = std::find (keys.begin(), keys.end(), key) != keys.end();
            if (e.isNoteOn() && ! held)
            {
                keys.push_back (key);
                giveVoice (key, e.pos);
            }
            else if (e.isNoteOn() && ! (voice && voice->first == key.first && voiceSoundsItsOwn()))
                struckBesideVoice.push_back ({ key, ++keysPlayed });
            else if (e.isNoteOff())
                letGo (e.pos, [&] (const Key& k) { return k == key; });
            else if (e.isController() && (e.bytes[1] == 120 || e.bytes[1] >= 123))
                letGo (e.pos, [&] (const Key& k) { return k.first == e.channel(); });
        }
        const bool sostenutoDown = e.isController() && e.bytes[1] == 66 && e.bytes[2] >= 64;
        direct.receive (e, [] (const Key&, const Note&, bool) {});

        // A key struck again and let go (released, or stopped by All Sound Off or All Notes Off) before the retuner
        // could start it again has nothing left to start.
        starting.erase (std::remove_if (starting.begin(), starting.end(), [&] (const Pressed& k)
                                        {
                                            const auto n = direct.notes.find (k.key);
                                            return k.again && (n == direct.notes.end() || ! n->second.down);
                                        }),
                        starting.end());

        // A mono instrument sounds only its voice: the sostenuto holds that note, not the keys held beside it.
        if (! mpe && sostenutoDown)
            for (auto& [key, note] : direct.notes)
                if (voice != key)
                    note.latchedOwn = note.latchedByMaster = false;
    }

    template <typename Which>
    void letGo (int p, Which&& which)
    {
        bool voiceLetGo = false;
        for (auto k = keys.begin(); k != keys.end();)
            if (which (*k))
            {
                voiceLetGo = voiceLetGo || (voice && *k == *voice);
                k = keys.erase (k);
            }
            else
                ++k;
        if (! voiceLetGo || keys.empty())
            return; // with no key held, the released note keeps the voice as long as it sounds

        auto next = keys.end() - 1;
        if (s.keyRule != KeyRule::Last)
        {
            next = keys.begin();
            for (auto k = keys.begin() + 1; k != keys.end(); ++k)
                if (s.keyRule == KeyRule::High ? k->second > next->second : k->second < next->second)
                    next = k;
        }
        giveVoice (*next, p);
    }

    /** Mono: the voice goes to a key at position p, whose note is its channel's from here; but a key given it back
        whose note only a flush let go rings on, and which the retuner does not start again there, takes its channel
        from no newer note that sounds there. */
    void giveVoice (const Key& key, int p)
    {
        voice = key;
        auto& channelNote = channelsNote[(size_t) key.first - 1];
        if (channelNote && channelNote->key != key && ! voiceSoundsItsOwn() && ! startedAgainAt (key, p)
            && startedLater (channelNote->key, key))
            return;
        channelNote = { key, ++keysPlayed };
    }

    /** Mono: the retuner sends a note-on for the key at position p, moved by the transposition in force. */
    bool startedAgainAt (const Key& key, int p) const
    {
        return std::any_of (out.begin(), out.end(), [&] (const Ev& e)
                            { return e.pos == p && e.isNoteOn() && e.channel() == key.first && e.bytes[1] == key.second + s.transposition; });
    }

    /** Mono: key `a` sounds a note on its own channel started after the one a flush let go that key `b` rings there. */
    bool startedLater (const Key& a, const Key& b) const
    {
        if (direct.notes.count (a) == 0)
            return false;
        int startedA = -1, startedB = -1;
        for (const auto& [at, note] : instrument.notes)
            if (note.retuned && at.first == a.first && ! note.superseded)
            {
                if (note.key == a)
                    startedA = std::max (startedA, note.startedAs);
                else if (note.key == b && note.flushed)
                    startedB = std::max (startedB, note.startedAs);
            }
        return startedB >= 0 && startedA > startedB;
    }

    bool transpositionMovesAt (int p) const
    {
        return p > 0 && s.transpositionAt && s.transpositionAt (p) != s.transpositionAt (p - 1);
    }

    /** A settings change's note-off, ending every note: at the block start, or where the transposition moves. */
    bool isFlush (const Ev& e, int p) const
    {
        return (p == 0 || transpositionMovesAt (p)) && e.kind() == 0x80 && e.bytes.size() >= 3 && e.bytes[2] == 126;
    }

    /** Mono: the flush ends the voice and leaves its keys held: the retuner gives it to none of them as keys are let
        go, and only a key struck takes it again. */
    void flushEndsVoice (const Ev& e)
    {
        if (format == Format::Mono && voice)
            for (const auto& [at, note] : instrument.notes)
                if (at == Key { e.channel(), e.bytes[1] } && note.retuned && note.key == *voice)
                {
                    voice.reset();
                    return;
                }
    }

    /** The retuner's message reaches the instrument it plays. */
    void sound (const Ev& e, int p, bool retuned, size_t index)
    {
        const bool flush = isFlush (e, p);
        // In MPE, with every member channel sounding, a new note has no channel of its own: one it takes may end the
        // note that sounded there (a key struck again while its earlier note rings counts for two), and the other
        // keyboard's pedals and resets on a channel two keyboards' notes came to share reach both.
        // A key struck again where its note rings, alone on its channel or beside notes its keyboard left there that
        // sound as it needs, has room there: the instrument starts that note again, and nothing moves.
        const bool restrike = format == Format::Mpe && e.isNoteOn() && restrikesWhereItRings (e);
        const bool noRoom = format == Format::Mpe && everyMemberChannelSounds() && ! restrike;
        // A note its key still holds makes room only where a new note begins on its channel: up to there it sounds.
        const auto endsHeld = e.isNoteOff() ? instrument.notes.find ({ e.channel(), e.bytes[1] }) : instrument.notes.end();
        const bool makesRoom = noRoom && (endsHeld == instrument.notes.end() || ! endsHeld->second.down || startsHere (index, e.channel()));
        auto ended = [&] (const Key& at, const Note& note, bool restarted)
        {
            if (note.retuned && (retuned || ! note.lostToBypass))
                endings.push_back ({ note.key, p, flush || note.flushed || note.superseded || restarted || makesRoom || note.crowded
                                                  || note.lostToBypass, false,
                                     describeEnd (at, note, p), makesRoom });
        };
        // The bypass ends the notes whose keys hold them as it starts; a keyboard's All Sound Off or Reset All
        // Controllers passed while bypassed reaches the channel of its own number, and the pedals that held another
        // keyboard's note there.
        if (! retuned && e.isNoteOff())
            if (auto found = instrument.notes.find ({ e.channel(), e.bytes[1] }); found != instrument.notes.end() && found->second.down)
                found->second.lostToBypass = true;
        if (! retuned && e.isController() && (e.bytes[1] == 120 || e.bytes[1] == 121) && e.channel() != 1)
            for (auto& [at, note] : instrument.notes)
                if (at.first == e.channel() && note.key.first != e.channel())
                    note.lostToBypass = true;
        // The voice it ends was ended ahead of the keys played here (block): a key pressed here, or given the voice
        // back by one let go here, has it after the flush.
        if (flush)
            for (auto& [at, note] : instrument.notes)
                if (at == Key { e.channel(), e.bytes[1] })
                    note.flushed = true;
        if (retuned && format == Format::Mpe)
            requireOwnParameterSequence (e, p);
        auto* started = instrument.receive (e, ended);
        if (started != nullptr)
        {
            started->roomed = restrike;
            started->startedAs = ++notesStarted;
        }
        // A note that had no channel of its own shares its channel from its start, whatever frees another later at
        // the same position.
        if (started != nullptr && noRoom)
            for (auto& [at, note] : instrument.notes)
                if (at.first == e.channel() && notesPerChannel()[(size_t) at.first - 1] > 1)
                {
                    note.crowded = true;
                    // The note that was there is no longer the channel's: its wheel follows the new note from now on.
                    note.displaced = note.displaced || &note != started;
                }
        // Mono: a note the retuner did not start for a key (bypassed) is no channel's to bend.
        if (started != nullptr && format == Format::Mono && ! retuned)
            channelsNote[(size_t) e.channel() - 1].reset();
        if (started == nullptr || ! retuned)
            return;

        const int played = e.bytes[1] - s.transposition;
        std::optional<Key> key;
        bool struckHere = false;
        if (format == Format::Mono)
            key = Key { e.channel(), played };
        else
            // Keys of one number that several keyboards press at one place are told apart by their velocity first: the
            // retuner may start them in another order than they came (one it may have counted as sounding comes after
            // the others), and a key of one keyboard taken for another's would be judged on the other's wheel and
            // controllers.
            for (int pass = 0; pass < 4 && ! key; ++pass)
                for (auto k = starting.begin(); k != starting.end(); ++k)
                    if (k->key.second == played && ! (k->again && heldOnInstrument (k->key)) && k->maybeKept == (pass % 2 == 1)
                        && (pass >= 2 || k->velocity == e.bytes[2]))
                    {
                        key = k->key;
                        struckHere = k->struckHere;
                        starting.erase (k);
                        break;
                    }
        if (! key || played < 0 || played > 127)
            return;

        // A key struck again has one note: an earlier one the retuner's instrument still sounds for it, on another
        // channel, is no longer the key's. One its key held is not judged; one that rings on under a pedal still
        // sounds as the key's, under its keyboard's wheel and controllers, but its end is no loss.
        for (auto& [at, note] : instrument.notes)
            if (note.retuned && note.key == *key && &note != started)
            {
                note.retuned = ! note.down;
                note.superseded = true;
            }
        started->retuned = true;
        started->key = *key;
        // Mono: a held key struck again away from the voice, whose note the retuner starts again, is its channel's from
        // here, unless a key took the voice there after it (on the voice's channel it shares the voice's bend).
        auto& channelNote = channelsNote[(size_t) e.channel() - 1];
        if (format == Format::Mono)
            for (const auto& struck : struckBesideVoice)
                if (struck.key == *key && ! (channelNote && channelNote->played > struck.played))
                    channelNote = struck;
        started->struckAgain = struckHere;
        started->transposition = s.transposition;
        // A note that came to share a channel with another keyboard's note, which rings there, hears the values that
        // keyboard left: they go only with a Reset All Controllers, which would let up the pedals that keep the other
        // note ringing.
        for (const auto& [at, note] : instrument.notes)
            if (&note != started && at.first == e.channel() && ! (note.retuned && note.key.first == key->first))
                started->sharedWithAnother = true;
        // Where the same key starts its note again, the end of its earlier one is no loss.
        for (auto& ending : endings)
            if (ending.key == *key && ending.position == p)
                ending.exempt = true;
    }

    /** The retuner's note-on `e` is that of a key struck again whose earlier note rings on under a pedal, as sent with
        the transposition in force, on a channel where no key holds a note, alone there or beside notes of the same
        keyboard that sound as the key needs: so is every key of its number pressed here that it may be. */
    bool restrikesWhereItRings (const Ev& e) const
    {
        const int played = e.bytes[1] - s.transposition;
        bool any = false;
        for (const auto& k : starting)
            if (k.key.second == played)
            {
                bool rings = false;
                for (const auto& [at, note] : instrument.notes)
                    rings = rings || (note.retuned && note.key == k.key && ! note.down && at.second == e.bytes[1] && ringsAmongItsOwn (at, k.key));
                if (! k.rang || ! rings)
                    return false;
                any = true;
            }
        return any;
    }

    bool ringsAmongItsOwn (const Key& at, const Key& key) const
    {
        int here = 0;
        for (const auto& [other, note] : instrument.notes)
            if (other.first == at.first)
            {
                if (note.down || ! note.retuned || note.key.first != key.first)
                    return false;
                ++here;
            }
        if (here == 1)
            return true;
        // The others sound as it needs where the channel's wheel stands where its own bend puts it: up to a wheel
        // step and the cent this reading rounds away. A few cents further, as the pitch is judged, would move them
        // (or leave the note started again out of tune): then it has no room there.
        const int wheel = key.first == 1 ? centre : counted[(size_t) key.first - 1];
        const double needed = std::trunc (bendOf (key.second, (int) std::trunc (centsOf (wheel, s.span))));
        return std::abs (centsOf (instrument.wheel[(size_t) at.first - 1], s.span) - needed) <= 1.0 + (double) s.span / 16383.0;
    }

    /** A note-on on `channel` follows the retuner's event at `index`, at its position. */
    bool startsHere (size_t index, int channel) const
    {
        for (size_t k = index + 1; k < out.size() && out[k].pos == out[index].pos; ++k)
            if (out[k].isNoteOn() && out[k].channel() == channel)
                return true;
        return false;
    }

    /** The key's note sounds on the retuner's instrument, not yet released. */
    bool heldOnInstrument (const Key& key) const
    {
        for (const auto& [at, note] : instrument.notes)
            if (note.retuned && note.key == key && note.down)
                return true;
        return false;
    }

    static juce::String keyText (const Key& key)
    {
        return "note " + juce::String (key.second) + " on channel " + juce::String (key.first);
    }

    juce::String describeEnd (const Key& at, const Note& note, int p) const
    {
        return keyText (note.key) + " (sent as " + juce::String (at.second) + " on channel " + juce::String (at.first)
             + ") stopped at " + juce::String (p) + " while its key still sounds";
    }

    //==============================================================================
    /** After every event at position p. */
    void judge (int p)
    {
        judgeEndings();

        if (format == Format::Mono)
        {
            judgeMono (p);
            return;
        }

        // Notes that came to share a channel while every member channel sounded keep sharing its one wheel after
        // other channels are free again: not both can sound right.
        // Not the notes of a channel a key struck again took although it had room where its note rang.
        const auto perChannel = notesPerChannel();
        const bool everyChannelSounds = everyMemberChannelSounds();
        std::bitset<17> roomed;
        for (const auto& [at, note] : instrument.notes)
            roomed[(size_t) at.first] = roomed[(size_t) at.first] || note.roomed;
        for (auto& [at, note] : instrument.notes)
            if (everyChannelSounds && perChannel[(size_t) at.first - 1] > 1 && ! roomed[(size_t) at.first])
                note.crowded = true;
        // A note Mono left ringing on channel 1 sounds on the master channel itself, under its wheel alone.
        for (const auto& [at, note] : instrument.notes)
            if (note.retuned && ! note.displaced && ! (note.struckAgain && direct.notes.count (note.key) == 0)
                && ! (note.crowded && perChannel[(size_t) at.first - 1] > 1))
            {
                requirePitch (at, note, p);
                if (at.first == 1)
                    continue;
                requireControls (at, note, p);
                requireKeyPressure (at, note, p);
            }
        requireMasterControls (p);
    }

    /** The endings so far: a key still sounding directly (in Mono, while it has the voice) is a note lost. */
    void judgeEndings()
    {
        for (auto& ending : endings)
            if (! ending.judged)
            {
                const bool stillSounds = direct.notes.count (ending.key) > 0;
                // The mono voice given back to a key sounds it again, moved by the transposition now in force: one
                // that moves it beyond the MIDI range leaves no note to sound it with.
                const int movedNow = ending.key.second + s.transposition;
                const bool soundable = movedNow >= 0 && movedNow <= 127;
                ending.exempt = ending.exempt || ! stillSounds
                             || (format == Format::Mono && (voice != ending.key || ! soundable));
                ending.judged = true;
            }
    }


    /** Mono: the voice's key sounds a note the retuner started for it that no flush let go, or was pressed where the
        retuner is about to start one; not an earlier note of the key, struck again since, that rings on beside. */
    bool voiceSoundsItsOwn() const
    {
        if (voice && std::any_of (starting.begin(), starting.end(), [this] (const Pressed& k) { return k.key == *voice; }))
            return true;
        for (const auto& [at, note] : instrument.notes)
            if (voice && note.retuned && note.key == *voice && ! note.flushed && ! note.superseded)
                return true;
        return false;
    }

    /** Mono: the voice, and each channel's note where the voice is not. */
    void judgeMono (int p)
    {
        // The notes on the voice's channel share its bend, where its key sounds a note of its own; where it sounds
        // none, or only one a flush let go, a key struck again there sounds the channel's newest note.
        const bool voiceSounds = voice && direct.notes.count (*voice) > 0;
        const bool voiceHasItsChannel = voiceSounds && voiceSoundsItsOwn();
        for (const auto& channelNote : channelsNote)
        {
            const auto* key = channelNote ? &channelNote->key : nullptr;
            if (! key || (voiceHasItsChannel && key->first == voice->first) || direct.notes.count (*key) == 0)
                continue;
            for (const auto& [at, note] : instrument.notes)
                if (note.retuned && note.key == *key && ! note.superseded && newestOnItsChannel (at, note))
                {
                    requirePitch (at, note, p);
                    requireKeyPressure (at, note, p);
                }
        }

        if (! voiceSounds)
            return;
        for (const auto& [at, note] : instrument.notes)
            if (judgedAsVoice (at, note))
            {
                requirePitch (at, note, p);
                requireKeyPressure (at, note, p);
            }
    }

    /** Mono: a note of the voice's key, while that sounds, judged as the voice's. An earlier note of the key that MPE
        left ringing on another channel, or one a flush let go, has that channel's one wheel only where no newer note
        sounds there. */
    bool judgedAsVoice (const Key& at, const Note& note) const
    {
        return voice && direct.notes.count (*voice) > 0 && note.retuned && note.key == *voice
            && ((! note.flushed && ! note.superseded && at.first == voice->first) || newestOnItsChannel (at, note));
    }

    /** Mono: the note is the newest that sounds on its channel. Where the voice went back to a held key whose note
        sounds beside a newer one, or to a key whose note a flush ended, which of them the channel's one bend follows
        is not judged. */
    bool newestOnItsChannel (const Key& at, const Note& note) const
    {
        for (const auto& [other, n] : instrument.notes)
            if (other.first == at.first && n.startedAs > note.startedAs)
                return false;
        return true;
    }

    std::array<int, 16> notesPerChannel() const
    {
        std::array<int, 16> perChannel {};
        for (const auto& [at, note] : instrument.notes)
            ++perChannel[(size_t) at.first - 1];
        return perChannel;
    }

    bool everyMemberChannelSounds() const
    {
        const auto perChannel = notesPerChannel();
        return std::all_of (perChannel.begin() + 1, perChannel.end(), [] (int n) { return n > 0; });
    }

    static double centsOf (int wheel, int span) { return (wheel - centre) * (double) span / 16383.0; }

    float tuningOf (int note) const { return s.tuning[(size_t) ((note % 12 + 12) % 12)]; }

    /** The bend that sounds a note as played at its tuned pitch moved by the wheel's cents: the part below a
        semitone spans the distance to the neighbouring tuned note. */
    double bendOf (int note, int cents) const
    {
        const int q = cents / 100, r = cents - 100 * q, n = note + q;
        if (r == 0)
            return (double) tuningOf (n) + cents;
        const int step = r > 0 ? 1 : -1;
        const double distance = 100.0 + tuningOf (std::max (n, n + step)) - tuningOf (std::min (n, n + step));
        return (double) tuningOf (n) + 100.0 * q + step * std::trunc (distance * std::abs (r) / 100.0);
    }

    void requirePitch (const Key& at, const Note& note, int p)
    {
        if (broken.isNotEmpty())
            return;
        const bool mpe = format == Format::Mpe;
        const int played = note.key.second, keyboard = note.key.first;
        const double moved = 100.0 * (played + note.transposition - at.second);
        // In MPE the master channel's wheel bends every note of the zone over the master range, a note sounding on the
        // master channel itself too, which no other wheel bends.
        const bool onMaster = mpe && at.first == 1;
        const double sounds = onMaster ? centsOf (instrument.wheel[0], masterSpan)
                                       : centsOf (instrument.wheel[(size_t) at.first - 1], s.span)
                                             + (mpe ? centsOf (instrument.wheel[0], masterSpan) : 0.0);
        const double tolerance = 3.0 + (double) (onMaster ? masterSpan : s.span) / 16383.0;

        const int own = mpe && keyboard == 1 ? centre : counted[(size_t) keyboard - 1];
        auto master = std::vector<int> { mpe ? counted[0] : centre };
        if (mpe && masterAsPlayed)
            master.push_back (direct.wheel[0]);
        const double bend = std::trunc (bendOf (played, (int) std::trunc (centsOf (own, s.span))));
        if (! std::isfinite (bend) || std::abs (bend) > s.span / 2.0)
            return; // beyond the instrument's reach
        double expected = 0.0;
        bool reachable = false;
        for (size_t m = 0; m < master.size(); ++m)
        {
            const double wanted = moved + bend + (mpe ? centsOf (master[m], masterSpan) : 0.0);
            if (m == 0)
                expected = wanted;
            // On the master channel the note's bend and the player's master wheel share the master range. A note
            // sounding there keeps the master wheel at its own bend: a member note that would need more of its own
            // channel's range than there is against that wheel cannot sound right without moving that note. Its wheel
            // at its end toward that bend sounds it as near as it can: it bends no further.
            const double needed = onMaster ? wanted - moved : wanted - moved - centsOf (instrument.wheel[0], masterSpan);
            if ((onMaster && std::abs (needed) > masterSpan / 2.0)
                || (mpe && ! onMaster && soundsOnMaster() && std::abs (needed) > s.span / 2.0))
            {
                if (instrument.wheel[(size_t) at.first - 1] == (needed > 0 ? 16383 : 0))
                    return;
                continue;
            }
            reachable = true;
            if (std::abs (sounds - wanted) <= tolerance)
                return;
        }
        if (! reachable)
            return;

        broken = "after " + juce::String (p) + " " + keyText (note.key) + " (sent as " + juce::String (at.second)
               + " on channel " + juce::String (at.first) + ") sounds " + juce::String (sounds, 1)
               + " cents from its key, played directly it sounds " + juce::String (expected, 1) + " (the player's wheel "
               + juce::String (counted[(size_t) keyboard - 1]) + (mpe ? ", the master channel's " + juce::String (counted[0]) : juce::String())
               + "; the instrument's wheel " + juce::String (instrument.wheel[(size_t) at.first - 1])
               + (mpe ? ", its master channel's " + juce::String (instrument.wheel[0]) : juce::String()) + ")";
    }

    /** A note sounds on channel 1, MPE's master channel (Mono left it ringing there). */
    bool soundsOnMaster() const
    {
        return std::any_of (instrument.notes.begin(), instrument.notes.end(), [] (const auto& n) { return n.first.first == 1; });
    }

    /** The controls the note's keyboard set since it started, and the values it holds, sound on the note's channel as
        the keyboard set them. */
    void requireControls (const Key& at, const Note& note, int p)
    {
        if (broken.isNotEmpty() || ! note.controlsJudged)
            return;
        static const std::map<int, int> none;
        const auto& played = note.key.first == 1 ? none : direct.controls[(size_t) note.key.first - 1];
        const auto& heard = instrument.controls[(size_t) at.first - 1];
        auto require = [&] (int control)
        {
            if (broken.isEmpty() && valueIn (played, control) != valueIn (heard, control))
                broken = "after " + juce::String (p) + " " + keyText (note.key) + " (sent as " + juce::String (at.second)
                       + " on channel " + juce::String (at.first) + ") hears " + controlText (control)
                       + " at " + juce::String (valueIn (heard, control)) + ", played directly at "
                       + juce::String (valueIn (played, control));
        };
        // A parameter sequence is no value a note hears: it sets a parameter of the channel that takes it, whole
        // (requireOwnParameterSequence).
        for (const int control : note.controlsSet)
            if (! sequencePart (control))
                require (control);
        const bool valuesJudged = ! note.sharedWithAnother || note.controlsReset;
        for (const auto& [control, value] : played)
            if (! sequencePart (control) && (note.controlsReset || (valuesJudged && heldValue (control))))
                require (control);
        for (const auto& [control, value] : heard)
            if (! sequencePart (control) && (note.controlsReset || (valuesJudged && heldValue (control))))
                require (control);
    }

    /** MPE: a parameter number or data entry sets its channel's parameter for every note sounding there, so it reaches
        a member channel only from the keyboard of a note sounding there, if any: the same message that keyboard sent
        here. Another keyboard's would set that note's parameter. */
    void requireOwnParameterSequence (const Ev& e, int p)
    {
        if (broken.isNotEmpty() || ! e.isController() || ! sequencePart (e.bytes[1]) || e.channel() == 1)
            return;
        const Note* judged = nullptr;
        for (const auto& [at, note] : instrument.notes)
        {
            if (at.first != e.channel() || ! note.retuned)
                continue;
            const int keyboard = note.key.first;
            const bool sentIt = std::any_of (in.begin(), in.end(), [&] (const Ev& played)
                                             {
                                                 return played.pos == p && played.isController() && played.channel() == keyboard
                                                     && played.bytes[1] == e.bytes[1] && played.bytes[2] == e.bytes[2];
                                             });
            if (sentIt)
                return;
            judged = judged != nullptr ? judged : &note;
        }
        if (judged != nullptr)
            broken = "after " + juce::String (p) + " " + keyText (judged->key) + " (on channel " + juce::String (e.channel())
                   + ") takes controller " + juce::String (e.bytes[1]) + " at " + juce::String (e.bytes[2])
                   + ", which no keyboard of a note sounding there sent";
    }

    /** The pressure the note's key sent since it started reaches the note. */
    void requireKeyPressure (const Key& at, const Note& note, int p)
    {
        if (broken.isEmpty() && note.controlsJudged && ! note.flushed && note.keyPressure >= 0 && note.pressure != note.keyPressure)
            broken = "after " + juce::String (p) + " " + keyText (note.key) + " (sent as " + juce::String (at.second)
                   + " on channel " + juce::String (at.first) + ") hears its key's pressure at " + juce::String (note.pressure)
                   + ", played directly at " + juce::String (note.keyPressure) + " (-1: none)";
    }

    /** MPE: what the master channel holds reaches every note, so it holds only what the player set there. */
    void requireMasterControls (int p)
    {
        const auto& played = direct.controls[0];
        const auto& heard = instrument.controls[0];
        auto require = [&] (int control)
        {
            if (broken.isEmpty() && heldValue (control) && valueIn (played, control) != valueIn (heard, control))
                broken = "after " + juce::String (p) + " the master channel holds " + controlText (control) + " at "
                       + juce::String (valueIn (heard, control)) + ", played directly at " + juce::String (valueIn (played, control));
        };
        for (const auto& [control, value] : played)
            require (control);
        for (const auto& [control, value] : heard)
            require (control);
    }

    static int valueIn (const std::map<int, int>& controls, int control)
    {
        const auto found = controls.find (control);
        return found != controls.end() ? found->second : startOf (control);
    }

    /** What a channel holds of a control before anything sets it, and after a Reset All Controllers that returns it. */
    static int startOf (int control)
    {
        switch (control)
        {
            case 7:  return 100;
            case 8:  case 10: return 64;
            case 11: return 127;
            case 91: return 40;
            default: return control >= 70 && control <= 79 ? 64 : 0;
        }
    }

    /** A control a Reset All Controllers leaves as it stands: it sets up the channel's sound, not its performance. */
    static bool keptByReset (int control)
    {
        return control == 0 || control == 32 || control == 7 || control == 10 || (control >= 70 && control <= 79)
            || (control >= 91 && control <= 95);
    }

    /** A control whose value a note starts with: not bank select (0, 32), data entry (6, 38), increment and decrement
        (96, 97) or a parameter number (98..101). */
    static bool heldValue (int control)
    {
        return ! (control == 0 || control == 32 || control == 6 || control == 38 || (control >= 96 && control <= 101));
    }

    /** A parameter number (98..101), data entry (6, 38), increment or decrement (96, 97). */
    static bool sequencePart (int control)
    {
        return control == 6 || control == 38 || (control >= 96 && control <= 101);
    }

    static juce::String controlText (int control)
    {
        return control == pressure ? juce::String ("the pressure") : "controller " + juce::String (control);
    }

    void unjudgeControls()
    {
        for (auto& [at, note] : instrument.notes)
            note.controlsJudged = false;
    }

    Settings s;
    std::optional<Format> format;
    Channels direct, instrument;
    // Each channel's wheel as the retuner's format counts the player's: a new format starts them centred.
    std::array<int, 16> counted = Channels::centred();
    // MPE: the master channel's wheel has not moved since the format was chosen, so the player's own counts too.
    bool masterAsPlayed = false;
    // The channels whose wheel moved while the retuner was bypassed, since it last played.
    std::bitset<16> passedWhileBypassed;
    // Mono: the keys held, in the order pressed, and the key that has the voice.
    std::vector<Key> keys;
    std::optional<Key> voice;
    // Mono, per channel: the key whose note its wheel bends, the latest to have the voice there or to start its note
    // again there away from the voice; and the held keys struck again away from the voice at the position under way.
    struct ChannelNote { Key key; int played; }; // `played`: counts the keys as they came
    std::array<std::optional<ChannelNote>, 16> channelsNote;
    std::vector<ChannelNote> struckBesideVoice;
    int keysPlayed = 0, notesStarted = 0;
    bool retuning = false;
    // The transposition where the last position judged was, or the last block ended.
    std::optional<int> transpositionSeen;

    // The block under way.
    std::vector<Ev> in, out;
    // Keys pressed at the position under way whose notes the retuner has not started yet; `again` where the key's
    // note still sounded as it was pressed, `maybeKept` where the retuner may still have counted it as sounding.
    // `struckHere` where it was struck again at that position, before the retuner started it: the note the retuner
    // starts for it is then not the one the key sounds directly.
    // `rang` where its note rang on under a pedal as it was struck. `velocity` as it was struck: the retuner's note-on
    // for it carries the same.
    struct Pressed { Key key; bool again; bool maybeKept = false; bool struckHere = false; bool rang = false; int velocity = -1; };
    std::vector<Pressed> starting;
    std::vector<Ending> endings;
    size_t mostSoundingDirectly = 0;
    juce::String broken;
};
} // namespace testsupport
