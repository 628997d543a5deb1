#include "MidiEngine.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"
#include "PitchBendRange.h"
#include <cmath>
#include <cstring>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;

namespace
{
constexpr juce::uint8 noteOffVelocity = 126;
constexpr int noteOffQueueBytes = 16 * 1024;

// Truncation toward zero that stays defined for values no int can hold (a tuning read from a damaged file).
int truncate (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (int) juce::jlimit (-1.0e9f, 1.0e9f, x);
}

juce::uint8 clampVelocity (int v) noexcept { return (juce::uint8) juce::jmin (v, 127); }

bool isSounding (const juce::MidiMessage& m) noexcept { return m.isNoteOn(); }
} // namespace

MidiEngine::MidiEngine (korvel::CommonObjects* objects)
    : korvel::Module (objects), scale (objects)
{
    heldNotes.reserve (128); // a note number is held at most once
    noteOffQueue.ensureSize ((size_t) noteOffQueueBytes);
    work.ensureSize (16 * 1024);
    transposed.ensureSize (16 * 1024);

    for (size_t i = 0; i < mpeChannels.size(); ++i)
        mpeChannels[i].channel = (int) i + 1;

    sentBendCents.fill (0.0f); // every channel of the instrument starts centred
    sentBendSpan.fill (0);
    noteTransposition.fill (noTransposition);

    const auto options = modules::MODULE_MIDI_OPTIONS;

    addParameter (options, params::MONO_TYPE_OPTIONS, [this] (juce::var v, bool)
    {
        const auto text = v.toString();
        if (text == params::MONO_HIGH.toString())      push ({ Command::Kind::monoType, (int) MonoType::High });
        else if (text == params::MONO_LAST.toString()) push ({ Command::Kind::monoType, (int) MonoType::Last });
        else if (text == params::MONO_LOW.toString())  push ({ Command::Kind::monoType, (int) MonoType::Low });
    });

    addParameter (options, params::FORCED_MONO, [this] (juce::var v, bool)
    {
        push ({ Command::Kind::forcedMono, 0, (bool) v });
    });

    addParameter (options, params::MIDI_FORMAT, [this] (juce::var v, bool)
    {
        const auto text = v.toString();
        if (text == params::FORMAT_MIDI_MONO.toString()) push ({ Command::Kind::formatMono });
        else if (text == params::FORMAT_MPE.toString())  push ({ Command::Kind::formatMpe });
    });

    addParameter (options, params::PITCH_BEND_RANGE, [this] (juce::var v, bool)
    {
        const int semitones = quellgrade::pitchBendRangeSemitones (v);
        push ({ Command::Kind::bendRange, semitones, semitones == 0 });
    });

    addParameter (options, params::SEMITONE_TRANSPOSITION, [this] (juce::var v, bool)
    {
        push ({ Command::Kind::transposition, (int) v });
    });

    auto* listener = new korvel::ScaleWithListener::ChangeListener();
    listener->owner = this;
    listener->callback = [this] { scaleChanged.store (true); };
    scale.changeListeners.add (listener);
    listener->callback();

    // No block runs yet: take the tree's settings now.
    applyPendingSettings();
}

MidiEngine::~MidiEngine()
{
    for (int i = scale.changeListeners.size(); --i >= 0;)
        if (scale.changeListeners[i]->owner == this)
            scale.changeListeners.remove (i);
}

//==============================================================================
void MidiEngine::push (Command command)
{
    const auto scope = commandFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 != 1)
    {
        jassertfalse; // a thousand settings changes without a single block: the audio side has stopped
        return;
    }
    commands[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)] = command;
}

void MidiEngine::applyPendingSettings() noexcept
{
    // Only what is there at the start of the block, so a flood of changes cannot hold up the block.
    for (int remaining = commandFifo.getNumReady(); remaining > 0; --remaining)
    {
        const auto scope = commandFifo.read (1);
        if (scope.blockSize1 + scope.blockSize2 != 1)
            break;
        apply (commands[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)]);
    }

    if (scaleChanged.exchange (false))
        for (auto& slot : mpeChannels)
            slot.needsBend = true;
}

void MidiEngine::apply (const Command& c) noexcept
{
    switch (c.kind)
    {
        case Command::Kind::monoType:
            monoType = (MonoType) c.value;
            break;
        case Command::Kind::forcedMono:
            forcedMono = c.flag;
            break;
        case Command::Kind::formatMono:
            allNotesOff();
            midiFormat = MidiFormat::Mono;
            if (standardPitchBendRange)
                pitchBendSpan = 400;
            currentNote = juce::MidiMessage();
            heldNotes.clear();
            break;
        case Command::Kind::formatMpe:
            midiFormat = MidiFormat::Mpe;
            if (standardPitchBendRange)
                pitchBendSpan = 9600;
            break;
        case Command::Kind::bendRange:
            if (c.flag)
                pitchBendSpan = midiFormat == MidiFormat::Mpe ? 9600 : 400;
            standardPitchBendRange = c.flag;
            if (c.value >= 1 && c.value <= 48)
                pitchBendSpan = 200 * c.value;
            break;
        case Command::Kind::transposition:
            allNotesOff();
            // Beyond ±127 every note leaves the MIDI range anyway; the limit keeps the sums in range.
            pendingTransposition = juce::jlimit (-127, 127, c.value);
            break;
    }
}

void MidiEngine::allNotesOff() noexcept
{
    auto queue = [this] (int channel, int note)
    {
        // Stays inside the reserved storage; only a flood of flushes between two blocks could fill it, and
        // then the note-offs dropped are repeats of ones already queued.
        if (noteOffQueue.data.size() + 9 > noteOffQueueBytes)
            return;
        const juce::uint8 bytes[3] { (juce::uint8) (0x80 + juce::jlimit (1, 16, channel) - 1), (juce::uint8) (note & 0x7f), noteOffVelocity };
        noteOffQueue.addEvent (bytes, 3, 0);
    };

    if (isSounding (currentNote))
    {
        queue (currentNote.getChannel(), currentNote.getNoteNumber());
        currentNote = juce::MidiMessage();
        pitchWheelCents = 0.0f;
    }

    for (auto& slot : mpeChannels)
        if (slot.active)
        {
            queue (slot.channel, slot.note.getNoteNumber());
            slot.active = false;
        }

    for (auto& held : heldNotes)
        queue (held.getChannel(), held.getNoteNumber());
}

//==============================================================================
void MidiEngine::processMidi (juce::MidiBuffer& midi)
{
    applyPendingSettings();

    for (auto& slot : mpeChannels)
        slot.noteOnPosition = -1;
    numBends = 0;

    if (midiFormat == MidiFormat::Mono)
        processMono (midi);
    else
        processMpe (midi);

    appendQueuedNoteOffsAndTranspose (midi);
}

void MidiEngine::appendQueuedNoteOffsAndTranspose (juce::MidiBuffer& midi)
{
    // E (in work) is in time order. Its events up to position 0 come first, then the bends, then the queued
    // note-offs (each after everything already at position 0), then the rest; every note on the way is
    // transposed.
    MidiBufferWriter out (transposed);
    bool zeroGroupWritten = false;

    auto writeZeroGroup = [&]
    {
        for (int i = 0; i < numBends; ++i)
            out.add (bends[(size_t) i].data(), 3, 0);
        for (const auto queued : quellgrade::MidiEvents (noteOffQueue))
            if (queued.samplePosition >= 0)
                applyTransposition (out, queued);
        noteOffQueue.clear();
        zeroGroupWritten = true;
    };

    for (const auto event : quellgrade::MidiEvents (work))
    {
        if (! zeroGroupWritten && event.samplePosition > 0)
            writeZeroGroup();
        applyTransposition (out, event);
    }
    if (! zeroGroupWritten)
        writeZeroGroup();

    midi.swapWith (transposed);
    transposition = pendingTransposition;
}

void MidiEngine::applyTransposition (MidiBufferWriter& out, const juce::MidiMessageMetadata& metadata) noexcept
{
    const MidiEventView e (metadata);
    const int kind = e.kind();

    if (kind != 0x80 && kind != 0x90)
    {
        out.add (metadata);
        return;
    }

    // A note message without a valid note number cannot be sent on; it is dropped.
    if (! e.isNoteOn() && ! e.isNoteOff())
        return;

    const int note = e.data1();
    const size_t key = (size_t) ((e.channel() - 1) * 128 + note);

    if (e.isNoteOn())
    {
        noteTransposition[key] = (juce::int16) transposition;
        const int outNote = note + transposition;
        if (outNote >= 0 && outNote <= 127)
            out.add3 ((juce::uint8) e.status(), (juce::uint8) outNote, clampVelocity (e.data2()), e.position);
        return; // out of range: dropped, and so will its note-off be
    }

    // A note-off moves by what its note-on moved by, whatever the transposition is now.
    const int shift = noteTransposition[key] != noTransposition ? noteTransposition[key] : transposition;
    noteTransposition[key] = noTransposition;
    const int outNote = note + shift;
    if (outNote >= 0 && outNote <= 127)
        out.add3 ((juce::uint8) (0x80 + e.channel() - 1), (juce::uint8) outNote,
                  kind == 0x90 ? (juce::uint8) 0 : clampVelocity (e.data2()), e.position);
}

//==============================================================================
float MidiEngine::getBendCents (int noteNumber, int cents) const noexcept
{
    auto t = [this] (int x) { return scale.getDetuneFromMidiNoteRealtime (x); };

    const int q = cents / 100;
    const int r = cents - 100 * q;
    const int n = noteNumber + q;

    if (r == 0)
        return t (n) + (float) cents;

    const int s = r > 0 ? 1 : -1;
    const int hi = juce::jmax (n, n + s);
    const int lo = juce::jmin (n, n + s);
    float k = t (hi) + 100.0f;
    k = k - t (lo);
    k = k / 100.0f;
    k = k * (float) std::abs (r);
    const int kInt = truncate (k);

    return (t (n) + (float) (100 * q)) + (float) (s * kInt);
}

juce::MidiMessage MidiEngine::makePitchWheel (int channel, float bendCents) const noexcept
{
    const float b = (float) truncate (bendCents);
    const float f = 16383.0f / (float) pitchBendSpan;
    const double scaled = (double) (b * f) + 8192.0;
    const int v = (int) juce::jlimit (0.0, 16383.0, scaled);
    const int ch = juce::jlimit (1, 16, channel);
    return juce::MidiMessage (0xe0 + ch - 1, v & 0x7f, v >> 7);
}

int MidiEngine::wheelToCents (int value14) const noexcept
{
    const int w = value14 - 8192;
    const float g = (float) ((double) pitchBendSpan / 16383.0);
    return truncate ((float) w * g);
}

void MidiEngine::monoPitchWheel (int channel, int value14) noexcept
{
    if (channel == lastNoteChannel)
        pitchWheelCents = (float) wheelToCents (value14);
}

int MidiEngine::findSourceSlot (int channel) const noexcept
{
    // A sounding note's slot comes before a stale one that once carried a note from the same channel.
    for (size_t i = 0; i < mpeChannels.size(); ++i)
        if (mpeChannels[i].active && mpeChannels[i].sourceChannel == channel)
            return (int) i;
    for (size_t i = 0; i < mpeChannels.size(); ++i)
        if (mpeChannels[i].sourceChannel == channel)
            return (int) i;
    return -1;
}

void MidiEngine::mpePitchWheel (int channel, int value14) noexcept
{
    const int index = findSourceSlot (channel);
    auto& slot = mpeChannels[(size_t) juce::jmax (0, index)];
    slot.wheelCents = wheelToCents (value14);
    slot.needsBend = true;
}

void MidiEngine::updatePitchWheelSettingFromPWMessage (const juce::MidiMessage& message) noexcept
{
    if (! message.isPitchWheel() || message.getRawDataSize() < 3)
        return;

    if (midiFormat == MidiFormat::Mono)
        monoPitchWheel (message.getChannel(), message.getPitchWheelValue());
    else
        mpePitchWheel (message.getChannel(), message.getPitchWheelValue());
}

void MidiEngine::addBend (int channel, float bend) noexcept
{
    const auto wheel = makePitchWheel (channel, bend);
    if (numBends < (int) bends.size())
    {
        auto& slot = bends[(size_t) numBends++];
        std::memcpy (slot.data(), wheel.getRawData(), 3);
    }
    const auto index = (size_t) (juce::jlimit (1, 16, channel) - 1);
    sentBendCents[index] = bend;
    sentBendSpan[index] = pitchBendSpan;
}

bool MidiEngine::sendBendIfNotReceived (int channel, float bend) noexcept
{
    const auto index = (size_t) (juce::jlimit (1, 16, channel) - 1);
    // Skipped only when this very channel already holds this bend at this span (a centred wheel is the same
    // at every span). NaN compares unequal, so it is always sent.
    const bool received = sentBendCents[index] == bend && (sentBendSpan[index] == pitchBendSpan || bend == 0.0f);
    if (received)
        return false;
    addBend (channel, bend);
    return true;
}

//==============================================================================
void MidiEngine::processMono (juce::MidiBuffer& midi)
{
    MidiBufferWriter e (work);

    auto heldIndexOf = [this] (int note)
    {
        for (size_t i = 0; i < heldNotes.size(); ++i)
            if (heldNotes[i].getNoteNumber() == note)
                return (int) i;
        return -1;
    };

    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const MidiEventView m (metadata);
        const int p = m.position;

        if (m.isNoteOn())
        {
            lastNoteChannel = m.channel();
            if (heldIndexOf (m.data1()) >= 0)
                continue;

            if (forcedMono && isSounding (currentNote))
                e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) currentNote.getNoteNumber(),
                        clampVelocity (m.data2()), p);

            juce::MidiMessage note (m.data, 3);
            heldNotes.push_back (note);
            currentNote = note;

            if (forcedMono)
                e.add (metadata);
        }
        else if (m.isNoteOff())
        {
            lastNoteChannel = m.channel();
            const int note = m.data1();

            const int index = heldIndexOf (note);
            if (index >= 0)
                heldNotes.erase (heldNotes.begin() + index);

            const bool soundingReleased = isSounding (currentNote) && currentNote.getNoteNumber() == note;

            if (forcedMono && soundingReleased)
                e.add (metadata);

            if (heldNotes.empty())
            {
                currentNote = juce::MidiMessage();
            }
            else if (soundingReleased)
            {
                if (forcedMono)
                    e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) note, 0, p);

                size_t next = heldNotes.size() - 1; // Last: the newest
                if (monoType != MonoType::Last)
                {
                    next = 0;
                    for (size_t i = 1; i < heldNotes.size(); ++i)
                    {
                        const int candidate = heldNotes[i].getNoteNumber();
                        const int best = heldNotes[next].getNoteNumber();
                        if (monoType == MonoType::High ? candidate > best : candidate < best)
                            next = i;
                    }
                }

                const auto& chosen = heldNotes[next];
                if (forcedMono)
                    e.add3 ((juce::uint8) (0x90 + chosen.getChannel() - 1), (juce::uint8) chosen.getNoteNumber(),
                            clampVelocity (chosen.getRawData()[2]), p);
                currentNote = chosen;
            }
        }
        else if (m.kind() == 0xe0)
        {
            // The player's wheel is folded into the bend; it never reaches the instrument itself.
            if (m.isPitchWheel())
                monoPitchWheel (m.channel(), m.data1() | (m.data2() << 7));
        }
        else if (forcedMono)
        {
            e.add (metadata);
        }
    }

    if (! forcedMono)
    {
        // Everything but the wheels passes as played; E can only hold the bend, added below.
        for (const auto metadata : quellgrade::MidiEvents (midi))
            if ((metadata.data[0] & 0xf0) != 0xe0)
                e.add (metadata);
    }

    if (isSounding (currentNote))
        sendBendIfNotReceived (currentNote.getChannel(),
                               getBendCents (currentNote.getNoteNumber(), truncate (pitchWheelCents)));
}

//==============================================================================
void MidiEngine::processMpe (juce::MidiBuffer& midi)
{
    MidiBufferWriter e (work);

    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const MidiEventView m (metadata);
        const int p = m.position;
        const int ch = m.channel();

        if (m.isNoteOn())
        {
            int index = -1;
            if (ch != 1 && ! mpeChannels[(size_t) ch - 1].active)
                index = ch - 1;
            for (int i = 1; index < 0 && i < 16; ++i)
                if (! mpeChannels[(size_t) i].active)
                    index = i;
            if (index < 0)
                index = 15;

            auto& slot = mpeChannels[(size_t) index];

            if (slot.active)
            {
                // Channel 16 taken over. The displaced note is turned off at block start, unless its own
                // note-on is in this block: then right after it, never before it.
                e.add3 ((juce::uint8) (0x80 + slot.channel - 1), (juce::uint8) slot.note.getNoteNumber(), 0,
                        juce::jmax (0, slot.noteOnPosition));
            }

            slot.wheelCents = 0;
            slot.lastBendCents = 0.0f;
            slot.note = juce::MidiMessage (m.data, 3);
            slot.active = true;
            slot.needsBend = true;
            slot.sourceChannel = ch;
            slot.noteOnPosition = p;

            e.add3 ((juce::uint8) (0x90 + slot.channel - 1), (juce::uint8) m.data1(), clampVelocity (m.data2()), p);
        }
        else if (m.isNoteOff())
        {
            const int note = m.data1();
            int index = -1;
            // The sounding note first, so a stale slot with the same source and number never takes its note-off.
            for (int pass = 0; pass < 2 && index < 0; ++pass)
                for (int i = 0; i < 16 && index < 0; ++i)
                {
                    const auto& slot = mpeChannels[(size_t) i];
                    if ((pass == 1 || slot.active) && slot.sourceChannel == ch
                        && slot.note.isNoteOn() && slot.note.getNoteNumber() == note)
                        index = i;
                }

            if (index < 0)
            {
                e.add (metadata);
                continue;
            }

            auto& slot = mpeChannels[(size_t) index];
            e.add3 ((juce::uint8) (0x80 + slot.channel - 1), (juce::uint8) note, 0, p);
            slot.active = false;
            if (slot.lastBendCents != 0.0f)
                refreshAllChannels = true;
        }
        else if (m.kind() == 0xe0 && ch != 1)
        {
            if (m.isPitchWheel())
                mpePitchWheel (ch, m.data1() | (m.data2() << 7));
        }
        else if (! m.isChannelMessage() || ch == 1)
        {
            if (m.kind() == 0xe0)
                sentBendCents[0] = std::numeric_limits<float>::quiet_NaN(); // the player's own wheel on channel 1
            e.add (metadata);
        }
        else
        {
            // Follows the note it belongs to: the channel of the slot fed from this channel, else channel 1.
            const int index = findSourceSlot (ch);
            const int target = index >= 0 ? mpeChannels[(size_t) index].channel : 1;
            juce::uint8 bytes[3] {};
            const int size = juce::jmin (3, m.size);
            std::memcpy (bytes, m.data, (size_t) size);
            bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (target - 1));
            e.add (bytes, size, p);
        }
    }

    // Bends at block start. A released slot that was bent asks for every sounding slot to be refreshed once.
    const bool refresh = refreshAllChannels;
    for (auto& slot : mpeChannels)
    {
        if (! slot.active || ! (slot.needsBend || refresh))
            continue;
        const int offset = truncate ((float) slot.wheelCents + pitchWheelCents);
        const float bend = getBendCents (slot.note.getNoteNumber(), offset);
        slot.lastBendCents = bend;
        addBend (slot.channel, bend);
        slot.needsBend = false;
    }
    refreshAllChannels = false;
}
