#include "MidiEngine.h"
#include "ApplicationDefinitions.h"
#include "EngineMessages.h"
#include "MidiBufferWriter.h"
#include <utility>

using quellgrade::MidiBufferWriter;
using quellgrade::MidiEventView;
using engineMessages::eventBytes;
using engineMessages::noteOffQueueBytes;

namespace
{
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
// it held another keyboard's: as many as a player's keyboard sets (its expression, volume, pan, modulation and the
// like); a block of note-ons each taking over a channel from keyboards that differ in far more of the hundred values a
// channel holds is no block a host sends, and the buffers grow for it. A keyboard's controller or channel pressure
// reaches every member channel that carries one of its notes. In forced mono the release of the sounding key writes
// itself, the voice's note-off and the note-on that gives the voice back to a held key.
constexpr int playersValues = 16;
constexpr int mostWrittenPerEvent = juce::jmax (2 + 2 * ChannelPedals::numPedals + 1 + playersValues, 2 * memberChannels, 3);
// The hardware layout's transpositions among the block's events end the mono voice's keys there too, within one
// flush of every key.
constexpr int mostWorkBytes = mostWrittenPerEvent * quellgrade::reservedBlockBytes
                            + 2 * memberChannels * ChannelPedals::numPedals * eventBytes + noteOffQueueBytes;

} // namespace

MidiEngine::MidiEngine (korvel::CommonObjects* objects)
    : korvel::Module (objects), scale (objects), tuning (scale, parameterRegistry),
      blockBends (mostBendsPerBlock, wheels.ofInstrument())
{
    noteOffQueue.ensureSize ((size_t) noteOffQueueBytes);
    work.ensureSize ((size_t) mostWorkBytes);
    transposed.ensureSize ((size_t) mostOutputBytes);

    settings.listen (*this);
    tuning.listenToScale();

    // No block runs yet: take the tree's settings and tuning now.
    takeSettings();
    tuning.readBeforeFirstBlock();
}

// The engine's output, its bends, a whole flush of queued note-offs, and a note-off for each note-on that plays a key
// whose earlier note sounds under another transposition.
const int MidiEngine::mostOutputBytes = mostWorkBytes + mostBendsPerBlock * eventBytes + noteOffQueueBytes
                                      + mostEventsPerBlock * eventBytes + 1024;

MidiEngine::~MidiEngine() = default;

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
    pedals.endLending();
    takeSettings();
    wheels.enginePlays();

    if (sentBendsUnknown.exchange (false, std::memory_order_acquire))
        blockBends.forgetSent();

    // A sounding MPE note takes a changed tuning in the very block that brings it.
    if (tuning.readForBlock())
        mpe.getSlots().needBends();

    mpe.getSlots().startBlock();
    blockBends.clear();

    if (midiFormat == MidiFormat::Mono)
        mono.process (midi, work);
    else
        mpe.process (midi, work);

    appendQueuedNoteOffsAndTranspose (midi);
}

// Forced mono keeps a portamento control for the player's next key; where the keys reach the instrument as played from
// here (forced mono switched off, a bypass), it goes out on its own channel ahead of them.
template <typename Send>
void MidiEngine::giveBackNextKeyValues (Send&& send) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
        controllers.spendNextNoteValues (channel, [&] (int controller, int value) { send (channel, controller, value); });
}

void MidiEngine::takeSettings() noexcept
{
    const auto s = settings.take();

    // The mono voice's note, ended by the flush if its key is held, may ring on under a pedal, as may the notes the
    // channels the voice left were left with.
    const auto monoVoice = mono.voice();

    // The flush sees the notes as they sounded under the settings they started with.
    std::bitset<16> flushedOn;
    if (s.flushNotes)
        flushedOn = allNotesOff (s.transposition == transposition.current());
    if (s.clearMono)
        mono.forgetKeys();
    if (s.flushNotes || s.clearMono)
        mono.keepRinging (monoVoice, midiFormat == MidiFormat::Mono);

    if (s.format != midiFormat)
        switchFormat (s.format, monoVoice, flushedOn);
    if (mono.isForced() && ! s.forcedMono && midiFormat == MidiFormat::Mono && s.format == MidiFormat::Mono)
        giveBackNextKeyValues ([this] (int channel, int controller, int value)
        {
            if (noteOffQueue.data.size() + 9 > noteOffQueueBytes)
                return;
            const juce::uint8 bytes[3] { (juce::uint8) (0xb0 + channel - 1), (juce::uint8) controller, (juce::uint8) value };
            noteOffQueue.addEvent (bytes, 3, 0);
        });

    midiFormat = s.format;
    mono.play (s.forcedMono, s.monoType);
    standardPitchBendRange = s.standardRange;
    // A wheel stands where the player holds it: over a new bend range it stands for other cents.
    if (bends.setSpan (s.span))
        mpe.getSlots().spanChanged();

    // The block plays the transposition it takes, after the flush that ended the notes as they went out.
    transposition.takeForBlock (s.transposition);
    mono.startBlock();
}

// What a wheel did under one format never offsets the notes of the other: a new format starts centred.
void MidiEngine::switchFormat (MidiFormat format, const juce::MidiMessage& monoVoice, std::bitset<16> flushedOn) noexcept
{
    if (format == MidiFormat::Mpe)
        mpe.getSlots().takeMonoNotes (monoVoice, mono.notesLeftOnChannels(), flushedOn);

    wheels.centrePositions();
    mpe.formatChanged();
    mono.formatChanged();

    if (midiFormat == MidiFormat::Mpe)
    {
        pedals.returnToTheirKeyboards ([this] (juce::uint8 status, juce::uint8 controller, juce::uint8 value)
        {
            if (noteOffQueue.data.size() + 9 > noteOffQueueBytes)
                return false;
            const juce::uint8 bytes[3] { status, controller, value };
            noteOffQueue.addEvent (bytes, 3, 0);
            return true;
        });
        giveMonoTheRingingNotes();
        mpe.getSlots().forgetChannelOneNote();
    }

    if (format == MidiFormat::Mpe)
        giveMasterChannelThePlayersWheel();
}

// MPE let its notes go on their channels (the settings' flush ended those still held), where the pedals may keep them
// ringing, each bent for its key over MPE's bend range: what that bend stands for over Mono's is other cents. The mono
// voice keeps each channel's bend for the note that rings there, as for a note of its own, over its own range and
// with the wheel of the note's keyboard, until the pedals let it go. A note the switch's flush ended is one let go
// under the pedals down as it came, as is one let go before: channel 1's hold it as they held it in MPE.
void MidiEngine::giveMonoTheRingingNotes() noexcept
{
    const auto& slots = mpe.getSlots();
    for (int channel = 2; channel <= 16; ++channel)
    {
        const auto& slot = slots[(size_t) channel - 1];
        if (slots.sounds (slot) && slot.getSourceChannel() >= 1 && slot.getSourceChannel() <= 16)
            mono.takeMpeNote (channel, slot.getNote().getNoteNumber(), slot.getSourceChannel());
    }
}

// Channel 1 is MPE's master channel, whose wheel, the player's, bends every note, and MPE bends no note there: the mono
// voice's last bend would stay on it. It gets the player's wheel as MPE takes it: centred, or where the player left it
// while a bypass passed it, which the instrument holds then, whatever the engine sent before the bypass. After the
// notes' ends, so they end as they sounded. (Every mono note takes the voice, and every MPE note a member channel, with
// its own bend: no other channel needs it.) Where a note the voice left there rings on, channel 1 keeps its bend, the
// player's wheel added: the slots give it that as the block starts, with the block's tuning.
void MidiEngine::giveMasterChannelThePlayersWheel() noexcept
{
    if (mpe.getSlots().channelOneNoteSounds())
        return;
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

std::bitset<16> MidiEngine::allNotesOff (bool transpositionStays) noexcept
{
    std::bitset<16> channels;
    auto end = [this, &channels] (int channel, int note)
    {
        channels.set ((size_t) juce::jlimit (1, 16, channel) - 1);
        // Stays inside the reserved storage, which holds a flush of every key that can be held and sounding;
        // flushes asked for between two blocks are done once.
        if (noteOffQueue.data.size() + 9 > noteOffQueueBytes)
            return;
        const juce::uint8 bytes[3] { (juce::uint8) (0x80 + channel - 1), (juce::uint8) note, engineMessages::noteOffVelocity };
        noteOffQueue.addEvent (bytes, 3, 0);
    };
    engineMessages::EachNoteOnce<decltype (end)> once (end);
    // A flush ends the voice where it ends its note; a transposition moved ends it whatever it sounds.
    mono.endVoice (once, transpositionStays);
    mpe.getSlots().endNotes (once);
    mono.endHeldKeys (once);
    return channels;
}

void MidiEngine::appendQueuedNoteOffsAndTranspose (juce::MidiBuffer& midi)
{
    // The queued note-offs end notes that sounded before this block, so they go first. Then E (in work, in time
    // order), with the bends among its events (a note's own bend just ahead of its note-on); every note on the way is
    // transposed.
    MidiBufferWriter out (transposed);
    transposition.transposeBlock (out, noteOffQueue, work, midiFormat == MidiFormat::Mono,
                                  [this, &out] (const juce::MidiMessageMetadata& event)
                                  {
                                      blockBends.writeAheadOf (out, MidiEventView (event));
                                      noteWheelResets (event);
                                  });
    blockBends.writeRest (out);
    quellgrade::replaceContents (midi, transposed);
}

void MidiEngine::endNotesForBypass (juce::MidiBuffer& out)
{
    MidiBufferWriter writer (out);
    transposition.endSoundingNotes (writer);
    // Let go under the pedals they had, as the note-offs go ahead of the pedals given back.
    mpe.getSlots().letGoForBypass();

    // While bypassed, a keyboard's pedals reach the channel of its own number only: a note of another keyboard
    // ringing on a channel keeps its keyboard's pedals there, to end with its lift.
    if (midiFormat == MidiFormat::Mpe)
        pedals.lendRingingChannels ([this] (int channel) { return getMpeChannel (channel - 1).getSourceChannel(); });
    pedals.returnToTheirKeyboards ([&writer] (juce::uint8 status, juce::uint8 controller, juce::uint8 value)
    {
        writer.add3 (status, controller, value, 0);
        return true;
    });

    wheels.returnToPlayer (writer);
    if (midiFormat == MidiFormat::Mono)
        giveBackNextKeyValues ([&writer] (int channel, int controller, int value)
        {
            writer.add3 ((juce::uint8) (0xb0 + channel - 1), (juce::uint8) controller, (juce::uint8) value, 0);
        });

    mono.forgetKeysForBypass (midiFormat == MidiFormat::Mono);
    forgetSentBends();
}

//==============================================================================
void MidiEngine::requestQueued (const MessageThreadQueue::Request& r, bool coalesced) noexcept
{
    tuning.changesAheadOfTree().requestQueued (r, coalesced);

    if (r.op == MessageThreadQueue::Request::Op::writeParameter && r.parameter != nullptr
        && *r.parameter == params::SEMITONE_TRANSPOSITION)
    {
        const int semitones = juce::jlimit (-127, 127, r.value);
        const int from = settings.layoutTransposes (semitones);
        if (from != semitones)
            transposition.layoutMoved (r.position, r.rank, from, semitones);
    }
}

void MidiEngine::requestRunning (const MessageThreadQueue::Request& r, bool starting)
{
    if (! starting)
        tuning.changesAheadOfTree().requestRun (r);

    if (r.op == MessageThreadQueue::Request::Op::writeParameter && r.parameter != nullptr
        && *r.parameter == params::SEMITONE_TRANSPOSITION)
        settings.writingLayoutTransposition (starting);
}

void MidiEngine::filtersStartBlock() noexcept
{
    // Handed over in a block the engine did not play: from the start of the next it plays, with the flush of a change
    // made between blocks.
    if (transposition.filtersStartBlock())
        settings.askFlush();
}

void MidiEngine::readAhead (const korvel::ScaleWithListener& source, int degree, float& cents, bool& enabled) const noexcept
{
    tuning.changesAheadOfTree().readAhead (source, degree, cents, enabled);
}

//==============================================================================
float MidiEngine::getBendCents (int noteNumber, int cents) const noexcept
{
    return bends.bendCents (tuning.read(), noteNumber, cents);
}

void MidiEngine::updatePitchWheelSettingFromPWMessage (const juce::MidiMessage& message) noexcept
{
    if (! message.isPitchWheel() || message.getRawDataSize() < 3)
        return;

    if (midiFormat == MidiFormat::Mono)
        mono.wheelMoved (message.getChannel(), message.getPitchWheelValue());
    else
        mpe.getSlots().mpePitchWheel (message.getChannel(), message.getPitchWheelValue());
}

bool MidiEngine::notePassedController (int channel, int controller, int value) noexcept
{
    // A keyboard's pedal on a channel lent to another keyboard would let go, or keep ringing, that keyboard's note.
    if (ChannelPedals::isPedal (controller) && pedals.isLent (channel))
    {
        pedals.note (channel, 0, controller, value);
        return false;
    }
    pedals.note (channel, channel, controller, value);
    controllers.passedController (channel, controller, value);
    mono.passedController (channel, controller);
    mpe.passedController (channel, controller);
    // A Reset All Controllers centres the player's wheel on its channel and the instrument's alike.
    if (controller == 121)
        notePassedWheel (channel, 8192);
    return true;
}

void MidiEngine::notePassedNoteOn (int channel, int note) noexcept
{
    transposition.notePassedNoteOn (channel, note);
    mono.passedNoteOn (channel, note);
    // Of the number a note the engine let go rings on as there, it starts that note again: a sostenuto that caught
    // the note holds it no more.
    if (channel < 2 || ! pedals.rings (channel))
        return;
    const auto& slot = getMpeChannel (channel - 1);
    if (slot.wentOutAs (note) || slot.ringsBeside (note))
        pedals.noteRestarted (channel, note, false);
}

void MidiEngine::notePassedPressure (int channel, int value) noexcept
{
    controllers.passedPressure (channel, value);
    mpe.passedPressure();
}

void MidiEngine::notePassedWheel (int channel, int value14) noexcept
{
    // Heard as the format hears a wheel it takes (MPE's master channel bends no note of the engine's). The format the
    // engine plays next may be another (a fresh instance bypassed from its first block takes its format only then):
    // the position stands for it all the same.
    if (midiFormat == MidiFormat::Mono)
        mono.wheelMoved (channel, value14);
    else if (channel != 1)
        mpe.getSlots().mpePitchWheel (channel, value14);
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
