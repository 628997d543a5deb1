#pragma once

#include "Module.h"
#include "MessageThreadQueue.h"
#include "ScaleWithListener.h"
#include <atomic>

/**
    Hardware controller layout: controllers 102 to 113 detune the twelve degrees, controller 126 at value 64
    re-applies the last loaded scale, controller 114 sets the semitone transposition. Reads every channel and
    never changes the block; all its effects reach the parameter tree through writes queued for the message thread.
*/
class DorvashController : public korvel::Module
{
public:
    explicit DorvashController (korvel::CommonObjects* objects);
    ~DorvashController() override;

    /** Audio thread: acts on the block's controllers; leaves the block unchanged. */
    void processIncomingMidi (const juce::MidiBuffer& midi);

    /** Where this module's writes for the message thread go, so that they keep one order with other modules'
        (see MessageThreadQueue::sendThrough). */
    void sendQueueThrough (MessageThreadQueue* shared) noexcept { toMessageThread.sendThrough (shared); }

    bool isActive() const noexcept { return scale != nullptr && enabled.load (std::memory_order_relaxed); }

    const int resetControllerNumber = 126;
    const int resetControllerValue = 64;
    const int firstDetuneControllerNumber = 102;
    const int transpositionControllerNumber = 114;
    const int centreValue = 64;

private:
    korvel::ScaleWithListener* scale = nullptr;
    std::atomic<bool> enabled { false };
    MessageThreadQueue toMessageThread;
};
