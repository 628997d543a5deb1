#pragma once

#include "BendArithmetic.h"
#include "BlockBends.h"
#include "BlockTuning.h"
#include "ChannelWheels.h"
#include "EngineMessages.h"

/**
    The mono voice's bend: the wheel that bends the voice and its cents, and within a block where among the block's
    events the voice's bend goes and whether it is decided up to here.

    Holds the channel of the last note the player started or let go, the wheel the voice follows and its cents; and,
    within a block, the place the voice's note has its bend from, whether that bend is its note-on's own, whether the
    note took the voice in the block, and whether its bend up to here is decided. It reads the player's wheels, the bend
    arithmetic and the block's tuning, and writes the player's wheels (as the player moves one) and the block's bends.
    MonoVoice writes it through the operations below, as notes take and give up the voice and as wheels move. Audio
    thread only.
*/
class VoiceBend
{
public:
    VoiceBend (ChannelWheels& channelWheels, BlockBends& bends, const BendArithmetic& arithmetic,
               const BlockTuning& blockTuning) noexcept
        : wheels (channelWheels), blockBends (bends), bendArithmetic (arithmetic), tuning (blockTuning)
    {
    }

    float cents() const noexcept { return pitchWheelCents; }
    int lastNoteChannel() const noexcept { return lastChannel; }

    /** A block starts: the wheel's cents at the span in force, also after a flush; a voice's note from before has its
        bend from the block's start. */
    void startBlock() noexcept
    {
        voicePlace = {};
        voiceOwnBend = inBlock = bent = false;
        pitchWheelCents = (float) bendArithmetic.wheelToCents (voiceWheel);
    }

    /** Its note took the voice at `place`: just ahead of its note-on (ownBend), or, for a held key that takes the voice
        back without one, right after the release that gave it. */
    void took (BlockBends::Place place, bool ownBend) noexcept
    {
        voicePlace = place;
        voiceOwnBend = ownBend;
        inBlock = true;
        bent = false;
    }
    /** The bend of the voice's note `note` up to here is decided, where it bends its channel (`bends`): after the
        block's events, as the note gives the voice up, or as a wheel moves (the bend before it counts from what the
        channel held, and the note gets it again after it). */
    void decide (const juce::MidiMessage& note, bool bends) noexcept
    {
        if (! bent)
            bendFrom (note, bends, voicePlace, voiceOwnBend);
        bent = true;
    }
    /** A note that took the voice before the block and gives it up later than its start had it up to there, too. */
    void giveUp (const juce::MidiMessage& note, bool bends, int position) noexcept
    {
        if (inBlock || position > 0)
            decide (note, bends);
    }
    /** With the voice's wheel as it stands, unless its channel already holds it where it goes; not where a key struck
        again took the channel from a voice that sounds nothing (`bends` false). */
    void bendFrom (const juce::MidiMessage& note, bool bends, BlockBends::Place place, bool ownNote) noexcept
    {
        if (engineMessages::isSounding (note) && bends)
            blockBends.add (note.getChannel(),
                            bendArithmetic.wheelValue (bendArithmetic.bendCents (tuning.played(), note.getNoteNumber(),
                                                                                 BendArithmetic::truncate (pitchWheelCents))),
                            place, ownNote, true);
    }

    /** A wheel the player moved, or a Reset All Controllers centred (value14 8192), while `note` is the voice's. */
    void wheelMoved (int channel, int value14, const juce::MidiMessage& note) noexcept;
    /** A note starts, or takes the voice back, on `channel`: the voice follows its keyboard's wheel. */
    void takeWheelOf (int channel) noexcept
    {
        lastChannel = channel;
        voiceWheel = wheels.positionOn (channel);
        pitchWheelCents = (float) bendArithmetic.wheelToCents (voiceWheel);
    }
    /** The player's last note was on `channel` (a held key let go or struck again): while no note sounds, the voice
        follows its wheel; the sounding note keeps its pitch. */
    void lastNoteWasOn (int channel) noexcept { lastChannel = channel; }
    /** The voice is ended: no wheel bends it until a note takes it. */
    void voiceEnded() noexcept { pitchWheelCents = 0.0f; }
    /** What a wheel did under one format never offsets the notes of the other: a new format starts centred. */
    void centre() noexcept
    {
        voiceWheel = 8192;
        pitchWheelCents = 0.0f;
    }

private:
    ChannelWheels& wheels;
    BlockBends& blockBends;
    const BendArithmetic& bendArithmetic;
    const BlockTuning& tuning;

    int lastChannel = 0;
    int voiceWheel = 8192;
    float pitchWheelCents = 0.0f;
    // Within a block: the place the voice's note has its bend from (at the block start for a note that took the voice
    // before), whether that bend is its note-on's own, which it goes just ahead of, whether the note took the voice in
    // this block, and whether its bend up to here is decided.
    BlockBends::Place voicePlace;
    bool voiceOwnBend = false;
    bool inBlock = false;
    bool bent = false;
};
