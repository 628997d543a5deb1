#pragma once

#include "Module.h"
#include "MessageThreadQueue.h"
#include "ScaleWithListener.h"
#include "TakenMessages.h"
#include <atomic>

/**
    Turns one octave of the keyboard into switches for the scale's degrees: while enabled, a note-on in the
    trigger octave on the trigger channel is consumed and toggles its degree on the shared live scale.
*/
class MidiTriggerFilter : public korvel::Module
{
public:
    explicit MidiTriggerFilter (korvel::CommonObjects* objects);
    ~MidiTriggerFilter() override;

    /** Audio thread: consumes the trigger notes of the block; `taken` hears of each. */
    void processIncomingMidi (juce::MidiBuffer& midi, TakenMessages* taken = nullptr);

    /** Where this module's writes for the message thread go, so that they keep one order with other modules'
        (see MessageThreadQueue::sendThrough). */
    void sendQueueThrough (MessageThreadQueue* shared) noexcept { toMessageThread.sendThrough (shared); }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    int getTriggerOctave() const noexcept { return triggerOctave.load (std::memory_order_relaxed); }
    int getTriggerChannel() const noexcept { return triggerChannel.load (std::memory_order_relaxed); }

private:
    static bool isTriggerNote (const juce::MidiMessageMetadata& event, int octave, int channel) noexcept;

    std::atomic<bool> enabled { false };
    std::atomic<int> triggerOctave { 8 };
    std::atomic<int> triggerChannel { -1 };
    korvel::ScaleWithListener* scale = nullptr;

    juce::MidiBuffer output;
    MessageThreadQueue toMessageThread;
};
