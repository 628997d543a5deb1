#include "MidiEngine.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"
#include "PitchBendRange.h"
#include <cmath>
#include <cstring>
#include <optional>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;

namespace
{
constexpr juce::uint8 noteOffVelocity = 126;
constexpr int noteOffQueueBytes = 32 * 1024; // one flush of every key that can be held, twice over

// Truncation toward zero that stays defined for values no int can hold (a tuning read from a damaged file).
int truncate (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (int) juce::jlimit (-1.0e9f, 1.0e9f, x);
}

juce::uint8 clampVelocity (int v) noexcept { return (juce::uint8) juce::jmin (v, 127); }

bool isSounding (const juce::MidiMessage& m) noexcept { return m.isNoteOn(); }

// A note's degree counted up from the root, 0..11 also below the root.
size_t degreeOf (int note, int root) noexcept { return (size_t) (((note - root) % 12 + 12) % 12); }
} // namespace

MidiEngine::MidiEngine (korvel::CommonObjects* objects)
    : korvel::Module (objects), scale (objects)
{
    heldNotes.reserve (16 * 128); // a key (channel and note number) is held at most once
    noteOffQueue.ensureSize ((size_t) noteOffQueueBytes);
    work.ensureSize ((size_t) quellgrade::reservedBlockBytes);
    // A block's output, its bends and a whole flush of queued note-offs.
    transposed.ensureSize ((size_t) (quellgrade::reservedBlockBytes + noteOffQueueBytes + 1024));

    for (size_t i = 0; i < mpeChannels.size(); ++i)
        mpeChannels[i].channel = (int) i + 1;

    sentBendCents.fill (0.0f); // every channel of the instrument starts centred
    sentBendSpan.fill (0);
    noteTransposition.fill (noTransposition);

    for (size_t p = 0; p < 12; ++p)
        if (parameterRegistry != nullptr)
        {
            tuningParameters[p] = parameterRegistry->getAudioProcessorParameter (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[(int) p]);
            toggleParameters[p] = parameterRegistry->getAudioProcessorParameter (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[(int) p]);
        }

    settings.store (Settings().pack());

    const auto options = modules::MODULE_MIDI_OPTIONS;

    addParameter (options, params::MONO_TYPE_OPTIONS, [this] (juce::var v, bool)
    {
        const auto text = v.toString();
        std::optional<MonoType> type;
        if (text == params::MONO_HIGH.toString())      type = MonoType::High;
        else if (text == params::MONO_LAST.toString()) type = MonoType::Last;
        else if (text == params::MONO_LOW.toString())  type = MonoType::Low;
        if (type)
            changeSettings ([&] (Settings& s) { s.monoType = *type; });
    });

    addParameter (options, params::FORCED_MONO, [this] (juce::var v, bool)
    {
        const bool forced = (bool) v;
        changeSettings ([&] (Settings& s)
        {
            // Without forced mono every key sounded as played; with it, only the current note's release is passed
            // on, so the others would never be released. They are turned off as the voice becomes single.
            if (forced && ! s.forcedMono && s.format == MidiFormat::Mono)
                s.flushNotes = true;
            s.forcedMono = forced;
        });
    });

    addParameter (options, params::MIDI_FORMAT, [this] (juce::var v, bool)
    {
        const auto text = v.toString();
        if (text == params::FORMAT_MIDI_MONO.toString())
            changeSettings ([] (Settings& s)
            {
                s.flushNotes = s.clearMono = true;
                s.format = MidiFormat::Mono;
                if (s.standardRange)
                    s.span = 400;
            });
        else if (text == params::FORMAT_MPE.toString())
            changeSettings ([] (Settings& s)
            {
                // MPE gives every note a channel of its own and routes each release by its slot. A note left
                // sounding from the mono voice shares a channel with the slots, takes their bends and is
                // reached by no slot's release: it is ended as the format changes.
                if (s.format == MidiFormat::Mono)
                    s.flushNotes = s.clearMono = true;
                s.format = MidiFormat::Mpe;
                if (s.standardRange)
                    s.span = 9600;
            });
    });

    addParameter (options, params::PITCH_BEND_RANGE, [this] (juce::var v, bool)
    {
        // Read as the Settings page shows it: a number of semitones (held to 1..48), anything else standard.
        const int semitones = quellgrade::pitchBendRangeSemitones (v);
        const bool standard = semitones == 0;
        changeSettings ([&] (Settings& s)
        {
            if (standard)
                s.span = s.format == MidiFormat::Mpe ? 9600 : 400;
            s.standardRange = standard;
            if (semitones >= 1 && semitones <= 48)
                s.span = 200 * semitones;
        });
    });

    addParameter (options, params::SEMITONE_TRANSPOSITION, [this] (juce::var v, bool)
    {
        // Beyond ±127 every note leaves the MIDI range anyway; the limit keeps the sums in range.
        const int semitones = juce::jlimit (-127, 127, (int) v);
        // The tree catching up with what the hardware layout handed the engine on the audio thread: done already,
        // its flush included. A change made here since then has moved the engine on, and this brings it back.
        if (writingTakenTransposition && Settings::unpack (settings.load (std::memory_order_acquire)).transposition == semitones)
            return;
        changeSettings ([&] (Settings& s)
        {
            s.flushNotes = true;
            s.transposition = semitones;
        });
    });

    auto* listener = new korvel::ScaleWithListener::ChangeListener();
    listener->owner = this;
    listener->callback = [this] { scaleChanged.store (true); };
    scale.changeListeners.add (listener);
    listener->callback();

    // No block runs yet: take the tree's settings and tuning now.
    takeSettings();
    tuning = readTuning();
}

MidiEngine::~MidiEngine()
{
    for (int i = scale.changeListeners.size(); --i >= 0;)
        if (scale.changeListeners[i]->owner == this)
            scale.changeListeners.remove (i);
}

//==============================================================================
juce::uint32 MidiEngine::Settings::pack() const noexcept
{
    return (juce::uint32) juce::jlimit (0, 16383, span)
         | (juce::uint32) (juce::jlimit (-127, 127, transposition) + 128) << 14
         | (juce::uint32) (format == MidiFormat::Mpe ? 1 : 0) << 22
         | (juce::uint32) monoType << 23
         | (juce::uint32) (forcedMono ? 1 : 0) << 25
         | (juce::uint32) (standardRange ? 1 : 0) << 26
         | (juce::uint32) (flushNotes ? 1 : 0) << 27
         | (juce::uint32) (clearMono ? 1 : 0) << 28;
}

MidiEngine::Settings MidiEngine::Settings::unpack (juce::uint32 word) noexcept
{
    Settings s;
    s.span = (int) (word & 0x3fff);
    s.transposition = (int) ((word >> 14) & 0xff) - 128;
    s.format = ((word >> 22) & 1) != 0 ? MidiFormat::Mpe : MidiFormat::Mono;
    s.monoType = (MonoType) ((word >> 23) & 3);
    s.forcedMono = ((word >> 25) & 1) != 0;
    s.standardRange = ((word >> 26) & 1) != 0;
    s.flushNotes = ((word >> 27) & 1) != 0;
    s.clearMono = ((word >> 28) & 1) != 0;
    return s;
}

template <typename Change>
void MidiEngine::changeSettings (Change&& change) noexcept
{
    // Each change starts from what the previous ones left, as the listeners ran; a flush asked for stays asked
    // for until a block has done it.
    auto word = settings.load (std::memory_order_acquire);
    for (;;)
    {
        auto s = Settings::unpack (word);
        change (s);
        if (settings.compare_exchange_weak (word, s.pack(), std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

void MidiEngine::takeSettings() noexcept
{
    // The settings stay for the next block; the flush is taken, so it is done once.
    auto word = settings.load (std::memory_order_acquire);
    Settings s;
    for (;;)
    {
        s = Settings::unpack (word);
        auto rest = s;
        rest.flushNotes = rest.clearMono = false;
        if (settings.compare_exchange_weak (word, rest.pack(), std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }

    // The flush sees the notes as they sounded under the settings they started with.
    if (s.flushNotes)
        allNotesOff();
    if (s.clearMono)
    {
        currentNote = juce::MidiMessage();
        heldNotes.clear();
    }

    midiFormat = s.format;
    monoType = s.monoType;
    forcedMono = s.forcedMono;
    standardPitchBendRange = s.standardRange;
    pitchBendSpan = s.span;
    pendingTransposition = s.transposition;
}

float MidiEngine::Tuning::ofNote (int note) const noexcept
{
    const auto degree = degreeOf (note, root);
    return enabled[degree] ? detune[degree] : 0.0f;
}

bool MidiEngine::Tuning::sameAs (const Tuning& other) const noexcept
{
    // Bit for bit, so a NaN read from a damaged file does not count as a change in every block.
    return root == other.root && enabled == other.enabled
        && std::memcmp (detune.data(), other.detune.data(), sizeof (float) * detune.size()) == 0;
}

MidiEngine::Tuning MidiEngine::readTuning() const noexcept
{
    auto hostValue = [this] (const juce::AudioProcessorParameter* parameter, float& value)
    {
        return parameter != nullptr && parameterRegistry != nullptr
            && parameterRegistry->getHostValueAheadOfTree (parameter->getParameterIndex(), value);
    };

    // Host values first: once the tree has taken one, the live scale read below already holds it.
    std::array<float, 12> hostDetune {}, hostEnabled {};
    std::array<bool, 12> detuneAhead {}, enabledAhead {};
    for (size_t p = 0; p < 12; ++p)
    {
        detuneAhead[p] = hostValue (tuningParameters[p], hostDetune[p]);
        enabledAhead[p] = hostValue (toggleParameters[p], hostEnabled[p]);
    }

    Tuning t;
    t.root = scale.getRootRealtime();
    for (int d = 0; d < 12; ++d)
    {
        t.detune[(size_t) d] = scale.getTuningValueRealtime (d);
        t.enabled[(size_t) d] = scale.isTuningEnabledRealtime (d);
    }

    // Where the live scale will put them once the tree has them: pitch class p is degree p - root.
    for (int p = 0; p < 12; ++p)
    {
        const auto degree = degreeOf (p, t.root);
        if (detuneAhead[(size_t) p])
            t.detune[degree] = hostDetune[(size_t) p];
        if (enabledAhead[(size_t) p])
            t.enabled[degree] = hostEnabled[(size_t) p] != 0.0f;
    }
    return t;
}

void MidiEngine::requestQueued (const MessageThreadQueue::Request& r) noexcept
{
    using Op = MessageThreadQueue::Request::Op;
    if (r.op == Op::tuningValue && r.scale != nullptr)
    {
        const auto cents = juce::jlimit (-korvel::Scale::maxDetuneCents, korvel::Scale::maxDetuneCents, r.cents);
        takeDegreeAhead (*r.scale, r.degree, &cents, nullptr);
    }
    else if (r.op == Op::tuningEnabled && r.scale != nullptr)
    {
        takeDegreeAhead (*r.scale, r.degree, nullptr, &r.flag);
    }
    else if (r.op == Op::writeParameter && r.parameter != nullptr && *r.parameter == params::SEMITONE_TRANSPOSITION)
    {
        const int semitones = juce::jlimit (-127, 127, r.value);
        changeSettings ([&] (Settings& s)
        {
            s.flushNotes = true;
            s.transposition = semitones;
        });
    }
}

void MidiEngine::requestRunning (const MessageThreadQueue::Request& r, bool starting)
{
    if (r.op == MessageThreadQueue::Request::Op::writeParameter && r.parameter != nullptr
        && *r.parameter == params::SEMITONE_TRANSPOSITION)
        writingTakenTransposition = starting;
}

void MidiEngine::takeDegreeAhead (korvel::ScaleWithListener& source, int degree, const float* cents, const bool* enabled) noexcept
{
    // The source counts degrees from its root; the tree, and so this, keeps pitch classes.
    const int pitchClass = (int) degreeOf (source.getRootRealtime() + degree, 0);
    const int root = scale.getRootRealtime();
    auto& a = ahead[(size_t) pitchClass];

    if (a.root != root)
        a.hasDetune = a.hasEnabled = false;
    a.root = root;
    a.blocksLeft = aheadBlocks;

    if (cents != nullptr)
    {
        a.hasDetune = true;
        a.detune = *cents;
        a.detuneWrites = scale.getTuningWritesRealtime (pitchClass);
    }
    if (enabled != nullptr)
    {
        a.hasEnabled = true;
        a.enabled = *enabled;
        a.enabledWrites = scale.getEnabledWritesRealtime (pitchClass);
    }
}

void MidiEngine::overlayAhead (Tuning& t) noexcept
{
    for (size_t p = 0; p < ahead.size(); ++p)
    {
        auto& a = ahead[p];
        if (! (a.hasDetune || a.hasEnabled))
            continue;

        const auto degree = degreeOf ((int) p, t.root);
        const bool expired = --a.blocksLeft <= 0 || a.root != t.root;

        if (a.hasDetune && (expired || scale.getTuningWritesRealtime ((int) p) != a.detuneWrites))
            a.hasDetune = false;
        if (a.hasEnabled && (expired || scale.getEnabledWritesRealtime ((int) p) != a.enabledWrites))
            a.hasEnabled = false;

        if (a.hasDetune)
            t.detune[degree] = a.detune;
        if (a.hasEnabled)
            t.enabled[degree] = a.enabled;
    }
}

void MidiEngine::allNotesOff() noexcept
{
    auto queue = [this] (int channel, int note)
    {
        // Stays inside the reserved storage, which holds a flush of every key that can be held and sounding;
        // flushes asked for between two blocks are done once.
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
    takeSettings();

    if (sentBendsUnknown.exchange (false, std::memory_order_acquire))
        sentBendCents.fill (std::numeric_limits<float>::quiet_NaN());

    auto fresh = readTuning();
    overlayAhead (fresh);
    const bool tuningMoved = ! fresh.sameAs (tuning);
    tuning = fresh;

    // A sounding MPE note takes a changed tuning in the very block that brings it.
    if (scaleChanged.exchange (false) || tuningMoved)
        for (auto& slot : mpeChannels)
            slot.needsBend = true;

    for (auto& slot : mpeChannels)
        slot.noteOnPosition = -1;
    numBends = 0;
    bendWritten.fill (false);

    if (midiFormat == MidiFormat::Mono)
        processMono (midi);
    else
        processMpe (midi);

    appendQueuedNoteOffsAndTranspose (midi);
}

void MidiEngine::appendQueuedNoteOffsAndTranspose (juce::MidiBuffer& midi)
{
    // The queued note-offs end notes that sounded before this block, so they go first: behind E's position-0
    // events they would end a note this block starts at position 0 on the same channel and number. Then E (in
    // work, in time order), with the bends at position 0 ahead of everything later; every note on the way is
    // transposed. A note-on at position 0 would otherwise start before its own bend: the bends of its channel go
    // just ahead of it.
    MidiBufferWriter out (transposed);
    for (const auto queued : quellgrade::MidiEvents (noteOffQueue))
        if (queued.samplePosition >= 0)
            applyTransposition (out, queued);
    noteOffQueue.clear();

    bool bendsWritten = false;
    for (const auto event : quellgrade::MidiEvents (work))
    {
        if (! bendsWritten && event.samplePosition > 0)
        {
            writeBends (out, 0);
            bendsWritten = true;
        }

        if (! bendsWritten && event.samplePosition == 0 && MidiEventView (event).isNoteOn())
            writeBends (out, MidiEventView (event).channel());

        noteWheelResets (event);
        applyTransposition (out, event);
    }
    if (! bendsWritten)
        writeBends (out, 0);

    quellgrade::replaceContents (midi, transposed);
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
        // A key played again while its earlier note still sounds under another transposition (one that began in the
        // block that took a new transposition) would leave that note without a note-off: it ends here.
        const auto earlier = noteTransposition[key];
        if (earlier != noTransposition && earlier != transposition && note + earlier >= 0 && note + earlier <= 127)
            out.add3 ((juce::uint8) (0x80 + e.channel() - 1), (juce::uint8) (note + earlier), 0, e.position);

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

void MidiEngine::endNotesForBypass (juce::MidiBuffer& out)
{
    // The transposition table holds exactly the notes that went out and have had no note-off since, each as it left.
    MidiBufferWriter writer (out);
    for (size_t key = 0; key < noteTransposition.size(); ++key)
    {
        const auto shift = noteTransposition[key];
        noteTransposition[key] = noTransposition;
        const int note = (int) (key % 128) + shift;
        if (shift != noTransposition && note >= 0 && note <= 127)
            writer.add3 ((juce::uint8) (0x80 + key / 128), (juce::uint8) note, noteOffVelocity, 0);
    }

    heldNotes.clear();
    currentNote = juce::MidiMessage();
    for (auto& slot : mpeChannels)
        slot.active = false;
    sentBendCents.fill (std::numeric_limits<float>::quiet_NaN());
}

//==============================================================================
float MidiEngine::getBendCents (int noteNumber, int cents) const noexcept
{
    return bendCents (readTuning(), noteNumber, cents);
}

float MidiEngine::bendCents (const Tuning& tuned, int noteNumber, int cents) const noexcept
{
    auto t = [&tuned] (int x) { return tuned.ofNote (x); };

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

void MidiEngine::writeBends (MidiBufferWriter& out, int channel) noexcept
{
    // channel 0: every bend not written yet.
    for (int i = 0; i < numBends; ++i)
    {
        const auto& bend = bends[(size_t) i];
        if (bendWritten[(size_t) i] || (channel != 0 && (bend[0] & 0x0f) + 1 != channel))
            continue;
        out.add (bend.data(), 3, 0);
        bendWritten[(size_t) i] = true;
    }
}

void MidiEngine::noteWheelResets (const juce::MidiMessageMetadata& metadata) noexcept
{
    // A wheel the engine did not compute, or a Reset All Controllers, leaves the instrument's wheel somewhere
    // else than the engine last sent it: the next block sends the bend again.
    const MidiEventView e (metadata);
    if (e.kind() == 0xe0 || (e.isController() && e.data1() == 121))
        sentBendCents[(size_t) e.channel() - 1] = std::numeric_limits<float>::quiet_NaN();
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

    // A key is its channel and its note number: the same number on another channel is another key, so a
    // note-off there can never end this one's voice.
    auto heldIndexOf = [this] (int channel, int note)
    {
        for (size_t i = 0; i < heldNotes.size(); ++i)
            if (heldNotes[i].getNoteNumber() == note && heldNotes[i].getChannel() == channel)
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
            if (heldIndexOf (m.channel(), m.data1()) >= 0)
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

            const int index = heldIndexOf (m.channel(), note);
            if (index >= 0)
                heldNotes.erase (heldNotes.begin() + index);

            const bool soundingReleased = isSounding (currentNote) && currentNote.getNoteNumber() == note
                                       && currentNote.getChannel() == m.channel();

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
                               bendCents (tuning, currentNote.getNoteNumber(), truncate (pitchWheelCents)));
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
            // A key that already sounds (a repeated message, two keyboards merged) takes no second channel: one
            // note-off would end only one of the two, and the other would never stop.
            bool alreadySounding = false;
            for (const auto& slot : mpeChannels)
                alreadySounding = alreadySounding || (slot.active && slot.sourceChannel == ch && slot.note.getNoteNumber() == m.data1());
            if (alreadySounding)
                continue;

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
                // A note-off of no slot's key passes on its own channel, unless a slot sounds there: the only note
                // on that channel is then the slot's, which another key is holding (after a transposition change
                // even a different number as played can land on it).
                if (! (ch != 1 && mpeChannels[(size_t) ch - 1].active))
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

    // Bends at block start. A released slot that was bent asks for every sounding slot to be refreshed once. A
    // slot whose channel no longer holds its bend gets it again: the wheel value meant other cents before the
    // range changed, and a Reset All Controllers or a new instrument centred it.
    const bool refresh = refreshAllChannels;
    for (auto& slot : mpeChannels)
    {
        const auto sent = (size_t) slot.channel - 1;
        const bool lost = std::isnan (sentBendCents[sent]) || (sentBendSpan[sent] != pitchBendSpan && sentBendCents[sent] != 0.0f);
        if (! slot.active || ! (slot.needsBend || refresh || lost))
            continue;
        const int offset = truncate ((float) slot.wheelCents + pitchWheelCents);
        const float bend = bendCents (tuning, slot.note.getNoteNumber(), offset);
        slot.lastBendCents = bend;
        addBend (slot.channel, bend);
        slot.needsBend = false;
    }
    refreshAllChannels = false;
}
