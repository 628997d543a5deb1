#pragma once

#include "DegreesAheadOfTree.h"
#include "PlayedTuning.h"
#include "ScaleWithListener.h"
#include <array>
#include <atomic>

/**
    The tuning a block plays, read afresh at its start from the live scale, with the host's automation the tree has not
    taken yet and what the filters of the chain changed on the audio thread ahead of the tree (so a value a host or a
    filter set before a block is played in that block), kept within the parameters' reach.

    Holds the scale's host parameters per pitch class (found once, in the constructor), this block's tuning and how many
    times it moved, the filters' changes ahead of the tree, and whether the scale changed (set by the scale's listener
    on any thread, taken on the audio thread). Everything else is the audio thread's; the filters' queue reaches the
    changes ahead of the tree on the audio thread (queued) and the message thread (taken by the tree).
*/
class BlockTuning
{
public:
    BlockTuning (korvel::ScaleWithListener& liveScale, korvel::KorvelParameters* parameters);
    ~BlockTuning();

    /** Message thread, once: the scale's changes are followed from here on. */
    void listenToScale();

    /** The tuning as it stands now, kept within the parameters' reach (what the filters changed left out). */
    PlayedTuning read() const noexcept;

    /** Audio thread, at the block start (and once before the first): the block's tuning. Answers whether notes already
        sounding need their bends again: the tuning moved, or the scale changed. */
    bool readForBlock() noexcept;
    void readBeforeFirstBlock() noexcept { tuning = read(); }

    /** This block's tuning, and how many times it moved: a bend worked out under another count is out of date. */
    const PlayedTuning& played() const noexcept { return tuning; }
    juce::uint64 moves() const noexcept { return tuningCount; }

    /** What the filters changed ahead of the tree. */
    DegreesAheadOfTree& changesAheadOfTree() noexcept { return degreesAhead; }
    const DegreesAheadOfTree& changesAheadOfTree() const noexcept { return degreesAhead; }

private:
    PlayedTuning readLive() const noexcept; // as read, not yet kept within the parameters' reach

    korvel::ScaleWithListener& scale;
    korvel::KorvelParameters* parameterRegistry;
    // The scale's host parameters, per pitch class (null where there is none), for their not-yet-taken values.
    std::array<const juce::AudioProcessorParameter*, 12> tuningParameters {}, toggleParameters {};

    PlayedTuning tuning; // this block's
    juce::uint64 tuningCount = 0; // how many times it moved
    // What the filters changed on the audio thread, played until the tree, which the live scale follows, has it.
    DegreesAheadOfTree degreesAhead { scale };
    std::atomic<bool> scaleChanged { false };
};
