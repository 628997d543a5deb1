#include "MidiEngine.h"
#include "MpeChannelChoice.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"
#include "PitchBendRange.h"
#include <bitset>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;

namespace
{
constexpr juce::uint8 noteOffVelocity = 126;
constexpr int noteOffQueueBytes = 32 * 1024; // one flush of every key that can be held, twice over
constexpr int eventBytes = quellgrade::MidiBufferWriter::headerSize + 3;
// The most messages of three bytes or more a block as large as the chain reserves for holds; shorter ones pass as
// they came.
constexpr int mostEventsPerBlock = quellgrade::reservedBlockBytes / eventBytes;
// A bend per message of such a block and channel it reaches (a note's own; a keyboard's wheel after a Reset All
// Controllers in the block, or that reset, on every channel of the keyboard's notes; the bend of a note that ends or is
// pushed off in the block is its own note-on's), and one per channel for a note sounding from before it, twice over.
constexpr int memberChannels = 15;
constexpr int mostBendsPerBlock = memberChannels * mostEventsPerBlock + 2 * 16;
// The engine writes more than it reads. In MPE a note-on that takes channel 16 over writes the note-off of the
// note it pushes off, the pedals of its own keyboard and itself, and a pedal reaches every member channel that
// carries a note of its keyboard; a pedal a channel took may be let go once again, by a Reset All Controllers that
// writes only itself besides, so each message is charged with that too, as are the pedals held at the block's start.
// The channel a note-on takes also gets its keyboard's controllers and pressure, after a Reset All Controllers where
// it held another keyboard's. A keyboard's controller or channel pressure reaches every member channel that carries
// one of its notes. In forced mono the release of the sounding key writes itself, the voice's note-off and the
// note-on that gives the voice back to a held key.
constexpr int mostWrittenPerEvent = juce::jmax (2 + 2 * ChannelPedals::numPedals + 1 + KeyboardControllers::mostCarried,
                                                2 * memberChannels, 3);
// The hardware layout's transpositions among the block's events end the mono voice's keys there too, within one
// flush of every key.
constexpr int mostWorkBytes = mostWrittenPerEvent * quellgrade::reservedBlockBytes
                            + 2 * memberChannels * ChannelPedals::numPedals * eventBytes + noteOffQueueBytes;

// Truncation toward zero that stays defined for values no int can hold (a tuning read from a damaged file).
int truncate (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (int) juce::jlimit (-1.0e9f, 1.0e9f, x);
}

juce::uint8 clampVelocity (int v) noexcept { return (juce::uint8) juce::jmin (v, 127); }

bool isSounding (const juce::MidiMessage& m) noexcept { return m.isNoteOn(); }

// All Sound Off, All Notes Off and the mode messages end the notes they reach.
bool endsNotes (const MidiEventView& message) noexcept
{
    return message.isController() && controllerMeanings::is (message.data1(), controllerMeanings::endsNotes);
}
} // namespace

MidiEngine::MidiEngine (korvel::CommonObjects* objects)
    : korvel::Module (objects), scale (objects), blockBends (mostBendsPerBlock, wheels.ofInstrument())
{
    noteOffQueue.ensureSize ((size_t) noteOffQueueBytes);
    work.ensureSize ((size_t) mostWorkBytes);
    transposed.ensureSize ((size_t) mostOutputBytes);

    for (size_t i = 0; i < mpeChannels.size(); ++i)
        mpeChannels[i].channel = (int) i + 1;

    noteTransposition.fill (noTransposition);
    keyTransposition.fill (noTransposition);

    findScaleParameters();

    settings.store (Settings().pack());
    listenToMonoOptions();
    listenToFormat();
    listenToPitchBendRange();
    listenToTransposition();
    listenToScale();

    // No block runs yet: take the tree's settings and tuning now.
    takeSettings();
    tuning = readTuning();
}

void MidiEngine::findScaleParameters()
{
    if (parameterRegistry == nullptr)
        return;
    for (size_t p = 0; p < 12; ++p)
    {
        tuningParameters[p] = parameterRegistry->getAudioProcessorParameter (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[(int) p]);
        toggleParameters[p] = parameterRegistry->getAudioProcessorParameter (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[(int) p]);
    }
}

void MidiEngine::listenToMonoOptions()
{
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
}

void MidiEngine::listenToFormat()
{
    addParameter (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT, [this] (juce::var v, bool)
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
}

void MidiEngine::listenToPitchBendRange()
{
    addParameter (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE, [this] (juce::var v, bool)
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
}

void MidiEngine::listenToTransposition()
{
    addParameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, [this] (juce::var v, bool)
    {
        // Beyond ±127 every note leaves the MIDI range anyway; the limit keeps the sums in range.
        const int semitones = juce::jlimit (-127, 127, (int) v);
        changeSettings ([&] (Settings& s)
        {
            // The tree catching up with what the hardware layout handed the engine on the audio thread: a value the
            // layout has moved on from is only passed through, the layout's later write is on its way. Read within
            // the change, so a value the layout hands over meanwhile is seen.
            if (writingTakenTransposition && semitones != layoutTransposition.load (std::memory_order_acquire))
                return;
            // The engine holds it already (the layout's own value, its flush done): nothing changes. A change made
            // here since then has moved the engine on, and this brings it back.
            if (s.transposition == semitones)
                return;
            s.flushNotes = true;
            s.transposition = semitones;
        });
    });
}

void MidiEngine::listenToScale()
{
    auto* listener = new korvel::ScaleWithListener::ChangeListener();
    listener->owner = this;
    listener->callback = [this] { scaleChanged.store (true); };
    scale.changeListeners.add (listener);
    listener->callback();
}

// The engine's output, its bends, a whole flush of queued note-offs, and a note-off for each note-on that plays a key
// whose earlier note sounds under another transposition.
const int MidiEngine::mostOutputBytes = mostWorkBytes + mostBendsPerBlock * eventBytes + noteOffQueueBytes
                                      + mostEventsPerBlock * eventBytes + 1024;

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

MidiEngine::Settings MidiEngine::takePublishedSettings() noexcept
{
    // The settings stay for the next block; the flush is taken, so it is done once.
    auto word = settings.load (std::memory_order_acquire);
    for (;;)
    {
        const auto s = Settings::unpack (word);
        auto rest = s;
        rest.flushNotes = rest.clearMono = false;
        if (settings.compare_exchange_weak (word, rest.pack(), std::memory_order_acq_rel, std::memory_order_acquire))
            return s;
    }
}

void MidiEngine::takeSettings() noexcept
{
    const auto s = takePublishedSettings();

    // The mono voice's note, ended by the flush if its key is held, or let go already, may ring on under a pedal.
    const auto monoVoice = isSounding (currentNote) ? currentNote : ringingVoice;

    // The flush sees the notes as they sounded under the settings they started with.
    if (s.flushNotes)
        allNotesOff();
    if (s.clearMono)
    {
        currentNote = juce::MidiMessage();
        heldNotes.clear();
    }
    if (s.flushNotes || s.clearMono)
        keepVoiceRinging (monoVoice);

    if (s.format != midiFormat)
        switchFormat (s.format, monoVoice);

    midiFormat = s.format;
    monoType = s.monoType;
    forcedMono = s.forcedMono;
    standardPitchBendRange = s.standardRange;
    // A wheel stands where the player holds it: over a new bend range it stands for other cents.
    const bool newSpan = s.span != pitchBendSpan;
    pitchBendSpan = s.span;
    wheelStepsPerCent = 16383.0f / (float) pitchBendSpan;
    centsPerWheelStep = (float) ((double) pitchBendSpan / 16383.0);
    if (newSpan)
        for (auto& slot : mpeChannels)
            slot.wheelCents = wheelToCents (slot.wheelPosition);

    // The block plays the transposition it takes, after the flush that ended the notes as they went out. One the
    // hardware layout moved within the block counts from there, unless a change made since has the last word.
    if (std::exchange (blockTranspositionsPlayed, true))
        numBlockTranspositions = 0; // a block played without the filters
    if (numBlockTranspositions > 0 && blockTranspositions[(size_t) numBlockTranspositions - 1].semitones != s.transposition)
        numBlockTranspositions = 0;
    pendingTransposition = s.transposition;
    blockStartTransposition = numBlockTranspositions > 0 ? transpositionBeforeBlockChanges : s.transposition;
    moveTransposition (blockStartTransposition);
    transpositionsTaken = 0;
    flushBytesInBlock = 0;
}

// What a wheel did under one format never offsets the notes of the other: a new format starts centred.
void MidiEngine::switchFormat (MidiFormat format, const juce::MidiMessage& monoVoice) noexcept
{
    if (format == MidiFormat::Mpe)
        handMonoVoiceToSlots (monoVoice);

    wheels.centrePositions();
    sequences.onOwnChannels();
    ringingVoice = juce::MidiMessage();
    voiceWheel = 8192;
    pitchWheelCents = 0.0f;

    if (midiFormat == MidiFormat::Mpe)
        pedals.returnToTheirKeyboards ([this] (juce::uint8 status, juce::uint8 controller, juce::uint8 value)
        {
            if (noteOffQueue.data.size() + 9 > noteOffQueueBytes)
                return false;
            const juce::uint8 bytes[3] { status, controller, value };
            noteOffQueue.addEvent (bytes, 3, 0);
            return true;
        });

    if (format == MidiFormat::Mpe)
        giveMasterChannelThePlayersWheel();
}

// Channel 1 is MPE's master channel, whose wheel, the player's, bends every note, and MPE bends no note there: the mono
// voice's last bend would stay on it. It gets the player's wheel as MPE takes it: centred, or where the player left it
// while a bypass passed it, which the instrument holds then, whatever the engine sent before the bypass. After the
// notes' ends, so they end as they sounded. (Every mono note takes the voice, and every MPE note a member channel, with
// its own bend: no other channel needs it.)
void MidiEngine::giveMasterChannelThePlayersWheel() noexcept
{
    const int wheel = wheels.positionOn (1);
    if ((blockBends.sentOn (1) >= 0 && wheels.ofInstrument()[0] == wheel) || noteOffQueue.data.size() + 9 > noteOffQueueBytes)
        return;
    const juce::uint8 bytes[3] { 0xe0, (juce::uint8) (wheel & 0x7f), (juce::uint8) (wheel >> 7) };
    noteOffQueue.addEvent (bytes, 3, 0);
    if (wheel == 8192)
        blockBends.centredOn (1);
    else
        blockBends.forgetSentOn (1);
    wheels.sentToInstrument (1, wheel);
}

// The mono voice let its notes go on their own channels, where a pedal may hold them. What rings there is no note a
// slot carried before, so no slot bends it for its own; the voice's note, if a pedal keeps it, becomes the ringing
// note of its channel's slot, which keeps it in tune and under its keyboard's wheel.
void MidiEngine::handMonoVoiceToSlots (const juce::MidiMessage& monoVoice) noexcept
{
    pedals.notesMayRing();
    for (auto& slot : mpeChannels)
        if (! slot.active)
        {
            slot.note = juce::MidiMessage();
            slot.struckAgain = false;
        }
    if (isSounding (monoVoice) && monoVoice.getChannel() != 1 && pedals.rings (monoVoice.getChannel()))
    {
        auto& slot = mpeChannels[(size_t) monoVoice.getChannel() - 1];
        slot.note = monoVoice;
        slot.sourceChannel = monoVoice.getChannel();
        slot.startedAs = ++mpeNotesStarted;
        slot.sentTransposition = MpeChannel::notStarted; // by the voice, with a transposition the slot does not know
        slot.wheelCents = 0;
        slot.wheelPosition = 8192;
    }
}

PlayedTuning MidiEngine::readTuning() const noexcept
{
    auto t = readLiveTuning();
    t.keepWithin (korvel::Scale::maxDetuneCents);
    return t;
}

PlayedTuning MidiEngine::readLiveTuning() const noexcept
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

    PlayedTuning t;
    t.root = scale.getRootRealtime();
    for (int d = 0; d < 12; ++d)
    {
        t.detune[(size_t) d] = scale.getTuningValueRealtime (d);
        t.enabled[(size_t) d] = scale.isTuningEnabledRealtime (d);
    }

    // Where the live scale will put them once the tree has them: pitch class p is degree p - root.
    for (int p = 0; p < 12; ++p)
    {
        const auto degree = PlayedTuning::degreeOf (p, t.root);
        if (detuneAhead[(size_t) p])
            t.detune[degree] = hostDetune[(size_t) p];
        if (enabledAhead[(size_t) p])
            t.enabled[degree] = hostEnabled[(size_t) p] != 0.0f;
    }
    return t;
}

void MidiEngine::requestQueued (const MessageThreadQueue::Request& r, bool coalesced) noexcept
{
    degreesAhead.requestQueued (r, coalesced);

    if (r.op == MessageThreadQueue::Request::Op::writeParameter && r.parameter != nullptr
        && *r.parameter == params::SEMITONE_TRANSPOSITION)
    {
        const int semitones = juce::jlimit (-127, 127, r.value);
        layoutTransposition.store (semitones, std::memory_order_release);
        int from = 0;
        changeSettings ([&] (Settings& s)
        {
            // A controller that sends again the value in force changes nothing: the held notes go on. The flush is
            // the engine's own, where the controller comes in the block.
            from = s.transposition;
            s.transposition = semitones;
        });
        if (from != semitones)
            layoutMovedTransposition (r.position, from, semitones);
    }
}

void MidiEngine::layoutMovedTransposition (int position, int from, int to) noexcept
{
    if (std::exchange (blockTranspositionsPlayed, false))
        numBlockTranspositions = 0;
    if (numBlockTranspositions == 0)
        transpositionBeforeBlockChanges = from;

    // The filters hand them over in the block's order. Several on one sample are one change, and none where they end
    // where they started; where there is no room for another, the last one takes it, a little early.
    position = juce::jmax (0, position);
    if (numBlockTranspositions > 0 && blockTranspositions[(size_t) numBlockTranspositions - 1].position >= position)
    {
        const int before = numBlockTranspositions > 1 ? blockTranspositions[(size_t) numBlockTranspositions - 2].semitones
                                                      : transpositionBeforeBlockChanges;
        if (to == before)
            --numBlockTranspositions;
        else
            blockTranspositions[(size_t) numBlockTranspositions - 1].semitones = to;
    }
    else if (numBlockTranspositions == (int) blockTranspositions.size())
        blockTranspositions[(size_t) numBlockTranspositions - 1].semitones = to;
    else
        blockTranspositions[(size_t) numBlockTranspositions++] = { position, to };
}

void MidiEngine::filtersStartBlock() noexcept
{
    // Handed over in a block the engine did not play: from the start of the next it plays, with the flush of a change
    // made between blocks.
    if (! std::exchange (blockTranspositionsPlayed, false) && numBlockTranspositions > 0)
        changeSettings ([] (Settings& s) { s.flushNotes = true; });
    numBlockTranspositions = 0;
}

int MidiEngine::getTranspositionAt (int position) const noexcept
{
    int t = blockStartTransposition;
    for (int i = 0; blockTranspositionsPlayed && i < numBlockTranspositions; ++i)
        if (blockTranspositions[(size_t) i].position <= position)
            t = blockTranspositions[(size_t) i].semitones;
    return t;
}

void MidiEngine::moveTransposition (int semitones) noexcept
{
    transposition = semitones;
}

// A note that rings beside a slot's note went out as another number than its key gives while the transposition stands
// elsewhere than where it went out: a key struck again starts it again, or its pressure reaches it, only where it
// stands there again.
int MidiEngine::besideKeyChannel (const MpeChannel& slot, size_t sent) const noexcept
{
    return slot.besideTransposition[sent] == transposition ? slot.besideFrom[sent] : 0;
}

void MidiEngine::takeDueTranspositions (int position) noexcept
{
    while (transpositionDue (position))
        moveTransposition (blockTranspositions[(size_t) transpositionsTaken++].semitones);
}

void MidiEngine::requestRunning (const MessageThreadQueue::Request& r, bool starting)
{
    if (! starting)
        degreesAhead.requestRun (r);

    if (r.op == MessageThreadQueue::Request::Op::writeParameter && r.parameter != nullptr
        && *r.parameter == params::SEMITONE_TRANSPOSITION)
        writingTakenTransposition = starting;
}

void MidiEngine::readAhead (const korvel::ScaleWithListener& source, int degree, float& cents, bool& enabled) const noexcept
{
    degreesAhead.readAhead (source, degree, cents, enabled);
}

void MidiEngine::allNotesOff() noexcept
{
    endSoundingNotes ([this] (int channel, int note)
    {
        // Stays inside the reserved storage, which holds a flush of every key that can be held and sounding;
        // flushes asked for between two blocks are done once.
        if (noteOffQueue.data.size() + 9 > noteOffQueueBytes)
            return;
        const juce::uint8 bytes[3] { (juce::uint8) (0x80 + channel - 1), (juce::uint8) note, noteOffVelocity };
        noteOffQueue.addEvent (bytes, 3, 0);
    });
}

template <typename End>
void MidiEngine::endSoundingNotes (End&& end) noexcept
{
    // One note-off per note: the mono voice's sounding note is also one of the held keys.
    std::bitset<16 * 128> queued;
    auto queue = [&end, &queued] (int channel, int note)
    {
        channel = juce::jlimit (1, 16, channel);
        const auto key = (size_t) ((channel - 1) * 128 + (note & 0x7f));
        if (queued[key])
            return;
        queued.set (key);
        end (channel, note & 0x7f);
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
            pedals.noteLetGo (slot.channel);
            slot.active = false;
        }

    // A held key whose note an earlier flush ended has sounded nothing since, unless it took the voice again.
    for (const auto held : heldNotes)
    {
        const auto key = (size_t) ((juce::jlimit (1, 16, held.getChannel()) - 1) * 128 + (held.getNoteNumber() & 0x7f));
        if (! flushedKeys[key])
            queue (held.getChannel(), held.getNoteNumber());
        flushedKeys.set (key);
    }
    for (int channel = 1; channel <= 16; ++channel)
        forgetCaught (channel); // a note whose note-off waits has its key held: ended above
}

//==============================================================================
// The steps depend on their order. The settings come first: a flush they ask for ends the notes as they sounded
// under the settings they started with; a change of format reads the wheels a bypass passed, which stand for the
// format that plays next only until wheels.enginePlays(), and what the instrument's channel 1 holds, known from the
// bends the last block sent and what passed since, before the forgetting a bypass or a host's reset asked for makes
// the sent bends unknown (a switch to MPE then gives channel 1 the player's wheel again, which it may hold). The
// tuning is read after, so the block's bends are the new tuning's; the slots' marks for the block and the block's
// bends are cleared before the format's step writes E; and the queued note-offs (the settings' flush among them) go
// out after E is built, ahead of it, with the transposition the notes of the block started with, before the pending
// transposition becomes current for the next block.
void MidiEngine::processMidi (juce::MidiBuffer& midi)
{
    takeSettings();
    wheels.enginePlays();

    if (sentBendsUnknown.exchange (false, std::memory_order_acquire))
        blockBends.forgetSent();

    // Kept within the parameters' reach once, over what the filters changed too.
    auto fresh = readLiveTuning();
    degreesAhead.overlay (fresh);
    fresh.keepWithin (korvel::Scale::maxDetuneCents);
    const bool tuningMoved = ! fresh.sameAs (tuning);
    tuning = fresh;
    tuningCount += tuningMoved ? 1 : 0;

    // A sounding MPE note takes a changed tuning in the very block that brings it.
    if (scaleChanged.exchange (false) || tuningMoved)
        for (auto& slot : mpeChannels)
            slot.needsBend = true;

    for (auto& slot : mpeChannels)
    {
        slot.noteOnPosition = -1;
        slot.bendDecided = false;
    }
    blockBends.clear();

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
    // work, in time order), with the bends among its events (a note's own bend just ahead of its note-on); every
    // note on the way is transposed.
    MidiBufferWriter out (transposed);
    transposition = blockStartTransposition;
    for (const auto queued : quellgrade::MidiEvents (noteOffQueue))
        if (queued.samplePosition >= 0)
            applyTransposition (out, queued);
    noteOffQueue.clear();

    // The hardware layout's transpositions move the notes from their own samples on, as the block's events took them.
    int swept = 0;
    for (const auto event : quellgrade::MidiEvents (work))
    {
        for (; swept < numBlockTranspositions && blockTranspositions[(size_t) swept].position <= event.samplePosition; ++swept)
            transposition = blockTranspositions[(size_t) swept].semitones;
        blockBends.writeAheadOf (out, MidiEventView (event));
        noteWheelResets (event);
        applyTransposition (out, event);
    }
    blockBends.writeRest (out);

    quellgrade::replaceContents (midi, transposed);
    transposition = pendingTransposition;
}

void MidiEngine::applyTransposition (MidiBufferWriter& out, const juce::MidiMessageMetadata& metadata) noexcept
{
    const MidiEventView e (metadata);
    const int kind = e.kind();

    if (kind != 0x80 && kind != 0x90)
    {
        if (kind == 0xa0 && midiFormat == MidiFormat::Mono && e.isKeyPressure())
            transposeKeyPressure (out, e);
        else
            out.add (metadata);
        return;
    }

    // A note message without a valid note number cannot be sent on; it is dropped.
    if (! e.isNoteOn() && ! e.isNoteOff())
        return;

    const int note = e.data1();
    const size_t key = (size_t) ((e.channel() - 1) * 128 + note);

    // How many notes that went out sound on the channel at a note number as sent.
    auto soundingAt = [this, &e] (int outNote) -> juce::uint8&
    {
        return notesSounding[(size_t) ((e.channel() - 1) * 128 + outNote)];
    };
    auto inRange = [] (int outNote) { return outNote >= 0 && outNote <= 127; };

    if (e.isNoteOn())
    {
        // A key played again while its earlier note still sounds under another transposition (one that began in the
        // block that took a new transposition) would leave that note without a note-off: it ends here.
        const auto earlier = noteTransposition[key];
        if (earlier != noTransposition && earlier != transposition && inRange (note + earlier))
        {
            out.add3 ((juce::uint8) (0x80 + e.channel() - 1), (juce::uint8) (note + earlier), 0, e.position);
            --soundingAt (note + earlier);
        }

        noteTransposition[key] = keyTransposition[key] = (juce::int16) transposition;
        const int outNote = note + transposition;
        if (inRange (outNote))
        {
            if (earlier != transposition)
                ++soundingAt (outNote);
            out.add3 ((juce::uint8) e.status(), (juce::uint8) outNote, clampVelocity (e.data2()), e.position);
        }
        return; // out of range: dropped, and so will its note-off be
    }

    // A note-off moves by what its note-on moved by, whatever the transposition is now. A key with no note sounding
    // (a settings change ended it, or it never sent one) ends nothing: moved by the transposition now, it may land on the
    // note another key holds, which began with the one before.
    const bool ownNote = noteTransposition[key] != noTransposition;
    const int outNote = note + (ownNote ? noteTransposition[key] : transposition);
    noteTransposition[key] = noTransposition;
    if (! inRange (outNote))
        return;
    if (ownNote)
        --soundingAt (outNote);
    else if (soundingAt (outNote) > 0)
        return;
    out.add3 ((juce::uint8) (0x80 + e.channel() - 1), (juce::uint8) outNote,
              kind == 0x90 ? (juce::uint8) 0 : clampVelocity (e.data2()), e.position);
}

// Mono: key pressure reaches the note its key sounds (processMono passes only that), held or let go, as the number that
// note went out as. MPE routes it by its key's slots as it comes.
void MidiEngine::transposeKeyPressure (MidiBufferWriter& out, const MidiEventView& e) noexcept
{
    const auto key = (size_t) ((e.channel() - 1) * 128 + e.data1());
    const auto shift = noteTransposition[key] != noTransposition ? noteTransposition[key] : keyTransposition[key];
    const int outNote = e.data1() + shift;
    if (shift != noTransposition && outNote >= 0 && outNote <= 127)
        out.add3 ((juce::uint8) e.status(), (juce::uint8) outNote, (juce::uint8) e.data2(), e.position);
}

void MidiEngine::endNotesForBypass (juce::MidiBuffer& out)
{
    // The transposition table holds exactly the notes that went out and have had no note-off since, each as it left.
    MidiBufferWriter writer (out);
    notesSounding.fill (0);
    for (size_t key = 0; key < noteTransposition.size(); ++key)
    {
        const auto shift = noteTransposition[key];
        noteTransposition[key] = noTransposition;
        const int note = (int) (key % 128) + shift;
        if (shift != noTransposition && note >= 0 && note <= 127)
            writer.add3 ((juce::uint8) (0x80 + key / 128), (juce::uint8) note, noteOffVelocity, 0);
    }

    pedals.returnToTheirKeyboards ([&writer] (juce::uint8 status, juce::uint8 controller, juce::uint8 value)
    {
        writer.add3 (status, controller, value, 0);
        return true;
    });

    wheels.returnToPlayer (writer);

    const auto monoVoice = isSounding (currentNote) ? currentNote : ringingVoice;
    heldNotes.clear();
    currentNote = juce::MidiMessage();
    keepVoiceRinging (monoVoice);
    for (int channel = 1; channel <= 16; ++channel)
        forgetCaught (channel);
    for (auto& slot : mpeChannels)
    {
        if (slot.active)
            pedals.noteLetGo (slot.channel);
        slot.active = false;
    }
    forgetSentBends();
}

//==============================================================================
float MidiEngine::getBendCents (int noteNumber, int cents) const noexcept
{
    return bendCents (readTuning(), noteNumber, cents);
}

inline float MidiEngine::bendCents (const PlayedTuning& tuned, int noteNumber, int cents) const noexcept
{
    const int q = cents / 100;
    const int r = cents - 100 * q;
    const int n = noteNumber + q;
    // Worked out for every wheel a note hears: the degree of n once, its neighbour's from it.
    const auto degree = PlayedTuning::degreeOf (n, tuned.root);
    const float atN = tuned.ofDegree (degree);

    if (r == 0)
        return atN + (float) cents;

    const int s = r > 0 ? 1 : -1;
    const float atNeighbour = tuned.ofDegree (s > 0 ? (degree == 11 ? 0 : degree + 1) : (degree == 0 ? 11 : degree - 1));
    float k = (s > 0 ? atNeighbour : atN) + 100.0f; // the higher of n and n + s
    k = k - (s > 0 ? atN : atNeighbour);
    k = k / 100.0f;
    k = k * (float) std::abs (r);
    const int kInt = truncate (k);

    return (atN + (float) (100 * q)) + (float) (s * kInt);
}

juce::MidiMessage MidiEngine::makePitchWheel (int channel, float bendCents) const noexcept
{
    const int v = pitchWheelValue (bendCents);
    const int ch = juce::jlimit (1, 16, channel);
    return juce::MidiMessage (0xe0 + ch - 1, v & 0x7f, v >> 7);
}

inline int MidiEngine::pitchWheelValue (float bendCents) const noexcept
{
    const float b = (float) truncate (bendCents);
    const double scaled = (double) (b * wheelStepsPerCent) + 8192.0;
    return (int) juce::jlimit (0.0, 16383.0, scaled);
}

inline int MidiEngine::wheelToCents (int value14) const noexcept
{
    const int w = value14 - 8192;
    return truncate ((float) w * centsPerWheelStep);
}

void MidiEngine::monoPitchWheel (int channel, int value14) noexcept
{
    // Every channel's wheel is kept, so that a note starts with its channel's wheel where the player holds it, one
    // moved before the first note included. The voice follows the wheel of the channel it sounds on, as an instrument
    // bends a note with its own channel's wheel; while none sounds, that of the last note's channel.
    wheels.playerMoved (channel, value14);
    if (channel == (isSounding (currentNote) ? currentNote.getChannel() : lastNoteChannel))
    {
        voiceWheel = value14;
        pitchWheelCents = (float) wheelToCents (voiceWheel);
    }
}

void MidiEngine::takeWheelOf (int channel) noexcept
{
    lastNoteChannel = channel;
    voiceWheel = wheels.positionOn (channel);
    pitchWheelCents = (float) wheelToCents (voiceWheel);
}

void MidiEngine::resetWheelOf (int channel) noexcept
{
    // A Reset All Controllers centres the wheel of the channel it comes on, as an instrument fed it directly would: the
    // player's record there is centred, for the channel's notes from here and for what a bypass gives back.
    if (midiFormat == MidiFormat::Mono)
        monoPitchWheel (channel, 8192);
    else if (channel != 1)
        mpePitchWheel (channel, 8192);
    else
        wheels.playerMoved (1, 8192);
}

int MidiEngine::findSourceSlot (int channel) const noexcept
{
    // A sounding note's slot comes before a stale one that once carried a note from the same channel, and one whose
    // note was let go but rings on under a pedal comes next: the newest of those, which a key struck again has as its
    // note. One whose key was struck again after it started comes after the others: played directly, the key's note
    // is the newer one, started on another channel, or, where the engine passed the repeat over, one the sostenuto
    // that holds this note did not catch; released, it no longer sounds.
    // Asked for every message of a member channel, so one pass finds the sounding slot or the first stale one (laid
    // out flat it costs a comparison per slot), and the ringing ones are weighed only when some channel rings.
    int firstStale = -1;
#pragma GCC unroll 16
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel)
            continue;
        if (slot.active)
            return (int) i;
        if (firstStale < 0)
            firstStale = (int) i;
    }
    if (firstStale < 0 || ! pedals.anyRings())
        return firstStale;

    int ringing = -1;
    for (size_t i = (size_t) juce::jmax (1, firstStale); i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel || ! pedals.rings (slot.channel))
            continue;
        const auto& best = mpeChannels[(size_t) juce::jmax (0, ringing)];
        const bool bestStruck = best.struckAgain || pedals.repeatedUncaught (best.channel);
        const bool struck = slot.struckAgain || pedals.repeatedUncaught (slot.channel);
        if (ringing < 0 || (bestStruck && ! struck) || (bestStruck == struck && slot.startedAs - best.startedAs < 0x80000000u))
            ringing = (int) i;
    }
    return ringing >= 0 ? ringing : firstStale;
}

std::bitset<16> MidiEngine::keyboardSlots (int channel, int first) const noexcept
{
    // Played directly, a keyboard's wheel, controllers and pressure act on every note it sounds: the notes of its keys
    // held down and those its pedals keep ringing, here each on a channel of its own, a key's earlier note that rings on
    // beside the newer one its key started on another channel included. One whose key was struck again while a
    // sostenuto held it is passed over, unless a sustain holds it too (played directly, the note started again rings on
    // under the sustain, and the sostenuto holds nothing); findSourceSlot's own choice is always among them.
    std::bitset<16> slots;
    if (first >= 0)
        slots.set ((size_t) first);
    // Asked for every wheel and controller of a member channel: the cheap tests go first, and only a note let go on
    // that keyboard's channel is asked whether it rings.
#pragma GCC unroll 16
    for (size_t i = 1; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel)
            continue;
        const bool ringsAsItsKeys = ! slot.active && pedals.rings (slot.channel) && isSounding (slot.note)
                                 && (! pedals.repeatedUncaught (slot.channel) || pedals.holdersOf (slot.channel).sustain);
        if (slot.active || ringsAsItsKeys)
            slots.set (i);
    }
    return slots;
}

std::bitset<16> MidiEngine::keyboardSlots (int channel) const noexcept
{
    // Where no note rings, what a keyboard reaches is its keys' sounding notes, or else the slot that last carried one
    // of its notes: one pass finds both.
    if (pedals.anyRings())
        return keyboardSlots (channel, findSourceSlot (channel));
    std::bitset<16> sounding;
    int firstStale = -1;
#pragma GCC unroll 16
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel != channel)
            continue;
        if (slot.active)
            sounding.set (i);
        else if (firstStale < 0)
            firstStale = (int) i;
    }
    if (sounding.none() && firstStale >= 0)
        sounding.set ((size_t) firstStale);
    return sounding;
}

std::bitset<16> MidiEngine::slotsOfKey (int channel, int noteNumber) const noexcept
{
    // Asked for every note-on and note-off: the cheap tests go first.
    std::bitset<16> slots;
#pragma GCC unroll 16
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.sourceChannel == channel && slot.note.getNoteNumber() == noteNumber && slot.note.isNoteOn())
            slots.set (i);
    }
    return slots;
}

std::bitset<16> MidiEngine::mpePitchWheel (int channel, int value14) noexcept
{
    // Kept for the channel's next note too: an MPE controller sends a note's first bend ahead of its note-on.
    if (channel >= 2 && channel <= 16)
        wheels.playerMoved (channel, value14);

    // Each note of the keyboard folds the wheel into its own tuning.
    // Mostly one note: only the slots moved are visited.
    const auto moved = keyboardSlots (channel);
    const int cents = wheelToCents (value14);
    forEachSlotIn (moved, [&] (MpeChannel& slot) { takeWheel (slot, value14, cents); });
    return moved;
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

inline void MidiEngine::addBend (int channel, float bend, BlockBends::Place place, bool ownNote, bool skipIfHeld) noexcept
{
    // Its value goes straight to the block's bends, with no MidiMessage between: every MPE note takes a bend in the
    // block it starts in.
    blockBends.add (channel, pitchWheelValue (bend), place, ownNote, skipIfHeld);
}

void MidiEngine::notePassedController (int channel, int controller, int value) noexcept
{
    pedals.note (channel, channel, controller, value);
    controllers.passedController (channel, controller, value);
    if (isSounding (ringingVoice) && ringingVoice.getChannel() == channel && stopsRinging (controller))
        ringingVoice = juce::MidiMessage();
    sequences.passed (channel, controller);
    valuesPassed = true;
    // A Reset All Controllers centres the player's wheel on its channel and the instrument's alike.
    if (controller == 121)
        notePassedWheel (channel, 8192);
}

void MidiEngine::notePassedNoteOn (int channel, int note) noexcept
{
    // It sounds as played: its key pressure after the bypass goes to it untransposed.
    keyTransposition[(size_t) ((juce::jlimit (1, 16, channel) - 1) * 128 + (note & 0x7f))] = 0;
}

void MidiEngine::notePassedPressure (int channel, int value) noexcept
{
    controllers.passedPressure (channel, value);
    valuesPassed = true;
}

void MidiEngine::notePassedWheel (int channel, int value14) noexcept
{
    // Heard as the format hears a wheel it takes (MPE's master channel bends no note of the engine's). The format the
    // engine plays next may be another (a fresh instance bypassed from its first block takes its format only then):
    // the position stands for it all the same.
    if (midiFormat == MidiFormat::Mono)
        monoPitchWheel (channel, value14);
    else if (channel != 1)
        mpePitchWheel (channel, value14);
    wheels.reachedInstrument (channel, value14);
}

void MidiEngine::noteWheelResets (const juce::MidiMessageMetadata& metadata) noexcept
{
    // A wheel the engine did not compute leaves the instrument's wheel somewhere else than the engine last sent it:
    // the next bend for the channel is sent whatever it is. A Reset All Controllers centres it, for the engine's
    // bends and for what a bypass gives back alike.
    const MidiEventView e (metadata);
    if (e.kind() == 0xe0)
        blockBends.forgetSentOn (e.channel());
    else if (e.isController() && e.data1() == 121)
    {
        blockBends.centredOn (e.channel());
        wheels.centredOnInstrument (e.channel());
    }
    // Such a wheel is the player's own, passed on its own channel (MPE's master channel); the player's record took it
    // as it came in, in order with the resets there.
    if (e.isPitchWheel())
        wheels.sentToInstrument (e.channel(), e.data1() | (e.data2() << 7));
}

//==============================================================================
void MidiEngine::processMono (juce::MidiBuffer& midi)
{
    MidiBufferWriter e (work);
    MonoBlock block { e };

    // The wheel's cents at the span in force, also after a flush.
    pitchWheelCents = (float) wheelToCents (voiceWheel);

    // The hardware layout's transposition changes end what sounds where each comes (the voice's note with its bend up
    // to there).
    auto transpositionsUpTo = [&] (int position)
    {
        for (int at = 0; transpositionDue (position); takeDueTranspositions (at))
        {
            at = dueTranspositionPosition();
            endMonoNotesForTransposition (block, at);
        }
    };

    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const MidiEventView m (metadata);
        transpositionsUpTo (m.position);

        // Without forced mono everything but the wheels passes as played; E holds it, and the bends go among it. Key
        // pressure reaches a note only where its key sounds one.
        const auto played = block.here (m.position);
        if (! forcedMono && m.kind() != 0xe0 && (! m.isKeyPressure() || monoKeySounds (m.channel(), m.data1())))
            e.add (metadata);

        if (m.isNoteOn())
            monoNoteOn (block, m, metadata, played);
        else if (m.isNoteOff())
            monoNoteOff (block, m, metadata);
        else if (m.kind() == 0xe0)
            monoWheel (block, m);
        else
            monoOtherMessage (block, m, metadata);
    }

    transpositionsUpTo (std::numeric_limits<int>::max());
    decideVoiceBend (block);
    bendRinging (block);
}

inline void MidiEngine::decideVoiceBend (MonoBlock& block) noexcept
{
    if (! block.voiceBent)
        bendVoice (block.voicePlace, block.voiceOwnBend);
    block.voiceBent = true;
}

// A note that took the voice before the block and gives it up later than its start had it up to there, too.
inline void MidiEngine::giveUpVoice (MonoBlock& block, int position) noexcept
{
    if (block.voiceInBlock || position > 0)
        decideVoiceBend (block);
}

// The ringing note bends with its channel's wheel, as on an instrument played directly.
inline void MidiEngine::bendRingingFrom (BlockBends::Place place) noexcept
{
    addBend (ringingVoice.getChannel(),
             bendCents (tuning, ringingVoice.getNoteNumber(), wheelToCents (wheels.positionOn (ringingVoice.getChannel()))),
             place, false, true);
}

inline void MidiEngine::bendRinging (MonoBlock& block) noexcept
{
    if (isSounding (ringingVoice) && ! block.ringingBent)
        bendRingingFrom (block.ringingPlace);
    block.ringingBent = true;
}

inline void MidiEngine::stopRinging (MonoBlock& block) noexcept
{
    bendRinging (block);
    ringingVoice = juce::MidiMessage();
}

// The voice's note ended by what ends notes (a bypass, a settings change) or let go already rings on while a pedal of
// its channel holds it: the instrument got its note-off, or none, and the pedal keeps it sounding. It keeps its bend,
// given again where a bypass gave the channel the player's wheel, and hears its channel's wheel.
void MidiEngine::keepVoiceRinging (const juce::MidiMessage& voice) noexcept
{
    ringingVoice = midiFormat == MidiFormat::Mono && isSounding (voice) && pedals.ownPedalDown (voice.getChannel())
                 ? voice : juce::MidiMessage();
}

// A note ringing on stops as its channel's pedals let it go (the message that lifts them has reached the pedals) or its
// sound is stopped; a Reset All Controllers does both.
inline bool MidiEngine::stopsRinging (int controller) const noexcept
{
    return controller == 120 || ! pedals.ownPedalDown (ringingVoice.getChannel());
}

forcedinline void MidiEngine::takeVoice (MonoBlock& block, const juce::MidiMessage& note, BlockBends::Place place, bool ownBend)
{
    stopRinging (block);
    currentNote = note;
    block.voicePlace = place;
    block.voiceOwnBend = ownBend;
    block.voiceInBlock = true;
    block.voiceBent = false;
}

// After keys were let go: with none held the voice is over; else, where the sounding key was among them, the voice
// goes to a held key by the mono type (in forced mono behind the note-off of the number released, if one was).
forcedinline void MidiEngine::afterRelease (MonoBlock& block, int p, bool soundingReleased, int releasedNote)
{
    auto& e = block.e;
    if (heldNotes.empty())
    {
        giveUpVoice (block, p);
        if (soundingReleased && pedals.ownPedalDown (currentNote.getChannel()))
        {
            stopRinging (block);
            ringingVoice = currentNote;
            block.ringingPlace = block.here (p);
            block.ringingBent = false;
        }
        currentNote = juce::MidiMessage();
    }
    else if (soundingReleased)
    {
        giveUpVoice (block, p);
        if (forcedMono && releasedNote >= 0)
            e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) releasedNote, 0, p);

        const auto chosen = monoType == MonoType::Last ? heldNotes.newest()
                          : monoType == MonoType::High ? heldNotes.highest()
                                                       : heldNotes.lowest();
        // A caught note whose note-off waits is still down on the instrument: it needs its bend, not a new note-on,
        // which would start a note the pedal does not hold; with no note-on to go ahead of, its bend comes before a
        // wheel that moves it at the same place.
        const auto chosenChannel = (size_t) chosen.getChannel() - 1;
        const bool stillDown = forcedMono && noteOffWaits[chosenChannel] && caughtBySostenuto (chosen);
        takeVoice (block, chosen, block.here (p), forcedMono && ! stillDown);
        takeWheelOf (chosen.getChannel()); // the wheel of its own keyboard, not of the key released
        if (stillDown)
            noteOffWaits.reset (chosenChannel);
        else if (forcedMono)
            e.add3 ((juce::uint8) (0x90 + chosen.getChannel() - 1), (juce::uint8) chosen.getNoteNumber(),
                    clampVelocity (chosen.getRawData()[2]), p);
    }
}

forcedinline void MidiEngine::monoNoteOn (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata,
                             BlockBends::Place played)
{
    auto& e = block.e;
    const int p = m.position;
    flushedKeys.reset ((size_t) ((m.channel() - 1) * 128 + m.data1()));

    // A key is its channel and its note number: the same number on another channel is another key, so a note-off
    // there can never end this one's voice.
    if (heldNotes.contains (m.channel(), m.data1()))
    {
        lastNoteChannel = m.channel();
        return;
    }
    giveUpVoice (block, p);
    takeWheelOf (m.channel());

    if (forcedMono && isSounding (currentNote))
    {
        // The note its channel's sostenuto caught sounds on beside the new one whatever the note-off: it stays down
        // while its key is, until that pedal lets it go.
        if (caughtBySostenuto (currentNote) && pedals.sostenutoDown (currentNote.getChannel()))
            noteOffWaits.set ((size_t) currentNote.getChannel() - 1);
        else
            e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) currentNote.getNoteNumber(),
                    clampVelocity (m.data2()), p);
    }

    heldNotes.press (m.channel(), m.data1(), m.data[2]);
    takeVoice (block, juce::MidiMessage (m.data, 3), forcedMono ? block.here (p) : played, true);

    // Struck again, the key starts a note of its own, which the pedal did not catch.
    if (caughtBySostenuto (currentNote))
        forgetCaught (m.channel());
    if (forcedMono)
        e.add (metadata);
}

forcedinline void MidiEngine::monoNoteOff (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    auto& e = block.e;
    const int note = m.data1();

    // Only the release of a key the engine holds takes the wheel to its channel (its next message counts; the
    // sounding note keeps its pitch): one the filters took the note-on of (a trigger key, a learned note), or one
    // never pressed, leaves the wheel where it is.
    if (heldNotes.release (m.channel(), note))
        lastNoteChannel = m.channel();

    const bool soundingReleased = isSounding (currentNote) && currentNote.getNoteNumber() == note
                               && currentNote.getChannel() == m.channel();

    if (forcedMono && soundingReleased)
        e.add (metadata);

    // The caught note whose note-off waited is let go as its key is: the pedal holds it from here.
    if (noteOffWaits[(size_t) m.channel() - 1] && caughtNotes[(size_t) m.channel() - 1] == note + 1 && ! soundingReleased)
    {
        if (forcedMono)
            e.add (metadata);
        forgetCaught (m.channel());
    }

    afterRelease (block, m.position, soundingReleased, note);
}

// The player's wheel is folded into the bend; it never reaches the instrument itself. It is heard from where it
// moves: the note it bends, the voice's or the one ringing on its channel, has its bend up to here with the wheel as
// it stood, and from here with the wheel where it now stands.
forcedinline void MidiEngine::monoWheel (MonoBlock& block, const MidiEventView& m)
{
    if (! m.isPitchWheel())
        return;
    const bool onVoice = isSounding (currentNote) && currentNote.getChannel() == m.channel();
    const bool onRinging = isSounding (ringingVoice) && ringingVoice.getChannel() == m.channel();
    if (onVoice)
        decideVoiceBend (block);
    if (onRinging)
        bendRinging (block);
    monoPitchWheel (m.channel(), m.data1() | (m.data2() << 7));
    if (onVoice)
        bendVoice (block.here (m.position), false);
    if (onRinging)
        bendRingingFrom (block.here (m.position));
}

// Controllers, pressure, program changes and system messages.
forcedinline void MidiEngine::monoOtherMessage (MonoBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    if (forcedMono && (! m.isKeyPressure() || monoKeySounds (m.channel(), m.data1())))
        block.e.add (metadata);
    const bool sostenutoWasDown = pedals.sostenutoDown (m.channel());
    if (m.isController())
        pedals.note (m.channel(), m.channel(), m.data1(), m.data2());
    controllers.passed (m);
    if (! m.isController())
        return;

    monoSostenuto (block, m, sostenutoWasDown);
    // All Sound Off, All Notes Off and the mode messages end the channel's notes, which passed with them: its keys are
    // no longer held, so pressed again each starts a note of its own, and the voice on the channel goes to a key held
    // elsewhere.
    if (endsNotes (m) && ! heldNotes.empty())
        releaseChannelKeys (block, m);
    if (isSounding (ringingVoice) && ringingVoice.getChannel() == m.channel() && stopsRinging (m.data1()))
        stopRinging (block);
    if (m.data1() == 121)
        monoResetWheel (block, m);
}

// Forced mono: the sostenuto going down catches the voice's note on its channel. Going up (a Reset All Controllers
// lifts it too), or where the channel's notes are ended or released, it lets the note go. Once forced mono is off, the
// key's own release passes as played.
forcedinline void MidiEngine::monoSostenuto (MonoBlock& block, const MidiEventView& m, bool sostenutoWasDown)
{
    const bool sostenutoDown = pedals.sostenutoDown (m.channel());
    if (forcedMono && ! sostenutoWasDown && sostenutoDown && isSounding (currentNote)
        && currentNote.getChannel() == m.channel())
        caughtNotes[(size_t) m.channel() - 1] = (juce::uint8) (currentNote.getNoteNumber() + 1);
    else if ((sostenutoWasDown && ! sostenutoDown) || endsNotes (m))
    {
        if (forcedMono && noteOffWaits[(size_t) m.channel() - 1])
            block.e.add3 ((juce::uint8) (0x80 + m.channel() - 1), (juce::uint8) (caughtNotes[(size_t) m.channel() - 1] - 1),
                          0, m.position);
        forgetCaught (m.channel());
    }
}

void MidiEngine::releaseChannelKeys (MonoBlock& block, const MidiEventView& m)
{
    const bool soundingReleased = isSounding (currentNote) && currentNote.getChannel() == m.channel();
    bool released = false;
    for (int note = 0; note < 128; ++note)
        released = heldNotes.release (m.channel(), note) || released;
    if (! released)
        return;
    lastNoteChannel = m.channel();
    // In forced mono the voice's note-off follows the message, so an instrument that takes no mode message is left
    // with no note sounding either.
    if (forcedMono && soundingReleased)
        block.e.add3 ((juce::uint8) (0x80 + currentNote.getChannel() - 1), (juce::uint8) currentNote.getNoteNumber(), 0,
                      m.position);
    afterRelease (block, m.position, soundingReleased, -1);
}

// A Reset All Controllers centres the player's wheel and the instrument's on its channel: the sounding note there has
// its bend up to it with the wheel as it stood, and again right after it with the wheel centred.
void MidiEngine::monoResetWheel (MonoBlock& block, const MidiEventView& m)
{
    const bool onVoice = isSounding (currentNote) && currentNote.getChannel() == m.channel();
    if (onVoice)
        decideVoiceBend (block);
    resetWheelOf (m.channel());
    if (onVoice)
        bendVoice (block.here (m.position), false);
}

// The key sounds a note of its own here. Without forced mono every key held sounds its note, and one let go may ring on
// while a pedal of its channel is down. In forced mono only the voice's key does, whether its key holds the note, a
// pedal keeps it ringing with no key held, or a sostenuto caught it still down as another key took the voice: a key
// held beside the voice sounds nothing of its own, as on a monophonic instrument.
bool MidiEngine::monoKeySounds (int channel, int noteNumber) const noexcept
{
    if (! forcedMono)
        return heldNotes.contains (channel, noteNumber) || pedals.ownPedalDown (channel);
    auto isKeyOf = [&] (const juce::MidiMessage& note)
    {
        return isSounding (note) && note.getChannel() == channel && note.getNoteNumber() == noteNumber;
    };
    const auto c = (size_t) channel - 1;
    return isKeyOf (currentNote) || isKeyOf (ringingVoice) || (noteOffWaits[c] && caughtNotes[c] == noteNumber + 1);
}

// The voice's note, its bend decided up to here, ends with the held keys; where its channel's pedal holds it, it rings
// on from here as the note let go, as after a flush between blocks.
void MidiEngine::endMonoNotesForTransposition (MonoBlock& block, int position) noexcept
{
    giveUpVoice (block, position);
    const auto voice = currentNote;
    endMonoNotesAt (block.e, position);
    if (isSounding (voice) && pedals.ownPedalDown (voice.getChannel()))
    {
        stopRinging (block);
        ringingVoice = voice;
        block.ringingPlace = block.here (position);
        block.ringingBent = false;
    }
}

// As the flush between blocks does, at a place among the block's events, within one flush of every key per block.
void MidiEngine::endMonoNotesAt (MidiBufferWriter& e, int position) noexcept
{
    endSoundingNotes ([&] (int channel, int note)
    {
        if ((flushBytesInBlock += eventBytes) <= noteOffQueueBytes)
            e.add3 ((juce::uint8) (0x80 + channel - 1), (juce::uint8) note, noteOffVelocity, position);
    });
}

void MidiEngine::bendVoice (BlockBends::Place place, bool ownNote) noexcept
{
    // With the voice's wheel as it stands, unless its channel already holds it where it goes.
    if (isSounding (currentNote))
        addBend (currentNote.getChannel(), bendCents (tuning, currentNote.getNoteNumber(), truncate (pitchWheelCents)),
                 place, ownNote, true);
}

//==============================================================================
inline int MidiEngine::bendValueOf (MpeChannel& slot) noexcept
{
    // Asked of every sounding slot in every block: the wheel value is worked out again only when what it comes from
    // has changed.
    const auto& known = slot.bendValue;
    if (known.note != slot.note.getRawData()[1] || known.wheelCents != slot.wheelCents || known.span != pitchBendSpan
        || known.tuning != tuningCount)
        workOutBendValue (slot);
    return known.value;
}

inline bool MidiEngine::lacksBend (MpeChannel& slot) noexcept
{
    return blockBends.sentOn (slot.channel) != bendValueOf (slot);
}

int MidiEngine::chooseChannel (int sourceChannel, int noteNumber, int wheelPosition, std::bitset<16> sameKey) noexcept
{
    using Choice = MpeChannelChoice;
    if (pedals.anyRings())
        if (const int again = channelWhereKeyRings (sameKey); again > 0)
            return again;

    auto channelAt = [this] (int index)
    {
        const auto& slot = mpeChannels[(size_t) index];
        if (slot.active)
            return Choice::Channel { true };
        if (! pedals.rings (slot.channel))
            return Choice::Channel {};
        return Choice::Channel { false, pedals.surelyRings (slot.channel) ? Choice::Rings::surely : Choice::Rings::maybe,
                                 pedals.letGoAs (slot.channel) };
    };
    // What rings on a slot's channel sounds with the slot's bend (a note that came to share the channel moved to it),
    // once a note of its own is known there. The same key struck again starts its note again, as played directly; a
    // note of its number that another key left there is cut short.
    int needed = -1;
    auto sharing = [&] (int index)
    {
        auto& slot = mpeChannels[(size_t) index];
        if (needed < 0)
            needed = makePitchWheel (1, bendCents (tuning, noteNumber, wheelToCents (wheelPosition))).getPitchWheelValue();
        const bool known = slot.note.isNoteOn();
        const bool sameNumber = known && slot.note.getNoteNumber() == noteNumber && pedals.lastNoteRings (slot.channel);
        const auto sent = (size_t) sentNumber (noteNumber, transposition);
        const bool beside = slot.ringingBeside[sent];
        const bool keysNote = (sameNumber && slot.sourceChannel == sourceChannel && slot.sentTransposition == transposition)
                           || (beside && besideKeyChannel (slot, sent) == sourceChannel);
        // Another key whose note went out as this one's number before the transposition moved: the note-on starts
        // that note again too.
        const bool restrikesAnother = ! keysNote && known && pedals.lastNoteRings (slot.channel) && sendsAs (slot, noteNumber);
        const bool otherKeyStruck = (beside && besideKeyChannel (slot, sent) != sourceChannel)
                                 || (sameNumber && slot.sourceChannel != sourceChannel) || restrikesAnother;
        return Choice::Sharing { pedals.keepsRingingUnder (slot.channel, sourceChannel) && ! otherKeyStruck,
                                 known && bendValueOf (slot) == needed, keysNote };
    };
    return Choice::choose (sourceChannel != 1 ? sourceChannel - 1 : 0, channelAt, sharing);
}

// A key struck again while its earlier note rings on alone on its channel under a pedal starts that note again on the
// instrument played directly: here it takes that channel, ahead of a free one, so the key sounds one note, as played,
// and nothing else there moves. The newest such slot where there are several. Where other notes ring beside it, the
// channel is shared as any other (the choice puts it first where nothing moves).
int MidiEngine::channelWhereKeyRings (std::bitset<16> sameKey) noexcept
{
    int found = -1;
    forEachSlotIn (sameKey, [&] (MpeChannel& slot)
    {
        const int i = slot.channel - 1;
        if (i > 0 && ! slot.active && pedals.rings (slot.channel) && pedals.lastNoteRings (slot.channel) && slot.ringingBeside.none()
            && slot.sentTransposition == transposition
            && (found < 0 || slot.startedAs - mpeChannels[(size_t) found].startedAs < 0x80000000u))
            found = i;
    });
    return found;
}

void MidiEngine::processMpe (juce::MidiBuffer& midi)
{
    MidiBufferWriter e (work);
    MpeBlock block { e };
    returnValuesToRingingNotes (block);

    // A note that rings in the block, if only up to a pedal let up in it, has its bend for as long as it rings.
    if (pedals.anyRings())
        for (size_t i = 1; i < mpeChannels.size(); ++i)
            block.rang[i] = ! mpeChannels[i].active && sounds (mpeChannels[i]);

    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const MidiEventView m (metadata);
        if (transpositionDue (m.position))
            mpeTranspositionsUpTo (block, m.position);

        if (m.isNoteOn())
            mpeNoteOn (block, m);
        else if (m.isNoteOff())
            mpeNoteOff (block, m, metadata);
        else if (m.kind() == 0xe0 && m.channel() != 1)
            mpeWheel (block, m);
        else if (m.isKeyPressure())
            mpeKeyPressure (block, m);
        else if (! m.isChannelMessage() || m.channel() == 1)
            mpeMasterMessage (block, m, metadata);
        else if (m.isController() && ChannelPedals::isPedal (m.data1()))
            mpeKeyboardPedal (block, m);
        else
            mpeKeyboardMessage (block, m);
    }
    mpeTranspositionsUpTo (block, std::numeric_limits<int>::max());

    bendMpeSlotsAtBlockEnd (block.rang);
}

// The hardware layout's transposition changes up to a place in the block: each ends the notes sounding where it comes,
// as a key's release would, and moves the keys struck from there on.
void MidiEngine::mpeTranspositionsUpTo (MpeBlock& block, int position)
{
    while (transpositionDue (position))
    {
        const int at = dueTranspositionPosition();
        for (auto& slot : mpeChannels)
            if (slot.active)
                release (block, slot, at, noteOffVelocity);
        takeDueTranspositions (at);
    }
}

// The slot's bend from a place in the block on, with its wheel as it stands (the channel may hold it already).
// A note let go under a pedal still sounds: its channel's wheel and a Reset All Controllers there still bend it, as
// they would on the instrument played directly.
inline bool MidiEngine::sounds (const MpeChannel& slot) const noexcept
{
    return slot.active || (slot.channel != 1 && pedals.rings (slot.channel) && isSounding (slot.note));
}

inline void MidiEngine::bendFrom (MpeBlock& block, MpeChannel& slot, int position)
{
    slot.lastBendCents = bendCents (tuning, slot.note.getRawData()[1], slot.wheelCents);
    addBend (slot.channel, slot.lastBendCents, { position, block.e.countAt (position) }, false, true);
    slot.needsBend = false;
}

// The note-off of the note a slot carries, at a place in the block. A note that ends in the block it started in
// started with a bend all the same; one that sounded from before the block up to here has the bend it lacks from
// the block start; one a Reset All Controllers bent has its bends already. The key's note let go, its channel is
// free again once nothing rings there.
void MidiEngine::release (MpeBlock& block, MpeChannel& slot, int position, juce::uint8 velocity)
{
    block.e.add3 ((juce::uint8) (0x80 + slot.channel - 1), (juce::uint8) slot.note.getNoteNumber(), velocity, position);
    if (slot.active)
    {
        if (! slot.bendDecided && (slot.noteOnPosition >= 0 || (position > 0 && (slot.needsBend || lacksBend (slot)))))
            bendSlot (slot);
        // The earlier notes it came to share the channel with stopped while its key held it, if nothing rings there.
        if (! pedals.rings (slot.channel))
            slot.ringingBeside.reset();
        pedals.noteLetGo (slot.channel);
        slot.active = false;
        block.rang[(size_t) slot.channel - 1] = block.rang[(size_t) slot.channel - 1] || sounds (slot);
    }
    if (slot.lastBendCents != 0.0f)
        refreshAllChannels = true;
}

// All Notes Off, the mode messages and All Sound Off end the notes a slot keeps by its key, as the key's release
// would. The note-off after the message ends the note also on an instrument that takes those messages only on the
// channel the keyboard played them on (played directly, the note was there), and where the slot is taken again
// before the key is released.
void MidiEngine::letGoByModeMessage (MpeBlock& block, MpeChannel& slot, int position)
{
    if (slot.active)
        release (block, slot, position);
}

void MidiEngine::mpeNoteOn (MpeBlock& block, const MidiEventView& m)
{
    auto& e = block.e;
    const int p = m.position;
    const int ch = m.channel();
    // A key the transposition moves out of MIDI's range sounds nothing (its note-on is dropped on the way out): it
    // takes no channel, which a channel-16 takeover would then cut a sounding note to free.
    if (const int sent = m.data1() + transposition; sent < 0 || sent > 127)
        return;
    // A key that already sounds (a repeated message, two keyboards merged) takes no second channel: one
    // note-off would end only one of the two, and the other would never stop.
    // Played directly the note starts again all the same, free of a sostenuto that caught the earlier one.
    // The other slots that carry this key's note, sounding or let go, are found in the same pass: a new note of
    // the key leaves them behind.
    const auto sameKey = slotsOfKey (ch, m.data1());
    bool alreadySounding = false;
    forEachSlotIn (sameKey, [&] (MpeChannel& slot)
    {
        if (slot.active)
        {
            alreadySounding = true;
            pedals.noteRepeated (slot.channel);
        }
    });
    if (alreadySounding)
        return;

    forEachSlotIn (slotsBesideSustainedOnly, [this] (MpeChannel& slot) { forgetBesideNotesTheSustainLetGo (slot); });

    // The note starts with its channel's wheel, which an MPE controller sets ahead of the note-on; the channel
    // it takes is the one where its key's earlier note rings on alone, or else one that its bend moves no ringing note
    // on, where there is one.
    const int wheelPosition = ch != 1 ? wheels.positionOn (ch) : 8192;
    const int index = chooseChannel (ch, m.data1(), wheelPosition, sameKey);
    auto& slot = mpeChannels[(size_t) index];

    if (slot.active)
        endTakenOverNote (block, slot, p);

    // A note that rang here up to now has its bend up to the new note's.
    if (! slot.active && block.rang[(size_t) index] && ! slot.bendDecided && (slot.needsBend || lacksBend (slot)))
        bendSlot (slot);

    noteRingingBeside (slot, m.data1());

    slot.wheelPosition = wheelPosition;
    slot.wheelCents = wheelToCents (slot.wheelPosition);
    slot.lastBendCents = 0.0f;
    slot.note = juce::MidiMessage (m.data, 3);
    slot.active = true;
    slot.needsBend = true;
    slot.sourceChannel = ch;
    slot.noteOnPosition = p;
    slot.bendDecided = false;
    slot.startedAs = ++mpeNotesStarted;
    slot.sentTransposition = transposition;
    slot.struckAgain = false;
    forEachSlotIn (sameKey, [&slot] (MpeChannel& other) { other.struckAgain = other.struckAgain || &other != &slot; });

    carryKeyboardControllers (block, slot, p);
    // The pedals the new note brings may have let go what rang beside it.
    if (! pedals.rings (slot.channel))
        slot.ringingBeside.reset();
    pedals.noteStarted (slot.channel);
    slot.noteOnRank = e.countAt (p);
    e.add3 ((juce::uint8) (0x90 + slot.channel - 1), (juce::uint8) m.data1(), clampVelocity (m.data2()), p);
}

// Channel 16 taken over. The displaced note sounds up to the new one: it ends where that begins, just ahead of it, with
// the bend it has had since its own note-on or the block start.
void MidiEngine::endTakenOverNote (MpeBlock& block, MpeChannel& slot, int p)
{
    if (! slot.bendDecided && (slot.noteOnPosition >= 0 || (p > 0 && (slot.needsBend || lacksBend (slot)))))
        bendSlot (slot);
    block.e.add3 ((juce::uint8) (0x80 + slot.channel - 1), (juce::uint8) slot.note.getNoteNumber(), 0, p);
    pedals.noteLetGo (slot.channel);
}

// Taken while notes ring there (channel 16's taken over included): the instrument starts the one of the number the
// note-on goes out as again, whether it is the slot's last note or an earlier one that a later note came to share the
// channel with, whichever key sent it before the transposition moved; the others ring on beside the new note.
void MidiEngine::noteRingingBeside (MpeChannel& slot, int noteNumber) noexcept
{
    if (! pedals.rings (slot.channel))
    {
        slot.ringingBeside.reset();
        return;
    }
    // The slot's last note may have stopped where the channel rings on with earlier ones: the sostenuto that holds
    // them went down before it started.
    const bool lastRings = slot.note.isNoteOn() && pedals.lastNoteRings (slot.channel);
    const bool sameNumber = lastRings && slot.note.getNoteNumber() == noteNumber;
    // The instrument starts the note of the number the note-on goes out as again, whichever key sent it.
    const bool restartsLast = lastRings && sendsAs (slot, noteNumber);
    const auto sent = (size_t) sentNumber (noteNumber, transposition);
    const bool restartsBeside = slot.ringingBeside[sent];
    if (sameNumber || restartsLast || restartsBeside)
    {
        auto others = slot.ringingBeside;
        others.reset (sent);
        pedals.noteRestarted (slot.channel, others.none() && restartsLast);
    }
    if (lastRings && ! restartsLast)
    {
        const auto earlier = (size_t) sentNumber (slot.note.getNoteNumber(), slot.sentTransposition);
        slot.ringingBeside.set (earlier);
        slot.besideFrom[earlier] = (juce::uint8) slot.sourceChannel;
        slot.besideTransposition[earlier] = slot.sentTransposition;
        slot.besideSustainedOnly[earlier] = ! pedals.lastNoteCaught (slot.channel);
        slotsBesideSustainedOnly.set ((size_t) slot.channel - 1, slot.besideSustainedOnly.any());
        slot.besideSustainLifts = pedals.sustainLifts (slot.channel);
    }
    slot.ringingBeside.reset (sent);
}

// The number a key's note-on went out as under `sentTransposition` (within MIDI's range; a note the engine did not
// start as its own keeps its key's number).
int MidiEngine::sentNumber (int keyNumber, int sentTransposition) noexcept
{
    if (sentTransposition == MpeChannel::notStarted)
        return keyNumber & 0x7f;
    return juce::jlimit (0, 127, keyNumber + sentTransposition);
}

// The slot's note went out as the number a note-on of noteNumber goes out as now.
bool MidiEngine::sendsAs (const MpeChannel& slot, int noteNumber) const noexcept
{
    return slot.note.isNoteOn() && slot.sentTransposition != MpeChannel::notStarted
        && slot.note.getNoteNumber() + slot.sentTransposition == noteNumber + transposition;
}

// The pedals' record of a channel holds one note's sostenuto: a sostenuto that caught the slot's later note does not
// hold the earlier ones that rang there only under the sustain, and they stop as the sustain lifts. Else a key struck
// again would count them as ringing beside its note, and neither the note's channel nor its controllers would be
// free again while that sostenuto stays down.
void MidiEngine::forgetBesideNotesTheSustainLetGo (MpeChannel& slot) noexcept
{
    if (slot.besideSustainedOnly.any() && pedals.sustainLifts (slot.channel) != slot.besideSustainLifts)
    {
        slot.ringingBeside &= ~slot.besideSustainedOnly;
        slot.besideSustainedOnly.reset();
        slotsBesideSustainedOnly.reset ((size_t) slot.channel - 1);
    }
}

inline void MidiEngine::mpeNoteOff (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    auto& e = block.e;
    const int ch = m.channel();
    const int note = m.data1();
    // The sounding note first, so a stale slot with the same source and number never takes its note-off.
    int index = -1, stale = -1;
    forEachSlotIn (slotsOfKey (ch, note), [&] (MpeChannel& slot)
    {
        const int i = slot.channel - 1;
        if (slot.active && index < 0)
            index = i;
        else if (stale < 0)
            stale = i;
    });
    if (index < 0)
        index = stale;

    if (index < 0)
    {
        // A note-off of no slot's key passes on its own channel, unless a slot sounds there: the only note
        // on that channel is then the slot's, which another key is holding (after a transposition change
        // even a different number as played can land on it).
        if (! (ch != 1 && mpeChannels[(size_t) ch - 1].active))
            e.add (metadata);
        return;
    }

    release (block, mpeChannels[(size_t) index], m.position);
}

inline void MidiEngine::mpeWheel (MpeBlock& block, const MidiEventView& m)
{
    // A wheel is heard from where it moves: each note it reaches has its bend up to here with the wheel as it stood,
    // and from here with the wheel where it now stands.
    // Done for every wheel message: the slots it reaches are visited once (mostly one note).
    if (! m.isPitchWheel())
        return;
    const int ch = m.channel(), value14 = m.data1() | (m.data2() << 7), cents = wheelToCents (value14);
    wheels.playerMoved (ch, value14); // kept for the channel's next note too, as mpePitchWheel keeps it
    forEachSlotIn (keyboardSlots (ch), [&] (MpeChannel& slot)
    {
        decideBendUpTo (block, slot);
        takeWheel (slot, value14, cents);
        if (sounds (slot))
            bendFrom (block, slot, m.position);
    });
}

// The bend a slot's note has from its note-on in the block, or from the block start, up to a change that moves it
// later in the block: decided there, it is not decided again at the block's end with what came after. A note that
// rang in the block and stopped before here keeps the bend it had.
inline void MidiEngine::decideBendUpTo (MpeBlock& block, MpeChannel& slot)
{
    if (slot.bendDecided)
        return;
    if ((block.rang[(size_t) slot.channel - 1] || sounds (slot))
        && (slot.needsBend || (refreshAllChannels && slot.active) || lacksBend (slot)))
        bendSlot (slot);
    slot.bendDecided = true;
}

void MidiEngine::mpeMasterMessage (MpeBlock& block, const MidiEventView& m, const juce::MidiMessageMetadata& metadata)
{
    const int ch = m.channel();
    block.e.add (metadata);
    // On the master channel it reaches every note of the zone.
    if (ch == 1 && m.isChannelMessage() && endsNotes (m))
        for (auto& slot : mpeChannels)
            letGoByModeMessage (block, slot, m.position);
    // Channel 1's pedals hold the notes of every channel.
    if (m.isController())
        pedals.note (1, 1, m.data1(), m.data2());
    // Its wheel passes as played: the player's own, on the master channel.
    if (m.isPitchWheel())
        wheels.playerMoved (1, m.data1() | (m.data2() << 7));
    else if (m.isController() && m.data1() == 121)
        resetWheelOf (1);
}

void MidiEngine::mpeKeyboardPedal (MpeBlock& block, const MidiEventView& m)
{
    // A pedal acts on every note of its keyboard, whichever channel each sounds on: every channel that
    // carries this channel's notes takes it, and one that takes a note later gets it with the note-on.
    pedals.note (m.channel(), 0, m.data1(), m.data2());
    for (size_t i = 1; i < mpeChannels.size(); ++i)
        pedals.align (block.e, mpeChannels[i].channel, mpeChannels[i].sourceChannel, m.position);
}

void MidiEngine::mpeKeyboardMessage (MpeBlock& block, const MidiEventView& m)
{
    auto& e = block.e;
    const int p = m.position;
    const int ch = m.channel();
    // Follows the note it belongs to: the channel of the slot fed from this channel, else channel 1.
    const int index = findSourceSlot (ch);

    // A parameter sequence goes whole to one channel, never the master channel.
    if (m.isController() && ParameterSequences::isPart (m.data1()))
    {
        const int target = sequences.channelFor (ch, m.data1(), [&] { return index > 0 ? mpeChannels[(size_t) index].channel : ch; });
        e.add3 ((juce::uint8) (0xb0 + target - 1), (juce::uint8) m.data1(), (juce::uint8) m.data2(), p);
        return;
    }

    // A channel-mode message (All Sound Off, Reset All Controllers, All Notes Off and the mode messages) acts
    // on its own keyboard's notes, pedals and wheel. With no channel carrying that keyboard's notes there is
    // nothing for it to reach; on channel 1 it would end, or let up the pedals and centre the wheel of, every
    // note of every keyboard. The keyboard's own pedals and wheel are reset for its later notes all the same.
    if (index < 0 && m.isController() && controllerMeanings::is (m.data1(), controllerMeanings::modeMessage))
    {
        if (m.data1() == 121)
        {
            resetWheelOf (ch);
            pedals.note (ch, 0, 121, 0);
            controllers.keyboardReset (ch);
        }
        return;
    }

    // A controller's value and the channel pressure reach the keyboard's notes that sound; with none sounding yet,
    // its next note's channel carries them ahead of it (an MPE controller sends a note's pressure and timbre just
    // before its note-on), rather than the master channel, which would give them to every note, or a channel another
    // keyboard's note has taken since.
    // A portamento control names where the keyboard's next note glides from: it goes ahead of that note alone.
    const int value = KeyboardControllers::valueOf (m);
    if (value >= 0)
    {
        controllers.keyboardSet (ch, value, KeyboardControllers::valueIn (m));
        if (index < 0 || ! sounds (mpeChannels[(size_t) index]) || KeyboardControllers::forNextNoteOnly (value))
            return;
    }

    const int target = index >= 0 ? mpeChannels[(size_t) index].channel : 1;
    juce::uint8 bytes[3] {};
    const int size = juce::jmin (3, m.size);
    std::memcpy (bytes, m.data, (size_t) size);
    bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (target - 1));
    e.add (bytes, size, p);

    // A controller and channel pressure reach every note the keyboard sounds, on whichever channel each sounds, as
    // its pedals do; what ends notes reaches them below.
    std::bitset<16> reached;
    if (index >= 0 && ((m.isController() && ! endsNotes (m)) || m.isChannelPressure()))
        reached = keyboardSlots (ch, index);
    for (size_t i = 1; i < mpeChannels.size(); ++i)
        if (reached[i] && (int) i != index)
        {
            bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (mpeChannels[i].channel - 1));
            e.add (bytes, size, p);
        }
    if (value >= 0)
        forEachSlotIn (reached, [&] (const MpeChannel& slot) { controllers.channelGot (slot.channel, value, KeyboardControllers::valueIn (m)); });

    if (m.isController() && m.data1() == 120)
        pedals.note (ch, target, 120, 0);

    if (index >= 0 && endsNotes (m))
        endKeyboardNotes (block, m, mpeChannels[(size_t) index], bytes, size);

    if (m.isController() && m.data1() == 121)
        resetKeyboardControllers (block, ch, reached, p);
}

// Key pressure belongs to one key: it reaches each note of that key that sounds, held or ringing on under a pedal, on
// the note's own channel and as the number it went out as, as the keyboard's wheel reaches them, and an earlier note of
// the key that rings on beside a later note its channel took. Where the key sounds nothing it reaches nothing: on the
// master channel it would reach every keyboard's notes of that number.
void MidiEngine::mpeKeyPressure (MpeBlock& block, const MidiEventView& m)
{
    const int ch = m.channel(), key = m.data1();
    auto send = [&] (int channel, int number)
    {
        if (number >= 0 && number <= 127)
            block.e.add3 ((juce::uint8) (0xa0 + channel - 1), (juce::uint8) number, (juce::uint8) m.data2(), m.position);
    };
    forEachSlotIn (slotsOfKey (ch, key) & keyboardSlots (ch), [&] (const MpeChannel& slot)
    {
        if (sounds (slot))
            send (slot.channel, slot.sentTransposition == MpeChannel::notStarted ? key : key + slot.sentTransposition);
    });

    if (! pedals.anyRings())
        return;
    forEachSlotIn (slotsBesideSustainedOnly, [this] (MpeChannel& slot) { forgetBesideNotesTheSustainLetGo (slot); });
    // What rings beside a slot's note is known by its key only while the transposition it went out with holds.
    const int sent = key + transposition;
    if (sent < 0 || sent > 127)
        return;
    for (size_t i = 1; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (slot.ringingBeside[(size_t) sent] && besideKeyChannel (slot, (size_t) sent) == ch && pedals.rings (slot.channel))
            send (slot.channel, sent);
    }
}

// It reaches every note the keyboard holds, on whichever channel each sounds, and All Sound Off also those that ring on.
void MidiEngine::endKeyboardNotes (MpeBlock& block, const MidiEventView& m, MpeChannel& first, juce::uint8* bytes, int size)
{
    const int ch = m.channel();
    for (auto& slot : mpeChannels)
        if (slot.sourceChannel == ch && slot.channel != first.channel
            && (slot.active || (m.data1() == 120 && pedals.rings (slot.channel))))
        {
            bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (slot.channel - 1));
            block.e.add (bytes, size, m.position);
            if (m.data1() == 120)
                pedals.note (ch, slot.channel, 120, 0);
            letGoByModeMessage (block, slot, m.position);
        }
    if (first.sourceChannel == ch)
        letGoByModeMessage (block, first, m.position);
}

// A keyboard's Reset All Controllers centres its wheel and the wheel of every channel it reached: each note sounding
// there has its bend up to it with the wheel as it stood, and again right after it with the wheel centred.
void MidiEngine::resetKeyboardControllers (MpeBlock& block, int ch, std::bitset<16> reached, int p)
{
    forEachSlotIn (reached, [&] (MpeChannel& slot) { decideBendUpTo (block, slot); });
    resetWheelOf (ch);
    for (auto& slot : mpeChannels)
        if (reached[(size_t) slot.channel - 1] && sounds (slot))
        {
            bendFrom (block, slot, p);
            slot.bendDecided = true;
        }
    // The channels it reached let their pedals up and forget their controllers; the other channels of the keyboard
    // follow.
    controllers.keyboardReset (ch);
    for (const auto& slot : mpeChannels)
        if (reached[(size_t) slot.channel - 1])
        {
            pedals.note (ch, slot.channel, 121, 0);
            controllers.channelReset (slot.channel);
        }
    for (size_t i = 1; i < mpeChannels.size(); ++i)
        pedals.align (block.e, mpeChannels[i].channel, mpeChannels[i].sourceChannel, p);
}

// The channel a note takes carries its keyboard's controllers, pressure and pedals ahead of it, as played directly the
// note would hear them. Where it holds values another keyboard set that this one has not, a Reset All Controllers
// takes them away first, unless a note the engine knows of rings on there beside the new one (one of the same number
// the new note-on starts again) under the pedals the new note brings: the reset would let them up under it. Where
// channel 1's pedals hold what rings there, the reset lets nothing up, so it goes all the same. (A note
// that may ring only as far as an instrument that is no MPE one keeps it is not worth another keyboard's values on
// this one.)
void MidiEngine::carryKeyboardControllers (MpeBlock& block, const MpeChannel& slot, int p)
{
    if (! controllers.carries (slot.channel, slot.sourceChannel))
    {
        const bool ringsOn = slot.ringingBeside.any() && pedals.surelyRings (slot.channel)
                          && pedals.keepsRingingUnder (slot.channel, slot.sourceChannel)
                          && ! pedals.ringsThroughReset (slot.channel);
        if (controllers.holdsOthers (slot.channel, slot.sourceChannel) && ! ringsOn)
        {
            block.e.add3 ((juce::uint8) (0xb0 + slot.channel - 1), 121, 0, p);
            controllers.channelReset (slot.channel);
            pedals.letUp (slot.channel);
        }
        controllers.align (block.e, slot.channel, slot.sourceChannel, p, true);
    }
    pedals.align (block.e, slot.channel, slot.sourceChannel, p);
}

// A bypass passed each keyboard's values on its own channel, where a note the engine let go may ring on under a pedal
// for another keyboard: it hears its own keyboard's values again as the engine plays on, sent as values (a reset
// would let up the pedals that keep it).
void MidiEngine::returnValuesToRingingNotes (MpeBlock& block)
{
    if (! std::exchange (valuesPassed, false))
        return;
    for (size_t i = 1; i < mpeChannels.size(); ++i)
    {
        const auto& slot = mpeChannels[i];
        if (sounds (slot) && ! controllers.carries (slot.channel, slot.sourceChannel))
            controllers.align (block.e, slot.channel, slot.sourceChannel, 0, false);
    }
}

void MidiEngine::bendMpeSlotsAtBlockEnd (const std::bitset<16>& rang)
{
    // Every note that started in this block takes its bend just ahead of its note-on, so that a note its channel
    // sounded before keeps its pitch up to its end (those that ended or were displaced took theirs as they went);
    // the others' bends go at the block start. A released slot that was bent asks for every sounding slot to be
    // refreshed once. A slot whose channel no longer holds its bend gets it again: the wheel value meant other
    // cents before the range changed, and a wheel the engine did not compute or a new instrument moved it. The mono
    // voice's wheel is no MPE note's. A slot a Reset All Controllers bent in the block has its bends where they belong.
    const bool refresh = refreshAllChannels;
    for (size_t i = 0; i < mpeChannels.size(); ++i)
    {
        auto& slot = mpeChannels[i];
        if ((rang[i] || sounds (slot)) && ! slot.bendDecided && (slot.needsBend || (refresh && slot.active) || lacksBend (slot)))
            bendSlot (slot);
    }
    refreshAllChannels = false;
}

void MidiEngine::workOutBendValue (MpeChannel& slot) noexcept
{
    const int note = slot.note.getNoteNumber();
    slot.bendValue = { note, slot.wheelCents, pitchBendSpan, tuningCount,
                       pitchWheelValue (bendCents (tuning, note, slot.wheelCents)) };
}

void MidiEngine::bendSlot (MpeChannel& slot) noexcept
{
    // With the slot's wheel as it stands: just ahead of its note-on when that is in this block, else at its start.
    const float bend = bendCents (tuning, slot.note.getNoteNumber(), slot.wheelCents);
    slot.lastBendCents = bend;
    const bool inBlock = slot.noteOnPosition >= 0;
    addBend (slot.channel, bend, { juce::jmax (0, slot.noteOnPosition), inBlock ? slot.noteOnRank : 0 }, inBlock, false);
    slot.needsBend = false;
}
