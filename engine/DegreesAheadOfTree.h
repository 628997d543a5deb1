#pragma once

#include "MessageThreadQueue.h"
#include "PlayedTuning.h"
#include "ScaleWithListener.h"
#include <array>
#include <atomic>

/**
    The degree changes the filters of the chain make on the audio thread (the hardware layout's detunes and reset,
    learned and triggered toggles), played ahead of the tree: the engine plays them from the block after the one that
    brought them, and the filters' toggles read through them, without waiting for the message thread to write them
    into the tree. Nothing here allocates, locks or waits.
*/
class DegreesAheadOfTree
{
public:
    /** liveScale: the engine's live scale, which shows what the tree has taken. */
    explicit DegreesAheadOfTree (const korvel::ScaleWithListener& liveScale) noexcept : scale (liveScale) {}

    /** Audio thread: a filter queued a request for the tree (coalesced: it took the place of one still waiting). */
    void requestQueued (const MessageThreadQueue::Request& request, bool coalesced) noexcept;
    /** Message thread: the queue has run a request into the tree. */
    void requestRun (const MessageThreadQueue::Request& request) noexcept;

    /** Audio thread: a degree of `source` as the changes ahead of the tree leave it (cents and enabled untouched
        where there is none). */
    void readAhead (const korvel::ScaleWithListener& source, int degree, float& cents, bool& enabled) const noexcept;

    /** Audio thread, as a block starts: lays the changes still ahead over the tuning read from the live scale, and
        forgets those the tree has taken. */
    void overlay (PlayedTuning& t) noexcept;

private:
    // A pitch class's tuning or enable that a filter changed on the audio thread, played until the tree has taken
    // the writes on their way (the last of them carries this value), or the root changes. The tree reports a
    // write of a ranged value once more, rounded for the host, so a write counts once or twice in the live
    // scale's write count: the tree has them once the count has moved by as many and the scale shows the value,
    // or by twice as many whatever it shows. A write made elsewhere counts too, so the count alone can still wait
    // when every write has arrived: then nothing is held once the queues have run all they took.
    struct Ahead
    {
        bool hasDetune = false, hasEnabled = false;
        float detune = 0.0f;
        bool enabled = true;
        juce::uint32 detuneSince = 0, enabledSince = 0;   // the live scale's write count before the first of them
        juce::uint32 detuneWrites = 0, enabledWrites = 0; // writes on their way
        int root = 0;

        static bool waiting (juce::uint32 since, juce::uint32 writes, juce::uint32 writesNow, bool shown) noexcept
        {
            const auto taken = writesNow - since;
            return taken < writes || (! shown && taken < 2 * writes);
        }
    };

    void takeDegreeAhead (const korvel::ScaleWithListener& source, int degree, const float* cents, const bool* enabled, bool coalesced) noexcept;
    bool degreeWritesOnTheirWay() const noexcept
    {
        return degreeWritesRun.load (std::memory_order_acquire) != degreeWritesQueued.load (std::memory_order_relaxed);
    }
    bool detuneAhead (const Ahead& a, int pitchClass) const noexcept;
    bool enabledAhead (const Ahead& a, int pitchClass) const noexcept;

    const korvel::ScaleWithListener& scale;
    std::array<Ahead, 12> ahead;

    // The filters' degree writes queued (audio thread; a write that took the place of one still waiting adds
    // none) and run into the tree (message thread). Equal, nothing is on its way, and nothing plays ahead of the
    // tree, however the writes counted in the live scale.
    std::atomic<juce::uint32> degreeWritesQueued { 0 }, degreeWritesRun { 0 };
};
